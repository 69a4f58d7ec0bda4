#include "tools/orient.h"

#include <cmath>
#include <string>

#include "tools/model_measures.h"

namespace keelmark {

namespace {

using Matrix4 = std::array<std::array<double, 4>, 4>;

// (M row 0, c.x), (M row 1, c.y), (M row 2, c.z), (0, 0, 0, 1).
Matrix4 transformOf(const Matrix3& frame, Vec3 centre) {
    const float c[3] = {centre.x, centre.y, centre.z};
    Matrix4 t{};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) t[r][k] = frame[3 * r + k];
        t[r][3] = c[r];
    }
    t[3] = {0.0, 0.0, 0.0, 1.0};
    return t;
}

// The determinant of `m` without row `row` and column `column`.
double minor(const Matrix4& m, int row, int column) {
    // i and j count the rows and columns kept, so the nine remaining values close up into a 3 x 3
    // array.
    double a[3][3];
    for (int r = 0, i = 0; r < 4; ++r) {
        if (r == row) continue;
        for (int k = 0, j = 0; k < 4; ++k) {
            if (k != column) a[i][j++] = m[r][k];
        }
        ++i;
    }
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

using FloatMatrix4 = std::array<std::array<float, 4>, 4>;

// The adjugate divided by the determinant; false when the determinant is 0 or
// the result does not fit floats.
bool invert(const Matrix4& m, FloatMatrix4& inverse) {
    double cofactor[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) cofactor[r][k] = ((r + k) % 2 ? -1.0 : 1.0) * minor(m, r, k);
    }
    double det = 0.0;
    for (int k = 0; k < 4; ++k) det += m[0][k] * cofactor[0][k];
    if (det == 0.0) return false;
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            // The indices of the cofactor are swapped, which makes the adjugate. A determinant of
            // NaN passes the test for 0 above, but its quotients are not finite and are refused
            // here.
            inverse[r][k] = static_cast<float>(cofactor[k][r] / det);
            if (!std::isfinite(inverse[r][k])) return false;
        }
    }
    return true;
}

Vec3 applied(const FloatMatrix4& t, Vec3 v) {
    return {t[0][0] * v.x + t[0][1] * v.y + t[0][2] * v.z + t[0][3],
            t[1][0] * v.x + t[1][1] * v.y + t[1][2] * v.z + t[1][3],
            t[2][0] * v.x + t[2][1] * v.y + t[2][2] * v.z + t[2][3]};
}

