#pragma once
// Everything the export dialog shows, asks or keeps goes through this one
// interface. The Qt dialog and the command line each implement it, so both
// run the same dialog code.

#include <optional>
#include <string>

#include "document/node_tree.h"
#include "document/status.h"
#include "ui/profile.h"

namespace keelmark {

struct SaveFileRequest {
    std::string defaultExtension;  // "cmp" or "3db"
    std::string initialFileName;   // "*.cmp"
    std::string filter;            // "Vantaro Compound Model (*.cmp )|*.cmp|..."
    std::string initialFolder;
};

enum class StatusPane { help = 0, rootPart = 1, meshes = 2, triangles = 3, vertices = 4 };

class DialogSite {
public:
    virtual ~DialogSite() = default;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
    // An information notice with an OK button ("Mismatched" and the like).
    virtual void notify(const std::string& caption, const std::string& text) = 0;
    // The file-save dialog; nothing when the user cancels.
    virtual std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) = 0;
    // A failure that ended a command: a file error, or a model that does not fit the format.
    virtual void reportError(const Status& status) = 0;
    virtual void setStatusText(StatusPane pane, const std::string& text) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setFilenameButtonText(const std::string& text) = 0;
    virtual Profile& profile() = 0;
    // The view should show this node's children.
    virtual void expandNode(const UtfNode* node) = 0;
    // Mirrors the document's changes; null when nothing mirrors it.
    virtual TreeObserver* treeObserver() = 0;
};

// A site without a window: no bars, caption or view to keep up to date, and a
// profile held in memory only.
class WindowlessSite : public DialogSite {
public:
    void setStatusText(StatusPane, const std::string&) override {}
    void setCaption(const std::string&) override {}
    void setFilenameButtonText(const std::string&) override {}
    Profile& profile() override { return profile_; }
    void expandNode(const UtfNode*) override {}
    TreeObserver* treeObserver() override { return nullptr; }

private:
    MemoryProfile profile_;
};

}  // namespace keelmark
