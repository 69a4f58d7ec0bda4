#pragma once
// Joins the identical vertices of an imported scene with the result of
// assimp's own joining step, in a fraction of its time: that step compares
// each vertex with its predecessors at the same position through a sorted
// list of the positions, and copies every vertex into a large record on the
// way; this join finds them through a hash table and copies nothing it keeps
// in place.

struct aiScene;

namespace Assimp {
class Importer;
}

namespace keelmark {

// Joins the vertices of every mesh of `scene` as assimp's step does, and
// returns true; or returns false and leaves the scene untouched wherever
// assimp's result could depend on its own search order or rounding (see the
// .cpp), or the scene holds what this join does not handle (bones, animated
// meshes, a texture coordinate or colour set after a missing one, a face
// with a corner beyond the vertices).
bool JoinVerticesAsAssimp(aiScene& scene);

// The importer's scene with its identical vertices joined: by
// JoinVerticesAsAssimp where it can, else by assimp's own step, which runs
// last of the steps the import asks for, so that running it after the read
// gives the scene a read with it would. Null when assimp's step fails.
const aiScene* JoinIdenticalVertices(Assimp::Importer& importer);

}  // namespace keelmark
