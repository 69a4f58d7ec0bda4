#include "tools/model_measures.h"

#include <cmath>

#include "document/host_text.h"
#include "document/text.h"

namespace keelmark {

namespace {

// In lower case, because the name's characters are lowered before they are compared.
constexpr std::string_view kMountName = "hpmount";

// The first two characters may be anything, so "xxHPMOUNT01" matches and "HpMount" does not. The
// length test, at least 9, keeps the index 2 + i inside the name.
bool startsWithMountName(const std::string& name) {
    if (name.size() < 2 + kMountName.size()) return false;
    for (std::size_t i = 0; i < kMountName.size(); ++i) {
        if (AsciiLower(name[2 + i]) != kMountName[i]) return false;
    }
    return true;
}

// Expands along the first row. Doubles keep the rounding of the float products from deciding
// whether the result is zero.
double determinant(const Matrix3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

bool allFinite(const Matrix3& m) {
    for (float value : m) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

}  // namespace

ModelBox MeasureBox(const ModelPositions& model) {
    ModelBox box;
    for (const MeshPositions& mesh : model) {
        // Markers are left out because their triangles are no part of the visible size.
        if (IsMarkerName(mesh.name)) continue;
        for (const Vec3 p : mesh.positions) {
            if (p.x > box.high.x) box.high.x = p.x;
            if (p.x < box.low.x) box.low.x = p.x;
            if (p.y > box.high.y) box.high.y = p.y;
            if (p.y < box.low.y) box.low.y = p.y;
            if (p.z > box.high.z) box.high.z = p.z;
            if (p.z < box.low.z) box.low.z = p.z;
        }
    }
    return box;
}

Vec3 BoxCentre(const ModelBox& box) {
    return {box.low.x + (box.high.x - box.low.x) * 0.5f, box.low.y + (box.high.y - box.low.y) * 0.5f,
            box.low.z + (box.high.z - box.low.z) * 0.5f};
}

float BoxSize(const ModelBox& box) {
    float size = box.high.x - box.low.x;
    if (box.high.y - box.low.y > size) size = box.high.y - box.low.y;
    if (box.high.z - box.low.z > size) size = box.high.z - box.low.z;
    return size;
}

Vec3 BoundingBoxCentre(msModel* host) { return BoxCentre(MeasureBox(ReadPositions(host))); }

float ModelSize(msModel* host) { return BoxSize(MeasureBox(ReadPositions(host))); }

int FindMountMarker(const ModelPositions& model) {
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (startsWithMountName(model[i].name)) return static_cast<int>(i);
    }
    return -1;
}

// With too few vertices `frame` stays as it was; after the later refusal it holds the unusable
// values, so it may be read only when the status is ok.
Status MountFrameOf(const ModelPositions& model, Matrix3& frame) {
    const int index = FindMountMarker(model);
    if (index < 0) {
        frame = kIdentity3;
        return Status::Ok();
    }
    const MeshPositions& marker = model[static_cast<std::size_t>(index)];
    if (marker.positions.size() < 3) {
        return Status::BadModel("the mount marker \"" + marker.name + "\" has " +
                                std::to_string(marker.positions.size()) +
                                " vertices; its frame needs three that span a triangle");
    }
    const Vec3 a = marker.positions[0], b = marker.positions[1], c = marker.positions[2];
    const Vec3 g = (a + b + c) / 3.0f;
    const Vec3 n = unit(cross(unit(b - a), unit(c - a)));
    // The centroid lies in the triangle's plane, so u is at right angles to n and the cross
    // products below need no further scaling.
    const Vec3 u = unit(g - b);
    const Vec3 x = cross(n, u);
    const Vec3 y = cross(u, x);
    frame = {x.x, y.x, u.x, x.y, y.y, u.y, x.z, y.z, u.z};
    // Both tests are needed: a determinant that is NaN does not compare equal to 0.
    if (!allFinite(frame) || determinant(frame) == 0.0) {
        return Status::BadModel("the first three vertices of the mount marker \"" + marker.name +
                                "\" give no frame the model can be turned by");
    }
    return Status::Ok();
}

Status MountFrame(msModel* host, Matrix3& frame) { return MountFrameOf(ReadPositions(host), frame); }

}  // namespace keelmark
