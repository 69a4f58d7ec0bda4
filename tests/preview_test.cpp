// The preview's pictures: small renders of export documents through the
// offscreen OpenGL context, checked pixel by pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "materials/material_reader.h"
#include "preview/overlay.h"
#include "preview/picture.h"
#include "preview/scene.h"
#include "tests/command_runner.h"
#include "tests/dialog_fixtures.h"

namespace keelmark::preview {
namespace {

using keelmark::testing::Bytes;
using keelmark::testing::HostBuilder;
using keelmark::testing::Keelmark;
using keelmark::testing::RecordingSite;
using keelmark::testing::ScratchFolder;
using ::testing::HasSubstr;

constexpr int kWidth = 96, kHeight = 72;

const UtfNode* ChildNamedForTest(const UtfNode* parent, const std::string& name) {
    for (const UtfNode* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (child->name() == name) return child;
    }
    return nullptr;
}

struct Pixel {
    int r = 0, g = 0, b = 0;
};

bool IsBackground(Pixel p) {
    auto near = [](int value, float share) { return std::abs(value - static_cast<int>(share * 255 + 0.5f)) <= 2; };
    return near(p.r, kBackground[0]) && near(p.g, kBackground[1]) && near(p.b, kBackground[2]);
}
// Mostly of one channel: lit shading darkens a colour but keeps its hue.
bool IsRed(Pixel p) { return p.r > 60 && p.r > 2 * p.g && p.r > 2 * p.b; }
bool IsGreen(Pixel p) { return p.g > 60 && p.g > 2 * p.r && p.g > 2 * p.b; }
bool IsBlue(Pixel p) { return p.b > 60 && p.b > 2 * p.r && p.b > 2 * p.g; }
bool IsMagenta(Pixel p) { return p.r > 60 && p.b > 60 && p.r > 2 * p.g && p.b > 2 * p.g; }

class Picture {
public:
    Picture(std::vector<std::uint8_t> pixels, int width) : pixels_(std::move(pixels)), width_(width) {}
    Pixel at(int x, int y) const {
        const std::size_t i = 4 * (static_cast<std::size_t>(y) * width_ + x);
        return {pixels_[i + 2], pixels_[i + 1], pixels_[i]};
    }
    Pixel at(std::array<float, 2> point) const { return at(static_cast<int>(point[0]), static_cast<int>(point[1])); }

private:
    std::vector<std::uint8_t> pixels_;
    int width_;
};

// Builds host models into export documents as the dialog does, and draws them.
class PreviewTest : public ::testing::Test {
protected:
    const NodeTree& build(const ExportOptions& options = {}) {
        std::filesystem::create_directories(folder.path() / "Data" / "Ships");
        dialog = std::make_unique<ExportDialogCore>(host.get(), site, options);
        dialog->open(folder.file("Data/Ships/Ship.cmp"));
        EXPECT_TRUE(site.errors.empty()) << site.errors.front().message();
        return dialog->document();
    }

    const Scene& read(int level = 0) {
        const NodeTree& tree = dialog->document();
        const MaterialSource materials{FindMaterialLibrary(tree), FindTextureLibrary(tree), "Ship.cmp"};
        const Status status = ReadScene(tree, "Ship.cmp", materials, level, scene);
        EXPECT_TRUE(status.ok()) << status.message();
        return scene;
    }

    Picture draw(View view, const DrawOptions& options = {}) {
        request = PictureRequest{kWidth, kHeight, view, options};
        std::vector<std::uint8_t> pixels;
        std::vector<std::string> notices;
        const Status status = DrawPicture(scene, request, pixels, notices);
        EXPECT_TRUE(status.ok()) << status.message();
        EXPECT_THAT(notices, ::testing::IsEmpty());
        pixels.resize(std::size_t{4} * kWidth * kHeight);
        return Picture(std::move(pixels), kWidth);
    }

    // Where a point of the model's frame lands in the last picture drawn.
    std::array<float, 2> project(Vec3 point) const {
        return *ProjectToPixel(PictureCamera(scene, request).viewProjection(), point, kWidth, kHeight);
    }

    void AddHullAndTurretForSelection() { keelmark::testing::AddHullAndTurret(host); }

    int material(const std::string& name, std::array<float, 3> diffuse, const std::string& texture = "") {
        const int index = host.material(name, texture);
        auto& colour = host.get()->materials[index]->diffuse;
        colour = {diffuse[0], diffuse[1], diffuse[2], 1.0f};
        return index;
    }

