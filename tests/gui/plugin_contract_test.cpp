// The plug-in contract, through the built library as a host loads it, in a
// process that has no Qt application of its own.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "host/model_file.h"
#include "plugin/ms_plugin.h"
#include "tests/dialog_fixtures.h"
#include "tests/dynamic_symbols.h"
#include "tests/gltf_fixture.h"

namespace keelmark {
namespace {

// Keeps the plug-in library open for as long as the object lives. A plug-in from create() belongs
// to the caller and must be deleted before the Library goes, because its code lies in the library
// that dlclose may unmap.
struct Library {
    // RTLD_NOW resolves each undefined function here, so a missing one gives a null handle and a
    // dlerror() text instead of a failure at its first call. The tests check the handle before
    // they use create().
    Library() : handle(dlopen(KEELMARK_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle) dlclose(handle);
    }
    cMsPlugIn* create() const {
        auto entry = reinterpret_cast<CreatePlugInFunction>(dlsym(handle, kPlugInEntryName));
        return entry ? entry() : nullptr;
    }
    void* handle;
};

// What the dialog of one run looked like, and what to do in it before Cancel.
struct RunView {
    bool ownApplication = false;
    std::string caption;
    std::vector<std::string> names;
};
RunView seen;
// Empty means that the dialog is only looked at and cancelled. It stays set from one run to the
// next, so a test that wants a plain run must clear it.
std::function<void(QWidget*)> inDialog;

// Walks the first column depth first, a parent before its children, and appends to seen.names,
// which is why each run starts from an empty RunView.
void CollectNames(const QAbstractItemModel& model, const QModelIndex& parent) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex item = model.index(row, 0, parent);
        seen.names.push_back(item.data().toString().toStdString());
        CollectNames(model, item);
    }
}

// Runs when the plug-in makes its application: looks at the dialog once it is
// up, acts in it, then presses Cancel.
void WatchTheRun() {
    seen = RunView{};
    seen.ownApplication = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // The application is still being constructed and has no dialog yet, so a timer has to poll for
    // one. As the application's child it goes when that run's application goes.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        // Stopped before anything is done in the dialog: an action that runs an event loop would
        // otherwise let the timer fire again and act twice.
        timer->stop();
        if (inDialog) inDialog(dialog);
        seen.caption = dialog->windowTitle().toStdString();
        CollectNames(*dialog->findChild<QTreeView*>()->model(), {});
        dialog->findChild<QPushButton*>("Cancel")->click();
    });
    timer->start(10);
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(PlugIn, ExportsOnlyCreatePlugInAndTakesTheModelFunctionsFromTheHostLibrary) {
    using testing::DynamicSymbols, testing::SymbolSide;
    // The exported side is compared as a whole set, so one more symbol fails the test; the
    // undefined side need only contain the model functions.
    EXPECT_EQ(DynamicSymbols(KEELMARK_PLUGIN, SymbolSide::defined), std::set<std::string>{"CreatePlugIn"});
    const std::set<std::string> taken = DynamicSymbols(KEELMARK_PLUGIN, SymbolSide::undefined);
    for (const char* function : {"msModel_GetMeshCount", "msModel_GetMeshAt", "msMesh_GetName", "msMaterial_GetName"})
        EXPECT_TRUE(taken.count(function)) << function;
}

// The host links nothing of the project and sets no library path: the plug-in
// library finds the host model library beside itself, or fails to load.
TEST(PlugIn, LoadsWithRtldNowInAHostThatHasNothingElseWhenTheHostLibraryIsBesideIt) {
    namespace fs = std::filesystem;
    testing::ScratchFolder folder;
    const fs::path together = fs::path(folder.file("together")), alone = fs::path(folder.file("alone"));
    fs::create_directories(together);
    fs::create_directories(alone);
    for (const fs::path& library : {fs::path(KEELMARK_PLUGIN), fs::path(KEELMARK_HOST_LIBRARY)})
        fs::copy_file(library, together / library.filename());
    fs::copy_file(KEELMARK_PLUGIN, alone / fs::path(KEELMARK_PLUGIN).filename());

    const auto load = [&](const fs::path& where) {
        const std::string output = folder.file("output");
        // std::system gives only a status, so both output streams go to a file that is read back.
        // Without LD_LIBRARY_PATH the loader cannot find the host library through the environment.
        const std::string command = std::string("env -u LD_LIBRARY_PATH ") + KEELMARK_BARE_HOST + " '" +
                                    (where / kPlugInLibraryName).string() + "' > " + output + " 2>&1";
        const int status = std::system(command.c_str());
        return std::make_pair(status, testing::ReadFile(output));
    };
    const auto [status, output] = load(together);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "2 Vantaro CMP... -1\n");
    const auto [aloneStatus, aloneOutput] = load(alone);
    EXPECT_NE(aloneStatus, 0);
    // The loader's message must name the absent library, so a failure for some other reason does
    // not pass.
    EXPECT_NE(aloneOutput.find("libkeelmark_host.so"), std::string::npos) << aloneOutput;
}

