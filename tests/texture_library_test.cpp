#include "materials/texture_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "document/text.h"
#include "materials/image_convert.h"
#include "materials/material_library.h"
#include "materials/shared_textures.h"
#include "materials/texture_cache.h"
#include "tests/texture_test_support.h"

namespace keelmark {
namespace {

using namespace keelmark::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string texture(const std::string& folder, const std::string& name) {
    return testData("textures/" + folder + "/" + name);
}

// One 24-bit pixel after the 18 header bytes. Its three equal bytes tell one test file from
// another once it is stored.
Bytes oneRowTga(std::uint8_t value) { return tgaFile({.width = 1, .height = 1}, {value, value, value}); }

TEST(TextureNames, FileNameAndStoredName) {
    EXPECT_EQ(FileNameOf("C:\\Games\\wood.png"), "wood.png");
    EXPECT_EQ(FileNameOf("textures/sub\\wood.png"), "wood.png");
    EXPECT_EQ(FileNameOf("wood.png"), "wood.png");
    EXPECT_EQ(FileNameOf("dir/"), "");
    // A converted name loses its last three characters, whatever they are, and gains TGA. So
    // photo.jpeg keeps "photo.j", and "ab", being shorter than three, is replaced whole.
    EXPECT_EQ(StoredTextureName("wood.png", true), "wood.TGA");
    EXPECT_EQ(StoredTextureName("photo.jpeg", true), "photo.jTGA");
    EXPECT_EQ(StoredTextureName("Wood.tga", false), "Wood.tga");
    EXPECT_EQ(StoredTextureName("ab", true), "TGA");
}

// A model of one material per texture, each naming its texture as diffuse
// (or alpha) texture, built into a fresh document.
class TextureBuild : public ::testing::Test {
protected:
    // The counter is shared with alpha, so materials are called m0, m1 and so on in the order of
    // the calls, and nameIn(1, ...) asks about the second texture queued.
    void diffuse(const std::string& path) {
        addMaterial(*model_, "m" + std::to_string(count_++)).diffuseTexture = path;
    }
    void alpha(const std::string& path) { addMaterial(*model_, "m" + std::to_string(count_++)).alphaTexture = path; }
    // The status is kept and not asserted, so that tests of failing builds can still look at what
    // was stored before the stop.
    const UtfNode* build() {
        root_ = makeRoot(tree_);
        status_ = BuildMaterialLibrary(tree_, model_.get());
        return child(root_, "texture library");
    }
    // A node missing anywhere on the way gives an empty string, because child and dataOf accept
    // null. A material that was never reached therefore looks like one without this node.
    std::string nameIn(int material, const char* node) {
        return textOf(child(child(child(root_, "material library"), "m" + std::to_string(material)), node));
    }

