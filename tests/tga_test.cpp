#include "materials/tga.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "materials/material_reader.h"
#include "tests/texture_test_support.h"

namespace keelmark {
namespace {

using namespace keelmark::testing;
using ::testing::HasSubstr;

std::optional<std::string> makeBlock(const Bytes& file, Bytes& block) {
    block = file;
    return MakeTgaBlock(block);
}

TEST(TgaBlock, RunLengthImageIsExpandedToPlainTypeWithRowsSwappedAndNoZeroByte) {
    // 4 x 2, 24 bits, bottom row first, one run packet per row.
    const Bytes file = tgaFile({.imageType = 10, .width = 4, .height = 2}, {0x83, 1, 2, 3, 0x83, 4, 5, 6});
    Bytes block;
    ASSERT_EQ(makeBlock(file, block), std::nullopt);
    const Bytes expected = tgaFile({.imageType = 2, .width = 4, .height = 2},
                                   {4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3});
    EXPECT_EQ(block, expected);
    EXPECT_EQ(block.size(), 18u + 24u);
}

TEST(TgaBlock, PlainImageKeepsItsBytesAndGainsAZeroByteRowsReversedOnlyWhenStoredBottomUp) {
    const Bytes rows{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2 at 24 bits
    const Bytes footer{'T', 'R', 'U', 'E'};
    Bytes block;

    const Bytes bottomUp = tgaFile({.width = 2, .height = 2}, concat({rows, footer}));
    ASSERT_EQ(makeBlock(bottomUp, block), std::nullopt);
    EXPECT_EQ(block, withZero(tgaFile({.width = 2, .height = 2},
                                      concat({Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}, footer}))));

    const Bytes topDown = tgaFile({.width = 2, .height = 2, .descriptor = 0x20}, concat({rows, footer}));
    ASSERT_EQ(makeBlock(topDown, block), std::nullopt);
    EXPECT_EQ(block, withZero(topDown));

    const Bytes oneRow = tgaFile({.width = 4, .height = 1, .depth = 8}, {9, 8, 7, 6});
    ASSERT_EQ(makeBlock(oneRow, block), std::nullopt);
    EXPECT_EQ(block, withZero(oneRow));
}

TEST(TgaBlock, ColourMappedRunLengthImageKeepsItsColourMapAndLosesItsImageId) {
    // Image ID "ID", 2-entry 24-bit colour map, 3 x 1 indices, top row first.
    const Bytes id{'I', 'D'};
    const Bytes map{10, 20, 30, 40, 50, 60};
    const TgaHeader header{.idLength = 2,
                           .colourMapType = 1,
                           .imageType = 9,
                           .colourMapLength = 2,
                           .colourMapEntryBits = 24,
                           .width = 3,
                           .height = 1,
                           .depth = 8,
                           .descriptor = 0x20};
    Bytes block;
    ASSERT_EQ(makeBlock(tgaFile(header, concat({id, map, Bytes{0x81, 1, 0x00, 0}})), block), std::nullopt);
    TgaHeader plain = header;
    plain.imageType = 1;
    EXPECT_EQ(block, tgaFile(plain, concat({Bytes{0, 0}, map, Bytes{1, 1, 0}})));
}

TEST(TgaBlock, TrueColourImagesZeroAnUnusedColourMapAndGreyImagesExpandToo) {
    // A 15-bit colour map of 3 entries takes 6 bytes, not 3.
    const TgaHeader header{.colourMapType = 1,
                           .imageType = 10,
                           .colourMapLength = 3,
                           .colourMapEntryBits = 15,
                           .width = 2,
                           .height = 1,
                           .depth = 16,
                           .descriptor = 0x20};
    Bytes block;
    ASSERT_EQ(makeBlock(tgaFile(header, {1, 2, 3, 4, 5, 6, 0x81, 0xAB, 0xCD}), block), std::nullopt);
    TgaHeader plain = header;
    plain.imageType = 2;
    EXPECT_EQ(block, tgaFile(plain, {0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xAB, 0xCD}));

    const TgaHeader grey{.imageType = 11, .width = 3, .height = 2, .depth = 8};
    ASSERT_EQ(makeBlock(tgaFile(grey, {0x02, 1, 2, 3, 0x82, 9}), block), std::nullopt);
    EXPECT_EQ(block, tgaFile({.imageType = 3, .width = 3, .height = 2, .depth = 8}, {9, 9, 9, 1, 2, 3}));
}

// One refused file: what becomes the test's name and so must differ between cases, and cause is a
// part of the message, not the whole.
struct BadTga {
    const char* what;
    Bytes file;
    const char* cause;
};

class TgaFaults : public ::testing::TestWithParam<BadTga> {};

TEST_P(TgaFaults, AreRefusedWithTheCause) {
    Bytes block;
    const std::optional<std::string> fault = makeBlock(GetParam().file, block);
    ASSERT_TRUE(fault);
    EXPECT_THAT(*fault, HasSubstr(GetParam().cause));
    EXPECT_TRUE(block.empty());
}

// Four pixels of 3 bytes each; the packet cases below are counted against these four.
const TgaHeader kRle2x2{.imageType = 10, .width = 2, .height = 2};

INSTANTIATE_TEST_SUITE_P(
    Cases, TgaFaults,
    ::testing::Values(
        BadTga{"short header", Bytes(17, 0), "too short for a TGA header"},
        BadTga{"no width", tgaFile({.width = 0, .height = 2}, {}), "has no pixels: it is 0 x 2"},
        BadTga{"no height", tgaFile({.imageType = 10, .width = 3, .height = 0}, {0x82, 1, 2, 3}),
               "has no pixels: it is 3 x 0"},
        BadTga{"unknown image type", tgaFile({.imageType = 99, .width = 1, .height = 1}, Bytes(3, 0)),
               "the TGA image type 99 is none of"},
        BadTga{"no image data", tgaFile({.imageType = 0, .width = 1, .height = 1}, Bytes(3, 0)),
               "the TGA image type 0 is none of"},
        BadTga{"pixels cut", tgaFile({.width = 2, .height = 2}, Bytes(11, 0)), "more pixel data"},
        BadTga{"image ID cut", tgaFile({.idLength = 200, .width = 1, .height = 1}, Bytes(10, 0)), "more pixel data"},
        BadTga{"wide image", tgaFile({.width = 0xFFFF, .height = 0xFFFF, .depth = 32}, Bytes(64, 0)),
               "more pixel data"},
        BadTga{"RLE colour map cut",
               tgaFile({.colourMapType = 1,
                        .imageType = 9,
                        .colourMapLength = 9,
                        .colourMapEntryBits = 24,
                        .width = 1,
                        .height = 1,
                        .depth = 8},
                       Bytes(5, 0)),
               "ends inside its image ID or colour map"},
        BadTga{"no packets", tgaFile(kRle2x2, {}), "ends before the image is complete"},
        BadTga{"too few packets", tgaFile(kRle2x2, {0x82, 1, 2, 3}), "ends before the image is complete"},
        BadTga{"raw packet cut", tgaFile(kRle2x2, {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
               "ends before the image is complete"},
        BadTga{"run pixel cut", tgaFile(kRle2x2, {0x82, 1, 2, 3, 0x80, 1, 2}), "ends before the image is complete"},
        BadTga{"last packet overruns", tgaFile(kRle2x2, {0x82, 1, 2, 3, 0x81, 4, 5, 6}), "overruns the image"},
        BadTga{"huge image from tiny data",
               tgaFile({.imageType = 10, .width = 0xFFFF, .height = 0xFFFF}, {0xFF, 1, 2, 3}),
               "ends before the image is complete"}),
    [](const ::testing::TestParamInfo<BadTga>& testCase) {
        std::string name = testCase.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

std::string tgaData(const std::string& name) { return testData("textures/tga/" + name); }

std::size_t pixelOffset(const Bytes& block) {
    // The map length is a little-endian word, and entry bits are rounded up to whole bytes: 16
    // entries of 15 bits take 16 * 2 = 32 bytes. Without a colour map, the length fields are
    // ignored.
    const std::size_t mapBytes = block[1] ? (block[5] | block[6] << 8) * ((block[7] + 7) / 8) : 0;
    return 18 + block[0] + mapBytes;
}

TEST(TgaBlock, RealFilesStoreTheirPixelsTopRowFirstAsAnIndependentDecoderReadsThem) {
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testData("textures/reference"))) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".pixels") continue;
        const std::string file = name.substr(0, name.size() - 7);
        SCOPED_TRACE(file);
        const Bytes source = ReadBytes(tgaData(file));
        const Bytes expected = ReadBytes(entry.path().string());
        Bytes block = source;
        ASSERT_EQ(MakeTgaBlock(block), std::nullopt);
        const std::size_t offset = pixelOffset(block);
        ASSERT_GE(block.size(), offset + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin() + offset));
        const bool runLength = source[2] >= 9;
        EXPECT_EQ(block[2], runLength ? source[2] - 8 : source[2]);
        EXPECT_EQ(block.size(), runLength ? offset + expected.size() : source.size() + 1);
        if (runLength) {
            EXPECT_TRUE(std::all_of(block.begin() + 18, block.begin() + 18 + source[0], [](auto b) { return b == 0; }));
        }
        ++compared;
    }
    EXPECT_GE(compared, 15);
}

TEST(TgaBlock, SixteenBitImageSkipsItsUnusedFifteenBitColourMap) {
    // 4 x 4 at 2 bytes per pixel after a 16-entry map of 15-bit entries, two bytes each
    // (32 bytes, not the 30 that 240 bits would pack into), bottom row first.
    const Bytes source = ReadBytes(tgaData("b5-unused-cmap.tga"));
    ASSERT_EQ(source.size(), 18u + 32 + 32);
    Bytes block = source;
    ASSERT_EQ(MakeTgaBlock(block), std::nullopt);
    Bytes expected = source;
    for (int row = 0; row < 4; ++row) {
        std::copy_n(source.begin() + 50 + 8 * (3 - row), 8, expected.begin() + 50 + 8 * row);
    }
    EXPECT_EQ(block, withZero(expected));
}

// 3 x 2 at 16 bits: pixel (x, y) of the image is the byte pair {10 * y + x, 0x80},
// stored in the order the descriptor byte gives.
Bytes originRows(std::uint8_t descriptor) {
    // Bit 0x20 means top row first and bit 0x10 right column first. With 0x10 alone, the first
    // pair stored is x = 2, y = 1, that is {12, 0x80}.
    const bool topFirst = descriptor & 0x20, rightFirst = descriptor & 0x10;
    Bytes bytes;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int x = rightFirst ? 2 - c : c, y = topFirst ? r : 1 - r;
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(10 * y + x), 0x80});
        }
    }
    return bytes;
}

