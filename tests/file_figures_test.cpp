#include "files/file_figures.h"

#include <gtest/gtest.h>

namespace keelmark {
namespace {

TEST(FileFigures, AModelThousandsOfLevelsDeepIsCountedWithoutRecursion) {
    NodeTree tree;
    UtfNode* node = tree.insertNode(nullptr, "\\", Position::last);
    for (int i = 0; i < 200000; ++i) node = tree.insertNode(node, "level", Position::last);
    UtfNode* fixed = tree.insertNode(tree.insertNode(node, "Hardpoints", Position::last), "Fixed", Position::last);
    tree.insertNode(fixed, "HpMount", Position::last);
    tree.insertNode(fixed, "HpWeapon", Position::last);
    const FileFigures figures = ModelFileFigures(tree);
    EXPECT_EQ(figures.parts, 1u);
    EXPECT_EQ(figures.hardpoints, 2u);
    EXPECT_EQ(figures.triangles, 0u);
}

}  // namespace
}  // namespace keelmark