    ScratchFolder folder_;
    HostModelPtr model_ = emptyModel();
    int count_ = 0;
    NodeTree tree_;
    // Points into the tree last built, which may be a test's own tree instead of tree_, and must
    // not be used once that tree is gone.
    UtfNode* root_ = nullptr;
    Status status_;
};

TEST_F(TextureBuild, DdsIsStoredUnderMipsWithOneZeroByte) {
    diffuse(texture("dds", "hopper.dds"));
    alpha(texture("dds", "dxt1-rgb-4bbp-noalpha_MipMaps-1.dds"));
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok()) << status_.message();
    ASSERT_THAT(childNames(library), ElementsAre("hopper.dds", "dxt1-rgb-4bbp-noalpha_MipMaps-1.dds"));
    EXPECT_THAT(childNames(child(library, "hopper.dds")), ElementsAre("MIPS"));
    EXPECT_EQ(dataOf(child(child(library, "hopper.dds"), "MIPS")), withZero(ReadBytes(texture("dds", "hopper.dds"))));
    EXPECT_EQ(nameIn(1, "Et_name"), "dxt1-rgb-4bbp-noalpha_MipMaps-1.dds");
}

// All five leading bytes have to match, the fifth as well: 125 in place of 124 sends the file down
// the MIP0 path, just as an underscore in place of the space does.
TEST_F(TextureBuild, TheDdsSignatureIsComparedWithoutRegardToCase) {
    const struct {
        Bytes start;
        const char* node;
    } cases[] = {{{'D', 'D', 'S', ' ', 124}, "MIPS"},
                 {{'d', 'd', 's', ' ', 124}, "MIPS"},
                 {{'D', 'D', 'S', ' ', 125}, "MIP0"},
                 {{'D', 'D', 'S', '_', 124}, "MIP0"}};
    for (const auto& c : cases) {
        Bytes file = c.start;
        // The explicit 0 is needed: a DataBlock that grows without a fill value leaves its new
        // bytes uninitialised.
        file.resize(64, 0);
        const PreparedTexture prepared = PrepareTexture(folder_.write("t.dds", file));
        EXPECT_EQ(prepared.blockName, c.node) << int(c.start[0]) << " " << int(c.start[4]);
    }
}

TEST_F(TextureBuild, PngAndJpegAreConvertedAndNamedWithTga) {
    diffuse(texture("png", "basn6a08.png"));
    diffuse(folder_.write("photo.jpeg", ReadBytes(texture("jpeg", "hopper.jpg"))));
    alpha(texture("png", "basn0g08.png"));
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok()) << status_.message();
    EXPECT_THAT(childNames(library), ElementsAre("basn6a08.TGA", "photo.jTGA", "basn0g08.TGA"));
    EXPECT_EQ(nameIn(0, "Dt_name"), "basn6a08.TGA");
    EXPECT_EQ(nameIn(2, "Et_name"), "basn0g08.TGA");
    // Converted data keeps the conversion's row order, top row first.
    const Bytes mip = dataOf(child(child(library, "basn6a08.TGA"), "MIP0"));
    Bytes direct;
    ASSERT_EQ(ConvertPng(ReadBytes(texture("png", "basn6a08.png")), direct), std::nullopt);
    EXPECT_EQ(mip, direct);
}

TEST_F(TextureBuild, ARunLengthAlphaTextureIsExpandedLikeADiffuseOne) {
    alpha(texture("tga", "200x32_rgb_tl_rle.tga"));
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok());
    const Bytes mip = dataOf(child(child(library, "200x32_rgb_tl_rle.tga"), "MIP0"));
    // The expanded image is 18 + 19200 = 19218 bytes, with no zero byte added, and its type byte
    // is 2, uncompressed, where a run-length image has 10.
    ASSERT_EQ(mip.size(), 18u + 200 * 32 * 3);
    EXPECT_EQ(mip[2], 2);
}

TEST_F(TextureBuild, SameStoredNameIsStoredOnceAndCaseMakesNamesDifferent) {
    diffuse(folder_.write("a.png", ReadBytes(texture("png", "basn2c08.png"))));
    diffuse(folder_.write("a.jpg", ReadBytes(texture("jpeg", "hopper.jpg"))));
    // Both spellings become files in the same folder, so this test needs a file system that tells
    // upper and lower case apart.
    diffuse(folder_.write("one/Wood.tga", oneRowTga(1)));
    diffuse(folder_.write("one/wood.tga", oneRowTga(2)));
    diffuse(folder_.write("two/wood.tga", oneRowTga(3)));
    diffuse(folder_.path().string() + "/one/wood.tga");
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok()) << status_.message();
    EXPECT_THAT(childNames(library), ElementsAre("a.TGA", "Wood.tga", "wood.tga"));
    // A later texture of a stored name is still named in its material, but its own pixels are
    // dropped: material 4 asks for two/wood.tga, value 3, and shares the node filled from
    // one/wood.tga, value 2.
    EXPECT_EQ(nameIn(1, "Dt_name"), "a.TGA");
    EXPECT_EQ(nameIn(4, "Dt_name"), "wood.tga");
    EXPECT_EQ(dataOf(child(child(library, "a.TGA"), "MIP0")).size(), 18u + 32 * 32 * 3 + 1);  // the PNG
    EXPECT_EQ(dataOf(child(child(library, "wood.tga"), "MIP0")), withZero(oneRowTga(2)));
}

TEST_F(TextureBuild, ATextureNamedLikeABlockNodeIsStillStored) {
    // Only texture nodes count as stored names, not the "MIP0" below them.
    diffuse(folder_.write("wood.tga", oneRowTga(1)));
    // This one has to come second, so that a MIP0 node already exists below wood.tga when the name
    // is looked up.
    diffuse(folder_.write("MIP0", oneRowTga(2)));
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok()) << status_.message();
    EXPECT_THAT(childNames(library), ElementsAre("wood.tga", "MIP0"));
    EXPECT_EQ(dataOf(child(child(library, "MIP0"), "MIP0")), withZero(oneRowTga(2)));
}

