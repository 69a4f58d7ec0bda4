#include "model/face_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace keelmark {
namespace {

FaceRecord Face(Vec3 a, Vec3 b, Vec3 c) {
    return FaceRecord{cross(unit(b - a), unit(c - a)), b - a, c - a, a, (a + b + c) / 3.0f, 0};
}

bool SameBits(Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Marker {
    MarkerFrame frame;
    bool snap;
};

// A flat grid of squares, two triangles each, at height 0, half a unit wide:
// a marker at (i, j, 10) facing straight up has its line through (i/2, j/2, 0),
// a corner shared by six triangles, where rounding decides which are hit.
void AddGrid(std::vector<FaceRecord>& faces, int cells, Vec3 offset, float scale) {
    for (int i = -cells; i < cells; ++i) {
        for (int j = -cells; j < cells; ++j) {
            auto at = [&](int x, int y) { return Vec3{x * 0.5f * scale, y * 0.5f * scale, 0} + offset; };
            faces.push_back(Face(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            faces.push_back(Face(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    }
}

// Triangles of every size and slant, with copies (equal hits, equal
// centroids), normals of either sign in y and exactly none, slivers, and
// faces the index cannot bound.
void AddSoup(std::vector<FaceRecord>& faces, std::mt19937& random, Vec3 offset, float scale) {
    std::uniform_real_distribution<float> place(-20, 20), size(-4, 4);
    for (int k = 0; k < 300; ++k) {
        const Vec3 a = Vec3{place(random), place(random), place(random)} * scale + offset;
        const Vec3 b = a + Vec3{size(random), size(random), size(random)} * scale;
        Vec3 c = a + Vec3{size(random), size(random), size(random)} * scale;
        if (k % 10 == 0) c = a + (b - a) * 2.0f + Vec3{0, 0.0001f, 0} * scale;     // a sliver
        if (k % 15 == 0) c = Vec3{c.x, a.y, c.z};                                  // not facing y at all
        if (k % 25 == 0) c = Vec3{b.x, c.y, c.z}, faces.push_back(Face(a, b, c));  // a copy follows
        faces.push_back(Face(a, b, c));
    }
    const Vec3 a = Vec3{1, 2, 3} * scale + offset;
    faces.push_back(Face(a, a + Vec3{1, 1, 1} * scale, a + Vec3{2, 2, 2} * scale));  // corners in a line
    FaceRecord odd = Face(a, a + Vec3{3, 0, 0} * scale, a + Vec3{0, 0, 3} * scale);
    odd.normal = Vec3{0, 1, 0};  // a normal the edges do not give
    faces.push_back(odd);
    odd.edge2 = Vec3{std::numeric_limits<float>::quiet_NaN(), 0, 0};
    faces.push_back(odd);
}

std::vector<Marker> Markers(std::mt19937& random, Vec3 offset, float scale) {
    std::vector<Marker> markers;
    for (int i = -6; i <= 6; ++i) {
        for (int j = -6; j <= 6; ++j) {
            const Vec3 centre = Vec3{static_cast<float>(i), static_cast<float>(j), 10} * scale + offset;
            markers.push_back({{centre, {0, 0, 1}, {1, 0, 0}}, (i + j) % 2 == 0});
        }
    }
    std::uniform_real_distribution<float> place(-40, 40), direction(-1, 1);
    for (int k = 0; k < 400; ++k) {
        Vec3 up{direction(random), direction(random), direction(random)};
        if (k % 7 == 0) up.y = 0;
        const Vec3 centre = Vec3{place(random), place(random), place(random)} * (k % 5 == 0 ? 40 * scale : scale);
        markers.push_back({{centre + offset, unit(up), {1, 0, 0}}, k % 3 != 0});
    }
    return markers;
}

// Each marker's search through the index gives the loop's face, point and up
// bit for bit; both ways of finding a spot, a face hit and the marker's own
// place, are taken many times.
void ExpectTheIndexFindsWhatTheLoopFinds(const std::vector<FaceRecord>& faces, const std::vector<Marker>& markers) {
    const FaceIndex index(faces);
    int hits = 0, nearest = 0;
    for (const Marker& marker : markers) {
        const SurfaceSpot plain = FindSurface(faces, marker.frame, marker.snap);
        const SurfaceSpot indexed = index.findSurface(marker.frame, marker.snap);
        ASSERT_EQ(indexed.face, plain.face);
        ASSERT_TRUE(SameBits(indexed.position, plain.position));
        ASSERT_TRUE(SameBits(indexed.up, plain.up));
        (SameBits(plain.position, marker.frame.centre) && SameBits(plain.up, marker.frame.up) ? nearest : hits)++;
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(nearest, 50);
}

// The indexed search against the loop over every face, on generated models
// at several sizes and places (small faces far from the origin round the most).
TEST(FaceIndex, FindsWhatTheLoopOverEveryFaceFinds) {
    struct Case {
        const char* name;
        Vec3 offset;
        float scale;
    };
    const Case cases[] = {
        {"unit", {0, 0, 0}, 1},
        {"small", {0, 0, 0}, 0.001f},
        {"large", {0, 0, 0}, 5000},
        {"small and far", {3000, -1000, 250}, 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::vector<FaceRecord> faces;
        AddGrid(faces, 8, c.offset, c.scale);
        AddSoup(faces, random, c.offset, c.scale);
        ExpectTheIndexFindsWhatTheLoopFinds(faces, Markers(random, c.offset, c.scale));
    }
}

// A square of parts, each a strip of a tube's wall, with markers around them
// facing outwards: every marker's line runs towards the origin across the
// square, so the search walks deep trees, passes over most of them on the
// nearest hit found so far, and falls back to the centroids for the many
// lines that hit nothing.
TEST(FaceIndex, FindsWhatTheLoopFindsAcrossASquareOfParts) {
    constexpr int kSide = 24;
    constexpr float kPi = 3.14159265f;
    auto onTube = [](float x, float z, float angle, float radius) {
        return Vec3{x + radius * std::cos(angle), radius * std::sin(angle), z};
    };
    std::vector<FaceRecord> faces;
    std::vector<Marker> markers;
    for (int part = 0; part < kSide * kSide; ++part) {
        const float x = static_cast<float>(part % kSide) * 30, z = static_cast<float>(part / kSide) * 30;
        const float from = static_cast<float>(part % 7) * 0.9f;
        for (int column = 0; column < 2; ++column) {
            const float a0 = from + column * 0.2f, a1 = a0 + 0.2f;
            const Vec3 p0 = onTube(x, z, a0, 10), p1 = onTube(x, z, a1, 10);
            const Vec3 q0 = p0 + Vec3{0, 0, 8}, q1 = p1 + Vec3{0, 0, 8};
            faces.push_back(Face(p0, p1, q1));
            faces.push_back(Face(p0, q1, q0));
        }
        for (int k = 0; k < 3; ++k) {
            const float angle = 2 * kPi * static_cast<float>((part * 7 + k * 11) % 32) / 32 + 0.05f;
            const Vec3 up{std::cos(angle), std::sin(angle), 0};
            const Vec3 centre = onTube(x, z + 1 + 2.5f * k, angle, 10.5f);
            markers.push_back({{centre, up, {0, 0, 1}}, (part + k) % 4 == 0});
        }
    }
    ExpectTheIndexFindsWhatTheLoopFinds(faces, markers);
}

// Centroids at equal distances, one on each side of the marker and in
// leaves of their own: the lower face wins, as in the loop. A model without
// faces finds none, and a marker at a point no bound holds for is searched
// by the loop.
TEST(FaceIndex, TiesGoToTheLowerFaceAndOddInputIsSearchedAsTheLoopDoes) {
    std::vector<FaceRecord> faces;
    for (int k = 0; k < 12; ++k) {
        const Vec3 a{static_cast<float>(k), 0, 500};
        faces.push_back(Face(a, a + Vec3{1, 0, 0}, a + Vec3{0, 0, 1}));
    }
    // Centroids (4, 0, 3) at face 12 and (-4, 0, 3) at face 5, exactly.
    faces.insert(faces.begin() + 5, Face({-5, 0, 2}, {-2, 0, 2}, {-5, 0, 5}));
    faces.insert(faces.begin() + 12, Face({3, 0, 2}, {6, 0, 2}, {3, 0, 5}));
    const FaceIndex index(faces);
    const MarkerFrame between{{0, 100, 3}, {0, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(FindSurface(faces, between, true).face, 5);
    EXPECT_EQ(index.findSurface(between, true).face, 5);

    const std::vector<FaceRecord> none;
    EXPECT_EQ(FaceIndex(none).findSurface(between, true).face, -1);
    const MarkerFrame infinite{{std::numeric_limits<float>::infinity(), 0, 0}, {0, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(index.findSurface(infinite, true).face, FindSurface(faces, infinite, true).face);
}

}  // namespace
}  // namespace keelmark