// The last mesh whose name contains "HpMount" (case-sensitive); -1 for none.
int markerToReset(const ModelPositions& model) {
    // Runs from the back. FindMountMarker takes the first match, in any case and from the third
    // character on, so the frame and the reset can concern different meshes.
    for (std::size_t i = model.size(); i-- > 0;) {
        if (model[i].name.find("HpMount") != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

Status OrientPositions(ModelPositions& model, Vec3 centre) {
    Matrix3 frame;
    if (Status status = MountFrameOf(model, frame); !status.ok()) return status;
    FloatMatrix4 inverse;
    if (!invert(transformOf(frame, centre), inverse)) {
        return Status::BadModel(
            "the model cannot be turned by the frame of its mount marker: the frame is too "
            "close to flat");
    }
    const int reset = markerToReset(model);
    if (reset >= 0 && model[static_cast<std::size_t>(reset)].positions.size() < 3) {
        const MeshPositions& marker = model[static_cast<std::size_t>(reset)];
        return Status::BadModel("the mount marker \"" + marker.name + "\" has " +
                                std::to_string(marker.positions.size()) +
                                " vertices; it needs three to be made the standard triangle");
    }

    float lowest = 2000000.0f;
    for (MeshPositions& mesh : model) {
        for (Vec3& p : mesh.positions) {
            p = applied(inverse, p);
            if (p.y < lowest) lowest = p.y;
        }
    }
    if (reset >= 0) {
        std::vector<Vec3>& marker = model[static_cast<std::size_t>(reset)].positions;
        marker[0] = {0.125f, lowest, 0.125f};
        marker[1] = {0.0f, lowest, -0.25f};
        marker[2] = {-0.125f, lowest, 0.125f};
    }
    return Status::Ok();
}

Status OrientOnMountPoint(msModel* host, Vec3 centre) {
    ModelPositions model = ReadPositions(host);
    if (Status status = OrientPositions(model, centre); !status.ok()) return status;
    WritePositions(host, model);
    return Status::Ok();
}

Status CentreOnMountPoint(msModel* host) {
    ModelPositions model = ReadPositions(host);
    // The centre is measured before the turn, in the coordinates that transformOf expects.
    if (Status status = OrientPositions(model, BoxCentre(MeasureBox(model))); !status.ok()) return status;
    WritePositions(host, model);
    return Status::Ok();
}

float ShipClassSize(ShipClass shipClass) {
    switch (shipClass) {
    case ShipClass::fighter: return 20.0f;
    case ShipClass::cruiser: return 350.0f;
    case ShipClass::dreadnaught: return 800.0f;
    }
    // Reached just for a value outside the enumeration.
    return 0.0f;
}

std::optional<ShipClass> ShipClassNamed(std::string_view name) {
    if (name == "fighter") return ShipClass::fighter;
    if (name == "cruiser") return ShipClass::cruiser;
    if (name == "dreadnaught") return ShipClass::dreadnaught;
    return std::nullopt;
}

Status ResizeToClass(msModel* host, ShipClass shipClass) {
    ModelPositions model = ReadPositions(host);
    const float size = BoxSize(MeasureBox(model));
    // Written as a negation so that a NaN size is refused as well as zero and the negative size of
    // an empty box.
    if (!(size > 0.0f)) {
        return Status::BadModel(
            "the model has no size to scale: it has no vertex outside marker meshes, or all "
            "of them lie in one point");
    }
    // A model of size 70 made a cruiser is scaled by 350 / 70 = 5. A tiny size can push the
    // quotient past the float range, hence the test below.
    const float factor = ShipClassSize(shipClass) / size;
    if (!std::isfinite(factor)) {
        return Status::BadModel("the model is too small to scale: its size is " + std::to_string(size));
    }
    // Markers are scaled too, so they keep their place relative to the geometry.
    for (MeshPositions& mesh : model) {
        for (Vec3& p : mesh.positions) p = p * factor;
    }
    // The box is measured again because its centre has moved with the scaling.
    if (Status status = OrientPositions(model, BoxCentre(MeasureBox(model))); !status.ok()) return status;
    WritePositions(host, model);
    return Status::Ok();
}

namespace {

bool hasMountMarker(msModel* host) { return FindMountMarker(ReadPositions(host)) >= 0; }

std::string moved(bool hasMountMarker) {
    return hasMountMarker ? "the box centre was moved to the origin and the model turned onto its mount marker"
                          : "no mount marker HpMount, the box centre was moved to the origin";
}

const char* className(ShipClass shipClass) {
    switch (shipClass) {
    case ShipClass::fighter: return "fighter";
    case ShipClass::cruiser: return "cruiser";
    case ShipClass::dreadnaught: return "dreadnaught";
    }
    return "";
}

}  // namespace

ToolResult CentreOnMountPointTool(const ToolInput& input) {
    const bool mounted = hasMountMarker(input.host);
    Status status = CentreOnMountPoint(input.host);
    if (!status.ok()) return {std::move(status), {}, {}};
    return {Status::Ok(), {}, "Center: " + moved(mounted)};
}

ToolResult ResizeTool(const ToolInput& input, ShipClass shipClass) {
    const bool mounted = hasMountMarker(input.host);
    Status status = ResizeToClass(input.host, shipClass);
    if (!status.ok()) return {std::move(status), {}, {}};
    std::string size = std::to_string(ShipClassSize(shipClass));
    size.erase(size.find('.'));
    return {
        Status::Ok(),
        {},
        std::string("Resize ") + className(shipClass) + ": the largest extent is now " + size + ", " + moved(mounted)};
}

}  // namespace keelmark
