#pragma once
// Helpers of the export dialog tests: a site that records what the dialog
// shows and answers from a script, small host models, and scratch folders.

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/node_tree.h"
#include "host/host_model.h"
#include "resources/commands.h"
#include "tests/scratch_folder.h"
#include "ui/dialog_core.h"
#include "ui/dialog_site.h"
#include "ui/dialog_texts.h"

namespace keelmark::testing {

// What a message box shows.
struct Shown {
    std::string caption, text;
    bool operator==(const Shown&) const = default;
};

// Counts the nodes a view would hold if it followed every change it is told of.
class MirrorCount : public TreeObserver {
public:
    void aboutToInsert(const UtfNode*, std::size_t) override {}
    void inserted(const UtfNode*) override { ++nodes; }
    void aboutToRemove(const UtfNode* node) override {
        // The walk takes in the node and all its descendants, and it has to happen here, while
        // they are still linked into the tree.
        for (const UtfNode* n = node; n; n = NodeTree::nextInDocumentOrder(n, node)) --nodes;
    }
    void removed(const UtfNode*, std::size_t) override {}
    void renamed(const UtfNode*) override { ++renames; }
    void dataChanged(const UtfNode*) override {}

    // Signed, so that more removals than insertions show up as a negative count instead of
    // wrapping round.
    long nodes = 0;
    int renames = 0;
};

class RecordingSite : public DialogSite {
public:
    bool ask(const Question& question) override {
        questions.push_back({question.caption, question.text});
        asked.push_back(question);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void notify(const Notice& notice) override { notices.push_back({notice.caption, notice.text}); }
    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override {
        saveRequests.push_back(request);
        return chosenFile;
    }
    void reportError(const Status& status) override { errors.push_back(status); }
    void fileWritten(const WrittenFile& file) override { written.push_back(file); }
    void showOutcome(const std::string& text) override { outcomes.push_back(text); }
    void setStatusText(StatusPane pane, const std::string& text) override {
        panes[static_cast<std::size_t>(pane)] = text;
    }
    void setCaption(const std::string& text) override { caption = text; }
    void setFilenameButtonText(const std::string& text) override { buttonText = text; }
    Profile& profile() override { return memoryProfile; }
    void expandNode(const UtfNode* node) override { expanded.push_back(node ? node->name() : "(none)"); }
    TreeObserver* treeObserver() override { return &mirror; }
    // The figures follow the document as the window's status bar does.
    void documentChanged(const NodeTree&, const ModelLists& lists) override {
        ++documentChanges;
        ShowModelFigures(*this, lists);
    }

    std::deque<bool> answers;  // Yes/No answers in order; No when used up
    std::optional<std::string> chosenFile;
    std::vector<Shown> questions, notices;
    std::vector<Question> asked;
    std::vector<SaveFileRequest> saveRequests;
    std::vector<Status> errors;
    std::vector<WrittenFile> written;
    std::vector<std::string> outcomes;
    std::string panes[5];
    std::string caption, buttonText;
    std::vector<std::string> expanded;
    int documentChanges = 0;
    MemoryProfile memoryProfile;
    MirrorCount mirror;
};

// Builds host models in memory.
class HostBuilder {
public:
    HostBuilder() : model_(msModel_Create()) {}

    // Returns the material's index, which is what mesh() and box() expect: 0 for the first
    // material, 1 for the second.
    int material(const std::string& name, const std::string& diffuseTexture = "") {
        auto material = std::make_unique<msMaterial>();
        material->name = name;
        material->diffuseTexture = diffuseTexture;
        model_->materials.push_back(std::move(material));
        return static_cast<int>(model_->materials.size()) - 1;
    }

    // The returned reference stays valid while more meshes are added, because the model's list
    // holds pointers to separately allocated meshes.
    msMesh& mesh(const std::string& name, const std::vector<std::array<float, 3>>& positions,
                 const std::vector<std::array<unsigned short, 3>>& triangles, int material = -1) {
        auto mesh = std::make_unique<msMesh>();
        mesh->name = name;
        mesh->material = material;
        // Texture coordinates come from x and z: x = -2 gives 0, x = 0 gives 0.5 and x = 2 gives
        // 1. Larger shapes go outside 0 to 1.
        for (const auto& p : positions) mesh->vertices.push_back({p, {p[0] * 0.25f + 0.5f, p[2] * 0.25f + 0.5f}});
        for (const auto& t : triangles) mesh->triangles.push_back({t});
        model_->meshes.push_back(std::move(mesh));
        return *model_->meshes.back();
    }

    // A closed box from lo to hi: 8 corners, 12 triangles.
    msMesh& box(const std::string& name, std::array<float, 3> lo, std::array<float, 3> hi, int material = -1) {
        std::vector<std::array<float, 3>> corners;
        for (int i = 0; i < 8; ++i) {
            // Bit 0 of the index picks x, bit 1 y and bit 2 z, so corner 5 has the high x, the low
            // y and the high z.
            corners.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
        }
        // Each two rows make one face, in the order low z, high z, low y, high y, low x, high x.
        // The corners run counterclockwise seen from outside, provided lo is below hi on every
        // axis; swapping two indices would turn a triangle inward.
        return mesh(name, corners,
                    {{0, 2, 1},
                     {1, 2, 3},
                     {4, 5, 6},
                     {5, 7, 6},
                     {0, 1, 4},
                     {1, 5, 4},
                     {2, 6, 3},
                     {3, 6, 7},
                     {0, 4, 2},
                     {2, 4, 6},
                     {1, 3, 5},
                     {3, 7, 5}},
                    material);
    }

