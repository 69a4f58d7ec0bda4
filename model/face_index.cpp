#include "model/face_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

namespace keelmark {
namespace {

// The padding of a box per unit of the magnitudes involved, a few times what
// the line test's rounding can move a point it takes: for the place of the
// point along a face's edges, which a slender face rounds the most, and for
// the point itself, rounded as large as its coordinates.
constexpr double kRounding = 128.0 * std::numeric_limits<float>::epsilon();
constexpr double kPointRounding = 32.0 * std::numeric_limits<float>::epsilon();
// Faces whose padding factor would exceed this are tested by every search.
constexpr double kMostSlack = 1e3;
// How far a face's normal may lie from its edges' own before it is tested by every search.
constexpr double kMostTilt = 0.1;
// Faces per leaf.
constexpr std::uint32_t kLeafFaces = 4;

using Box = FaceIndex::Box;
using Node = FaceIndex::Node;
using Tree = FaceIndex::Tree;

struct Point {
    double x, y, z;
};

Point toPoint(Vec3 v) { return {v.x, v.y, v.z}; }
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point cross(Point a, Point b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double largest(Point a) { return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}); }
bool isFinite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
double at(Point p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// An entry of a tree before it is built: a box and its face, with its normal's y.
struct Entry {
    Box box;
    std::uint32_t face;
    float normalY = 0;
    double middle(int axis) const { return (box.low[axis] + box.high[axis]) / 2; }
};

Box boxAround(std::initializer_list<Point> points) {
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
        box.low[axis] = std::numeric_limits<double>::infinity();
        box.high[axis] = -std::numeric_limits<double>::infinity();
        for (Point p : points) {
            box.low[axis] = std::min(box.low[axis], at(p, axis));
            box.high[axis] = std::max(box.high[axis], at(p, axis));
        }
    }
    return box;
}

void include(Box& box, const Box& other) {
    for (int axis = 0; axis < 3; ++axis) {
        box.low[axis] = std::min(box.low[axis], other.low[axis]);
        box.high[axis] = std::max(box.high[axis], other.high[axis]);
    }
}

// The box of the triangle that the line test sees (its first corner and the
// corners its edges reach), padded so that every point the test in single
// precision can take lies inside it; none for a face whose bounds cannot be
// told so, which every search then tests. The test solves for the point's
// place along the edges, whose rounding grows as the triangle grows slender
// (the `slack`); the point itself is rounded as large as its coordinates; and
// it lies on the plane of the face's own normal, which may tilt from the
// edges' plane.
std::optional<Entry> lineEntry(const FaceRecord& face, std::uint32_t index) {
    if (!isFinite(face.normal) || !isFinite(face.corner0) || !isFinite(face.edge1) || !isFinite(face.edge2)) {
        return std::nullopt;
    }
    const Point c0 = toPoint(face.corner0), e1 = toPoint(face.edge1), e2 = toPoint(face.edge2);
    const double uu = dot(e1, e1), vv = dot(e2, e2), uv = dot(e1, e2);
    const double det = uu * vv - uv * uv;
    if (!(det > 0)) return std::nullopt;
    const double slack = uu * vv / det;
    const Point plane = cross(e1, e2), normal = toPoint(face.normal);
    const double tilt =
        std::sqrt(dot(cross(plane, normal), cross(plane, normal)) / (dot(plane, plane) * dot(normal, normal)));
    if (!(slack <= kMostSlack) || !(tilt <= kMostTilt)) return std::nullopt;
    Entry entry{boxAround({c0, c0 + e1, c0 + e2}), index, face.normal.y};
    double size = 0, magnitude = 0;
    for (int axis = 0; axis < 3; ++axis) {
        size = std::max(size, entry.box.high[axis] - entry.box.low[axis]);
        magnitude = std::max({magnitude, std::fabs(entry.box.low[axis]), std::fabs(entry.box.high[axis])});
    }
    const double pad =
        kRounding * slack * size + kPointRounding * magnitude + 2 * tilt * size + std::numeric_limits<double>::min();
    for (int axis = 0; axis < 3; ++axis) {
        entry.box.low[axis] -= pad;
        entry.box.high[axis] += pad;
    }
    return entry;
}

// Builds the node at `index` over entries [first, first + count), split at
// the median of their middles along the longest side, the lower faces first
// among equals so that a tree is the same whatever the sort does.
void buildNode(Tree& tree, std::vector<Entry>& entries, std::uint32_t index, std::uint32_t first, std::uint32_t count) {
    Node node;
    node.box = entries[first].box;
    node.lowestNormalY = node.highestNormalY = entries[first].normalY;
    for (std::uint32_t i = first; i < first + count; ++i) {
        include(node.box, entries[i].box);
        node.lowestNormalY = std::min(node.lowestNormalY, entries[i].normalY);
        node.highestNormalY = std::max(node.highestNormalY, entries[i].normalY);
    }
    if (count <= kLeafFaces) {
        node.first = first;
        node.count = count;
        tree.nodes[index] = node;
        return;
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (node.box.high[a] - node.box.low[a] > node.box.high[axis] - node.box.low[axis]) axis = a;
    }
    const auto begin = entries.begin() + first;
    std::nth_element(begin, begin + count / 2, begin + count, [axis](const Entry& a, const Entry& b) {
        const double ma = a.middle(axis), mb = b.middle(axis);
        return ma < mb || (ma == mb && a.face < b.face);
    });
    node.child = static_cast<std::uint32_t>(tree.nodes.size());
    tree.nodes[index] = node;
    tree.nodes.resize(tree.nodes.size() + 2);
    buildNode(tree, entries, node.child, first, count / 2);
    buildNode(tree, entries, node.child + 1, first + count / 2, count - count / 2);
}

Tree buildTree(std::vector<Entry> entries) {
    Tree tree;
    if (entries.empty()) return tree;
    tree.nodes.reserve(2 * entries.size() / kLeafFaces + 2);
    tree.nodes.resize(1);
    buildNode(tree, entries, 0, 0, static_cast<std::uint32_t>(entries.size()));
    tree.faces.reserve(entries.size());
    tree.boxes.reserve(entries.size());
    for (const Entry& entry : entries) {
        tree.faces.push_back(entry.face);
        tree.boxes.push_back(entry.box);
    }
    return tree;
}

// A line p + t d, with the reciprocals of d's steps for the box test: a
// product differs from the quotient by an ulp of a double, far inside the
// padding of the boxes.
struct Line {
    Point p, d, inverse;
    double reach;  // how far each box is grown for the rounding of the hit point
};

// The span of t over which the whole line runs through the box grown by the
// line's reach on every side; none when it misses it.
std::optional<std::pair<double, double>> lineSpan(const Line& line, const Box& box) {
    double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const double from = box.low[axis] - line.reach, to = box.high[axis] + line.reach;
        const double start = at(line.p, axis);
        if (at(line.d, axis) == 0) {
            if (start < from || start > to) return std::nullopt;
            continue;
        }
        const double inverse = at(line.inverse, axis);
        double t0 = (from - start) * inverse, t1 = (to - start) * inverse;
        if (t0 > t1) std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
        if (low > high) return std::nullopt;
    }
    return std::pair(low, high);
}