    HostBuilder host;
    RecordingSite site;
    ScratchFolder folder;
    std::unique_ptr<ExportDialogCore> dialog;
    Scene scene;
    PictureRequest request;
};

// With normals the light is worked out per vertex, without them per fragment: both draw the box.
TEST_F(PreviewTest, ARedBoxAtTheOriginIsRedAtTheCentreAndBackgroundAtTheCorners) {
    host.box("Hull", {-1, -1, -1}, {1, 1, 1}, material("Red", {1, 0, 0}));
    for (bool normals : {true, false}) {
        ExportOptions options;
        options.normals = normals;
        build(options);
        read();
        ASSERT_EQ(scene.meshes.size(), 1u);
        EXPECT_EQ(scene.meshes[0].normals, normals);
        for (View view : {View::iso, View::front, View::top}) {
            const Picture picture = draw(view);
            EXPECT_TRUE(IsRed(picture.at(kWidth / 2, kHeight / 2))) << static_cast<int>(view) << normals;
            for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}})
                EXPECT_TRUE(IsBackground(picture.at(x, y))) << x << "," << y;
        }
    }
}

// The turret's vertices are stored around its own centre; only its "Fix" record puts it on the hull.
TEST_F(PreviewTest, PartsStandWhereTheirPlacementPutsThem) {
    host.box("Hull", {-4, 0, -4}, {4, 1, 4}, material("Blue", {0, 0, 1}));
    host.box("Turret", {2, 3, -1}, {4, 5, 1}, material("Green", {0, 1, 0}));
    build();
    read();
    ASSERT_EQ(scene.parts.size(), 2u);
    const Picture picture = draw(View::front);
    EXPECT_TRUE(IsGreen(picture.at(project({3, 4, 1}))));
    EXPECT_TRUE(IsBlue(picture.at(project({0, 0.5f, 4}))));
    EXPECT_TRUE(IsBackground(picture.at(project({0, 4, 1}))));
}

// Front view: the camera on +z, so a hardpoint's X axis (+x) runs to the right
// and its Y axis up; from the right (+x) its Z axis (+z) runs to the left.
TEST_F(PreviewTest, HardpointTriadsStandAtTheirPositionsAndPointTheirAxesTheRightWay) {
    host.box("Hull", {-4, -1, -4}, {4, 0, 4}, material("Grey", {0.5f, 0.5f, 0.5f}));
    // A marker facing +z with +y up: its X axis is +x.
    host.mesh("Hp|Fixed|HpGun01", {{-1.9f, 3, 0}, {-2, 3, -0.1f}, {-2.1f, 3, 0}}, {{0, 1, 2}});
    build();
    read();
    ASSERT_EQ(scene.hardpoints.size(), 1u);
    const SceneHardpoint& gun = scene.hardpoints[0];
    EXPECT_NEAR(gun.orientation[0], 1.0f, 1e-4f);
    const float half = scene.radius() * kTriadFraction / 2;
    const auto axis = [&](int c) {
        const auto& o = gun.orientation;
        return gun.position + Vec3{o[c], o[3 + c], o[6 + c]} * half;
    };
    Picture front = draw(View::front);
    const auto at = project(gun.position), x = project(axis(0)), y = project(axis(1));
    EXPECT_GT(x[0], at[0] + 2);
    EXPECT_LT(y[1], at[1] - 2);
    EXPECT_TRUE(IsRed(front.at(x)));
    EXPECT_TRUE(IsGreen(front.at(y)));
    Picture right = draw(View::right);
    const auto z = project(axis(2));
    EXPECT_LT(z[0], project(gun.position)[0] - 2);
    EXPECT_TRUE(IsBlue(right.at(z)));
    // Without them, the hardpoint's place is background.
    DrawOptions none;
    none.hardpoints = false;
    EXPECT_TRUE(IsBackground(draw(View::front, none).at(x)));
    // Its name in white dots to the right of it, above.
    const auto whiteBeside = [&](const Picture& picture) {
        int white = 0;
        for (int px = static_cast<int>(at[0]) + 1; px < kWidth; ++px) {
            for (int py = std::max(0, static_cast<int>(at[1]) - 12); py < static_cast<int>(at[1]); ++py) {
                const Pixel p = picture.at(px, py);
                white += p.r > 200 && p.g > 200 && p.b > 200;
            }
        }
        return white;
    };
    DrawOptions labels = none;
    labels.labels = true;
    EXPECT_EQ(whiteBeside(draw(View::front, none)), 0);
    EXPECT_GT(whiteBeside(draw(View::front, labels)), 10);
}

