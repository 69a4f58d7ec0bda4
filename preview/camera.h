#pragma once
// The preview's camera: an orbit around a target at a distance, turned by an
// orientation, with a perspective that frames a sphere. The preset views keep
// y up: front is the camera on the +z side looking towards -z, back the
// opposite, right the camera on +x, left on -x, top the camera on +y looking
// down with -z up in the picture, bottom on -y with +z up, iso from (+1, +1, +1).

#include <array>
#include <optional>
#include <string_view>

#include "model/vec3.h"

namespace keelmark::preview {

// Column-major, as GL takes it.
using Matrix4 = std::array<float, 16>;

enum class View { iso, front, back, left, right, top, bottom };

// The view of that name ("iso", "front", ...), or nothing.
std::optional<View> ViewNamed(std::string_view name);

class Camera {
public:
    // Looks at the sphere from the view's side, far enough that it fills the
    // smaller side of a picture of that aspect (width / height) with a margin.
    void frame(Vec3 centre, float radius, View view, float aspect);
    // Keeps the direction and fits the distance to a new aspect or sphere.
    void reframe(Vec3 centre, float radius, float aspect);
    // Turns by angles in radians: around the model's y axis, and the camera's own horizontal axis.
    void orbit(float yaw, float pitch);
    // Moves the target by fractions of the picture's height.
    void pan(float right, float up);
    // Brings the camera nearer by the factor (below 1: farther).
    void zoom(float factor);
    void setAspect(float aspect) { aspect_ = aspect; }

    Matrix4 viewMatrix() const;
    Matrix4 projectionMatrix() const;
    Matrix4 viewProjection() const;
    // The camera's position and its axes in the model's frame.
    Vec3 eye() const;
    Vec3 rightAxis() const { return right_; }
    Vec3 upAxis() const { return up_; }
    float distance() const { return distance_; }

private:
    void look(Vec3 towardsEye, Vec3 up);

    Vec3 target_;
    Vec3 right_{1, 0, 0}, up_{0, 1, 0}, back_{0, 0, 1};  // the camera's axes; it looks along -back_
    float distance_ = 10.0f;
    float radius_ = 1.0f;
    float aspect_ = 1.0f;
};

// A point of the model's frame projected to pixels of a picture of that size
// (x to the right, y down from the top row), or nothing behind the camera.
std::optional<std::array<float, 2>> ProjectToPixel(const Matrix4& viewProjection, Vec3 point, int width, int height);

}  // namespace keelmark::preview
