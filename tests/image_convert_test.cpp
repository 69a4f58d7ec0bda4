#include "materials/image_convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "document/worker_threads.h"
#include "tests/texture_test_support.h"

namespace keelmark {
namespace {

using namespace keelmark::testing;
using ::testing::HasSubstr;

std::string image(const std::string& folder, const std::string& name) {
    return testData("textures/" + folder + "/" + name);
}

// The image's own extension stays in the name, so basn2c08.png is compared with basn2c08.png.rgb.
std::string reference(const std::string& name) { return testData("textures/reference/" + name + ".rgb"); }

// Checks a converted block against the RGB reference: the 24-bit header, the
// pixels as blue-green-red with the top row first, one zero byte after them.
void expectMatchesReference(const Bytes& block, const Bytes& rgb, int tolerance) {
    // The smallest acceptable block is an 18-byte header plus the closing zero byte. This must be
    // an ASSERT, because the header bytes are indexed below; it leaves only this helper, and the
    // calling test carries on.
    ASSERT_GE(block.size(), 19u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 12), (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(block[16], 24);
    EXPECT_EQ(block[17], 0);
    // Width and height are little-endian 16-bit values, and the shift binds tighter than the OR. A
    // 32 x 32 image must give 18 + 3072 + 1 = 3091 bytes.
    const std::size_t width = block[12] | block[13] << 8;
    const std::size_t height = block[14] | block[15] << 8;
    ASSERT_EQ(block.size(), 18 + width * height * 3 + 1);
    ASSERT_EQ(rgb.size(), width * height * 3);
    EXPECT_EQ(block.back(), 0);
    for (std::size_t row = 0; row < height; ++row) {
        for (std::size_t i = row * width * 3; i < (row + 1) * width * 3; i += 3) {
            for (int c = 0; c < 3; ++c) {
                // Reverses the channel order within a pixel: for the first pixel, red (c = 0) is
                // read from byte 20 and blue (c = 2) from byte 18.
                const int got = block[18 + i + 2 - c], want = rgb[i + c];
                // Stops at the first wrong sample, so one bad image doesn't print a failure for
                // every byte.
                ASSERT_LE(std::abs(got - want), tolerance) << "row " << row << " byte " << i + c;
            }
        }
    }
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(testData("textures/" + folder))) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting keeps the test sequence the same on
    // every machine.
    std::sort(names.begin(), names.end());
    return names;
}

bool isBrokenOnPurpose(const std::string& pngSuiteName) { return pngSuiteName[0] == 'x'; }

TEST(ImageConvert, EveryPngKindGivesTheSampleValuesAnIndependentDecoderGives) {
    int compared = 0;
    for (const std::string& name : filesIn("png")) {
        if (isBrokenOnPurpose(name)) continue;
        SCOPED_TRACE(name);
        const Bytes file = ReadBytes(image("png", name));
        ASSERT_TRUE(IsPngData(file));
        Bytes block;
        ASSERT_EQ(ConvertPng(file, block), std::nullopt);
        expectMatchesReference(block, ReadBytes(reference(name)), 0);
        ++compared;
    }
    EXPECT_GE(compared, 160);
}

TEST(ImageConvert, DeliberatelyBrokenPngSuiteFilesAreRefusedWithTheCause) {
    int refused = 0;
    for (const std::string& name : filesIn("png")) {
        if (!isBrokenOnPurpose(name)) continue;
        const Bytes file = ReadBytes(image("png", name));
        if (!IsPngData(file)) continue;  // a broken signature is no PNG at all
        SCOPED_TRACE(name);
        Bytes block;
        EXPECT_THAT(ConvertPng(file, block).value_or(""), HasSubstr("the PNG image cannot be decoded: "));
        EXPECT_TRUE(block.empty());
        ++refused;
    }
    EXPECT_GE(refused, 9);
}

TEST(ImageConvert, APngWhosePixelDataIsCompleteIsUsedWhateverBecameOfItsEnd) {
    const Bytes whole = ReadBytes(image("png", "basn2c08.png"));
    const std::size_t iend = whole.size() - 12;  // length, "IEND", no data, CRC
    ASSERT_EQ(std::string(whole.begin() + iend + 4, whole.begin() + iend + 8), "IEND");
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"no IEND", Bytes(whole.begin(), whole.begin() + iend)},
        {"IEND cut", Bytes(whole.begin(), whole.end() - 3)},
        {"IEND with a wrong CRC",
         [&] {
             Bytes file = whole;
             file.back() ^= 0xFF;
             return file;
         }()},
        {"IEND renamed",
         [&] {
             Bytes file = whole;
             file[iend + 5] = 'X';
             return file;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block;
        ASSERT_EQ(ConvertPng(c.file, block), std::nullopt);
        expectMatchesReference(block, ReadBytes(reference("basn2c08.png")), 0);
    }
    // A damaged byte in the pixel data is still refused.
    Bytes damaged = whole;
    damaged[iend - 20] ^= 0xFF;
    Bytes block;
    EXPECT_NE(ConvertPng(damaged, block), std::nullopt);
    EXPECT_TRUE(block.empty());
}

TEST(ImageConvert, JpegsOfEveryFirstMarkerComeOutWithinTwoOfAnIndependentDecoder) {
    // JFIF first (with restart markers), Exif first, a comment first, progressive, grey.
    for (const char* name : {"redbox-with-rst.jpg", "flower2.jpg", "fillbytes.jpg", "progressive_test.jpg",
                             "hopper.jpg", "hopper_gray.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadBytes(image("jpeg", name));
        ASSERT_TRUE(IsJpegData(file));
        Bytes block;
        ASSERT_EQ(ConvertJpeg(file, block), std::nullopt);
        expectMatchesReference(block, ReadBytes(reference(name)), 2);
    }
}

// The JFIF file with restart markers, with its bytes changed by `damage`.
Bytes damagedJfif(void (*damage)(Bytes&)) {
    Bytes file = ReadBytes(image("jpeg", "redbox-with-rst.jpg"));
    damage(file);
    return file;
}

// The start of the scan data that follows the first restart marker.
std::size_t firstRestart(const Bytes& file) {
    // Returns the index of the marker's 0xFF byte. Scan data can't imitate a marker, since a 0xFF
    // there is followed by a stuffed zero. With no match the result is the file size, so callers
    // that write at this position need a file that has restart markers.
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xD0) return i;
    }
    return file.size();
}

void insertStrayBytesAfterApp0(Bytes& file) {
    // The APP0 segment must directly follow the two-byte start marker. Its big-endian length sits
    // at bytes 4 and 5 and counts itself, so a length of 16 puts the end at 4 + 16 = 20.
    const std::size_t app0End = 4 + (file[4] << 8 | file[5]);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(app0End), 3, 0);
}

