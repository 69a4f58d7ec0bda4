// keelmark extract: export -> extract -> export gives the same document, over
// a table of models and export options.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "document/byte_order.h"
#include "model/block_reader.h"
#include "tests/command_runner.h"
#include "tests/extract_fixtures.h"
#include "utf/utf_reader.h"

namespace keelmark {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace keelmark::testing;

// Float fields, which may differ in the last bits when they pass through a part's centre.
bool closeFloats(const DataBlock& a, const DataBlock& b, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at + 4 <= to; at += 4) {
        const float x = GetF32(a.data() + at), y = GetF32(b.data() + at);
        if (std::fabs(x - y) > 1e-5f * std::max({1.0f, std::fabs(x), std::fabs(y)})) return false;
    }
    return true;
}

bool sameBytes(const DataBlock& a, const DataBlock& b, std::size_t from, std::size_t to) {
    return std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

// Equal blocks, with the float fields of the blocks that hold them compared within 1e-5 relative.
bool sameBlock(const std::string& name, const DataBlock& a, const DataBlock& b) {
    if (a.size() != b.size()) return false;
    if (a == b || name == "Exporter Version") return true;
    if (name == "VMeshData") {
        MeshDataView view;
        if (ViewMeshData(a, view)) return false;
        const std::size_t end = view.verticesAt + view.vertexSize * view.vertexCount;
        return sameBytes(a, b, 0, view.verticesAt) && closeFloats(a, b, view.verticesAt, end) &&
               sameBytes(a, b, end, a.size());
    }
    if (name == "VMeshRef") return sameBytes(a, b, 0, 20) && closeFloats(a, b, 20, a.size());
    if (name == "Fix") {
        for (std::size_t at = 0; at < a.size(); at += 176) {
            if (!sameBytes(a, b, at, at + 128) || !closeFloats(a, b, at + 128, at + 176)) return false;
        }
        return true;
    }
    if (name == "Position" || name == "Orientation") return closeFloats(a, b, 0, a.size());
    return false;
}

// The hardpoints that a run reported as not coming back exactly.
std::set<std::string> ReportedHardpoints(const std::string& err) {
    std::set<std::string> names;
    const std::string lead = "the hardpoint \"";
    for (std::size_t at = err.find(lead); at != std::string::npos; at = err.find(lead, at + 1)) {
        const std::size_t begin = at + lead.size();
        names.insert(err.substr(begin, err.find('"', begin) - begin));
    }
    return names;
}

// The first difference of two documents, or empty when they are the same.
// The frames of the hardpoints in `reported` may differ.
std::string Difference(const std::string& first, const std::string& second,
                       const std::set<std::string>& reported = {}) {
    NodeTree a, b;
    if (Status status = LoadUtfFile(first, a); !status.ok()) return status.message();
    if (Status status = LoadUtfFile(second, b); !status.ok()) return status.message();
    const UtfNode* x = a.root();
    const UtfNode* y = b.root();
    for (; x && y; x = NodeTree::nextInDocumentOrder(x), y = NodeTree::nextInDocumentOrder(y)) {
        if (x->name() != y->name()) return "node " + x->name() + " against " + y->name();
        if (x->childCount() != y->childCount()) return "the children of " + x->name();
        if (x->hasData() != y->hasData()) return "the data of " + x->name();
        const bool mayDiffer = x->parent() && reported.count(x->parent()->name());
        if (x->hasData() && !mayDiffer && !sameBlock(x->name(), *x->data(), *y->data())) {
            return "the block of " + x->name();
        }
    }
    return x || y ? "one document is longer" : "";
}

struct RoundTripCase {
    const char* name;
    std::string model;  // JSON text, or a path to a model file when it starts with '/'
    std::string file;   // below Data/Ships
    std::string options;
    bool exact;  // every hardpoint comes back without a notice
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ExportExtractExportGivesTheSameDocument) {
    const RoundTripCase& c = GetParam();
    ScratchFolder folder;
    std::string model = c.model;
    if (model[0] != '/') model = folder.write("source/model.json", Bytes(c.model.begin(), c.model.end()));
    for (const char* copy : {"a", "b", "x"}) std::filesystem::create_directories(folder.path() / copy / "Data/Ships");
    const std::string first = "a/Data/Ships/" + c.file, second = "b/Data/Ships/" + c.file;

    const RunResult exported = Keelmark(folder, "export '" + model + "' -o " + first + " --yes " + c.options, kStamp);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const RunResult extracted = Keelmark(folder, "extract " + first + " -o x/model.json");
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    if (c.exact) {
        EXPECT_THAT(extracted.err, Not(HasSubstr("Notice"))) << extracted.err;
    }
    const RunResult again = Keelmark(folder, "export x/model.json -o " + second + " --yes " + c.options, kStamp);
    ASSERT_EQ(again.status, 0) << again.err;

    EXPECT_EQ(Difference(folder.file(first), folder.file(second), ReportedHardpoints(extracted.err)), "");
    const RunResult check = Keelmark(folder, "check " + first);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const std::string mat = std::filesystem::path(first).replace_extension(".mat").string();
    if (std::filesystem::exists(folder.file(mat))) {
        EXPECT_EQ(Difference(folder.file(mat), folder.file(std::filesystem::path(second).replace_extension(".mat"))), "");
    }
}

const std::string kExample = KEELMARK_EXAMPLES "/hull.json";

INSTANTIATE_TEST_SUITE_P(
    Models, RoundTrip,
    ::testing::Values(
        RoundTripCase{"Example", kExample, "Hull.cmp", "", false},
        RoundTripCase{"ExampleWire", kExample, "Hull.cmp", "--wire", false},
        RoundTripCase{"ExampleNormalsOff", kExample, "Hull.cmp", "--no-normals", false},
        RoundTripCase{"ExampleMaterialsInTheMatFile", kExample, "Hull.cmp", "--no-materials", false},
        RoundTripCase{"Markers", kMarkerModel, "Hull.3db", "", true},
        RoundTripCase{"MarkersNormalsOff", kMarkerModel, "Hull.3db", "--no-normals", true},
        RoundTripCase{"Compound", compoundModel(true), "Ship.cmp", "", true},
        RoundTripCase{"CompoundWireNormalsOff", compoundModel(true), "Ship.cmp", "--wire --no-normals", true},
        RoundTripCase{"CompoundMaterialsInTheMatFile", compoundModel(true), "Ship.cmp", "--no-materials", true},
        RoundTripCase{"NoTextureCoordinates", compoundModel(false), "Ship.cmp", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keelmark
