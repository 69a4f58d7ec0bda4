#include "model/marker_frame.h"

#include <cmath>

namespace keelmark {

namespace {

constexpr float kTiny = 0.000001f;
constexpr float kUnitTolerance = 0.00001f;

float zeroIfTiny(float value) { return value > -kTiny && value < kTiny ? 0.0f : value; }

bool isFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// unit(G - B) with B at the centroid's height. When vertex 1 lies (nearly)
// straight above or below the centroid that direction is rounding noise, so
// the marker's own direction from vertex 1 to the centroid is taken instead.
Vec3 forwardOf(Vec3 centre, Vec3 levelB, Vec3 b) {
    const Vec3 level = centre - levelB;
    const Vec3 full = centre - b;
    return length(level) < length(full) / 1000.0f ? unit(full) : unit(level);
}

int nearestCentroid(const std::vector<FaceRecord>& faces, Vec3 centre) {
    float best = kCentroidLimit;
    int found = -1;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const float distance = CentroidDistance(faces[i], centre);
        if (distance < best) {
            best = distance;
            found = static_cast<int>(i);
        }
    }
    return found;
}

}  // namespace

std::optional<MarkerFrame> MarkerFrameOf(Vec3 a, Vec3 b, Vec3 c) {
    Vec3 centre = (a + b + c) / 3.0f;
    Vec3 levelB = b;
    // Takes the centroid's height before tiny components are zeroed below.
    levelB.y = centre.y;
    centre = {zeroIfTiny(centre.x), zeroIfTiny(centre.y), zeroIfTiny(centre.z)};
    const Vec3 up = unit(cross(unit(levelB - a), unit(c - a)));
    const Vec3 forward = forwardOf(centre, levelB, b);
    // Degenerate input is recognised by its outcome: a direction with a non-finite component
    // rejects the marker.
    if (!isFinite(up) || !isFinite(forward)) return std::nullopt;
    return MarkerFrame{centre, up, forward};
}

std::optional<LineHit> HitOf(const FaceRecord& face, const MarkerFrame& frame, Vec3 up) {
    if (face.normal.y * up.y < 0.0f) return std::nullopt;
    return IntersectLineTriangle(frame.centre, FarPointOf(frame), face.normal, face.corner0, face.edge1, face.edge2);
}

void TestFace(const FaceRecord& face, int index, const MarkerFrame& frame, bool snap, SurfaceSpot& spot, float& best) {
    const std::optional<LineHit> hit = HitOf(face, frame, spot.up);
    if (!hit || !(hit->distance < best)) return;
    if (snap) {
        spot.position = hit->point;
        spot.up = unit(face.normal);
    }
    best = hit->distance;
    spot.face = index;
}

SurfaceSpot FindSurface(const std::vector<FaceRecord>& faces, const MarkerFrame& frame, bool snap) {
    SurfaceSpot spot{frame.centre, frame.up, -1};
    float best = kLineLimit;
    for (std::size_t i = 0; i < faces.size(); ++i) TestFace(faces[i], static_cast<int>(i), frame, snap, spot, best);
    if (spot.face < 0) spot.face = nearestCentroid(faces, frame.centre);
    return spot;
}

MarkerOrientation OrientationOf(Vec3 up, Vec3 forward) {
    MarkerOrientation made;
    Vec3 x = cross(up, forward);
    if (length(x) <= kTiny) {
        // Up along forward spans no frame: the world's up stands in, or its z
        // axis for a marker that faces straight up or down.
        made.upReplaced = true;
        x = cross(Vec3{0, 1, 0}, forward);
        if (length(x) <= kTiny) x = cross(Vec3{0, 0, 1}, forward);
    }
    // Up at a slant to forward gives a shorter X: made unit length, so that the
    // matrix is a rotation. Right angles keep the product's own bytes.
    if (std::fabs(length(x) - 1.0f) > kUnitTolerance) x = unit(x);
    const Vec3 y = cross(forward, x);
    const Vec3 z = forward;
    made.rows = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z};
    return made;
}

}  // namespace keelmark
