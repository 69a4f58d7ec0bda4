#include "ui/preview_pane_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QVBoxLayout>

#include "materials/material_library.h"
#include "materials/material_reader.h"
#include "ui/preview_view_qt.h"

namespace keelmark {

namespace {

// A context current on an offscreen surface, or why Qt gives none the preview can draw with here.
struct PreviewContext {
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    QString fault;
};

PreviewContext makeContext() {
    PreviewContext made;
    made.context = std::make_unique<QOpenGLContext>();
    made.context->setFormat(PreviewSurfaceFormat());
    if (!made.context->create()) {
        made.fault = "No 3D preview: this display gives no OpenGL context.";
        return made;
    }
    made.surface = std::make_unique<QOffscreenSurface>();
    made.surface->setFormat(made.context->format());
    made.surface->create();
    if (!made.surface->isValid() || !made.context->makeCurrent(made.surface.get())) {
        made.fault = "No 3D preview: the OpenGL context of this display cannot be used.";
    } else if (made.context->format().version() < qMakePair(3, 3) || made.context->isOpenGLES()) {
        made.context->doneCurrent();
        made.fault = "No 3D preview: this display's OpenGL is older than 3.3.";
    }
    return made;
}

QCheckBox* toggle(const QString& text, bool on, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setChecked(on);
    return box;
}

}  // namespace

PreviewPane::PreviewPane(msModel* host, QWidget* parent)
    : QWidget(parent), host_(host), scene_(std::make_unique<preview::Scene>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* controls = new QHBoxLayout;
    levels_ = new QComboBox(this);
    levels_->hide();
    hardpoints_ = toggle("Hardpoints", true, this);
    labels_ = toggle("Names", false, this);
    wire_ = toggle("Wire", false, this);
    textured_ = toggle("Textures", true, this);
    grid_ = toggle("Grid", false, this);
    bounds_ = toggle("Bounds", false, this);
    controls->addWidget(levels_);
    for (QCheckBox* box : {hardpoints_, labels_, wire_, textured_, grid_, bounds_}) {
        controls->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this] { redraw(); });
    }
    controls->addStretch(1);
    column->addLayout(controls);
    PreviewContext made = makeContext();
    glFault_ = made.fault;
    if (glFault_.isEmpty()) {
        view_ = new PreviewView(std::move(made.context), std::move(made.surface), this);
        view_->hardpointPicked = [this](std::size_t index) {
            if (picked_ && index < scene_->hardpoints.size()) picked_(scene_->hardpoints[index].node);
        };
        column->addWidget(view_, 1);
    } else {
        for (QWidget* control : std::initializer_list<QWidget*>{hardpoints_, labels_, wire_, textured_, grid_, bounds_})
            control->setEnabled(false);
        column->addStretch(1);
    }
    status_ = new QLabel(this);
    status_->setWordWrap(false);
    column->addWidget(status_);
    connect(levels_, &QComboBox::currentIndexChanged, this, [this](int level) {
        if (level >= 0 && level != scene_->level) readScene();
    });
    showStatus();
}

PreviewPane::~PreviewPane() = default;

void PreviewPane::showDocument(const NodeTree& document, const std::string& path, const NodeTree* materials) {
    document_ = &document;
    path_ = path;
    materials_ = FindMaterialLibrary(document) ? &document : materials;
    // Without its own materials the document is drawn in those the material file would hold.
    ownMaterials_.deleteChildren(nullptr);
    if (!materials_ && host_) {
        ownMaterials_.insertNode(nullptr, "\\", Position::last);
        // A texture that cannot be read leaves the materials before it: the rest is drawn plain.
        BuildMaterialLibrary(ownMaterials_, host_, &textures_);
        materials_ = &ownMaterials_;
    }
    readScene();
}

void PreviewPane::readScene() {
    auto scene = std::make_unique<preview::Scene>();
    QString fault;
    if (document_) {
        const preview::MaterialSource source{materials_ ? FindMaterialLibrary(*materials_) : nullptr,
                                             materials_ ? FindTextureLibrary(*materials_) : nullptr, path_};
        const int level = std::max(0, levels_->currentIndex());
        Status status = preview::ReadScene(*document_, path_, source, level, *scene);
        if (!status.ok() && level > 0) status = preview::ReadScene(*document_, path_, source, 0, *scene);
        // A document without a level to draw is a model without geometry, which the status line says.
        if (!status.ok() && document_->root() && scene->levelCount > 0)
            fault = QString::fromStdString(status.message());
    }
    readFault_ = fault;
    const bool wasEmpty = scene_->empty();
    scene_ = std::move(scene);
    {
        const QSignalBlocker quiet(levels_);
        levels_->clear();
        for (int level = 0; level < scene_->levelCount; ++level) levels_->addItem("Level " + QString::number(level));
        levels_->setCurrentIndex(scene_->level);
        levels_->setVisible(scene_->levelCount > 1);
    }
    if (view_) view_->setScene(scene_.get(), wasEmpty);
    redraw();
}

void PreviewPane::redraw() {
    if (view_) {
        preview::DrawOptions options = view_->options();
        options.hardpoints = hardpoints_->isChecked();
        options.labels = labels_->isChecked();
        options.wire = wire_->isChecked();
        options.textures = textured_->isChecked();
        options.grid = grid_->isChecked();
        options.bounds = bounds_->isChecked();
        view_->setOptions(options);
    }
    showStatus();
}

void PreviewPane::selectNode(const UtfNode* node) {
    const preview::SceneSelection selection = preview::SelectionOf(*scene_, node);
    if (selection.level && *selection.level != scene_->level && *selection.level < scene_->levelCount)
        levels_->setCurrentIndex(*selection.level);  // reads the scene of that level
    if (!view_) return;
    preview::DrawOptions options = view_->options();
    options.highlightPart = selection.part;
    options.highlightHardpoint = selection.hardpoint;
    view_->setOptions(options);
}

QString PreviewPane::statusLine() const { return status_->text(); }

// One line: why nothing is drawn, else what is drawn and what is drawn wrong.
void PreviewPane::showStatus() {
    if (!view_) return status_->setText(glFault_);
    if (!view_->fault().isEmpty()) return status_->setText("No 3D preview: " + view_->fault());
    if (!readFault_.isEmpty()) return status_->setText(readFault_);
    const preview::Scene& scene = *scene_;
    if (scene.empty()) return status_->setText("The model has no geometry to show.");
    QString line = QString("%1 triangles, %2 hardpoints").arg(scene.indices.size() / 3).arg(scene.hardpoints.size());
    if (scene.missingMaterials > 0)
        line += QString("; %1 meshes name a missing material (magenta)").arg(scene.missingMaterials);
    if (!scene.notices.empty()) line += "; " + QString::fromStdString(scene.notices.front());
    status_->setText(line);
}

}  // namespace keelmark