    // A marker: a small triangle facing up at (x, y, z).
    msMesh& marker(const std::string& name, std::array<float, 3> at, const std::string& comment = "") {
        // The given point is the middle of the edge along x, not the centroid, which lies a third
        // of 0.1 further along z. The vertex order makes the normal point to +y.
        msMesh& m =
            mesh(name, {{at[0] - 0.1f, at[1], at[2]}, {at[0], at[1], at[2] + 0.1f}, {at[0] + 0.1f, at[1], at[2]}},
                 {{0, 1, 2}});
        m.comment = comment;
        return m;
    }

    // Lends the model; the builder keeps ownership and must outlive its users.
    msModel* get() { return model_.get(); }

private:
    HostModelPtr model_;
};

// The hull and its turret: two parts, a revolute marker on the turret, a fixed
// marker in long form and the mount point, two materials.
inline void AddHullAndTurret(HostBuilder& host) {
    // Materials come first because the boxes refer to them by index.
    const int steel = host.material("HullSteel");
    const int glass = host.material("Glass");
    host.box("Hull", {-4, 0, -8}, {4, 2, 8}, steel);
    host.box("Turret", {-1, 2, -1}, {1, 3, 1}, glass);
    host.marker("!*HpTurret01", {0, 3.5f, 0}, "Min -30\nMax 60\nPart Turret");
    host.marker("Hp|Fixed|HpEngine01", {0, 1, -8.5f});
    host.marker("Hp|HpMount", {0, -0.5f, 0});
}

// The document as text: one line per node with its depth, name and data.
inline std::string Dump(const NodeTree& tree) {
    // Bytes are written in decimal, each followed by a comma, so data 1, 0 appears as [1,0,]. An
    // empty block gives [] and a node without data no brackets, which keeps the two apart when
    // dumps are compared.
    std::string text;
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        for (const UtfNode* p = n->parent(); p; p = p->parent()) text += "  ";
        text += n->name();
        if (const DataBlock* data = n->data()) {
            text += " [";
            for (std::uint8_t byte : *data) text += std::to_string(byte) + ",";
            text += "]";
        }
        text += "\n";
    }
    return text;
}

// A 64-bit FNV-1a digest of what Dump shows: every node's depth, name and data,
// in document order, so that two documents that dump alike digest alike.
inline std::uint64_t Digest(const NodeTree& tree) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        int depth = 0;
        for (const UtfNode* p = n->parent(); p; p = p->parent()) ++depth;
        mix(static_cast<std::uint8_t>(depth));
        for (char c : n->name()) mix(static_cast<std::uint8_t>(c));
        mix(0);
        const DataBlock* data = n->data();
        mix(data ? 1 : 0);
        if (data) {
            for (std::uint8_t byte : *data) mix(byte);
            const std::size_t size = data->size();
            for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(size >> (8 * i)));
        }
    }
    return hash;
}

// A null parent gives an empty list, so a failed lookup shows as a mismatch instead of a crash.
inline std::vector<std::string> ChildNames(const UtfNode* parent) {
    std::vector<std::string> names;
    for (const UtfNode* n = parent ? parent->firstChild() : nullptr; n; n = n->nextSibling())
        names.push_back(n->name());
    return names;
}

inline int CountNodes(const NodeTree& tree, const std::string& name) {
    int count = 0;
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) count += n->name() == name;
    return count;
}

// Reads the lowest byte first in the block: 2, 1, 0, 0 gives 258. A read past the end throws, as
// at() checks the index.
inline std::uint32_t ReadU32(const DataBlock& block, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | block.at(offset + static_cast<std::size_t>(i));
    return value;
}

// Writes `host` to `path` as the dialog exports it, after running `commands`:
// no questions, no material file, the build stamp of 7 March 2011, 09:05:03 UTC.
inline void ExportWithDialog(msModel* host, const std::string& path, ExportOptions options = {},
                             std::initializer_list<int> commands = {}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    RecordingSite site;
    // The target path reaches the dialog through the profile, so it must be written before the
    // dialog is made; chosenFile stays unset.
    site.memoryProfile.writeString("Options", "Lastfile", path);
    // These two settings override what the caller passed; the other options stand.
    options.overwriteModel = false;
    options.textureExport = false;
    ExportDialogCore dialog(host, site, options);
    dialog.setStampTime(std::time_t{1299488703});
    dialog.open();
    // The commands run in list order on the open dialog, before the export, so they can still
    // change what is written.
    for (int id : commands) dialog.command(id);
    dialog.command(kCommandExport);
    // A failed ASSERT leaves only this helper. A test that must not go on after a failed export
    // has to check for that itself.
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    ASSERT_EQ(dialog.result(), ExportDialogCore::Result::exported);
}

}  // namespace keelmark::testing
