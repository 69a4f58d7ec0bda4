#pragma once
// Where the line through two points meets a triangle, in single precision.

#include <cmath>
#include <optional>

#include "model/vec3.h"

namespace keelmark {

struct LineHit {
    Vec3 point;
    float distance;  // |r| for the hit point P1 + r (P2 - P1); hits behind P1 count too
};

// The triangle is given by its normal (any length), first corner and the two
// edges from it. Lines parallel to the plane (|N . D| below 0.000001) miss.
inline std::optional<LineHit> IntersectLineTriangle(Vec3 p1, Vec3 p2, Vec3 normal, Vec3 corner0, Vec3 edge1,
                                                    Vec3 edge2) {
    const Vec3 d = p2 - p1;
    const float den = dot(normal, d);
    const float num = -dot(normal, p1 - corner0);
    if (std::fabs(den) < 0.000001f) return std::nullopt;
    const float r = num / den;
    const Vec3 hit = p1 + d * r;

    const float uu = dot(edge1, edge1);
    const float uv = dot(edge1, edge2);
    const float vv = dot(edge2, edge2);
    const Vec3 w = hit - corner0;
    const float wu = dot(w, edge1);
    const float wv = dot(w, edge2);
    const float det = uv * uv - uu * vv;
    const float s = (uv * wv - vv * wu) / det;
    if (s < 0.0f || s > 1.0f) return std::nullopt;
    const float t = (uv * wu - uu * wv) / det;
    if (t < 0.0f || s + t > 1.0f) return std::nullopt;
    return LineHit{hit, std::fabs(r)};
}

}  // namespace keelmark