// A run-length file's pixel data: one raw packet of the six pixels.
Bytes rawPacket(const Bytes& plain) { return concat({Bytes{0x05}, plain}); }

// The four combinations of the two origin bits.
constexpr std::uint8_t kOrigins[] = {0x00, 0x10, 0x20, 0x30};

TEST(TgaBlock, RowsStoredRightToLeftAreMirroredForEveryOrigin) {
    const Bytes stored = originRows(0x20);
    for (const std::uint8_t descriptor : kOrigins) {
        SCOPED_TRACE(static_cast<int>(descriptor));
        const TgaHeader plain{.width = 3, .height = 2, .depth = 16, .descriptor = descriptor};
        Bytes block;
        ASSERT_EQ(makeBlock(tgaFile(plain, originRows(descriptor)), block), std::nullopt);
        EXPECT_EQ(block, withZero(tgaFile(plain, stored)));

        TgaHeader runLength = plain;
        runLength.imageType = 10;
        ASSERT_EQ(makeBlock(tgaFile(runLength, rawPacket(originRows(descriptor))), block), std::nullopt);
        EXPECT_EQ(block, tgaFile(plain, stored));
    }
}

TEST(TgaBlock, TheFileReadBackFromAStoredBlockHasThePixelsInItsOriginsOrder) {
    for (const std::uint8_t descriptor : kOrigins) {
        SCOPED_TRACE(static_cast<int>(descriptor));
        const TgaHeader plain{.width = 3, .height = 2, .depth = 16, .descriptor = descriptor};
        TgaHeader runLength = plain;
        runLength.imageType = 10;
        for (const Bytes& file :
             {tgaFile(plain, originRows(descriptor)), tgaFile(runLength, rawPacket(originRows(descriptor)))}) {
            Bytes block;
            ASSERT_EQ(makeBlock(file, block), std::nullopt);
            NodeTree tree;
            UtfNode* library = tree.insertNode(makeRoot(tree), "texture library", Position::last);
            UtfNode* texture = tree.insertNode(library, "t.tga", Position::last);
            tree.setNodeData(tree.insertNode(texture, "MIP0", Position::last), block);

            TextureFile back;
            ASSERT_TRUE(TextureFileFor(library, "t.tga", "m.mat", back).ok());
            EXPECT_EQ(back.bytes, file);
        }
    }
}