TEST(ImageConvert, JpegsThatTheDecoderReadsThroughAreConverted) {
    const struct {
        const char* what;
        void (*damage)(Bytes&);
    } cases[] = {
        {"stray bytes after APP0", insertStrayBytesAfterApp0},
        {"stray bytes before a restart marker",
         [](Bytes& file) { file.insert(file.begin() + static_cast<std::ptrdiff_t>(firstRestart(file)), 2, 0x55); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block;
        ASSERT_EQ(ConvertJpeg(damagedJfif(c.damage), block), std::nullopt);
        expectMatchesReference(block, ReadBytes(reference("redbox-with-rst.jpg")), 2);
    }
    // A restart marker out of sequence: the decoder resynchronises and gives every row.
    Bytes block;
    ASSERT_EQ(ConvertJpeg(damagedJfif([](Bytes& file) { file[firstRestart(file) + 1] = 0xD3; }), block), std::nullopt);
    EXPECT_EQ(block.size(), ReadBytes(reference("redbox-with-rst.jpg")).size() + 19);
}

TEST(ImageConvert, AJpegThatEndsInsideItsScanIsRefusedAfterEarlierWarningsToo) {
    for (const bool strayBytes : {false, true}) {
        Bytes file = ReadBytes(image("jpeg", "redbox-with-rst.jpg"));
        if (strayBytes) insertStrayBytesAfterApp0(file);
        file.resize(firstRestart(file) + 40);
        Bytes block;
        EXPECT_THAT(ConvertJpeg(file, block).value_or(""), HasSubstr("Premature end of JPEG file")) << strayBytes;
        EXPECT_TRUE(block.empty());
    }
}

TEST(ImageConvert, CmykAndYcckJpegsComeOutWithinTwoOfAnIndependentDecoder) {
    // Our own CMYK file and Pillow's YCCK sample, both with Adobe's inverted inks.
    for (const char* file : {"made/cmyk24x16.jpg", "jpeg/pil_sample_cmyk.jpg"}) {
        SCOPED_TRACE(file);
        const std::string name = std::filesystem::path(file).filename().string();
        Bytes block;
        ASSERT_EQ(ConvertJpeg(ReadBytes(testData(std::string("textures/") + file)), block), std::nullopt);
        expectMatchesReference(block, ReadBytes(reference(name)), 2);
    }
}

TEST(ImageConvert, TwelveBitJpegsAreRefusedNamingTheFile) {
    Bytes block;
    EXPECT_THAT(ConvertJpeg(ReadBytes(image("jpeg", "monkey12.jpg")), block).value_or(""),
                HasSubstr("the JPEG image cannot be decoded: "));
    EXPECT_TRUE(block.empty());
}

TEST(ImageConvert, CutFilesAreRefusedWhereverTheCutFalls) {
    const struct {
        const char* folder;
        const char* name;
        std::optional<std::string> (*convert)(std::span<const std::uint8_t>, DataBlock&, const ConvertLimits&);
        std::size_t spare;  // bytes at the end that follow the pixel data: a PNG's IEND chunk
    } cases[] = {{"png", "basi2c08.png", ConvertPng, 12},
                 {"png", "basn3p04.png", ConvertPng, 12},
                 {"jpeg", "redbox-with-rst.jpg", ConvertJpeg, 0},
                 {"jpeg", "progressive_test.jpg", ConvertJpeg, 0}};
    for (const auto& c : cases) {
        const Bytes file = ReadBytes(image(c.folder, c.name));
        for (std::size_t size = 0; size < file.size() - c.spare; size += 1 + size / 16) {
            Bytes block;
            EXPECT_NE(c.convert(std::span(file.data(), size), block, {}), std::nullopt) << c.name << " cut to " << size;
            EXPECT_TRUE(block.empty());
        }
    }
}

TEST(ImageConvert, ImagesBeyondTheLimitAreRefusedBeforeTheyAreDecoded) {
    const ConvertLimits small{.maxPixels = 32 * 32 - 1};
    Bytes block;
    EXPECT_THAT(ConvertPng(ReadBytes(image("png", "basn2c08.png")), block, small).value_or(""),
                HasSubstr("32 x 32 pixels is too large"));
    EXPECT_THAT(ConvertJpeg(ReadBytes(image("jpeg", "hopper.jpg")), block, small).value_or(""),
                HasSubstr("128 x 128 pixels is too large"));
    EXPECT_TRUE(block.empty());
}

TEST(ImageConvert, ImagesWiderThanATgaHeaderHoldsAreRefused) {
    // A valid 70000 x 1 one-bit grey PNG: the TGA header has 16 bits for the width.
    Bytes block;
    EXPECT_THAT(ConvertPng(ReadBytes(image("made", "wide70000x1.png")), block).value_or(""),
                HasSubstr("70000 x 1 pixels does not fit a TGA header"));
}

// Pixels that make every row filter win somewhere: smooth runs, steps, noise,
// and sums of a random column and a random row, where the Paeth predictor
// wins and meets its ties; the same value in every colour where `grey` asks.
Bytes PatternPixels(std::uint32_t width, std::uint32_t height, int channels, bool grey) {
    Bytes pixels(std::size_t{width} * height * channels);
    std::uint32_t noise = 12345;
    auto next = [&] { return (noise = noise * 1103515245u + 12345u) >> 16; };
    std::vector<std::uint32_t> column(width), row(height);
    for (std::uint32_t& value : column) value = next() % 7;
    for (std::uint32_t& value : row) value = next() % 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t random = next();
            for (int c = 0; c < channels; ++c) {
                const std::uint32_t k = grey && c < 3 ? 0 : static_cast<std::uint32_t>(c);
                const std::uint32_t kinds[] = {x * (k + 1) + y, (x / 4) * 40 + k * 90, (random >> k) + x,
                                               column[x] * (k + 2) + row[y] * 3};
                pixels[(std::size_t{y} * width + x) * channels + c] = static_cast<std::uint8_t>(kinds[y % 4]);
            }
        }
    }
    return pixels;
}