TEST(PlugIn, AnswersKindAndTitleAndRefusesANullModel) {
    Library library;
    ASSERT_TRUE(library.handle) << dlerror();
    cMsPlugIn* plugIn = library.create();
    ASSERT_TRUE(plugIn);
    EXPECT_EQ(plugIn->QueryKind(), 2);
    const char* title = plugIn->QueryTitle();
    EXPECT_EQ(std::strlen(title), 14u);
    EXPECT_STREQ(title, "Vantaro CMP...");
    // Compares addresses, not text: the title's storage has to stay the same from call to call.
    EXPECT_EQ(plugIn->QueryTitle(), title);

    EXPECT_EQ(plugIn->RunOnModel(nullptr), -1);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(plugIn->QueryKind(), 2);
    delete plugIn;
}

TEST(PlugIn, EachRunMakesItsOwnApplicationAndStartsFromTheProfileWithAFreshDocument) {
    Library library;
    ASSERT_TRUE(library.handle) << dlerror();
    cMsPlugIn* plugIn = library.create();
    ASSERT_TRUE(plugIn);
    // Qt keeps the routine for the rest of the process and calls it whenever an application is
    // constructed. This one registration therefore serves both runs, and reaches the console
    // application of the later test as well.
    qAddPreRoutine(WatchTheRun);
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);

    // The first run switches Wire on (kept nowhere) and Textures Include off (kept in the profile).
    inDialog = [](QWidget* dialog) {
        for (QAction* action : dialog->findChildren<QAction*>()) {
            const int id = action->property("keelmarkCommand").toInt();
            // Only the action that sits in a menu is triggered. Both commands are switches, so
            // triggering a second action with the same id would switch the state back.
            if ((id == 32774 || id == 32771) && action->parent() != nullptr && qobject_cast<QMenu*>(action->parent()))
                action->trigger();
        }
    };
    EXPECT_EQ(plugIn->RunOnModel(host.get()), 0);
    EXPECT_TRUE(seen.ownApplication);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(Has(seen.names, "VMeshWire"));
    EXPECT_FALSE(Has(seen.names, "material library"));

    inDialog = nullptr;
    EXPECT_EQ(plugIn->RunOnModel(host.get()), 0);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // Wire is off again because nothing kept it, while the material library stays away because
    // Textures Include was read back as off.
    EXPECT_FALSE(Has(seen.names, "VMeshWire"));
    EXPECT_FALSE(Has(seen.names, "material library"));
    EXPECT_TRUE(Has(seen.names, "Cmpnd"));
    EXPECT_EQ(std::count(seen.names.begin(), seen.names.end(), "Cmpnd"), 1);
    delete plugIn;
}

// What Qt logged while it lived.
class QtLog {
public:
    QtLog() { previous_ = qInstallMessageHandler(&QtLog::record); }
    ~QtLog() { qInstallMessageHandler(previous_); }
    // Static because a Qt message handler is a plain function without a context pointer. A second
    // QtLog would go on appending to the same text.
    static inline std::string text;

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
        text += message.toStdString() + "\n";
    }
    QtMessageHandler previous_ = nullptr;
};

