#include "model/hardpoints_only.h"

#include <utility>
#include <vector>

#include "document/file_reader.h"
#include "model/hardpoints.h"
#include "model/level_of_detail.h"
#include "utf/utf_reader.h"

namespace keelmark {

namespace {

std::size_t topLevelCount(const NodeTree& tree) {
    std::size_t count = 0;
    for (const UtfNode* node = tree.root(); node; node = node->nextSibling()) ++count;
    return count;
}

// Copies every node of `from`, with its data, to the end of `to`'s top level.
void copyNodes(const NodeTree& from, NodeTree& to) {
    // The stack holds the path to the previous node. Entries are popped until the top is the
    // current node's parent, so after A and its child B, a sibling of A pops both and is inserted
    // at A's level.
    std::vector<std::pair<const UtfNode*, UtfNode*>> ancestors;  // (original, copy), outermost first
    for (const UtfNode* node = from.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        while (!ancestors.empty() && ancestors.back().first != node->parent()) ancestors.pop_back();
        UtfNode* parent = ancestors.empty() ? nullptr : ancestors.back().second;
        UtfNode* copy = to.insertNode(parent, node->name(), Position::last);
        if (const DataBlock* data = node->data()) to.setNodeData(copy, *data);
        ancestors.emplace_back(node, copy);
    }
}

}  // namespace

HardpointsReplacement ReplaceHardpoints(ModelBuild& build) {
    HardpointsReplacement result;
    if (!FileExists(build.exportPath)) return result;

    ModelBuild aside;
    aside.host = build.host;
    aside.lists.parts = build.lists.parts;
    aside.lists.faces = build.lists.faces;
    result.status = LoadUtfFile(build.exportPath, aside.tree);
    if (result.status.ok()) {
        while (UtfNode* hardpoints = aside.tree.findNode("Hardpoints", nullptr, true, true)) {
            aside.tree.removeNode(hardpoints);
        }
        result.status = BuildHardpointList(aside);
    }
    if (!result.status.ok()) {
        result.outcome = HardpointsReplacement::Outcome::refused;
        return result;
    }
    const std::size_t topLevel = topLevelCount(aside.tree);
    InsertHardpoints(aside);
    if (topLevelCount(aside.tree) != topLevel) {
        result.outcome = HardpointsReplacement::Outcome::mismatched;
        result.notice = MismatchNotice(build.exportPath);
        return result;
    }

    result.outcome = HardpointsReplacement::Outcome::replaced;
    build.tree.deleteChildren(nullptr);
    copyNodes(aside.tree, build.tree);
    build.lists.hardpoints = std::move(aside.lists.hardpoints);
    build.hardpointNotices = std::move(aside.hardpointNotices);
    return result;
}

}  // namespace keelmark