// The least distance (|t|) the line test can give for a point of the box,
// a little less for the rounding of the span itself; infinite when the line
// misses the box.
double leastDistance(const Line& line, const Box& box) {
    const auto span = lineSpan(line, box);
    if (!span) return std::numeric_limits<double>::infinity();
    if (span->first <= 0 && span->second >= 0) return 0;
    return std::min(std::fabs(span->first), std::fabs(span->second)) * (1 - kRounding);
}

double squaredDistanceToBox(Point p, const Box& box) {
    double sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double v = at(p, axis);
        const double outside = v < box.low[axis] ? box.low[axis] - v : v > box.high[axis] ? v - box.high[axis] : 0;
        sum += outside * outside;
    }
    return sum;
}

// Nodes of a tree waiting to be visited, each with a bound of what it holds,
// the next to visit last. A tree split at medians over fewer than 2^32
// entries is at most 32 levels deep, and a walk that replaces the node it
// takes by its two children holds at most one node a level more.
class Pending {
public:
    struct Item {
        double bound;
        std::uint32_t node;
    };
    void push(Item item) { items_[size_++] = item; }
    Item pop() { return items_[--size_]; }
    bool empty() const { return size_ == 0; }

private:
    std::array<Item, 64> items_;
    std::size_t size_ = 0;
};

// Pushes two children so that the one of the lower bound is visited first.
void pushNearerLast(Pending& pending, Pending::Item a, Pending::Item b) {
    if (b.bound < a.bound) std::swap(a, b);
    pending.push(b);
    pending.push(a);
}

// The line through `centre` along `direction`, grown by the rounding of the
// hit point that grows with the line's own magnitudes.
Line lineOf(Vec3 centre, Vec3 direction) {
    const Point p = toPoint(centre), d = toPoint(direction);
    return {p, d, {1 / d.x, 1 / d.y, 1 / d.z}, kPointRounding * (largest(p) + largest(d))};
}

// Whether the line test passes over every face of the node for a marker of
// that up: the product of the normal's y and up's, monotonic in the normal's
// y, is below zero for every face when it is for the one nearest zero.
bool passesOverAll(const Node& node, float upY) {
    if (upY > 0) return node.highestNormalY * upY < 0.0f;
    if (upY < 0) return node.lowestNormalY * upY < 0.0f;
    return false;
}

}  // namespace

FaceIndex::FaceIndex(const std::vector<FaceRecord>& faces) : faces_(faces) {
    std::vector<Entry> lines, centroids;
    lines.reserve(faces.size());
    for (std::uint32_t i = 0; i < faces.size(); ++i) {
        if (std::optional<Entry> entry = lineEntry(faces[i], i)) {
            lines.push_back(*entry);
        } else {
            alwaysTested_.push_back(i);
        }
        // A centroid that is not finite is never the nearest.
        if (isFinite(faces[i].centroid)) {
            const Point c = toPoint(faces[i].centroid);
            centroids.push_back({boxAround({c}), i});
        }
    }
    lines_ = buildTree(std::move(lines));
    centroids_ = buildTree(std::move(centroids));
}