TEST(PlugIn, RefusesWithAMessageAHostWhoseQtApplicationHasNoWidgets) {
    Library library;
    ASSERT_TRUE(library.handle) << dlerror();
    cMsPlugIn* plugIn = library.create();
    ASSERT_TRUE(plugIn);
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    int argc = 1;
    // QCoreApplication keeps references to argc and argv, so they are declared outside its block
    // and outlive it.
    char name[] = "console-host";
    char* argv[] = {name, nullptr};
    {
        QCoreApplication console(argc, argv);
        QtLog log;
        EXPECT_EQ(plugIn->RunOnModel(host.get()), -1);
        EXPECT_EQ(QCoreApplication::instance(), &console);
        EXPECT_NE(QtLog::text.find("needs a QApplication"), std::string::npos) << QtLog::text;
    }
    delete plugIn;
}

TEST(DialogCommand, RunsThePlugInOnTheModelThenDestroysItAndSavesTheModel) {
    testing::ScratchFolder folder;
    const std::string saved = folder.file("saved.json");
    const std::string command = std::string(KEELMARK_BINARY) + " dialog " + KEELMARK_EXAMPLES + "/hull.json --plugin " +
                                KEELMARK_RECORDING_PLUGIN + " --save-model " + saved + " 2> " + folder.file("err");
    ASSERT_EQ(std::system(command.c_str()), 0) << testing::ReadFile(folder.file("err"));
    const std::string err = testing::ReadFile(folder.file("err"));
    EXPECT_TRUE(err.starts_with("keelmark: Recording (kind 2)\nrun\ndestroyed\nwrote " + saved + ": ")) << err;
    HostModelPtr model;
    ASSERT_TRUE(LoadHostModel(saved, model).ok());
    char name[256];
    msMesh_GetName(msModel_GetMeshAt(model.get(), 0), name, sizeof name);
    EXPECT_STREQ(name, "Renamed");
}

// The dialog reads what the export reads, through the same loader and options.
TEST(DialogCommand, OpensOnEveryModelFileTheExportReads) {
    testing::ScratchFolder folder;
    testing::WriteFile(folder.file("tall.model"), "o Tall\nv 0 0 0\nv 1 0 0\nv 0 2 5\nf 1 2 3\n");
    const std::string saved = folder.file("saved.json");
    for (const std::string& model : {std::string(KEELMARK_EXAMPLES) + "/ship/ship.obj", folder.file("tall.model")}) {
        SCOPED_TRACE(model);
        const std::string options = model.ends_with(".obj") ? "" : " --format obj --up z";
        const std::string command = std::string(KEELMARK_BINARY) + " dialog " + model + options + " --plugin " +
                                    KEELMARK_RECORDING_PLUGIN + " --save-model " + saved + " 2> " + folder.file("err");
        ASSERT_EQ(std::system(command.c_str()), 0) << testing::ReadFile(folder.file("err"));
        HostModelPtr back;
        ASSERT_TRUE(LoadHostModel(saved, back).ok());
        ASSERT_GT(msModel_GetMeshCount(back.get()), 0);
        if (!options.empty()) {
            float corner[3];
            msVertex_GetVertex(msMesh_GetVertexAt(msModel_GetMeshAt(back.get(), 0), 2), corner);
            EXPECT_EQ(corner[1], 5.0f) << "--up z turns z into y";
        }
    }
}

