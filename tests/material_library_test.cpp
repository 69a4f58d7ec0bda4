#include "materials/material_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "materials/shared_textures.h"
#include "materials/texture_cache.h"
#include "tests/texture_test_support.h"

namespace keelmark {
namespace {

using namespace keelmark::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

Bytes floats(std::initializer_list<float> values) {
    Bytes bytes;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Writes the lowest byte first by shifting, so the expected bytes are little-endian
        // whatever machine runs the test.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return bytes;
}

// A one-row 2 x 1 24-bit TGA, kept unchanged apart from its zero byte.
Bytes smallTga() { return tgaFile({.width = 2, .height = 1}, {1, 2, 3, 4, 5, 6}); }

class MaterialLibraryTest : public ::testing::Test {
protected:
    // Makes a new root on each call, so tests that need nodes in the tree beforehand, or a second
    // build into the same root, call BuildMaterialLibrary themselves. The status is stored, not
    // checked; the test has to look at it.
    const UtfNode* build() {
        root_ = makeRoot(tree_);
        status_ = BuildMaterialLibrary(tree_, model_.get());
        return child(root_, "material library");
    }
    // Works only after build() or the test has set root_.
    const UtfNode* material(const std::string& name) { return child(child(root_, "material library"), name); }

    ScratchFolder folder_;
    HostModelPtr model_ = emptyModel();
    NodeTree tree_;
    UtfNode* root_ = nullptr;
    Status status_;
};

TEST_F(MaterialLibraryTest, ModelWithoutMaterialsGetsOnlyAnEightByteCount) {
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok());
    ASSERT_THAT(childNames(library), ElementsAre("material count"));
    // The count takes the first four bytes, and four zero bytes follow it.
    EXPECT_EQ(dataOf(child(library, "material count")), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_THAT(childNames(root_), ElementsAre("material library"));
}

TEST_F(MaterialLibraryTest, PlainMaterialHasDiffuseFlagsAndTypeWithPinnedBytes) {
    msMaterial& m = addMaterial(*model_, "Hull");
    m.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    const UtfNode* library = build();
    ASSERT_TRUE(status_.ok());
    EXPECT_THAT(childNames(library), ElementsAre("material count", "Hull"));
    EXPECT_EQ(dataOf(child(library, "material count")), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    const UtfNode* hull = material("Hull");
    EXPECT_THAT(childNames(hull), ElementsAre("Dc", "Dt_flags", "Type"));
    EXPECT_EQ(dataOf(child(hull, "Dc")), floats({0.5f, 0.25f, 1.0f, 1.0f}));
    // The flags are written even though this material has no diffuse texture.
    EXPECT_EQ(dataOf(child(hull, "Dt_flags")), (Bytes{64, 0, 0, 0, 0, 0, 0, 0}));
    // The text is stored with its closing zero byte.
    EXPECT_EQ(dataOf(child(hull, "Type")), (Bytes{'D', 'c', 'D', 't', 0}));
}

TEST_F(MaterialLibraryTest, AppendsAfterWhatTheRootAlreadyHoldsAndKeepsHostOrderAndDuplicateNames) {
    root_ = makeRoot(tree_);
    tree_.insertNode(root_, "Cmpnd", Position::last);
    // A later top-level node shows that the library goes under the first one, the root, and not
    // under whichever was added last.
    tree_.insertNode(nullptr, "second top-level", Position::last);
    addMaterial(*model_, "B");
    addMaterial(*model_, "A");
    addMaterial(*model_, "B");
    ASSERT_TRUE(BuildMaterialLibrary(tree_, model_.get()).ok());
    EXPECT_THAT(childNames(root_), ElementsAre("Cmpnd", "material library"));
    // Materials sharing a name each get a node, so a lookup by name cannot tell the two called B
    // apart.
    EXPECT_THAT(childNames(child(root_, "material library")), ElementsAre("material count", "B", "A", "B"));
}

TEST_F(MaterialLibraryTest, TransparencyBelowOneGivesOcAndOnlyThen) {
    addMaterial(*model_, "opaque").transparency = 1.0f;
    // Just below the limit: 1.0 gives no Oc node, 0.999 does. Its data is the float followed by
    // four zero bytes.
    addMaterial(*model_, "almost").transparency = 0.999f;
    build();
    EXPECT_EQ(child(material("opaque"), "Oc"), nullptr);
    EXPECT_EQ(dataOf(child(material("almost"), "Oc")), concat({floats({0.999f}), Bytes{0, 0, 0, 0}}));
    EXPECT_EQ(textOf(child(material("almost"), "Type")), "OcOtDcDt");
}

TEST_F(MaterialLibraryTest, ColourNodesDependOnTheSumOfTheFirstThreeComponents) {
    msMaterial& m = addMaterial(*model_, "m");
    // The plain sum decides, not whether a component is set: 0.5 - 0.5 + 0 is 0, so this colour is
    // dropped although two of its components are not zero.
    m.emissive = {0.5f, -0.5f, 0.0f, 1.0f};  // sums to zero: no node
    m.ambient = {0.0f, 0.0f, 0.1f, 0.0f};
    m.specular = {0.0f, 0.0f, 0.0f, 7.0f};  // the fourth component does not count
    build();
    EXPECT_THAT(childNames(material("m")), ElementsAre("Dc", "Ac", "Dt_flags", "Type"));
    EXPECT_EQ(dataOf(child(material("m"), "Ac")), floats({0.0f, 0.0f, 0.1f, 0.0f}));

    // The same material, built into a second tree, now has all the colours. Their order is fixed
    // as Dc, Ec, Ac, Sc, whatever order the fields were set in.
    m.emissive = {0.1f, 0.0f, 0.0f, 0.0f};
    m.specular = {0.0f, 0.2f, 0.0f, 0.0f};
    NodeTree other;
    makeRoot(other);
    ASSERT_TRUE(BuildMaterialLibrary(other, model_.get()).ok());
    EXPECT_THAT(childNames(child(child(other.root(), "material library"), "m")),
                ElementsAre("Dc", "Ec", "Ac", "Sc", "Dt_flags", "Type"));
}

struct TypeCase {
    bool alpha;
    bool diffuse;
    bool transparent;
    const char* type;
    std::vector<std::string> children;
};

class MaterialTypeText : public ::testing::TestWithParam<TypeCase> {};

TEST_P(MaterialTypeText, FollowsTheTexturesAndTransparency) {
    const TypeCase& c = GetParam();
    ScratchFolder folder;
    HostModelPtr model = emptyModel();
    msMaterial& m = addMaterial(*model, "m");
    if (c.alpha) m.alphaTexture = folder.write("alpha.tga", smallTga());
    if (c.diffuse) m.diffuseTexture = folder.write("wood.tga", smallTga());
    if (c.transparent) m.transparency = 0.5f;
    NodeTree tree;
    UtfNode* root = makeRoot(tree);
    ASSERT_TRUE(BuildMaterialLibrary(tree, model.get()).ok());
    const UtfNode* node = child(child(root, "material library"), "m");
    // Name and order of the children are checked apart from the type text, because the two do not
    // follow the same order: Oc comes before Dc among the nodes even where the text has DcDt
    // first.
    EXPECT_EQ(textOf(child(node, "Type")), c.type);
    EXPECT_EQ(childNames(node), c.children);
    EXPECT_EQ(textOf(child(node, "Et_name")), c.alpha ? "alpha.tga" : "");
    EXPECT_EQ(textOf(child(node, "Dt_name")), c.diffuse ? "wood.tga" : "");
}

// The type text is put together from parts. An alpha texture puts OcDt in front. Transparency adds
// OcOt, which goes after DcDt if there is a diffuse texture and before it if not: alpha and
// transparency give OcDtOcOtDcDt, and all three give OcDtDcDtOcOt.
INSTANTIATE_TEST_SUITE_P(
    AllCombinations, MaterialTypeText,
    ::testing::Values(TypeCase{false, false, false, "DcDt", {"Dc", "Dt_flags", "Type"}},
                      TypeCase{false, false, true, "OcOtDcDt", {"Oc", "Dc", "Dt_flags", "Type"}},
                      TypeCase{false, true, false, "DcDt", {"Dt_name", "Dc", "Dt_flags", "Type"}},
                      TypeCase{false, true, true, "DcDtOcOt", {"Dt_name", "Oc", "Dc", "Dt_flags", "Type"}},
                      TypeCase{true, false, false, "OcDtDcDt", {"Et_name", "Dc", "Dt_flags", "Type"}},
                      TypeCase{true, false, true, "OcDtOcOtDcDt", {"Et_name", "Oc", "Dc", "Dt_flags", "Type"}},
                      TypeCase{true, true, false, "OcDtDcDt", {"Et_name", "Dt_name", "Dc", "Dt_flags", "Type"}},
                      TypeCase{
                          true, true, true, "OcDtDcDtOcOt", {"Et_name", "Dt_name", "Oc", "Dc", "Dt_flags", "Type"}}));

TEST_F(MaterialLibraryTest, MaterialsSharingATextureBothNameItAndItIsStoredOnce) {
    const std::string wood = folder_.write("wood.tga", smallTga());
    addMaterial(*model_, "a").diffuseTexture = wood;
    addMaterial(*model_, "b").diffuseTexture = wood;
    // Use as an alpha texture shares the stored copy as well, so the library holds one entry for
    // all three materials.
    addMaterial(*model_, "c").alphaTexture = wood;
    build();
    ASSERT_TRUE(status_.ok());
    EXPECT_EQ(textOf(child(material("a"), "Dt_name")), "wood.tga");
    EXPECT_EQ(textOf(child(material("b"), "Dt_name")), "wood.tga");
    EXPECT_EQ(textOf(child(material("c"), "Et_name")), "wood.tga");
    EXPECT_THAT(childNames(root_), ElementsAre("material library", "texture library"));
    EXPECT_THAT(childNames(child(root_, "texture library")), ElementsAre("wood.tga"));
}

TEST_F(MaterialLibraryTest, MissingTextureStopsTheBuildNamingTheFileAndKeepsWhatCameBefore) {
    addMaterial(*model_, "first").diffuseTexture = folder_.write("wood.tga", smallTga());
    const std::string missing = folder_.path().string() + "/missing.tga";
    msMaterial& second = addMaterial(*model_, "second");
    second.diffuseTexture = missing;
    addMaterial(*model_, "third");
    build();
    EXPECT_EQ(status_.kind(), Status::Kind::fileError);
    EXPECT_EQ(status_.path(), missing);
    EXPECT_THAT(status_.message(), HasSubstr("missing.tga"));
    EXPECT_THAT(childNames(material("first")), ElementsAre("Dt_name", "Dc", "Dt_flags", "Type"));
    // The node of the failing material is added before its texture is read, so "second" is there
    // but empty. "third" is never reached.
    EXPECT_THAT(childNames(child(root_, "material library")), ElementsAre("material count", "first", "second"));
    EXPECT_TRUE(childNames(material("second")).empty());
    // The texture of the first material was stored before the failure and is not taken back.
    EXPECT_THAT(childNames(child(root_, "texture library")), ElementsAre("wood.tga"));
}

TEST_F(MaterialLibraryTest, MissingAlphaTextureStopsTheBuildToo) {
    msMaterial& m = addMaterial(*model_, "m");
    m.alphaTexture = folder_.path().string() + "/gone.png";
    m.diffuseTexture = folder_.write("wood.tga", smallTga());
    build();
    EXPECT_EQ(status_.kind(), Status::Kind::fileError);
    EXPECT_EQ(status_.path(), m.alphaTexture);
    EXPECT_TRUE(childNames(material("m")).empty());
    // The alpha texture is handled first. Its failure ends the build before wood.tga is read, so
    // no texture library is made at all.
    EXPECT_EQ(child(root_, "texture library"), nullptr);
}

// A texture the host model embeds is read from the model, never from the disk
// nor from what a cache or the shared textures kept: the model's bytes of the
// moment are stored, as a file of them would be.
TEST_F(MaterialLibraryTest, EmbeddedTexturesAreReadFromTheModelAsItHoldsThemThen) {
    const std::string embedded = folder_.write("ship.glb", Bytes{1, 2, 3}) + "/hull.png";
    addMaterial(*model_, "m").diffuseTexture = embedded;
    struct Image {
        Bytes file;
        Bytes stored;  // as the same bytes read from a file are stored
    };
    std::vector<Image> images;
    for (const char* name : {"BoxTextured/CesiumLogoFlat.png", "Duck/DuckCM.png"}) {
        const Bytes file = ReadBytes(testData(std::string("models/gltf/") + name));
        const PreparedTexture prepared = PrepareTexture(folder_.write("hull.png", file));
        ASSERT_TRUE(prepared.status.ok() && prepared.block) << name;
        images.push_back({file, *prepared.block});
    }
    SharedTextures shared;
    TextureCache plain, sharing(&shared);
    for (TextureCache* cache : {static_cast<TextureCache*>(nullptr), &plain, &sharing}) {
        SCOPED_TRACE(cache == nullptr ? "no cache" : cache == &plain ? "cache" : "shared textures");
        for (const Image& image : images) {
            msModel_AddEmbeddedFile(model_.get(), embedded.c_str(), image.file.data(), image.file.size());
            NodeTree tree;
            UtfNode* root = makeRoot(tree);
            ASSERT_TRUE(BuildMaterialLibrary(tree, model_.get(), cache).ok());
            EXPECT_EQ(textOf(child(child(child(root, "material library"), "m"), "Dt_name")), "hull.TGA");
            EXPECT_EQ(dataOf(child(child(child(root, "texture library"), "hull.TGA"), "MIP0")), image.stored);
        }
    }
}

TEST_F(MaterialLibraryTest, SecondBuildAppendsSecondBranches) {
    addMaterial(*model_, "m").diffuseTexture = folder_.write("wood.tga", smallTga());
    build();
    // A second build does not look for branches from an earlier one. It adds both again, including
    // another texture library for the same file, so a caller that wants one of each must remove
    // the old ones first.
    ASSERT_TRUE(BuildMaterialLibrary(tree_, model_.get()).ok());
    EXPECT_THAT(childNames(root_),
                ElementsAre("material library", "texture library", "material library", "texture library"));
}

}  // namespace
}  // namespace keelmark