TEST_F(PreviewTest, AMeshWhoseMaterialIsMissingIsMagentaAndCounted) {
    host.box("Hull", {-1, -1, -1}, {1, 1, 1}, material("Red", {1, 0, 0}));
    build();
    NodeTree& tree = const_cast<NodeTree&>(dialog->document());
    UtfNode* library = const_cast<UtfNode*>(FindMaterialLibrary(tree));
    ASSERT_NE(library, nullptr);
    tree.removeChildren(library, "Red");
    read();
    EXPECT_EQ(scene.missingMaterials, 1u);
    EXPECT_TRUE(IsMagenta(draw(View::front).at(kWidth / 2, kHeight / 2)));
}

// The file holds a wide level 0; the dialog adds a tall one as its level 1.
TEST_F(PreviewTest, LevelKDrawsTheTrianglesOfLevelK) {
    const int red = material("Red", {1, 0, 0});
    host.box("Hull", {-4, -0.5f, -1}, {4, 0.5f, 1}, red);
    host.box("Turret", {-0.2f, 0.5f, -0.2f}, {0.2f, 0.7f, 0.2f}, red);
    build();
    Scene single;
    EXPECT_THAT(ReadScene(dialog->document(), "Ship.cmp", {}, 1, single).message(),
                ::testing::EndsWith("no part of it has Level1; it has 1 level"));
    dialog->command(kCommandExport);
    ASSERT_EQ(dialog->result(), ExportDialogCore::Result::exported);
    HostBuilder coarse;
    const int same = coarse.material("Red");
    coarse.box("Hull", {-0.5f, -4, -1}, {0.5f, 4, 1}, same);
    coarse.box("Turret", {-0.2f, 4, -0.2f}, {0.2f, 4.2f, 0.2f}, same);
    site.memoryProfile.writeInt("Options", "ExportLOD", 1);  // the first dialog kept its options there
    dialog = std::make_unique<ExportDialogCore>(coarse.get(), site);
    dialog->open(folder.file("Data/Ships/Ship.cmp"));
    ASSERT_EQ(dialog->documentSource(), ExportRun::Source::mergedFile);
    const int wide = kWidth / 2 + kWidth * 3 / 10, tall = kHeight / 2 - kHeight * 3 / 10;
    read(0);
    const Picture level0 = draw(View::front);
    EXPECT_TRUE(IsRed(level0.at(wide, kHeight / 2)));
    EXPECT_TRUE(IsBackground(level0.at(kWidth / 2, tall)));
    read(1);
    EXPECT_EQ(scene.levelCount, 2);
    const Picture level1 = draw(View::front);
    EXPECT_TRUE(IsBackground(level1.at(wide, kHeight / 2)));
    EXPECT_TRUE(IsRed(level1.at(kWidth / 2, tall)));
    Scene none;
    const Status beyond = ReadScene(dialog->document(), "Ship.cmp", {}, 2, none);
    EXPECT_THAT(beyond.message(), HasSubstr("no part of it has Level2; it has 2 levels"));
}

// What a node of the structure view stands for in the scene.
TEST_F(PreviewTest, ANodeSelectsThePartHardpointOrLevelItStandsFor) {
    AddHullAndTurretForSelection();
    build();
    read();
    const NodeTree& tree = dialog->document();
    const auto named = [&](const std::string& name) { return tree.findNode(name, nullptr, true, true); };
    ASSERT_EQ(scene.parts.size(), 2u);
    const std::size_t turret = scene.parts[0].name == "Turret" ? 0 : 1;
    std::size_t gun = 0;
    while (gun < scene.hardpoints.size() && scene.hardpoints[gun].name != "HpTurret01") ++gun;
    ASSERT_LT(gun, scene.hardpoints.size());
    const UtfNode* turretFile = scene.parts[turret].node;
    struct Case {
        const UtfNode* node;
        std::optional<std::size_t> part, hardpoint;
        std::optional<int> level;
    };
    for (const Case& c : {
             Case{turretFile, turret, {}, {}},
             Case{named("HpTurret01"), {}, gun, {}},
             Case{named("HpTurret01")->firstChild(), {}, gun, {}},
             Case{ChildNamedForTest(turretFile, "MultiLevel"), turret, {}, {}},
             Case{named("Level0"), {}, {}, 0},
             Case{named("Cmpnd"), {}, {}, {}},
             Case{named("VMeshLibrary"), {}, {}, {}},
         }) {
        ASSERT_NE(c.node, nullptr);
        const SceneSelection selection = SelectionOf(scene, c.node);
        EXPECT_EQ(selection.hardpoint, c.hardpoint) << c.node->name();
        EXPECT_EQ(selection.level, c.level) << c.node->name();
        if (c.level) continue;  // a level node lies inside a part's branch, which it stands for too
        EXPECT_EQ(selection.part, c.part) << c.node->name();
    }
}

