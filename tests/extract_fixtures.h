#pragma once
// Host models (JSON) for the tests of reading model files back: markers of
// every form, and a compound model with a texture of every stored kind.

#include <string>

namespace keelmark::testing {

inline const std::string kData = KEELMARK_TEST_DATA "/textures/";
inline const std::string kStamp = "SOURCE_DATE_EPOCH=1299488703";

inline std::string texture(const std::string& file) { return kData + file; }

// Markers of every form on a single model: short and long names, fixed and
// turning, limits, the mount point, and a marker facing straight up.
inline const std::string kMarkerModel = R"({"meshes": [
  {"name": "Hull", "vertices": [[-2,0,-2],[2,0,-2],[-2,2,-2],[2,2,-2],[-2,0,2],[2,0,2],[-2,2,2],[2,2,2]],
   "triangles": [[0,2,1],[1,2,3],[4,5,6],[5,7,6],[0,1,4],[1,5,4],[2,6,3],[3,6,7],[0,4,2],[2,4,6],[1,3,5],[3,7,5]]},
  {"name": "!pHpFixed01", "vertices": [[1.1,2.5,0.1],[1,2.5,-0.2],[0.9,2.5,0.1]], "triangles": [[0,1,2]]},
  {"name": "!*HpTurret01", "comment": "Min -30\nMax 60", "vertices": [[0.1,3,1.1],[0,3,0.8],[-0.1,3,1.1]],
   "triangles": [[0,1,2]]},
  {"name": "Hp|Revolute|HpWeapon01", "comment": "Max 90", "vertices": [[-1,2.5,0.1],[-1.3,2.5,0],[-1,2.5,-0.1]],
   "triangles": [[0,1,2]]},
  {"name": "Hp|Fixed|HpEngine01", "vertices": [[0.1,1,-2.5],[0,1,-2.2],[-0.1,1,-2.5]], "triangles": [[0,1,2]]},
  {"name": "Hp|HpMount", "vertices": [[0.1,0,0.1],[0,0,-0.2],[-0.1,0,0.1]], "triangles": [[0,1,2]]},
  {"name": "!pHpUp", "vertices": [[0.2,3.1,0],[0,2.8,0],[-0.2,3.1,0]], "triangles": [[0,1,2]]}]})";

// Markers whose up direction is not at right angles to their forward one: a
// marker raised at its back, and snapped markers on the slope of a wedge and
// on its flat top.
inline const std::string kSlantedMarkerModel = R"({"meshes": [
  {"name": "Hull", "vertices": [[-2,0,-2],[2,0,-2],[-2,0,2],[2,0,2],[-2,2,2],[2,2,2]],
   "triangles": [[0,4,1],[1,4,5],[0,1,2],[1,3,2],[2,3,5],[2,5,4],[0,2,4],[1,5,3]]},
  {"name": "!xHpTilted", "vertices": [[1.1,3,0.1],[1,3.3,-0.2],[0.9,3,0.1]], "triangles": [[0,1,2]]},
  {"name": "*xHpSlope", "vertices": [[0.1,3,0.1],[0,3,-0.2],[-0.1,3,0.1]], "triangles": [[0,1,2]]},
  {"name": "*xHpSideways", "vertices": [[-1,3,0.1],[-0.8,3,0],[-1,3,-0.1]], "triangles": [[0,1,2]]}]})";

// A material whose name has white space at both ends, which its node is stored without.
inline const std::string kPaddedMaterialModel = R"({"materials": [{"name": " Steel\t", "diffuse": [0.5,0.5,0.5,1]}],
  "meshes": [{"name": "Hull", "material": 0, "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]}]})";

// A vertex that no triangle uses, in a model with host normals: its normal is (0, 0, 0).
inline const std::string kUnusedVertexModel = R"({"meshes": [{"name": "Hull",
  "vertices": [[0,0,0],[1,0,0],[0,1,0],[5,5,5]], "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]],
  "triangles": [[0,1,2]]}]})";

// Three parts with materials naming a texture of every kind the texture
// library stores, one part's meshes with host normals.
inline std::string compoundModel(bool texcoords) {
    const std::string uv = texcoords ? R"(, "texcoords": [[0,0],[1,0],[0,1],[1,1]])" : "";
    const std::string quad = R"("vertices": [[X0,0,0],[X1,0,0],[X0,1,1],[X1,1,1]], "triangles": [[0,1,2],[1,3,2]])";
    auto mesh = [&](const std::string& name, int material, int x, bool normals = false) {
        std::string q = quad;
        q.replace(q.find("X0"), 2, std::to_string(x));
        q.replace(q.find("X0"), 2, std::to_string(x));
        q.replace(q.find("X1"), 2, std::to_string(x + 2));
        q.replace(q.find("X1"), 2, std::to_string(x + 2));
        return R"({"name": ")" + name + R"(", "material": )" + std::to_string(material) + ", " + q + uv +
               (normals ? R"(, "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]])" : "") + "}";
    };
    return R"({"materials": [
  {"name": "Png", "diffuse_texture": ")" +
           texture("png/basn6a08.png") + R"(", "emissive": [0.5,0.2,0,1]},
  {"name": "Jpeg", "diffuse_texture": ")" +
           texture("jpeg/hopper.jpg") + R"(", "transparency": 0.5},
  {"name": "BottomFirst", "diffuse_texture": ")" +
           texture("tga/200x32_rgb_bl_raw.tga") + R"("},
  {"name": "RunLength", "diffuse_texture": ")" +
           texture("tga/200x32_p_tl_rle.tga") + R"(",
   "alpha_texture": ")" +
           texture("tga/200x32_rgba_bl_rle.tga") + R"("},
  {"name": "Dds", "diffuse_texture": ")" +
           texture("dds/hopper.dds") + R"(", "specular": [0.9,0.9,0.9,1]},
  {"name": "Plain", "ambient": [0,0,0,1]}],
 "meshes": [)" +
           mesh("Hull", 0, 0, true) + ",\n" + mesh("Hull", 1, 3, true) + ",\n" + mesh("Turret", 2, 10) + ",\n" +
           mesh("Turret", 3, 13) + ",\n" + mesh("Wing", 4, -10) + ",\n" + mesh("Wing", 5, -14) + ",\n" +
           mesh("Wing", -1, -20) + R"(,
  {"name": "Hp|Revolute|HpGun", "comment": "Part Turret\nMin -10\nMax 170",
   "vertices": [[11.1,1.5,0.6],[11,1.5,0.3],[10.9,1.5,0.6]], "triangles": [[0,1,2]]},
  {"name": "Hp|Fixed|HpTip", "comment": "Part Wing",
   "vertices": [[-9.9,0.5,0.5],[-10,0.5,0.2],[-10.1,0.5,0.5]], "triangles": [[0,1,2]]}]})";
}

}  // namespace keelmark::testing
