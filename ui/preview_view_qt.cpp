#include "ui/preview_view_qt.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>
#include <string>
#include <vector>

#include "preview/overlay.h"

namespace keelmark {

namespace {

constexpr float kOrbitPerPixel = 0.01f;  // radians
constexpr float kZoomPerStep = 1.15f;    // one wheel notch
constexpr int kClickSlack = 3;           // pixels a click may move and still pick

// The preset views of the keys, and the opposite sides with Ctrl.
struct ViewKey {
    int key;
    preview::View view, opposite;
};
constexpr ViewKey kViewKeys[] = {
    {Qt::Key_1, preview::View::front, preview::View::back},
    {Qt::Key_3, preview::View::right, preview::View::left},
    {Qt::Key_7, preview::View::top, preview::View::bottom},
};

}  // namespace

QSurfaceFormat PreviewSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    return format;
}

PreviewView::PreviewView(std::unique_ptr<QOpenGLContext> context, std::unique_ptr<QOffscreenSurface> surface,
                         QWidget* parent)
    : QWidget(parent), context_(std::move(context)), surface_(std::move(surface)) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
    std::string fault;
    if (!renderer_.start(fault)) fault_ = QString::fromStdString(fault);
    context_->doneCurrent();
}

PreviewView::~PreviewView() {
    if (!context_->makeCurrent(surface_.get())) return;
    framebuffer_.release();
    renderer_.stop();
    context_->doneCurrent();
}

float PreviewView::aspect() const { return height() > 0 ? static_cast<float>(width()) / height() : 1.0f; }

void PreviewView::setScene(const preview::Scene* scene, bool frame) {
    scene_ = scene;
    uploadDue_ = true;
    if (scene_ && !scene_->empty()) {
        if (!framed_) {
            camera_.frame(scene_->centre(), scene_->radius(), preview::View::iso, aspect());
        } else if (frame) {
            camera_.reframe(scene_->centre(), scene_->radius(), aspect());
        }
        framed_ = true;
    }
    update();
}

void PreviewView::setOptions(const preview::DrawOptions& options) {
    options_ = options;
    update();
}

void PreviewView::lookFrom(preview::View view) {
    if (!scene_) return;
    camera_.frame(scene_->centre(), scene_->radius(), view, aspect());
    update();
}

void PreviewView::frameModel() {
    if (!scene_) return;
    camera_.reframe(scene_->centre(), scene_->radius(), aspect());
    update();
}

// The picture of the widget's size in device pixels, drawn and read back.
void PreviewView::drawPicture() {
    const qreal scale = devicePixelRatioF();
    const int w = std::max(1, static_cast<int>(width() * scale)), h = std::max(1, static_cast<int>(height() * scale));
    if (!renderer_.started() || !context_->makeCurrent(surface_.get())) return;
    std::string fault;
    if ((framebuffer_.width() != w || framebuffer_.height() != h) && !framebuffer_.resize(w, h, fault)) {
        fault_ = QString::fromStdString(fault);
        context_->doneCurrent();
        return;
    }
    framebuffer_.bind();
    if (uploadDue_ && scene_) {
        std::vector<std::string> notices;  // a texture the context refuses is drawn in its colour
        renderer_.upload(*scene_, notices);
        uploadDue_ = false;
    }
    camera_.setAspect(aspect());
    renderer_.draw(camera_, w, h, options_);
    std::vector<std::uint8_t> pixels = framebuffer_.readPixels();
    context_->doneCurrent();
    // Blue, green, red, alpha bytes are the little-endian words of ARGB32.
    picture_ = QImage(pixels.data(), w, h, QImage::Format_ARGB32).copy();
    picture_.setDevicePixelRatio(scale);
}

void PreviewView::paintEvent(QPaintEvent*) {
    drawPicture();
    QPainter painter(this);
    if (!picture_.isNull()) painter.drawImage(QPoint(0, 0), picture_);
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    pressedAt_ = lastAt_ = event->position().toPoint();
    dragged_ = false;
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint(), step = at - lastAt_;
    lastAt_ = at;
    if ((at - pressedAt_).manhattanLength() > kClickSlack) dragged_ = true;
    if (event->buttons() & Qt::LeftButton) {
        camera_.orbit(-step.x() * kOrbitPerPixel, -step.y() * kOrbitPerPixel);
    } else if (event->buttons() & (Qt::RightButton | Qt::MiddleButton)) {
        const float h = height() > 0 ? static_cast<float>(height()) : 1.0f;
        camera_.pan(-step.x() / h, step.y() / h);
    } else {
        return;
    }
    update();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragged_ || event->button() != Qt::LeftButton || !scene_ || !hardpointPicked) return;
    const QPointF at = event->position();
    if (const auto picked = preview::HardpointAt(*scene_, camera_.viewProjection(), width(), height(),
                                                 static_cast<float>(at.x()), static_cast<float>(at.y())))
        hardpointPicked(*picked);
}

void PreviewView::wheelEvent(QWheelEvent* event) {
    camera_.zoom(std::pow(kZoomPerStep, static_cast<float>(event->angleDelta().y()) / 120.0f));
    update();
}

void PreviewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F) return frameModel();
    for (const ViewKey& entry : kViewKeys) {
        if (event->key() == entry.key)
            return lookFrom(event->modifiers() & Qt::ControlModifier ? entry.opposite : entry.view);
    }
    QWidget::keyPressEvent(event);
}

}  // namespace keelmark