// The images an imported model embeds reach the plug-in held by the host
// model, where its own copy of the texture preparation reads them: no
// temporary folder is made, even for the run, and the dialog's export writes
// what the export command writes. With --save-model they are written into the
// saved model's image folder, which the plug-in and the saved model name.
TEST(DialogCommand, TakesTheImagesAModelEmbedsFromTheModelAndExportsWhatTheExportCommandWrites) {
    testing::ScratchFolder folder, temporary;
    testing::GltfFixture gltf;
    gltf.meshes = {{"Hull", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}, ""}};
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}}};
    gltf.image = testing::ReadFile(std::string(KEELMARK_TEST_DATA) + "/models/gltf/BoxTextured/CesiumLogoFlat.png");
    const std::string model = folder.write("ship.glb", gltf.glb());
    std::filesystem::create_directories(folder.path() / "export/Data/Ships");
    const std::string environment = "env TMPDIR=" + temporary.path().string() + " SOURCE_DATE_EPOCH=0 ";
    const std::string exported = folder.file("export/Data/Ships/Ship.cmp");
    const std::string exporting =
        environment + KEELMARK_BINARY + " export " + model + " -o " + exported + " 2> " + folder.file("err");
    ASSERT_EQ(std::system(exporting.c_str()), 0) << testing::ReadFile(folder.file("err"));
    const struct {
        const char* name;
        std::string saveModel, texture;
    } cases[] = {
        {"held", "", model + "/ship_image0.png"},
        {"saved", folder.file("saved.json"), folder.file("saved.textures/ship_image0.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = folder.file(std::string(c.name) + "/Data/Ships/Ship.cmp");
        std::filesystem::create_directories(std::filesystem::path(output).parent_path());
        const std::string command = environment + "KEELMARK_TEST_EXPORT=" + output + " " + KEELMARK_BINARY +
                                    " dialog " + model + " --plugin " + KEELMARK_EXPORTING_PLUGIN +
                                    (c.saveModel.empty() ? "" : " --save-model " + c.saveModel) + " 2> " +
                                    folder.file("err");
        ASSERT_EQ(std::system(command.c_str()), 0) << testing::ReadFile(folder.file("err"));
        // With --save-model, the image is written (and summarised) before the plug-in runs, the model after.
        const std::string err = testing::ReadFile(folder.file("err"));
        const std::string run = "keelmark: Exporting (kind 2)\ntexture " + c.texture + "\n";
        if (c.saveModel.empty()) {
            EXPECT_EQ(err, run);
        } else {
            const std::string image = "wrote " + c.texture + ": " + std::to_string(gltf.image.size()) + " bytes\n";
            EXPECT_TRUE(err.starts_with(image + run + "wrote " + c.saveModel + ": 1 part, 1 triangle, 0 hardpoints"))
                << err;
        }
        EXPECT_TRUE(temporary.entries().empty()) << temporary.entries().front();
        for (const char* file : {"Ship.cmp", "Ship.mat"}) {
            const std::string written = testing::ReadFile(folder.file(std::string(c.name) + "/Data/Ships/" + file));
            EXPECT_FALSE(written.empty()) << file;
            EXPECT_EQ(written, testing::ReadFile(folder.file(std::string("export/Data/Ships/") + file))) << file;
        }
        if (c.saveModel.empty()) continue;
        EXPECT_EQ(testing::ReadFile(c.texture), gltf.image);
        HostModelPtr saved;
        ASSERT_TRUE(LoadHostModel(c.saveModel, saved).ok());
        EXPECT_EQ(saved->materials.at(0)->diffuseTexture, c.texture);
    }
}

TEST(DialogCommand, AFailedRunGivesExitStatusOneAndTheModelIsStillSaved) {
    testing::ScratchFolder folder;
    const std::string model = folder.file("empty.json"), saved = folder.file("saved.json");
    testing::WriteFile(model, R"({"meshes": []})");
    const std::string command = std::string(KEELMARK_BINARY) + " dialog " + model + " --plugin " +
                                KEELMARK_RECORDING_PLUGIN + " --save-model " + saved + " 2> " + folder.file("err");
    const int status = std::system(command.c_str());
    const std::string err = testing::ReadFile(folder.file("err"));
    // std::system returns a wait status, not the exit code: on Linux an exit with 1 comes back as
    // 256, and WEXITSTATUS means something only after WIFEXITED.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("the run on " + model + " failed (-1)"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(saved));
}

// Qt would abort the process making its application; the plug-in refuses first.
TEST(DialogCommand, WithoutADisplayThePlugInRefusesAndTheCommandExitsOne) {
    testing::ScratchFolder folder;
    for (const char* platform : {"", "QT_QPA_PLATFORM=xcb", "QT_QPA_PLATFORM='wayland;xcb'"}) {
        SCOPED_TRACE(platform);
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + platform +
                                    " " + KEELMARK_BINARY + " dialog " + KEELMARK_EXAMPLES + "/hull.json 2> " +
                                    folder.file("err");
        const int status = std::system(command.c_str());
        const std::string err = testing::ReadFile(folder.file("err"));
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        EXPECT_NE(err.find("keelmark: no display (DISPLAY and WAYLAND_DISPLAY are unset): the dialog needs a desktop "
                           "session or Xvfb\n"),
                  std::string::npos)
            << err;
    }
}

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The 0 lets a platform already set in the environment win, while the 1 below replaces the
    // configuration folder whatever it was. Both come before the tests, whose child processes
    // inherit them.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char folder[] = "/tmp/keelmark-plugin-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("XDG_CONFIG_HOME", folder, 1);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder);
    return result;
}
