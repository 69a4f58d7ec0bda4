#pragma once
/* The host's model library: plain C functions over opaque handles. Indices are
 * zero-based and below the matching count. Texts are copied into the caller's
 * buffer, cut to fit and always zero-terminated. Handles of vertices and
 * triangles stay valid until the next vertex or triangle is added to their mesh. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct msModel msModel;
typedef struct msMesh msMesh;
typedef struct msVertex msVertex;
typedef struct msTriangle msTriangle;
typedef struct msMaterial msMaterial;

/* The in-memory layer's own: an empty model, and its release. */
msModel* msModel_Create(void);
void msModel_Destroy(msModel* model);

int msModel_GetMeshCount(msModel* model);
int msModel_GetMaterialCount(msModel* model);
msMesh* msModel_GetMeshAt(msModel* model, int index);
msMaterial* msModel_GetMaterialAt(msModel* model, int index);
int msModel_AddMesh(msModel* model);
int msModel_AddMaterial(msModel* model);
/* Files the model holds with it, under names no file lies at on the disk: the
 * images a model file embeds, named as its materials' textures name them. A
 * texture path that names one is read from the model instead of the disk.
 * Adding a name held already replaces its bytes. */
void msModel_AddEmbeddedFile(msModel* model, const char* name, const void* bytes, size_t size);
/* The bytes held under `name`, their number in `*size`; null, and 0, when the
 * model holds no file of that name. They stay valid until the model is
 * destroyed or the name is added again. Several threads may look up at once
 * while none adds. */
const void* msModel_FindEmbeddedFile(msModel* model, const char* name, size_t* size);

void msMesh_GetName(msMesh* mesh, char* buffer, int size);
void msMesh_GetComment(msMesh* mesh, char* buffer, int size);
void msMesh_SetName(msMesh* mesh, const char* name);
void msMesh_SetComment(msMesh* mesh, const char* comment);
int msMesh_GetVertexCount(msMesh* mesh);
int msMesh_GetTriangleCount(msMesh* mesh);
msVertex* msMesh_GetVertexAt(msMesh* mesh, int index);
msTriangle* msMesh_GetTriangleAt(msMesh* mesh, int index);
int msMesh_AddVertex(msMesh* mesh);
int msMesh_AddTriangle(msMesh* mesh);
int msMesh_GetVertexNormalCount(msMesh* mesh);
/* Appends one of the host's own vertex normals; gives its index. */
int msMesh_AddVertexNormal(msMesh* mesh, const float normal[3]);
/* -1 when the mesh has no material. */
int msMesh_GetMaterialIndex(msMesh* mesh);
void msMesh_SetMaterialIndex(msMesh* mesh, int index);

void msVertex_GetVertex(msVertex* vertex, float position[3]);
void msVertex_SetVertex(msVertex* vertex, const float position[3]);
void msVertex_GetTexCoords(msVertex* vertex, float uv[2]);
void msVertex_SetTexCoords(msVertex* vertex, const float uv[2]);

void msTriangle_GetVertexIndices(msTriangle* triangle, unsigned short indices[3]);
void msTriangle_SetVertexIndices(msTriangle* triangle, const unsigned short indices[3]);

void msMaterial_GetName(msMaterial* material, char* buffer, int size);
void msMaterial_GetDiffuseTexture(msMaterial* material, char* buffer, int size);
void msMaterial_GetAlphaTexture(msMaterial* material, char* buffer, int size);
void msMaterial_GetAmbient(msMaterial* material, float colour[4]);
void msMaterial_GetDiffuse(msMaterial* material, float colour[4]);
void msMaterial_GetSpecular(msMaterial* material, float colour[4]);
void msMaterial_GetEmissive(msMaterial* material, float colour[4]);
float msMaterial_GetTransparency(msMaterial* material);
void msMaterial_SetName(msMaterial* material, const char* name);
void msMaterial_SetDiffuseTexture(msMaterial* material, const char* path);
void msMaterial_SetAlphaTexture(msMaterial* material, const char* path);
void msMaterial_SetAmbient(msMaterial* material, const float colour[4]);
void msMaterial_SetDiffuse(msMaterial* material, const float colour[4]);
void msMaterial_SetSpecular(msMaterial* material, const float colour[4]);
void msMaterial_SetEmissive(msMaterial* material, const float colour[4]);
void msMaterial_SetTransparency(msMaterial* material, float transparency);

#ifdef __cplusplus
}
#endif