TEST_F(TextureBuild, BackslashesInPathsAreSeparators) {
    folder_.write("maps/hull.tga", oneRowTga(7));
    // To POSIX file calls a backslash is an ordinary character, so the path must be translated
    // before the file is opened, not just when the stored name is cut from it.
    diffuse(folder_.path().string() + "\\maps\\hull.tga");
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok()) << status_.message();
    EXPECT_THAT(childNames(library), ElementsAre("hull.tga"));
}

TEST_F(TextureBuild, BrokenFilesStopTheBuildAtTheirPlaceNamingTheFile) {
    // The cut TGA claims 9 * 9 * 3 = 243 pixel bytes and holds 3. In the short RLE file the packet
    // byte 0x80 starts a run of one pixel, so the data ends after 1 pixel of 81.
    const struct {
        const char* what;
        Bytes file;
        const char* cause;
    } cases[] = {
        {"broken PNG", ReadBytes(texture("png", "xcsn0g01.png")), "PNG image cannot be decoded"},
        {"12-bit JPEG", ReadBytes(texture("jpeg", "monkey12.jpg")), "JPEG image cannot be decoded"},
        {"cut TGA", tgaFile({.width = 9, .height = 9}, {1, 2, 3}), "more pixel data than the file holds"},
        {"short RLE", tgaFile({.imageType = 10, .width = 9, .height = 9}, {0x80, 1, 2, 3}), "ends before"},
        {"empty TGA", tgaFile({.width = 0, .height = 2}, {}), "no pixels: it is 0 x 2"},
        {"BMP", concat({Bytes{'B', 'M', 70, 0, 0, 0}, Bytes(64, 0)}), "a BMP image cannot be a texture"},
        {"GIF", concat({Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, Bytes(32, 0)}), "a GIF image"},
        {"TIFF, little-endian", concat({Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, Bytes(32, 0)}), "a TIFF image"},
        {"TIFF, big-endian", concat({Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}, Bytes(32, 0)}), "a TIFF image"},
        {"WebP", concat({Bytes{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'E', 'B', 'P'}, Bytes(40, 0)}),
         "a WebP image cannot be a texture: the formats read are PNG, JPEG, TGA and DDS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        HostModelPtr model = emptyModel();
        addMaterial(*model, "good").diffuseTexture = folder.write("good.tga", oneRowTga(1));
        // The extension gives no hint, so the format named in the message has to come from the
        // file's contents.
        const std::string bad = folder.write("bad.tex", c.file);
        addMaterial(*model, "bad").diffuseTexture = bad;
        addMaterial(*model, "later").diffuseTexture = folder.write("later.tga", oneRowTga(2));
        NodeTree tree;
        UtfNode* root = makeRoot(tree);
        const Status status = BuildMaterialLibrary(tree, model.get());
        EXPECT_EQ(status.kind(), Status::Kind::badFile);
        EXPECT_EQ(status.path(), bad);
        EXPECT_THAT(status.message(), HasSubstr(c.cause));
        // The failing material already has its node when its texture stops the build, but no
        // texture node is left for it, and the material after it is never begun.
        EXPECT_THAT(childNames(child(root, "material library")), ElementsAre("material count", "good", "bad"));
        EXPECT_THAT(childNames(child(root, "texture library")), ElementsAre("good.tga"));
    }
}