// Every face whose padded box the line through `centre` along `direction`
// meets, with those tested always; ascending.
std::vector<std::uint32_t> FaceIndex::lineCandidates(Vec3 centre, Vec3 direction) const {
    const Line line = lineOf(centre, direction);
    std::vector<std::uint32_t> found;
    Pending pending;
    if (!lines_.nodes.empty()) pending.push({0, 0});
    while (!pending.empty()) {
        const Node& node = lines_.nodes[pending.pop().node];
        if (!lineSpan(line, node.box)) continue;
        if (node.count) {
            found.insert(found.end(), lines_.faces.begin() + node.first,
                         lines_.faces.begin() + node.first + node.count);
        } else {
            pending.push({0, node.child});
            pending.push({0, node.child + 1});
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::uint32_t> all;
    all.reserve(found.size() + alwaysTested_.size());
    std::merge(found.begin(), found.end(), alwaysTested_.begin(), alwaysTested_.end(), std::back_inserter(all));
    return all;
}

// The face hit nearest, or -1, for a marker that does not snap: its up, and
// so the faces passed over, stay as they are, and the loop takes the lowest
// face among the nearest hits, whatever the order the faces are tested in.
// The nearer child is taken first, and a node is passed over once its
// nearest point along the line lies farther than the nearest hit found.
int FaceIndex::nearestHit(const MarkerFrame& frame, Vec3 direction) const {
    const Line line = lineOf(frame.centre, direction);
    float best = kLineLimit;
    int found = -1;
    auto tested = [&](std::uint32_t face) {
        const std::optional<LineHit> hit = HitOf(faces_[face], frame, frame.up);
        const int index = static_cast<int>(face);
        if (!hit || !(hit->distance < best || (hit->distance == best && found >= 0 && index < found))) return;
        best = hit->distance;
        found = index;
    };
    for (std::uint32_t face : alwaysTested_) tested(face);
    if (lines_.nodes.empty()) return found;
    // The least distance of a node's faces from the marker, infinite when the line test passes over them all.
    auto bound = [&](std::uint32_t index) -> Pending::Item {
        const Node& node = lines_.nodes[index];
        return {
            passesOverAll(node, frame.up.y) ? std::numeric_limits<double>::infinity() : leastDistance(line, node.box),
            index};
    };
    Pending pending;
    pending.push(bound(0));
    while (!pending.empty()) {
        const Pending::Item item = pending.pop();
        if (item.bound > best) continue;
        const Node& node = lines_.nodes[item.node];
        if (node.count) {
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
                if (leastDistance(line, lines_.boxes[i]) <= best) tested(lines_.faces[i]);
            }
        } else {
            pushNearerLast(pending, bound(node.child), bound(node.child + 1));
        }
    }
    return found;
}

// The nearest centroid as the plain search compares them (the lowest face
// among equal distances); the nearer child is taken first, and a node is
// passed over only when even its nearest point lies farther than the best
// found, with room for the rounding of the distances compared.
int FaceIndex::nearestCentroid(Vec3 centre) const {
    float best = kCentroidLimit;
    int found = -1;
    if (centroids_.nodes.empty()) return found;
    const Point p = toPoint(centre);
    auto bound = [&](const Box& box) { return squaredDistanceToBox(p, box) * ((1 - kRounding) * (1 - kRounding)); };
    auto item = [&](std::uint32_t index) -> Pending::Item { return {bound(centroids_.nodes[index].box), index}; };
    Pending pending;
    pending.push(item(0));
    while (!pending.empty()) {
        const Pending::Item next = pending.pop();
        if (next.bound > static_cast<double>(best) * best) continue;
        const Node& node = centroids_.nodes[next.node];
        if (!node.count) {
            pushNearerLast(pending, item(node.child), item(node.child + 1));
            continue;
        }
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            if (bound(centroids_.boxes[i]) > static_cast<double>(best) * best) continue;
            const int face = static_cast<int>(centroids_.faces[i]);
            const float distance = CentroidDistance(faces_[static_cast<std::size_t>(face)], centre);
            if (distance < best || (distance == best && found >= 0 && face < found)) {
                best = distance;
                found = face;
            }
        }
    }
    return found;
}

SurfaceSpot FaceIndex::findSurface(const MarkerFrame& frame, bool snap) const {
    // The line's direction as the line test computes it.
    const Vec3 direction = FarPointOf(frame) - frame.centre;
    if (!isFinite(frame.centre) || !isFinite(direction) || largest(toPoint(direction)) > 1e30) {
        return FindSurface(faces_, frame, snap);  // no bound holds for such a line
    }
    SurfaceSpot spot{frame.centre, frame.up, -1};
    if (snap) {
        float best = kLineLimit;
        for (std::uint32_t i : lineCandidates(frame.centre, direction)) {
            TestFace(faces_[i], static_cast<int>(i), frame, snap, spot, best);
        }
    } else {
        spot.face = nearestHit(frame, direction);
    }
    if (spot.face < 0) spot.face = nearestCentroid(frame.centre);
    return spot;
}

}  // namespace keelmark