// The pixels as blue, green, red (alpha), read back by libpng alone.
Bytes DecodeWithLibpng(const Bytes& png, int channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = channels == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

int IdatChunks(const Bytes& png) {
    int chunks = 0;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") ++chunks;
        at += length + 12;
    }
    return chunks;
}

struct EncodeCase {
    const char* name;
    std::uint32_t width, height;
    int channels;
    bool grey;
    std::size_t pieceBytes;
};

constexpr EncodeCase kEncodeCases[] = {
    {"RGB, a row a piece", 37, 23, 3, false, 64},
    {"RGB, three rows a piece", 37, 23, 3, false, 3 * (37 * 3 + 1)},
    {"RGBA, a row a piece", 37, 23, 4, false, 64},
    {"grey in RGB", 64, 16, 3, true, 200},
    {"grey with alpha", 64, 16, 4, true, 200},
    {"one pixel wide", 1, 40, 3, false, 8},
    {"two pixels wide, with alpha", 2, 9, 4, false, 8},
    {"one row", 301, 1, 3, false, 64},
    {"one row with alpha", 301, 1, 4, false, 64},
    {"one pixel", 1, 1, 4, false, 64},
    {"a single piece", 37, 23, 3, false, kPngPieceBytes},
};

TEST(ImageConvert, PngsCompressedInPiecesDecodeToExactlyTheirPixels) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        const Bytes pixels = PatternPixels(c.width, c.height, c.channels, c.grey);
        Bytes png;
        ASSERT_TRUE(EncodePng(pixels, c.width, c.height, c.channels, "out.png", png, c.pieceBytes).ok());
        const std::size_t rowsPerPiece = std::max<std::size_t>(1, c.pieceBytes / (c.width * c.channels + 1));
        EXPECT_EQ(IdatChunks(png), static_cast<int>((c.height + rowsPerPiece - 1) / rowsPerPiece));
        EXPECT_EQ(DecodeWithLibpng(png, c.channels), pixels);
        if (c.channels != 3) continue;
        // The project's own decoder gives them back too, as the converted TGA block.
        Bytes block;
        ASSERT_EQ(ConvertPng(png, block), std::nullopt);
        ASSERT_EQ(block.size(), 18 + pixels.size() + 1);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), block.begin() + 18));
    }
}

