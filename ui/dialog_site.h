#pragma once
// Everything the export dialog shows, asks or keeps goes through this one
// interface. The Qt dialog and the command line each implement it, so both
// run the same dialog code. The dialog core makes every text it hands over
// (ui/dialog_texts.h); a site only shows it.

#include <optional>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "files/file_figures.h"
#include "model/model.h"
#include "ui/profile.h"

namespace keelmark {

// The icon of a message box.
enum class MessageIcon { none, information, warning };

// A notice with an OK button ("Mismatched" and the like).
struct Notice {
    std::string caption, text;
    MessageIcon icon = MessageIcon::information;
};

enum class QuestionKind {
    includeMaterials,  // at dialog start, for a single model
    replaceFile,       // before an existing file is replaced
    addLevel,          // before a level of detail is added to an existing file
};

// A question with Yes and No buttons, with what it is about.
struct Question {
    QuestionKind kind = QuestionKind::replaceFile;
    std::string path;  // the file it is about; empty for includeMaterials
    int level = 0;     // the level of detail, for addLevel
    std::string caption, text;
    MessageIcon icon = MessageIcon::none;
};

// One entry of the file-type list of the save chooser.
struct FileType {
    std::string label;    // "Vantaro Compound Model (*.cmp )"
    std::string pattern;  // "*.cmp"
};

struct SaveFileRequest {
    std::string defaultExtension;  // "cmp" or "3db"
    std::string initialFileName;   // "*.cmp"
    std::vector<FileType> fileTypes;
    std::string initialFolder;
};

// A file the export wrote, with what it holds.
struct WrittenFile {
    std::string path;
    FileFigures figures;
};

enum class StatusPane { help = 0, rootPart = 1, meshes = 2, triangles = 3, vertices = 4 };

class DialogSite {
public:
    virtual ~DialogSite() = default;
    // True for Yes.
    virtual bool ask(const Question& question) = 0;
    virtual void notify(const Notice& notice) = 0;
    // The file-save dialog; nothing when the user cancels.
    virtual std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) = 0;
    // A failure that ended a command: a file error, or a model that does not fit the format.
    virtual void reportError(const Status& status) = 0;
    // A file the export has written whole.
    virtual void fileWritten(const WrittenFile& file) = 0;
    // What a command did that the document does not show ("Realign: ...").
    virtual void showOutcome(const std::string& text) = 0;
    virtual void setStatusText(StatusPane pane, const std::string& text) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setFilenameButtonText(const std::string& text) = 0;
    virtual Profile& profile() = 0;
    // The view should show this node's children.
    virtual void expandNode(const UtfNode* node) = 0;
    // Mirrors the document's changes; null when nothing mirrors it. Asked once,
    // when the dialog core is made.
    virtual TreeObserver* treeObserver() = 0;
    // The document stands as a command (or the dialog's opening) left it: what
    // shows the model as a whole (the status-bar figures, a preview) follows
    // from here. `lists` are the model's as the last build left them.
    virtual void documentChanged(const NodeTree& document, const ModelLists& lists) = 0;
};

// A site without a window: no bars, caption or view to keep up to date, nobody
// told of written files and outcomes, and a profile held in memory only.
class WindowlessSite : public DialogSite {
public:
    void setStatusText(StatusPane, const std::string&) override {}
    void fileWritten(const WrittenFile&) override {}
    void showOutcome(const std::string&) override {}
    void setCaption(const std::string&) override {}
    void setFilenameButtonText(const std::string&) override {}
    Profile& profile() override { return profile_; }
    void expandNode(const UtfNode*) override {}
    TreeObserver* treeObserver() override { return nullptr; }
    void documentChanged(const NodeTree&, const ModelLists&) override {}

private:
    MemoryProfile profile_;
};

}  // namespace keelmark
