#include "tools/surface_mesh.h"

#include <cmath>
#include <string>

#include "document/host_text.h"
#include "model/block_layout.h"
#include "model/line_triangle.h"

// Vertices: ring after ring, 12 each (six on the upper half from x offset -r
// on in steps of d = r / 3, six on the lower half from +r back), then the
// bottom cap centre B = 12N and the top cap centre T = 12N + 1.
// Triangles, with b = 12j for rings j and j + 1, and L = 12(N - 1):
//   sides   (b+k, b+k+12, b+k+1), (b+k+13, b+k+1, b+k+12); for k = 11 the
//           second is (b+12, b, b+11)
//   bottom  (k+1, B, k) for k < 11, then (0, B, 11)
//   top     (L+k, T, L+k+1) for k < 11, then (L+11, T, L)

namespace keelmark {

namespace {

constexpr int kRingVertices = 12;
constexpr int kTaperRings = 7;
// Two vertices are set aside for the cap centres: (65535 - 2) / 12 gives 5461 rings, which make
// 5461 * 12 + 2 = 65534 vertices, so the highest index, 65533, still fits an unsigned short.
constexpr std::size_t kMaxRings = (kMaxSurfaceVertices - 2) / kRingVertices;

float stepOf(float radius) { return radius * 4.0f / 12.0f; }

bool boxIsEmpty(const VMeshRef& box) { return box.minX > box.maxX || box.minY > box.maxY || box.minZ > box.maxZ; }

Status tooManyRings() {
    return Status::BadModel("the surface mesh of the root part would need more than " +
                            std::to_string(kMaxSurfaceVertices) + " vertices: the part is too long for its width");
}

void appendRing(std::vector<Vec3>& vertices, Vec3 centre, SurfaceRing ring) {
    const float r = ring.radius;
    const float d = stepOf(r);
    // The upper half stops one step short of +r, where the lower half begins, so neither end is
    // doubled: r = 3 gives the x offsets -3, -2, -1, 0, 1, 2 and then 3, 2, 1, 0, -1, -2.
    float a = -r;
    for (int k = 0; k < 6; ++k, a += d) {
        vertices.push_back({centre.x + a, centre.y + std::sqrt(r * r - a * a), ring.z});
    }
    a = r;
    for (int k = 0; k < 6; ++k, a -= d) {
        vertices.push_back({centre.x + a, centre.y - std::sqrt(r * r - a * a), ring.z});
    }
}

using Corners = std::array<unsigned short, 3>;

Corners corners(int a, int b, int c) {
    return {static_cast<unsigned short>(a), static_cast<unsigned short>(b), static_cast<unsigned short>(c)};
}

std::vector<Corners> surfaceTriangles(int rings) {
    std::vector<Corners> triangles;
    for (int j = 0; j + 1 < rings; ++j) {
        const int b = kRingVertices * j;
        for (int k = 0; k < kRingVertices; ++k) {
            triangles.push_back(corners(b + k, b + k + 12, b + k + 1));
            // The last side of a ring joins vertex 11 back to vertex 0. For b = 0 the general form
            // would give (24, 12, 23), which reaches into a third ring; (12, 0, 11) closes this
            // one.
            triangles.push_back(k == 11 ? corners(b + 12, b, b + 11) : corners(b + k + 13, b + k + 1, b + k + 12));
        }
    }
    const int bottom = kRingVertices * rings;
    for (int k = 0; k < 11; ++k) triangles.push_back(corners(k + 1, bottom, k));
    triangles.push_back(corners(0, bottom, 11));
    const int top = bottom + 1;
    const int last = kRingVertices * (rings - 1);
    for (int k = 0; k < 11; ++k) triangles.push_back(corners(last + k, top, last + k + 1));
    triangles.push_back(corners(last + 11, top, last));
    return triangles;
}

// The surface mesh becomes a part at the next build, so the model with it
// must still fit the one mesh buffer of its file: the vertices and triangle
// corners of every mesh but the markers, each at most kMaxCount.
Status checkModelRoom(msModel* host, std::size_t ringCount) {
    std::size_t vertices = kRingVertices * ringCount + 2, corners = 3 * 2 * kRingVertices * ringCount;
    const std::size_t surfaceVertices = vertices, surfaceCorners = corners;
    for (int i = 0; i < msModel_GetMeshCount(host); ++i) {
        msMesh* mesh = msModel_GetMeshAt(host, i);
        if (IsMarkerName(MeshName(mesh))) continue;
        vertices += static_cast<std::size_t>(std::max(0, msMesh_GetVertexCount(mesh)));
        corners += 3 * static_cast<std::size_t>(std::max(0, msMesh_GetTriangleCount(mesh)));
    }
    if (vertices <= kMaxCount && corners <= kMaxCount) return Status::Ok();
    return Status::BadModel("the surface mesh of the root part (" + std::to_string(surfaceVertices) + " vertices, " +
                            std::to_string(surfaceCorners) + " triangle corners) would bring the model to " +
                            std::to_string(vertices) + " vertices and " + std::to_string(corners) +
                            " triangle corners, more than the " + std::to_string(kMaxCount) +
                            " of each that its mesh buffer holds");
}

void addToHost(msModel* host, const std::string& name, const std::vector<Vec3>& vertices,
               const std::vector<Corners>& triangles) {
    msMesh* mesh = msModel_GetMeshAt(host, msModel_AddMesh(host));
    msMesh_SetName(mesh, name.c_str());
    for (const Vec3 v : vertices) {
        const float p[3] = {v.x, v.y, v.z};
        msVertex_SetVertex(msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh)), p);
    }
    for (const Corners& t : triangles) {
        msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh)), t.data());
    }
}

}  // namespace