// The zlib stream of every IDAT chunk.
Bytes PixelStream(const Bytes& png) {
    Bytes stream;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") {
            stream.insert(stream.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        }
        at += length + 12;
    }
    return stream;
}

// The filtered rows, each its filter byte first.
Bytes FilteredRows(const Bytes& png, std::size_t rowBytes, std::uint32_t height) {
    const Bytes stream = PixelStream(png);
    Bytes rows((rowBytes + 1) * height);
    uLongf size = rows.size();
    if (uncompress(rows.data(), &size, stream.data(), stream.size()) != Z_OK || size != rows.size()) return {};
    return rows;
}

Bytes RowFilters(const Bytes& png, std::size_t rowBytes, std::uint32_t height) {
    const Bytes rows = FilteredRows(png, rowBytes, height);
    Bytes filters;
    for (std::size_t at = 0; at < rows.size(); at += rowBytes + 1) filters.push_back(rows[at]);
    return filters;
}

Bytes EncodeWithLibpng(const Bytes& pixels, std::uint32_t width, std::uint32_t height, int channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = channels == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    Bytes png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    png.resize(size);
    return png;
}

TEST(ImageConvert, PngRowsTakeTheFiltersLibpngChooses) {
    for (const EncodeCase& c : kEncodeCases) {
        // libpng leaves out the filters that would read only the zeros beside
        // or above an image one pixel wide or high.
        if (c.width == 1 || c.height == 1) continue;
        SCOPED_TRACE(c.name);
        const Bytes pixels = PatternPixels(c.width, c.height, c.channels, c.grey);
        Bytes png;
        ASSERT_TRUE(EncodePng(pixels, c.width, c.height, c.channels, "out.png", png, c.pieceBytes).ok());
        const std::size_t rowBytes = std::size_t{c.width} * c.channels;
        const Bytes filters = RowFilters(png, rowBytes, c.height);
        ASSERT_EQ(filters.size(), c.height);
        EXPECT_EQ(filters, RowFilters(EncodeWithLibpng(pixels, c.width, c.height, c.channels), rowBytes, c.height));
    }
}

