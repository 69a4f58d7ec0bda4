#include "ui/node_tips.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "document/mesh_name_registry.h"

namespace keelmark {

namespace {

// One "Fix" constraint record: parent and child object names (64 bytes each),
// the origin (3 floats) at 128 and the rotation (9 floats, row by row) at 140.
constexpr std::size_t kFixRecordSize = 176;
constexpr std::size_t kFixChildName = 64;
constexpr std::size_t kFixNameSize = 64;
constexpr std::size_t kFixOrigin = 128;
// Nine floats of 4 bytes end at 140 + 36 = 176, the record size.
constexpr std::size_t kFixRotation = 140;

// The first word of a VMeshRef record is its size.
constexpr std::uint32_t kVMeshRefSize = 60;

constexpr const char* kAxesFormat = "xAxis = %.6f\t%.6f\t%.6f\nyAxis = %.6f\t%.6f\t%.6f\nzAxis = %.6f\t%.6f\t%.6f\n";
constexpr const char* kPointFormat = "X = %.6f\nY = %.6f\nZ = %.6f\n";

// Little-endian fields of a block; bytes past its end read as 0.
class BlockFields {
public:
    explicit BlockFields(const DataBlock& block) : block_(block) {}

    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(bytes(at, 4)); }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(bytes(at, 2)); }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    // The bits go through memcpy because reading the integer through a float pointer would break
    // the aliasing rules.
    double f32(std::size_t at) const {
        const std::uint32_t bits = u32(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // The characters from `at` up to the first zero byte, within `size` bytes and the block.
    std::string_view text(std::size_t at, std::size_t size) const {
        // Without this return the subtraction below would wrap for an offset past the end.
        if (at >= block_.size()) return {};
        const auto* start = reinterpret_cast<const char*>(block_.data() + at);
        const std::size_t room = std::min(size, block_.size() - at);
        // A name that fills its field without a zero byte is returned at full length.
        return {start, static_cast<std::size_t>(std::find(start, start + room, '\0') - start)};
    }
    std::size_t size() const { return block_.size(); }

private:
    std::uint64_t bytes(std::size_t at, std::size_t count) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Byte i lands at bit 8 * i, so 78 56 34 12 reads as 0x12345678. Testing `at` first
            // and then i against the bytes left avoids the sum at + i, which could wrap.
            if (at < block_.size() && i < block_.size() - at) value |= std::uint64_t{block_[at + i]} << (8 * i);
        }
        return value;
    }

    // Held by reference, so the block must outlive this object and the views text() returns.
    const DataBlock& block_;
};

// The attribute has the compiler check the arguments from the third on against the format, which
// is the second.
void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendFormat(std::string& out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf uses up the va_list it is given, so the measuring pass works on a copy and the
    // writing pass on the original.
    va_list counting;
    va_copy(counting, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length > 0) {
        const std::size_t end = out.size();
        // vsnprintf also writes a terminating zero; the extra character makes room for it and is
        // cut off again below.
        out.resize(end + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data() + end, static_cast<std::size_t>(length) + 1, format, arguments);
        out.resize(end + static_cast<std::size_t>(length));
    }
    va_end(arguments);
}

// The registered name of a mesh library id; the id in hex when no entry has it.
std::string registryName(std::uint32_t id) {
    if (auto name = MeshNameRegistry::instance().lookUp(id)) return *name;
    std::string unknown;
    appendFormat(unknown, "unregistered 0x%08" PRIX32, id);
    return unknown;
}

std::string floatLines(const BlockFields& block) {
    std::string text;
    // A tail shorter than four bytes is left out: 10 bytes give two lines.
    for (std::size_t at = 0; at + 4 <= block.size(); at += 4) appendFormat(text, "%.6f\n", block.f32(at));
    return text;
}

void appendAxes(std::string& text, const BlockFields& block, std::size_t at) {
    appendFormat(text, kAxesFormat, block.f32(at), block.f32(at + 4), block.f32(at + 8), block.f32(at + 12),
                 block.f32(at + 16), block.f32(at + 20), block.f32(at + 24), block.f32(at + 28), block.f32(at + 32));
}

void appendPoint(std::string& text, const BlockFields& block, std::size_t at) {
    appendFormat(text, kPointFormat, block.f32(at), block.f32(at + 4), block.f32(at + 8));
}

std::string wireDataText(const BlockFields& block) {
    std::string text;
    appendFormat(text, "Header Size \t%i\n", static_cast<int>(block.i32(0)));
    appendFormat(text, "StartVertex \t%i\n", block.i16(8));
    appendFormat(text, "Vertex Count \t%i\n", block.i16(10));
    // The stored number is halved to give lines: 24 prints as 12.
    appendFormat(text, "Line Count \t%i\n", block.i16(12) / 2);
    appendFormat(text, "NextVertex  \t%i\n", block.i16(14));
    appendFormat(text, "VMeshID  \t%s\n", registryName(block.u32(4)).c_str());
    return text;
}