Status PlanSurfaceRings(const VMeshRef& box, std::vector<SurfaceRing>& rings) {
    if (boxIsEmpty(box)) return Status::BadModel("the root part has no vertices to wrap a surface mesh around");
    const float width = std::fabs(box.minX - box.maxX);
    // The test is negated so that a width that is not a number is refused too.
    if (!(width > 0.0f) || !std::isfinite(width)) {
        return Status::BadModel("the root part has no extent in x to size a surface mesh by");
    }
    rings.clear();
    float z = box.minZ - 1.0f;
    // Half a unit is added before each ring is stored, so r starts 3.5 below the width: a width of
    // 10 gives radii 7, 7.5 and so on up to 10 at the seventh ring.
    float r = width - 3.5f;
    for (int i = 0; i < kTaperRings; ++i) {
        r += 0.5f;
        rings.push_back({r, z});
        z += stepOf(r);
    }
    const float end = box.maxZ + 1.0f;
    while (z < end) {
        // Room for the seven narrowing rings is held back here, so the loop that adds them needs
        // no check of its own.
        if (rings.size() + kTaperRings >= kMaxRings) return tooManyRings();
        rings.push_back({width, z});
        const float next = z + stepOf(width);
        // A small step can be lost in rounding: near z = 1000000 floats lie 0.0625 apart, so a
        // width of 0.03, with its step of 0.01, leaves z as it was. Without this test rings would
        // pile up at one height until the ring limit gave the wrong reason.
        if (!(next > z)) {
            return Status::BadModel(
                "the surface mesh's rings do not advance along the root part: its extent in x "
                "is too small for its place in z");
        }
        z = next;
    }
    for (int i = 0; i < kTaperRings; ++i) {
        r -= 0.5f;
        rings.push_back({r, z});
        z += stepOf(r);
    }
    return Status::Ok();
}

std::vector<Vec3> SurfaceMeshVertices(Vec3 centre, const std::vector<SurfaceRing>& rings) {
    std::vector<Vec3> vertices;
    vertices.reserve(kRingVertices * rings.size() + 2);
    for (const SurfaceRing& ring : rings) appendRing(vertices, centre, ring);
    vertices.push_back({centre.x, centre.y, rings.front().z});
    vertices.push_back({centre.x, centre.y, rings.back().z});
    return vertices;
}

Vec3 PullOntoSurface(Vec3 from, Vec3 centre, const std::vector<const FaceRecord*>& rootFaces) {
    Vec3 position{0.0f, 0.0f, 0.0f};
    float best = 1000000.0f;
    for (const FaceRecord* face : rootFaces) {
        const auto hit = IntersectLineTriangle(from, centre, face->normal, face->corner0, face->edge1, face->edge2);
        if (hit && (hit->distance < best || best == 0.0f)) {
            position = hit->point;
            best = hit->distance;
        }
    }
    return position;
}

Status AddSurfaceMesh(msModel* host, const std::vector<PartRecord>& parts, const std::vector<FaceRecord>& faces) {
    if (parts.empty()) return Status::BadModel("the model has no parts to wrap a surface mesh around");
    const PartRecord& root = parts.front();
    std::vector<SurfaceRing> rings;
    if (Status status = PlanSurfaceRings(root.ref, rings); !status.ok()) return status;
    if (Status status = checkModelRoom(host, rings.size()); !status.ok()) return status;

    std::vector<Vec3> vertices = SurfaceMeshVertices(root.centre, rings);
    std::vector<const FaceRecord*> rootFaces;
    for (const FaceRecord& face : faces) {
        if (face.part == 0) rootFaces.push_back(&face);
    }
    for (Vec3& v : vertices) v = PullOntoSurface(v, root.centre, rootFaces);
    addToHost(host, kSurfaceMeshPrefix + root.name, vertices, surfaceTriangles(static_cast<int>(rings.size())));
    return Status::Ok();
}

ToolResult SurfaceMeshTool(const ToolInput& input) {
    if (input.buildFault) {
        return {
            Status::BadModel("no surface mesh: the model did not build (" + input.buildFault->message() + ")"), {}, {}};
    }
    Status status = AddSurfaceMesh(input.host, input.lists.parts, input.lists.faces);
    if (!status.ok()) return {std::move(status), {}, {}};
    return {Status::Ok(),
            {},
            "Surface: " + (kSurfaceMeshPrefix + input.lists.parts.front().name) + " added to the host model" +
                kShownAfterRebuild};
}

}  // namespace keelmark
