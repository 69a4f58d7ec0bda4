#pragma once
// The preview pane's drawing: the renderer draws into a framebuffer of a
// context of its own on an offscreen surface, and the widget paints the
// picture read back. Unlike a GL widget this needs nothing of the platform
// but a context, which Qt's offscreen platform gives too when an X server is
// there. The mouse and keys move the camera.

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPoint>
#include <QSurfaceFormat>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "preview/camera.h"
#include "preview/framebuffer.h"
#include "preview/renderer.h"
#include "preview/scene.h"

namespace keelmark {

// The context the preview asks for: OpenGL 3.3 core; it draws into framebuffers of its own.
QSurfaceFormat PreviewSurfaceFormat();

class PreviewView : public QWidget {
public:
    // `context` is current on `surface` when handed over.
    PreviewView(std::unique_ptr<QOpenGLContext> context, std::unique_ptr<QOffscreenSurface> surface,
                QWidget* parent = nullptr);
    ~PreviewView() override;

    // Draws the scene from now on (it must live until the next call); the
    // camera frames it when asked, or when nothing was framed yet.
    void setScene(const preview::Scene* scene, bool frame);
    void setOptions(const preview::DrawOptions& options);
    const preview::DrawOptions& options() const { return options_; }
    // Looks from a preset side, framing the model.
    void lookFrom(preview::View view);
    // Frames the model, keeping the direction.
    void frameModel();
    const preview::Camera& camera() const { return camera_; }
    // Called with the index of the hardpoint a click picks.
    std::function<void(std::size_t)> hardpointPicked;
    // Why the context could not draw; empty while it can.
    const QString& fault() const { return fault_; }
    // The picture last painted.
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    float aspect() const;

    void drawPicture();

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    preview::Framebuffer framebuffer_;
    QImage picture_;
    preview::Renderer renderer_;
    preview::Camera camera_;
    preview::DrawOptions options_;
    const preview::Scene* scene_ = nullptr;
    bool uploadDue_ = false;
    bool framed_ = false;
    QString fault_;
    QPoint pressedAt_, lastAt_;
    bool dragged_ = false;
};

}  // namespace keelmark
