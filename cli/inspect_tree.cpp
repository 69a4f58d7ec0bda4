#include "cli/inspect_tree.h"

#include <string>
#include <string_view>

#include "utf/document_walk.h"

namespace keelmark::cli {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, unsigned char byte) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xF]);
}

void appendPrintable(std::string& out, std::string_view name) {
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            out += "\\x";
            appendHexByte(out, byte);
        }
    }
}

// A JSON string; every byte that is not printable ASCII becomes \u00XX of its
// value, so that any name gives valid JSON.
void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            out += "\\u00";
            appendHexByte(out, byte);
        }
    }
    out.push_back('"');
}

}  // namespace

void PrintTree(const NodeTree& tree, std::ostream& out) {
    std::string line;
    utf::WalkDocument(tree, [&](const UtfNode& node, std::size_t depth) {
        line.assign(2 * depth, ' ');
        appendPrintable(line, node.name());
        if (const DataBlock* data = node.data()) line += " [" + std::to_string(data->size()) + "]";
        line.push_back('\n');
        out << line;
    });
}

void PrintTreeJson(const NodeTree& tree, std::ostream& out) {
    std::string text = "[";
    std::size_t open = 0;  // objects still open: the ancestors of the next node
    bool follows = false;  // an object went before at the current level
    utf::WalkDocument(tree, [&](const UtfNode& node, std::size_t depth) {
        for (; open > depth; --open) {
            text += "]}";
            follows = true;
        }
        if (follows) text.push_back(',');
        text += "{\"name\":";
        appendJsonString(text, node.name());
        if (const DataBlock* data = node.data()) text += ",\"size\":" + std::to_string(data->size());
        if (node.hasChildren()) {
            text += ",\"children\":[";
            open = depth + 1;
            follows = false;
        } else {
            text.push_back('}');
            follows = true;
        }
        if (text.size() > (1 << 16)) {
            out << text;
            text.clear();
        }
    });
    for (; open > 0; --open) text += "]}";
    text += "]\n";
    out << text;
}

}  // namespace keelmark::cli
