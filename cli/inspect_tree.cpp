/*
 * Turns a node tree into text or JSON in a single walk over its nodes. The walk reports only a
 * node and its depth, so the text form derives its indent from the depth, while the JSON form must
 * work out from it which objects to close. Both build their output in a string before handing it
 * to the stream, and both pass names and tips through escaping first.
 */
#include "cli/inspect_tree.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "ui/node_tips.h"
#include "utf/document_walk.h"

namespace keelmark::cli {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, unsigned char byte) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xF]);
}

// Bytes outside printable ASCII as \xNN; tabs too unless `keepTabs`.
void appendPrintable(std::string& out, std::string_view name, bool keepTabs = false) {
    for (char c : name) {
        // Plain char may be signed: without the cast, byte 0xE9 would be negative and index
        // outside the digit table.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte < 0x7F) || (keepTabs && c == '\t')) {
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

// Each line of the tip, `indent` spaces in and led by "| ".
void appendTipLines(std::string& out, std::string_view tip, std::size_t indent) {
    while (!tip.empty()) {
        // Without a further newline find gives npos, the largest value, so the minimum takes the
        // rest of the tip.
        const std::size_t end = std::min(tip.find('\n'), tip.size());
        out.append(indent, ' ');
        out += "| ";
        appendPrintable(out, tip.substr(0, end), true);
        out.push_back('\n');
        // On the last line end + 1 lies past the end, which remove_prefix does not allow. A tip
        // that ends in a newline gets no extra empty line.
        tip.remove_prefix(std::min(end + 1, tip.size()));
    }
}

}  // namespace

void PrintTree(const NodeTree& tree, std::ostream& out, bool tips) {
    std::string line;
    utf::WalkDocument(tree, [&](const UtfNode& node, std::size_t depth) {
        line.assign(2 * depth, ' ');
        appendPrintable(line, node.name());
        // A node with an empty block still prints " [0]"; only one without a block prints no
        // length.
        if (const DataBlock* data = node.data()) line += " [" + std::to_string(data->size()) + "]";
        line.push_back('\n');
        if (tips) {
            if (auto tip = RenderNodeTip(node)) appendTipLines(line, *tip, 2 * depth + 2);
        }
        out << line;
    });
}

void PrintTreeJson(const NodeTree& tree, std::ostream& out, bool tips) {
    std::string text = "[";
    std::size_t open = 0;  // objects still open: the ancestors of the next node
    bool follows = false;  // an object went before at the current level
    utf::WalkDocument(tree, [&](const UtfNode& node, std::size_t depth) {
        // Closes the objects that are not ancestors of this node. For nodes at depths 0, 1, 2 and
        // 0, open is 2 at the last one, so two are closed and a comma follows.
        for (; open > depth; --open) {
            text += "]}";
            follows = true;
        }
        if (follows) text.push_back(',');
        text += "{\"name\":";
        appendJsonString(text, node.name());
        if (const DataBlock* data = node.data()) text += ",\"size\":" + std::to_string(data->size());
        if (tips) {
            if (auto tip = RenderNodeTip(node)) {
                text += ",\"tip\":";
                appendJsonString(text, *tip);
            }
        }
        if (node.hasChildren()) {
            text += ",\"children\":[";
            // The object stays open for its children at depth + 1, the first of which takes no
            // comma.
            open = depth + 1;
            follows = false;
        } else {
            text.push_back('}');
            follows = true;
        }
        // Keeps memory bounded on large trees. Clearing loses nothing, as the nesting is held in
        // open and follows.
        if (text.size() > (1 << 16)) {
            out << text;
            text.clear();
        }
    });
    // No later node comes to close the last branch, so it is closed here.
    for (; open > 0; --open) text += "]}";
    text += "]\n";
    out << text;
}

}  // namespace keelmark::cli