// --- Textures ---

// A 2x2 image, top row red and green, bottom row blue and white, as a TGA
// file of 24 bits whose rows run bottom first (descriptor 0) or top first.
Bytes TgaFile(bool topFirst) {
    Bytes file(18, 0);
    file[2] = 2;
    file[12] = 2;
    file[14] = 2;
    file[16] = 24;
    file[17] = topFirst ? 0x20 : 0;
    const Bytes top = {0, 0, 255, 0, 255, 0}, bottom = {255, 0, 0, 255, 255, 255};  // blue, green, red
    for (const Bytes* row : topFirst ? std::vector{&top, &bottom} : std::vector{&bottom, &top})
        file.insert(file.end(), row->begin(), row->end());
    return file;
}

// A 4x4 DXT1 image: the top two rows red, the bottom two blue.
Bytes DdsFile() {
    Bytes file(128, 0);
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'D', file[1] = 'D', file[2] = 'S', file[3] = ' ';
    put(4, 124);
    put(8, 0x1007);
    put(12, 4);
    put(16, 4);
    put(76, 32);
    put(80, 4);
    file[84] = 'D', file[85] = 'X', file[86] = 'T', file[87] = '1';
    put(108, 0x1000);
    // Colour 0 red (RGB 565), colour 1 blue; each row's four 2-bit indices, the top row first.
    for (std::uint8_t byte : {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55}) file.push_back(byte);
    return file;
}

// A flat square at y = 0 from x, z = -2 to 2, whose texture coordinates run
// (0, 0) at x, z = -2 to (1, 1) at 2: from the top, -z is up in the picture,
// so the texture's top row (v = 0) shows at the top and its left column on the left.
class TexturedQuad : public PreviewTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(TexturedQuad, SamplesItsTexelsTheRightWayRound) {
    const std::string name = GetParam();
    const std::string path = folder.write(name, name == "quad.dds" ? DdsFile() : TgaFile(name == "top-first.tga"));
    host.mesh("Deck", {{-2, 0, -2}, {2, 0, -2}, {-2, 0, 2}, {2, 0, 2}}, {{0, 2, 1}, {1, 2, 3}},
              material("Deck", {1, 1, 1}, path));
    build();
    read();
    ASSERT_EQ(scene.textures.size(), 1u);
    const Picture picture = draw(View::top);
    const auto topLeft = picture.at(project({-1, 0, -1})), topRight = picture.at(project({1, 0, -1}));
    const auto bottomLeft = picture.at(project({-1, 0, 1}));
    EXPECT_TRUE(IsRed(topLeft));
    if (name == "quad.dds") {
        EXPECT_TRUE(IsRed(topRight));
        EXPECT_TRUE(IsBlue(bottomLeft));
    } else {
        EXPECT_TRUE(IsGreen(topRight));
        EXPECT_TRUE(IsBlue(bottomLeft));
    }
}

INSTANTIATE_TEST_SUITE_P(BothRowOrdersAndDds, TexturedQuad,
                         ::testing::Values("bottom-first.tga", "top-first.tga", "quad.dds"), [](const auto& param) {
                             std::string name = param.param;
                             for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// --- keelmark render ---

class RenderCommand : public ::testing::Test {
protected:
    // The example exported into the scratch folder, where the game keeps its ships.
    std::string exportExample() {
        std::filesystem::create_directories(folder.path() / "Data" / "Ships");
        const auto run = Keelmark(folder, "export '" KEELMARK_EXAMPLES "/hull.json' -o Data/Ships/Hull.cmp --yes");
        EXPECT_EQ(run.status, 0) << run.err;
        return folder.file("Data/Ships/Hull.cmp");
    }
    ScratchFolder folder;
};

TEST_F(RenderCommand, TheSameFileGivesTheSamePictureBytesTwice) {
    exportExample();
    const auto first = Keelmark(folder, "render Data/Ships/Hull.cmp -o one.png --size 64x48 --show-wire");
    const auto second = Keelmark(folder, "render Data/Ships/Hull.cmp -o two.png --size 64x48 --show-wire");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.err, "wrote one.png: 64x48 pixels, 28 triangles, 5 hardpoints\n");
    const Bytes picture = keelmark::testing::ReadBytes(folder.file("one.png"));
    EXPECT_GT(picture.size(), 100u);
    EXPECT_TRUE(picture == keelmark::testing::ReadBytes(folder.file("two.png")));
}

// The export's build runs in memory: the picture is all that is written.
TEST_F(RenderCommand, AHostModelIsBuiltInMemoryAndOnlyThePictureIsWritten) {
    std::filesystem::copy(KEELMARK_EXAMPLES, folder.file("examples"), std::filesystem::copy_options::recursive);
    const auto run = Keelmark(folder, "render examples/hull.json -o hull.png --size 64x48 --center --view top");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("hull.png")));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.file("examples"))) {
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(extension != ".cmp" && extension != ".3db" && extension != ".mat") << entry.path();
    }
}

