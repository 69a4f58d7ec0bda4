#pragma once
// The dialog's 3D preview pane: the model document drawn as the game would
// place it (preview/), with a level selector when the document holds several
// levels, toggles for the hardpoints (and their names), the wire data, the
// textures, the grid and the parts' bounds, and a line saying what the drawing leaves out. Where no OpenGL 3.3
// context can be had, the pane says so in one line and draws nothing.
//
// Controls: left drag orbits, right or middle drag pans, the wheel zooms, F
// frames the model, 1, 3 and 7 give the front, right and top views, and with
// Ctrl the opposite sides.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "document/node_tree.h"
#include "host/ms_model.h"
#include "materials/texture_cache.h"
#include "preview/scene.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace keelmark {

class PreviewView;

class PreviewPane : public QWidget {
public:
    // `host`, when given, makes the materials Export would write for a
    // document that holds none (Textures Include off).
    explicit PreviewPane(msModel* host, QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Reads the document again and redraws; `path` names it in notices. The
    // materials are the document's own, else those of `materials` (a material
    // file read beside it), else those Export would write.
    void showDocument(const NodeTree& document, const std::string& path, const NodeTree* materials = nullptr);
    // Highlights what the node stands for (a part, a hardpoint; a level is chosen).
    void selectNode(const UtfNode* node);
    // Called with a hardpoint's node when a click in the drawing picks it.
    void onHardpointPicked(std::function<void(const UtfNode*)> picked) { picked_ = std::move(picked); }

    // Whether the pane draws (an OpenGL context could be had).
    bool drawing() const { return view_ != nullptr; }
    QString statusLine() const;
    const preview::Scene& scene() const { return *scene_; }
    PreviewView* view() const { return view_; }
    QComboBox* levelSelector() const { return levels_; }

private:
    void readScene();
    void showStatus();
    void redraw();

    msModel* host_;
    const NodeTree* document_ = nullptr;
    const NodeTree* materials_ = nullptr;  // where the document's materials are
    std::string path_;
    NodeTree ownMaterials_;  // those Export would write, for a document without its own
    TextureCache textures_;
    std::unique_ptr<preview::Scene> scene_;
    PreviewView* view_ = nullptr;
    QComboBox* levels_ = nullptr;
    QCheckBox *hardpoints_ = nullptr, *labels_ = nullptr, *wire_ = nullptr, *textured_ = nullptr, *grid_ = nullptr,
              *bounds_ = nullptr;
    QLabel* status_ = nullptr;
    QString glFault_;    // why no context can be had; empty when one can
    QString readFault_;  // why the document cannot be drawn
    std::function<void(const UtfNode*)> picked_;
};

}  // namespace keelmark
