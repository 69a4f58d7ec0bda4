#include "preview/overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keelmark::preview {

namespace {

constexpr std::array<float, 4> kRed{1.0f, 0.15f, 0.15f, 1.0f};
constexpr std::array<float, 4> kGreen{0.15f, 1.0f, 0.15f, 1.0f};
constexpr std::array<float, 4> kBlue{0.2f, 0.35f, 1.0f, 1.0f};
constexpr std::array<float, 4> kArc{1.0f, 0.85f, 0.1f, 1.0f};
constexpr std::array<float, 4> kWire{0.9f, 0.9f, 0.9f, 1.0f};
constexpr std::array<float, 4> kGrid{0.45f, 0.47f, 0.5f, 1.0f};
constexpr std::array<float, 4> kBounds{0.1f, 0.85f, 0.85f, 1.0f};
constexpr int kArcSteps = 32;
constexpr int kCircleSteps = 48;
constexpr int kGridLines = 11;

Vec3 column(const std::array<float, 9>& m, int c) { return Vec3{m[c], m[3 + c], m[6 + c]}; }

Vec3 turnAround(Vec3 v, Vec3 axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

class OverlayBuilder {
public:
    explicit OverlayBuilder(Overlay& out) : out_(out) {}

    void line(Vec3 a, Vec3 b, const std::array<float, 4>& colour) {
        out_.lines.push_back({a, colour});
        out_.lines.push_back({b, colour});
    }
    std::size_t mark() const { return out_.lines.size(); }
    LineRange since(std::size_t first) const { return {first, out_.lines.size() - first}; }

    // The arc around `axis` through `from` (relative to the centre), between two angles.
    void arc(Vec3 centre, Vec3 axis, Vec3 from, float low, float high, int steps, const std::array<float, 4>& colour) {
        Vec3 last = centre + turnAround(from, axis, low);
        for (int i = 1; i <= steps; ++i) {
            const Vec3 next = centre + turnAround(from, axis, low + (high - low) * static_cast<float>(i) / steps);
            line(last, next, colour);
            last = next;
        }
    }

private:
    Overlay& out_;
};

// Any unit vector across the axis: the hardpoint's Z (its forward) or X axis made perpendicular.
Vec3 across(Vec3 axis, const std::array<float, 9>& orientation) {
    for (int c : {2, 0, 1}) {
        const Vec3 v = column(orientation, c);
        const Vec3 flat = v - axis * dot(axis, v);
        if (length(flat) > 1e-3f) return unit(flat);
    }
    return Vec3{1, 0, 0};
}

void addHardpoints(const Scene& scene, OverlayBuilder& add, Overlay& out) {
    const float size = out.triadLength;
    for (const SceneHardpoint& hp : scene.hardpoints) {
        const std::size_t first = add.mark();
        add.line(hp.position, hp.position + column(hp.orientation, 0) * size, kRed);
        add.line(hp.position, hp.position + column(hp.orientation, 1) * size, kGreen);
        add.line(hp.position, hp.position + column(hp.orientation, 2) * size, kBlue);
        if (hp.revolute && length(hp.axis) > 1e-6f) {
            const Vec3 axis = unit(hp.axis);
            add.arc(hp.position, axis, across(axis, hp.orientation) * (size * 0.8f), hp.min, hp.max, kArcSteps, kArc);
        }
        out.hardpoints.push_back(add.since(first));
    }
}

void addWire(const Scene& scene, OverlayBuilder& add, Overlay& out) {
    const std::size_t first = add.mark();
    for (std::size_t i = 0; i + 1 < scene.wireLines.size(); i += 2)
        add.line(scene.wireLines[i], scene.wireLines[i + 1], kWire);
    out.wire = add.since(first);
}

// A square grid on the plane under the lowest vertex, twice the framed sphere across.
void addGrid(const Scene& scene, OverlayBuilder& add, Overlay& out) {
    float floor = std::numeric_limits<float>::max();
    for (std::uint32_t i : scene.indices) floor = std::min(floor, scene.vertices[i].position.y);
    const Vec3 centre = scene.centre();
    if (floor == std::numeric_limits<float>::max()) floor = centre.y;
    const float half = scene.radius() * 1.5f, step = 2 * half / (kGridLines - 1);
    const std::size_t first = add.mark();
    for (int i = 0; i < kGridLines; ++i) {
        const float at = -half + step * static_cast<float>(i);
        add.line({centre.x + at, floor, centre.z - half}, {centre.x + at, floor, centre.z + half}, kGrid);
        add.line({centre.x - half, floor, centre.z + at}, {centre.x + half, floor, centre.z + at}, kGrid);
    }
    out.grid = add.since(first);
}

// Each part's box (corner c has bit 0 for x, 1 for y, 2 for z at the maximum)
// and its sphere as three circles.
void addBounds(const Scene& scene, OverlayBuilder& add, Overlay& out) {
    const std::size_t first = add.mark();
    for (const ScenePart& part : scene.parts) {
        if (!part.boxCorners) continue;
        const auto& c = *part.boxCorners;
        for (int a = 0; a < 8; ++a) {
            for (int bit : {1, 2, 4}) {
                if (!(a & bit)) add.line(c[a], c[a | bit], kBounds);
            }
        }
        if (part.radius <= 0) continue;
        for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
            const Vec3 from = axis.x == 1 ? Vec3{0, part.radius, 0} : Vec3{part.radius, 0, 0};
            add.arc(part.boundsCentre, axis, from, 0, 6.2831853f, kCircleSteps, kBounds);
        }
    }
    out.bounds = add.since(first);
}

}  // namespace

Overlay BuildOverlay(const Scene& scene) {
    Overlay out;
    out.triadLength = scene.radius() * kTriadFraction;
    OverlayBuilder add(out);
    addHardpoints(scene, add, out);
    addWire(scene, add, out);
    addGrid(scene, add, out);
    addBounds(scene, add, out);
    return out;
}

std::optional<std::size_t> HardpointAt(const Scene& scene, const Matrix4& viewProjection, int width, int height,
                                       float x, float y, float reach) {
    std::optional<std::size_t> nearest;
    float best = reach * reach;
    for (std::size_t i = 0; i < scene.hardpoints.size(); ++i) {
        const auto at = ProjectToPixel(viewProjection, scene.hardpoints[i].position, width, height);
        if (!at) continue;
        const float dx = (*at)[0] - x, dy = (*at)[1] - y, distance = dx * dx + dy * dy;
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

}  // namespace keelmark::preview
