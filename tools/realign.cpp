#include "tools/realign.h"

#include <cmath>
#include <optional>

#include "document/host_text.h"
#include "tools/model_measures.h"

namespace keelmark {

namespace {

constexpr float kTiny = 0.000001f;
constexpr Vec3 kStandardTriangle[3] = {{0.125f, 0.0f, 0.125f}, {0.0f, 0.0f, -0.25f}, {-0.125f, 0.0f, 0.125f}};

float zeroIfTiny(float value) { return value > -kTiny && value < kTiny ? 0.0f : value; }

bool isFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Matrix3 product(const Matrix3& a, const Matrix3& b) {
    Matrix3 result{};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            result[3 * r + k] = a[3 * r] * b[k] + a[3 * r + 1] * b[3 + k] + a[3 * r + 2] * b[6 + k];
        }
    }
    return result;
}

Vec3 apply(const Matrix3& m, Vec3 v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// The marker's own frame, columns X, Y and the fixed axis; none when its
// triangle has no normal.
std::optional<Matrix3> markerFrame(Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 n = unit(cross(unit(b - a), unit(c - a)));
    if (!isFinite(n)) return std::nullopt;
    // The fixed axis must not lie close to n, or both cross products would shrink towards zero.
    // For n = (0, 0, 1) the axis is (0, -1, 0), which gives x = (1, 0, 0) and y = (0, 0, 1). A tie
    // between z and another component takes the z axis.
    const bool facesAlongZ = std::fabs(n.x) < std::fabs(n.z) && std::fabs(n.y) < std::fabs(n.z);
    const Vec3 axis = facesAlongZ ? Vec3{0.0f, -1.0f, 0.0f} : Vec3{0.0f, 0.0f, 1.0f};
    const Vec3 x = cross(n, axis);
    const Vec3 y = cross(axis, x);
    return Matrix3{x.x, y.x, axis.x, x.y, y.y, axis.y, x.z, y.z, axis.z};
}

// Realigns one marker in place; the reason it was skipped, or empty.
std::string realign(std::vector<Vec3>& marker, const Matrix3& mount) {
    if (marker.size() < 3) return "it has " + std::to_string(marker.size()) + " vertices; it needs three";
    const std::optional<Matrix3> frame = markerFrame(marker[0], marker[1], marker[2]);
    if (!frame) return "its first three vertices do not span a triangle";
    Vec3 g = (marker[0] + marker[1] + marker[2]) / 3.0f;
    g = {zeroIfTiny(g.x), zeroIfTiny(g.y), zeroIfTiny(g.z)};
    const Matrix3 turn = product(*frame, mount);
    // The standard triangle's corners add up to zero, so the new centroid is g whatever the turn
    // does. Vertices after the third stay as they are.
    for (int j = 0; j < 3; ++j) marker[static_cast<std::size_t>(j)] = apply(turn, kStandardTriangle[j]) + g;
    return {};
}

}  // namespace

RealignResult RealignHardpoints(msModel* host) {
    ModelPositions model = ReadPositions(host);
    RealignResult result;
    Matrix3 mount;
    result.status = MountFrameOf(model, mount);
    if (!result.status.ok()) return result;
    for (MeshPositions& mesh : model) {
        if (!IsMarkerName(mesh.name) || mesh.name.find("HpMount") != std::string::npos) continue;
        std::string reason = realign(mesh.positions, mount);
        if (reason.empty()) {
            ++result.realigned;
        } else {
            result.skipped.push_back({mesh.name, std::move(reason)});
        }
    }
    WritePositions(host, model);
    return result;
}

std::string SkippedMarkersReport(const std::vector<SkippedMarker>& skipped) {
    std::string report;
    for (const SkippedMarker& marker : skipped) {
        report += "the marker \"" + marker.name + "\" was not realigned: " + marker.reason + "\n";
    }
    return report;
}

ToolResult RealignHardpointsTool(const ToolInput& input) {
    const RealignResult result = RealignHardpoints(input.host);
    if (!result.status.ok()) return {result.status, {}, {}};
    const std::size_t realigned = result.realigned;
    return {Status::Ok(), SkippedMarkersReport(result.skipped),
            "Realign HP: " + std::to_string(realigned) + (realigned == 1 ? " marker" : " markers") +
                " realigned in the host model" + kShownAfterRebuild};
}

}  // namespace keelmark