TEST(TgaBlock, ARealRightOriginFileIsStoredAsTheMirrorOfItsPackets) {
    // Two files with the same packets, one saying top-left and one top-right.
    Bytes left = ReadBytes(tgaData("top_left.tga"));
    Bytes right = ReadBytes(tgaData("top_right.tga"));
    ASSERT_EQ(MakeTgaBlock(left), std::nullopt);
    ASSERT_EQ(MakeTgaBlock(right), std::nullopt);
    ASSERT_EQ(left.size(), 18u + 75 * 70 * 4);
    EXPECT_EQ(left[17] ^ right[17], 0x10);
    for (std::size_t row = 0; row < 70; ++row) {
        for (std::size_t x = 0; x < 75; ++x) {
            const auto want = left.begin() + 18 + (row * 75 + 74 - x) * 4;
            ASSERT_TRUE(std::equal(want, want + 4, right.begin() + 18 + (row * 75 + x) * 4)) << row << ", " << x;
        }
    }
}

TEST(TgaBlock, EveryCutOfARealRunLengthFileIsRefused) {
    const Bytes source = ReadBytes(tgaData("200x32_rgba_bl_rle.tga"));
    // The pixel packets end where the footer begins; cut anywhere before that.
    Bytes whole = source;
    ASSERT_EQ(MakeTgaBlock(whole), std::nullopt);
    for (std::size_t size = 0; size + 26 + 495 < source.size(); size += 7) {
        Bytes block(source.begin(), source.begin() + size);
        EXPECT_TRUE(MakeTgaBlock(block)) << size;
    }
}

}  // namespace
}  // namespace keelmark