TEST_F(RenderCommand, TheSummaryCountsInTheSingularForOne) {
    const auto run = Keelmark(folder, "render '" KEELMARK_EXAMPLES "/hull_coarse.json' -o coarse.png --size 64x48");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "wrote coarse.png: 64x48 pixels, 18 triangles, 1 hardpoint\n");
}

// Without its materials in the model file, the model is drawn in those the material file would hold: the same.
TEST_F(RenderCommand, ABuiltModelWithoutItsMaterialsIsDrawnInThoseOfTheMaterialFile) {
    const std::string model = "'" KEELMARK_EXAMPLES "/hull.json'";
    const auto with = Keelmark(folder, "render " + model + " -o with.png --size 64x48");
    const auto without = Keelmark(folder, "render " + model + " -o without.png --size 64x48 --no-materials");
    ASSERT_EQ(with.status, 0) << with.err;
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_TRUE(keelmark::testing::ReadBytes(folder.file("with.png")) ==
                keelmark::testing::ReadBytes(folder.file("without.png")));
}

TEST_F(RenderCommand, RefusalsWriteNothing) {
    exportExample();
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    for (const Case& c : {
             Case{"Data/Ships/Hull.cmp -o p.png --size 15x100", 2, "--size 15x100"},
             Case{"Data/Ships/Hull.cmp -o p.png --size 100x8193", 2, "from 16 to 8192"},
             Case{"Data/Ships/Hull.cmp -o p.png --size 100", 2, "WIDTHxHEIGHT"},
             Case{"Data/Ships/Hull.cmp -o p.png --view under", 2, "under"},
             Case{"Data/Ships/Hull.cmp -o p.bmp", 2, "must end in .png"},
             Case{"Data/Ships/Hull.cmp -o p.png --center", 2, "is a model file"},
             Case{"'" KEELMARK_EXAMPLES "/hull.json' -o p.png --lod", 2, "--lod"},
             Case{"'" KEELMARK_EXAMPLES "/hull.json' -o p.png --hardpoints-only", 2, "--hardpoints-only"},
             Case{"'" KEELMARK_EXAMPLES "/hull.json' -o p.png --save-model m.json", 2, "--save-model"},
             Case{"Data/Ships/Missing.cmp -o p.png", 1, "Missing.cmp"},
             Case{"Data/Ships/Hull.mat -o p.png", 1, "Hull.mat"},
             Case{"Data/Ships/Hull.cmp -o p.png --level 5", 1, "Level5"},
             Case{"missing.json -o p.png", 1, "missing.json"},
         }) {
        const auto run = Keelmark(folder, std::string("render ") + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(folder.file("p.png"))) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(folder.file("p.bmp"))) << c.arguments;
    }
}

// --- keelmark view ---

using ViewCommand = RenderCommand;

// The window opens on the file and closes as its close button does when the process is asked to end.
TEST_F(ViewCommand, OpensOnAModelFileAndClosesCleanly) {
    exportExample();
    const auto run =
        Keelmark(folder, "view Data/Ships/Hull.cmp", "QT_QPA_PLATFORM=offscreen timeout --preserve-status -s TERM 3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("keelmark:"))) << run.err;
}

TEST_F(ViewCommand, RefusesWhatIsNotAReadableModelFile) {
    exportExample();
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    for (const Case& c : {Case{"Data/Ships/Missing.cmp", 1, "Missing.cmp"},
                          Case{"'" KEELMARK_EXAMPLES "/hull.json'", 2, "view opens a model file"},
                          Case{"Data/Ships/Hull.cmp --mat Data/Ships/None.mat", 1, "None.mat"}}) {
        const auto run = Keelmark(folder, std::string("view ") + c.arguments, "QT_QPA_PLATFORM=offscreen");
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.arguments;
    }
    // Without a display Qt would abort the process; the viewer refuses first.
    const auto run =
        Keelmark(folder, "view Data/Ships/Hull.cmp", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("no display (DISPLAY and WAYLAND_DISPLAY are unset): the viewer needs"));
}

}  // namespace
}  // namespace keelmark::preview