std::string fixText(const BlockFields& block) {
    std::string text;
    // Only whole records are shown: 400 bytes give two, and the last 48 bytes are ignored.
    for (std::size_t record = 0; record + kFixRecordSize <= block.size(); record += kFixRecordSize) {
        text += "RootName\t=\t";
        text += block.text(record, kFixNameSize);
        text += "\nPartName\t=\t";
        text += block.text(record + kFixChildName, kFixNameSize);
        text += "\n";
        // The rotation is printed before the origin, although it follows it in the record.
        appendAxes(text, block, record + kFixRotation);
        appendPoint(text, block, record + kFixOrigin);
    }
    return text;
}

std::string meshDataText(const BlockFields& block) {
    std::string text;
    // The field at 10 is divided by 3 to give triangles: 36 prints as 12.
    appendFormat(text, "Mesh Count \t=\t%d\nVertex Count \t=\t%d\nTriangle Count \t=\t%d\n", block.u16(8),
                 block.u16(14), block.u16(10) / 3);
    return text;
}

std::string meshRefText(const BlockFields& block) {
    std::string text;
    appendFormat(text, "Starting Mesh \t=\t%d\n", block.u16(16));
    appendFormat(text, "Mesh Count \t=\t%d\n", block.u16(18));
    appendFormat(text, "Start Vertex \t=\t%d\n", block.u16(8));
    appendFormat(text, "End Vertex \t=\t%d\n", block.u16(10));
    appendFormat(text, "Start Triangle \t=\t%d\n", block.u16(12) / 3);
    appendFormat(text, "End Triangle \t=\t%d\n\n", block.u16(14) / 3);
    text += "Bounding Box\n";
    // The box is read in alternation, 20, 28, 36 for the first row and 24, 32, 40 for the second,
    // so each column shows two neighbouring floats.
    appendFormat(text, "%.6f   %.6f   %.6f\n", block.f32(20), block.f32(28), block.f32(36));
    appendFormat(text, "%.6f   %.6f   %.6f\n\n", block.f32(24), block.f32(32), block.f32(40));
    appendFormat(text, "VMeshRefID\t=\t%s\n", registryName(block.u32(4)).c_str());
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string trimmedText(const BlockFields& block) {
    std::string_view text = block.text(0, block.size());
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Blocks without a rule of their own name are told apart by their first bytes.
std::string contentText(const BlockFields& block) {
    // The size test matters because missing bytes read as 0: the five bytes 01 00 00 00 04 would
    // otherwise match too.
    if (block.size() >= 8 && block.u32(0) == 1 && block.u32(4) == 4) return meshDataText(block);
    // Must come before the character test below: the first byte here is 60, which is '<' and lies
    // between '0' and 'z', so the record would be taken for text.
    if (block.size() >= 4 && block.u32(0) == kVMeshRefSize) return meshRefText(block);
    if (!block.size()) return {};
    const auto first = static_cast<signed char>(block.u16(0) & 0xFF);
    // The range runs from 48 to 122 and so includes the punctuation between digits and letters.
    // Bytes from 0x80 up are negative as signed char and go to floatLines.
    if (first >= '0' && first <= 'z') return trimmedText(block);
    return floatLines(block);
}

// Names are compared exactly, case included, and a match wins over whatever the block's bytes look
// like.
std::string blockText(std::string_view name, const BlockFields& block) {
    if (name == "Switch2" || name == "Max" || name == "Min") return floatLines(block);
    if (name == "VWireData") return wireDataText(block);
    if (name == "Fix") return fixText(block);
    if (name == "Index" || name == "material count") {
        std::string text;
        appendFormat(text, "%i", static_cast<int>(block.i32(0)));
        return text;
    }
    std::string text;
    if (name == "Orientation") {
        appendAxes(text, block, 0);
        return text;
    }
    if (name == "Position" || name == "Axis") {
        appendPoint(text, block, 0);
        return text;
    }
    return contentText(block);
}

std::string cutToCapacity(std::string text, std::size_t capacity) {
    // Zero is handled first because capacity - 1 would wrap. Otherwise one place is kept for the
    // terminating zero, so 1024 leaves at most 1023 characters.
    if (capacity == 0) return {};
    if (text.size() >= capacity) text.resize(capacity - 1);
    return text;
}

}  // namespace

std::optional<std::string> RenderNodeTip(const UtfNode& node, std::size_t capacity) {
    if (node.hasChildren()) return cutToCapacity(node.name(), capacity);
    const DataBlock* block = node.data();
    // Only a missing block gives no tip; an empty block still gives a text, which may be empty.
    if (!block) return std::nullopt;
    return cutToCapacity(blockText(node.name(), BlockFields(*block)), capacity);
}

}  // namespace keelmark
