#pragma once
// The faces of a model, indexed in space for the search below each marker.
// The search gives exactly what the loop over every face gives (FindSurface);
// the index only leaves out faces that the loop could not take: those whose
// padded bounds the marker's line misses, and, for the nearest centroid, those
// whose bounds lie farther than the nearest hit or centroid found. The padding covers
// the rounding of the loop's single-precision arithmetic; faces too slender or
// too odd for a bound that holds are tested by every search.

#include <cstdint>
#include <vector>

#include "model/marker_frame.h"
#include "model/model.h"

namespace keelmark {

class FaceIndex {
public:
    // Keeps a reference to `faces`, which must outlive the index unchanged.
    explicit FaceIndex(const std::vector<FaceRecord>& faces);

    // What FindSurface(faces, frame, snap) gives.
    SurfaceSpot findSurface(const MarkerFrame& frame, bool snap) const;

    struct Box {
        double low[3];
        double high[3];
    };
    // A bounding-volume hierarchy over boxes of faces: node 0 is the root; a
    // node with children has them at `child` and `child + 1`, and one without
    // holds entries [first, first + count) of `faces`.
    struct Node {
        Box box;
        float lowestNormalY = 0, highestNormalY = 0;  // of the faces' normals below
        std::uint32_t first = 0, count = 0, child = 0;
    };
    struct Tree {
        std::vector<Node> nodes;
        std::vector<std::uint32_t> faces;
        std::vector<Box> boxes;  // of each of `faces`, tested before the face itself
    };

private:
    std::vector<std::uint32_t> lineCandidates(Vec3 centre, Vec3 direction) const;
    int nearestHit(const MarkerFrame& frame, Vec3 direction) const;
    int nearestCentroid(Vec3 centre) const;

    const std::vector<FaceRecord>& faces_;
    Tree lines_;                               // the faces' padded boxes
    Tree centroids_;                           // the faces' centroids, those that are finite
    std::vector<std::uint32_t> alwaysTested_;  // ascending
};

}  // namespace keelmark
