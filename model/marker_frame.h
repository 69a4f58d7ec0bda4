#pragma once
// The frame of a hardpoint marker: where it sits, which way is up and which
// way it faces, and the spot of the model's surface below it.

#include <array>
#include <optional>
#include <vector>

#include "model/line_triangle.h"
#include "model/model.h"
#include "model/vec3.h"

namespace keelmark {

struct MarkerFrame {
    Vec3 centre;   // the centroid of the first three vertices, tiny components made 0
    Vec3 up;       // unit normal of their triangle, vertex 1 raised or lowered to the centroid
    Vec3 forward;  // unit, from vertex 1 towards the centroid, horizontal where that is defined
};

// None when the three points span no triangle.
std::optional<MarkerFrame> MarkerFrameOf(Vec3 a, Vec3 b, Vec3 c);

struct SurfaceSpot {
    Vec3 position;
    Vec3 up;
    int face = -1;  // the face found, -1 when there are none
};

// The nearest face that the line through the marker's centre and the point
// -10 * up meets (facing the same way in y), else the face whose centroid is
// nearest. A snapped marker moves onto the face hit and takes its normal.
SurfaceSpot FindSurface(const std::vector<FaceRecord>& faces, const MarkerFrame& frame, bool snap);

// The steps of that search, for an index that runs them over fewer faces.
// The marker's line runs through these two points.
inline Vec3 FarPointOf(const MarkerFrame& frame) { return frame.up * -10.0f; }
// Only a hit at a distance below kLineLimit counts.
inline constexpr float kLineLimit = 10000000.0f;
// Where the line meets the face, unless the face faces the other way in y
// from `up`.
std::optional<LineHit> HitOf(const FaceRecord& face, const MarkerFrame& frame, Vec3 up);
// Face `index` tested against the line; taken into `spot` when it is hit
// nearer than `best`, which becomes its distance. `spot` starts as the
// marker's centre and up, with no face.
void TestFace(const FaceRecord& face, int index, const MarkerFrame& frame, bool snap, SurfaceSpot& spot, float& best);
// The distance of the face's centroid from the marker's centre, as the
// search compares it; only a distance below kCentroidLimit counts.
inline float CentroidDistance(const FaceRecord& face, Vec3 centre) { return length(face.centroid - centre); }
inline constexpr float kCentroidLimit = 20000000.0f;

struct MarkerOrientation {
    std::array<float, 9> rows{};  // the columns X, Y, Z, row by row
    bool upReplaced = false;      // up lay along forward: (0, 1, 0), else (0, 0, 1), stood in
};

// X = up x forward made unit length, Y = forward x X, Z = forward: a rotation
// for every unit up and forward, even where up is not at right angles to forward.
MarkerOrientation OrientationOf(Vec3 up, Vec3 forward);

}  // namespace keelmark
