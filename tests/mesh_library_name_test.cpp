/*
 * Checks the mesh library name made from an export path, a level and a vertex format, and the
 * registry that leads from a name's id back to the name. MakeMeshLibraryName enters its result in
 * MeshNameRegistry under its NameHash. The registry is one instance shared by these tests, so they
 * compare its size with the size before instead of with a fixed number.
 */
#include "model/mesh_library_name.h"

#include <gtest/gtest.h>

#include <string>

#include "document/mesh_name_registry.h"
#include "document/name_hash.h"

namespace keelmark {
namespace {

TEST(MeshLibraryName, IsDerivedFromTheExportPath) {
    struct Case {
        const char* path;
        int level;
        std::uint32_t format;
        const char* name;
        const char* tail;
    };
    // The name takes up to two folders and the file stem, lower-cased and joined by dots, then the
    // level and the hexadecimal format: "a/b\\c/Hull.3db" with 0 and 0x112 gives
    // "b.c.hull.lod0-112.vms". A path without an extension leaves nothing before ".lod", folders
    // included.
    const Case cases[] = {
        {"C:\\Games\\Data\\Ships\\Hull.cmp", 0, 0x112, "data.ships.hull.lod0-112.vms", "Data\\Ships\\Hull.cmp"},
        {"/home/pilot/Games/Data/Ships/Hull.cmp", 0, 0x112, "data.ships.hull.lod0-112.vms", "Data/Ships/Hull.cmp"},
        {"D:\\Hull.cmp", 2, 0x102, "hull.lod2-102.vms", "Hull.cmp"},
        {"D:/Hull.cmp", 2, 0x102, "hull.lod2-102.vms", "Hull.cmp"},
        {"C:/a:\\Hull.cmp", 0, 0x112, "a:.hull.lod0-112.vms", "a:\\Hull.cmp"},
        {"C:\\x.\\Hull.cmp", 0, 0x112, "xhull.lod0-112.vms", "x.\\Hull.cmp"},
        {"ships/x./Hull.cmp", 0, 0x112, "ships.xhull.lod0-112.vms", "ships/x./Hull.cmp"},
        {"C:\\Games\\Data\\Ships\\Hull", 1, 0x1, ".lod1-1.vms", "Data\\Ships\\Hull"},
        {"Hull.cmp", 3, 0xABC, "hull.lod3-abc.vms", "Hull.cmp"},
        {"a/b\\c/Hull.3db", 0, 0x112, "b.c.hull.lod0-112.vms", "b\\c/Hull.3db"},
        {"C:\\a.b\\c\\d\\Wing...3db", 0, 0x112, "c.d.wing.lod0-112.vms", "c\\d\\Wing...3db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto named = MakeMeshLibraryName(c.path, c.level, c.format);
        ASSERT_TRUE(named.has_value());
        EXPECT_EQ(*named, c.name);
        EXPECT_EQ(MeshLibraryPathTail(c.path), c.tail);
        EXPECT_EQ(MeshNameRegistry::instance().lookUp(NameHash(c.name)), c.name);
    }
}

TEST(MeshLibraryName, AnEmptyPathGivesNothingAndRegistersNothing) {
    const std::size_t before = MeshNameRegistry::instance().size();
    EXPECT_FALSE(MakeMeshLibraryName("", 0, 0x112).has_value());
    EXPECT_EQ(MeshNameRegistry::instance().size(), before);
}

TEST(MeshNameRegistry, LooksUpTheFirstEntryOfAnIdAndCutsLongNames) {
    MeshNameRegistry& registry = MeshNameRegistry::instance();
    const std::size_t before = registry.size();
    MakeMeshLibraryName("C:\\Games\\Data\\Ships\\Twice.cmp", 0, 0x112);
    MakeMeshLibraryName("C:\\Games\\Data\\Ships\\Twice.cmp", 0, 0x112);
    EXPECT_EQ(registry.size(), before + 2) << "the same name is entered each time";

    // The id is taken as given and need not be the hash of the name. Of two entries under one id,
    // the earlier one is found.
    registry.registerName(0x1234u, "first");
    registry.registerName(0x1234u, "second");
    EXPECT_EQ(registry.lookUp(0x1234u), "first");
    EXPECT_EQ(registry.lookUp(0x4321u), std::nullopt);

    registry.registerName(0x5678u, std::string(MeshNameRegistry::kMaxName, 'a') + "bcd");
    EXPECT_EQ(registry.lookUp(0x5678u), std::string(MeshNameRegistry::kMaxName, 'a'));
}

}  // namespace
}  // namespace keelmark