// A PNG or JPEG is converted even if its stored name is taken, while TGA data is looked at only
// for a new name. So the broken two/a.tga passes as a duplicate of one/a.tga, and the broken
// two/a.jpg stops the build although a.TGA exists.
TEST_F(TextureBuild, AFailingDuplicateStillFailsWhenItIsConvertedButNotWhenItIsOnlyStored) {
    diffuse(folder_.write("one/a.png", ReadBytes(texture("png", "basn2c08.png"))));
    diffuse(folder_.write("one/a.tga", oneRowTga(1)));
    diffuse(folder_.write("two/a.tga", tgaFile({.imageType = 10, .width = 9, .height = 9}, {})));  // broken,
    // but a.tga is stored already, so its data is never taken for TGA
    const std::string broken = folder_.write("two/a.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2});
    diffuse(broken);  // a.TGA is stored, yet the conversion runs and fails
    build();
    EXPECT_EQ(status_.path(), broken) << status_.message();
    EXPECT_THAT(childNames(child(root_, "texture library")), ElementsAre("a.TGA", "a.tga"));
    EXPECT_EQ(nameIn(2, "Dt_name"), "a.tga");
    EXPECT_EQ(nameIn(3, "Dt_name"), "");  // the build stopped before naming it
}

TEST_F(TextureBuild, ManyTexturesComeOutInSerialOrderWithTheFirstFailureReported) {
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "t" + std::to_string(i);
        if (i % 3 == 0) {
            diffuse(folder_.write(name + ".png", ReadBytes(texture("png", "basn2c08.png"))));
            expected.push_back(name + ".TGA");
        } else {
            diffuse(folder_.write(name + ".tga", oneRowTga(static_cast<std::uint8_t>(i))));
            expected.push_back(name + ".tga");
        }
    }
    const std::string first = folder_.write("bad1.png", ReadBytes(texture("png", "xcsn0g01.png")));
    const std::string second = folder_.write("bad2.png", ReadBytes(texture("png", "xhdn0g08.png")));
    diffuse(first);
    diffuse(second);
    // Repeated because a result that hung on which texture was finished first could come out right
    // in a single run.
    for (int run = 0; run < 5; ++run) {
        NodeTree tree;
        root_ = makeRoot(tree);
        status_ = BuildMaterialLibrary(tree, model_.get());
        EXPECT_EQ(status_.path(), first);
        const UtfNode* library = child(root_, "texture library");
        ASSERT_EQ(childNames(library), expected);
        EXPECT_EQ(dataOf(child(child(library, "t7.tga"), "MIP0")), withZero(oneRowTga(7)));
        // Materials m0 to m39 hold the good textures, m40 holds bad1.png and m41 bad2.png. With
        // m40 last, the build stopped at the first failure and did not go on to the second.
        EXPECT_THAT(childNames(child(root_, "material library")).back(), "m40");
    }
}

// Builds the materials of `model` into a fresh document and gives its texture library.
Bytes textureBlockOf(msModel* model, TextureCache* cache, Status& status) {
    // The tree dies with this call, so the block is returned as a copy. It is empty when no a.TGA
    // was stored, and the reason is then in status. With a null cache the file is read and
    // converted anew.
    NodeTree tree;
    UtfNode* root = makeRoot(tree);
    status = BuildMaterialLibrary(tree, model, cache);
    return dataOf(child(child(child(root, "texture library"), "a.TGA"), "MIP0"));
}