// The size of the zlib stream zlib's level 1 makes of `bytes` with that strategy.
std::size_t Level1Size(const Bytes& bytes, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, strategy) != Z_OK) return 0;
    Bytes out(deflateBound(&z, bytes.size()));
    z.next_in = const_cast<Bytes::value_type*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    const std::size_t size = z.total_out;
    deflateEnd(&z);
    return done ? size : 0;
}

TEST(ImageConvert, PngPixelDataIsAboutAsSmallAsRunsOrMatchesMakeIt) {
    // Where runs alone come out far smaller, and where matches further back do.
    for (const std::string name :
         {"png/basn2c08.png", "jpeg/hopper_gray.jpg", "jpeg/hopper.jpg", "png/f01n2c08.png", "png/s39n3p04.png"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadBytes(testData("textures/" + name));
        Bytes block;
        ASSERT_EQ(name.starts_with("png") ? ConvertPng(file, block) : ConvertJpeg(file, block), std::nullopt);
        const std::uint32_t width = block[12] | block[13] << 8, height = block[14] | block[15] << 8;
        const std::span<const std::uint8_t> pixels(block.data() + 18, std::size_t{width} * height * 3);
        Bytes png;
        ASSERT_TRUE(EncodePng(pixels, width, height, 3, "out.png", png).ok());
        const Bytes rows = FilteredRows(png, std::size_t{width} * 3, height);
        const std::size_t runs = Level1Size(rows, Z_RLE), matches = Level1Size(rows, Z_DEFAULT_STRATEGY);
        EXPECT_LE(PixelStream(png).size(), std::min(runs, matches) * 1.03 + 16) << runs << " " << matches;
    }
}

TEST(ImageConvert, PngsEncodedSideBySideShareTheThreadsWithoutMixingTheirPieces) {
    constexpr int kImages = 12;
    std::vector<Bytes> pixels, alone(kImages), together(kImages);
    for (int i = 0; i < kImages; ++i) {
        pixels.push_back(PatternPixels(40 + i, 30 + 3 * i, 3 + i % 2, false));
        const std::uint32_t width = 40 + i, height = 30 + 3 * i;
        ASSERT_TRUE(EncodePng(pixels[i], width, height, 3 + i % 2, "out.png", alone[i], 100).ok());
    }
    std::atomic<int> next{0};
    RunOnThreads(6, [&] {
        for (int i = next++; i < kImages; i = next++) {
            const std::uint32_t width = 40 + i, height = 30 + 3 * i;
            if (!EncodePng(pixels[i], width, height, 3 + i % 2, "out.png", together[i], 100).ok()) together[i].clear();
        }
    });
    for (int i = 0; i < kImages; ++i) EXPECT_EQ(together[i], alone[i]) << "image " << i;
}

}  // namespace
}  // namespace keelmark
