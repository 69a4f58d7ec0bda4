#include "preview/camera.h"

#include <algorithm>
#include <cmath>

namespace keelmark::preview {

namespace {

constexpr float kFieldOfView = 0.5235988f;  // 30 degrees, the smaller side of the picture
constexpr float kMargin = 1.08f;

struct ViewPreset {
    std::string_view name;
    View view;
    Vec3 towardsEye, up;
};
constexpr ViewPreset kPresets[] = {
    {"iso", View::iso, {1, 1, 1}, {0, 1, 0}},        {"front", View::front, {0, 0, 1}, {0, 1, 0}},
    {"back", View::back, {0, 0, -1}, {0, 1, 0}},     {"left", View::left, {-1, 0, 0}, {0, 1, 0}},
    {"right", View::right, {1, 0, 0}, {0, 1, 0}},    {"top", View::top, {0, 1, 0}, {0, 0, -1}},
    {"bottom", View::bottom, {0, -1, 0}, {0, 0, 1}},
};

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) m[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    return m;
}

// Turns v around the unit axis by the angle (Rodrigues).
Vec3 turnAround(Vec3 v, Vec3 axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

}  // namespace

std::optional<View> ViewNamed(std::string_view name) {
    for (const ViewPreset& preset : kPresets) {
        if (preset.name == name) return preset.view;
    }
    return std::nullopt;
}

void Camera::look(Vec3 towardsEye, Vec3 up) {
    back_ = unit(towardsEye);
    right_ = unit(cross(up, back_));
    up_ = cross(back_, right_);
}

void Camera::frame(Vec3 centre, float radius, View view, float aspect) {
    for (const ViewPreset& preset : kPresets) {
        if (preset.view == view) look(preset.towardsEye, preset.up);
    }
    reframe(centre, radius, aspect);
}

void Camera::reframe(Vec3 centre, float radius, float aspect) {
    target_ = centre;
    radius_ = radius > 0 ? radius : 1.0f;
    aspect_ = aspect > 0 ? aspect : 1.0f;
    const float halfAngle = std::atan(std::tan(kFieldOfView / 2) * std::min(1.0f, aspect_));
    distance_ = radius_ * kMargin / std::sin(halfAngle);
}

void Camera::orbit(float yaw, float pitch) {
    const Vec3 y{0, 1, 0};
    right_ = unit(turnAround(right_, y, yaw));
    back_ = unit(turnAround(back_, y, yaw));
    back_ = unit(turnAround(back_, right_, pitch));
    up_ = cross(back_, right_);
}

void Camera::pan(float right, float up) {
    const float height = 2 * distance_ * std::tan(kFieldOfView / 2);
    target_ = target_ + right_ * (right * height) + up_ * (up * height);
}

void Camera::zoom(float factor) {
    if (factor > 0) distance_ = std::clamp(distance_ / factor, radius_ * 0.05f, radius_ * 200.0f);
}

Vec3 Camera::eye() const { return target_ + back_ * distance_; }

Matrix4 Camera::viewMatrix() const {
    const Vec3 e = eye();
    return {right_.x, up_.x, back_.x, 0, right_.y,        up_.y,        back_.y,        0,
            right_.z, up_.z, back_.z, 0, -dot(right_, e), -dot(up_, e), -dot(back_, e), 1};
}

// The near and far planes hold the sphere wherever the camera is zoomed or panned to.
Matrix4 Camera::projectionMatrix() const {
    const float f = 1.0f / std::tan(kFieldOfView / 2);
    const float zFar = distance_ + 2 * radius_;
    const float nearPlane = std::max(zFar / 1000.0f, distance_ - 2 * radius_);
    Matrix4 m{};
    m[0] = f / aspect_;
    m[5] = f;
    m[10] = (zFar + nearPlane) / (nearPlane - zFar);
    m[11] = -1;
    m[14] = 2 * zFar * nearPlane / (nearPlane - zFar);
    return m;
}

Matrix4 Camera::viewProjection() const { return multiply(projectionMatrix(), viewMatrix()); }

std::optional<std::array<float, 2>> ProjectToPixel(const Matrix4& m, Vec3 p, int width, int height) {
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (w <= 0) return std::nullopt;
    return std::array<float, 2>{(x / w + 1) / 2 * static_cast<float>(width),
                                (1 - y / w) / 2 * static_cast<float>(height)};
}

}  // namespace keelmark::preview