TEST(TextureCacheTest, AConvertedTextureIsReusedWhileItsFileIsUnchangedAndConvertedAgainOnceItChanges) {
    ScratchFolder folder;
    const Bytes png = ReadBytes(texture("png", "basn2c08.png"));
    const std::string path = folder.write("a.png", png);
    HostModelPtr model = emptyModel();
    addMaterial(*model, "m").diffuseTexture = path;
    TextureCache cache;
    Status status;
    const Bytes fresh = textureBlockOf(model.get(), nullptr, status);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(textureBlockOf(model.get(), &cache, status), fresh);

    // Damaged with its identity kept: the kept conversion is used, and it is the same.
    overwriteKeepingIdentity(path, 60, Bytes(16, 0xEE));
    // The file no longer decodes, as the uncached build below shows, so an equal block can only
    // have come from the cache.
    EXPECT_EQ(textureBlockOf(model.get(), &cache, status), fresh);
    EXPECT_TRUE(status.ok()) << status.message();
    textureBlockOf(model.get(), nullptr, status);
    EXPECT_EQ(status.kind(), Status::Kind::badFile);  // read anew, the damage shows

    // Rewritten (a new modification time, size or inode): converted again.
    const Bytes other = ReadBytes(texture("png", "basn6a08.png"));
    const struct {
        const char* what;
        // These functions return void because the ASSERT macros leave a function with a plain
        // return, and they capture nothing, so they convert to function pointers.
        void (*change)(const std::string& path, const Bytes& file);
    } changes[] = {
        {"same size, new time",
         [](const std::string& p, const Bytes& file) {
             // The overwrite puts the old modification time back. The fixed time set after it
             // makes the file count as changed without waiting for the clock to move on.
             overwriteKeepingIdentity(p, 0, file);
             const timespec times[2] = {{0, UTIME_NOW}, {12345, 678}};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
        {"new file in its place",
         [](const std::string& p, const Bytes& file) {
             // Without the removal, WriteBytes would truncate and refill the existing file, which
             // keeps its inode.
             std::filesystem::remove(p);
             WriteBytes(p, file);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Each change starts from the first image with its block known to the cache. Otherwise a
        // new conversion afterwards would not show that an outdated entry had been passed over.
        WriteBytes(path, png);
        ASSERT_EQ(textureBlockOf(model.get(), &cache, status), fresh);
        c.change(path, other);
        const Bytes reconverted = textureBlockOf(model.get(), &cache, status);
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(reconverted, textureBlockOf(model.get(), nullptr, status));
        EXPECT_NE(reconverted, fresh);
    }
}

const UtfNode* textureBlockNode(const UtfNode* root) {
    return child(child(child(root, "texture library"), "a.TGA"), "MIP0");
}

// The model document, the cache and a later document (the material file's)
// hold one copy of a converted texture; a document that changes its block
// changes its own copy alone.
TEST(TextureCacheTest, AKeptTextureIsOneBlockSharedByEveryDocumentThatStoresIt) {
    ScratchFolder folder;
    const std::string path = folder.write("a.png", ReadBytes(texture("png", "basn2c08.png")));
    HostModelPtr model = emptyModel();
    addMaterial(*model, "m").diffuseTexture = path;
    TextureCache cache;
    NodeTree first;
    UtfNode* firstRoot = makeRoot(first);
    ASSERT_TRUE(BuildMaterialLibrary(first, model.get(), &cache).ok());
    const Bytes fresh = dataOf(textureBlockNode(firstRoot));
    NodeTree second;
    UtfNode* secondRoot = makeRoot(second);
    ASSERT_TRUE(BuildMaterialLibrary(second, model.get(), &cache).ok());
    EXPECT_EQ(textureBlockNode(secondRoot)->data(), textureBlockNode(firstRoot)->data());

    const_cast<UtfNode*>(textureBlockNode(firstRoot))->changeableData()->at(20) ^= 0xFF;
    EXPECT_NE(dataOf(textureBlockNode(firstRoot)), fresh);
    EXPECT_EQ(dataOf(textureBlockNode(secondRoot)), fresh);
    Status status;
    EXPECT_EQ(textureBlockOf(model.get(), &cache, status), fresh);
}

TEST(TextureCacheTest, AFileThatFailsIsNeverTakenFromTheCache) {
    ScratchFolder folder;
    const std::string path = folder.write("a.png", ReadBytes(texture("png", "basn2c08.png")));
    HostModelPtr model = emptyModel();
    addMaterial(*model, "m").diffuseTexture = path;
    TextureCache cache;
    Status status;
    ASSERT_FALSE(textureBlockOf(model.get(), &cache, status).empty());
    // The conversion has been kept by now, yet a file that is gone must be reported with its path
    // and not be hidden by the kept block.
    std::filesystem::remove(path);
    textureBlockOf(model.get(), &cache, status);
    EXPECT_EQ(status.kind(), Status::Kind::fileError);
    EXPECT_EQ(status.path(), path);
}

// What eight threads at once are given for `paths`, each in that order.
std::vector<std::vector<PreparedTexture>> PreparedOnEightThreads(SharedTextures& shared,
                                                                 const std::vector<std::string>& paths) {
    std::vector<std::vector<PreparedTexture>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (const std::string& path : paths) results[t].push_back(shared.prepare(path, IdentifyFile(path)));
        });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
}

// Exports on several threads meet the same files: each file is read once, one
// block is shared, and the stored name follows each path's own file name.
TEST(SharedTexturesTest, AFileIsPreparedOnceForEveryThreadAndPathThatNamesIt) {
    ScratchFolder folder;
    const std::string png = folder.write("a.png", ReadBytes(texture("png", "basn2c08.png")));
    const std::string linked = folder.file("b.png");
    std::filesystem::create_hard_link(png, linked);
    const std::string tga = folder.write("c.tga", oneRowTga(7));
    SharedTextures shared;
    const std::vector<std::vector<PreparedTexture>> results = PreparedOnEightThreads(shared, {png, linked, tga});
    EXPECT_EQ(shared.preparedCount(), 2u);
    const PreparedTexture alone = PrepareTexture(png);
    for (const std::vector<PreparedTexture>& run : results) {
        ASSERT_EQ(run.size(), 3u);
        EXPECT_EQ(run[0].block, results[0][0].block);
        EXPECT_EQ(*run[0].block, *alone.block);
        EXPECT_EQ(run[0].storedName, "a.TGA");
        EXPECT_EQ(run[1].storedName, "b.TGA");
        EXPECT_EQ(run[1].block, run[0].block);
        EXPECT_EQ(run[2].storedName, "c.tga");
    }
}

// A run that knows its next models' textures has them prepared ahead; the
// exports that then meet them get that texture, or its failure under their own path.
TEST(SharedTexturesTest, ATexturePreparedAheadIsTheOneItsUsersGet) {
    ScratchFolder folder;
    const std::string png = folder.write("a.png", ReadBytes(texture("png", "basn2c08.png")));
    const std::string linked = folder.file("b.png");
    std::filesystem::create_hard_link(png, linked);
    const std::string broken = folder.write("broken.png", Bytes{0x89, 'P', 'N', 'G'});
    const std::string brokenToo = folder.file("broken_too.png");
    std::filesystem::create_hard_link(broken, brokenToo);
    SharedTextures shared;
    // Begun by a helper before anyone asks for it.
    const auto preparedAhead = [&shared](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shared.preparedCount() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return shared.preparedCount() == count;
    };
    shared.prepareAhead(png, IdentifyFile(png));
    shared.prepareAhead(linked, IdentifyFile(linked));
    shared.prepareAhead(folder.file("missing.png"), std::nullopt);
    ASSERT_TRUE(preparedAhead(1));
    shared.prepareAhead(broken, IdentifyFile(broken));
    ASSERT_TRUE(preparedAhead(2));
    const std::vector<std::vector<PreparedTexture>> results = PreparedOnEightThreads(shared, {linked, png, brokenToo});
    const PreparedTexture alone = PrepareTexture(png);
    for (const std::vector<PreparedTexture>& run : results) {
        ASSERT_EQ(run.size(), 3u);
        EXPECT_EQ(run[0].block, results[0][0].block);
        EXPECT_EQ(*run[0].block, *alone.block);
        EXPECT_EQ(run[0].storedName, "b.TGA");
        EXPECT_EQ(run[1].storedName, "a.TGA");
        EXPECT_EQ(run[1].block, run[0].block);
        EXPECT_EQ(run[2].status.path(), brokenToo) << run[2].status.message();
    }
    // The PNG once; the broken file ahead, and then by each thread that met it.
    EXPECT_EQ(shared.preparedCount(), 2u + results.size());

    // A store closed with textures still asked for ahead lets them go.
    SharedTextures closed;
    for (int i = 0; i < 64; ++i) {
        const std::string path =
            folder.write("t" + std::to_string(i) + ".png", ReadBytes(texture("png", "basn2c08.png")));
        closed.prepareAhead(path, IdentifyFile(path));
    }
}

TEST(SharedTexturesTest, AChangedOrFailedFileIsReadAgainAndTheBudgetLetsTheOldestGo) {
    ScratchFolder folder;
    const std::string a = folder.write("a.png", ReadBytes(texture("png", "basn2c08.png")));
    const std::string b = folder.write("b.png", ReadBytes(texture("png", "basn6a08.png")));
    SharedTextures shared(1);  // room for the newest texture alone
    shared.prepare(a, IdentifyFile(a));
    shared.prepare(a, IdentifyFile(a));
    EXPECT_EQ(shared.preparedCount(), 1u);
    shared.prepare(b, IdentifyFile(b));
    shared.prepare(a, IdentifyFile(a));
    EXPECT_EQ(shared.preparedCount(), 3u);

    const timespec times[2] = {{0, UTIME_NOW}, {12345, 678}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    shared.prepare(a, IdentifyFile(a));
    EXPECT_EQ(shared.preparedCount(), 4u);

    const std::string broken = folder.write("broken.png", Bytes{0x89, 'P', 'N', 'G'});
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(shared.prepare(broken, IdentifyFile(broken)).status.ok());
    EXPECT_EQ(shared.preparedCount(), 6u);
}

}  // namespace
}  // namespace keelmark
