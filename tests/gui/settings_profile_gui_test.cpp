/*
 * Checks that settings are written to an INI file in the user's configuration folder and read back
 * unchanged, and what values typed into that file by hand are read as. Both tests use the same
 * file, so each clears it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/gui/gui_support.h"
#include "ui/settings_profile_qt.h"

namespace keelmark {
namespace {

TEST(SettingsProfile, KeepsTextsAndNumbersInTheUsersIniFile) {
    testing::ClearProfile();
    SettingsProfile profile;
    EXPECT_TRUE(profile.fileName().endsWith("/Keelmark/keelmark_cmp.ini")) << profile.fileName().toStdString();
    EXPECT_EQ(profile.readString("Options", "Lastfile"), std::nullopt);
    EXPECT_EQ(profile.readInt("Options", "ExportLOD"), std::nullopt);

    // Backslashes and a comma are special to INI readers, which may take them for escapes and list
    // separators; the path must come back whole.
    const std::string path = "C:\\Games\\Data\\Ships\\Hull, old.cmp";
    profile.writeString("Options", "Lastfile", path);
    profile.writeInt("Options", "ExportLOD", 1);
    // Written through at once: another reader sees them before this profile goes.
    SettingsProfile other;
    EXPECT_EQ(other.readString("Options", "Lastfile"), path);
    EXPECT_EQ(other.readInt("Options", "ExportLOD"), 1);
}

TEST(SettingsProfile, ReadsHandEditedValues) {
    testing::ClearProfile();
    const std::filesystem::path file = SettingsProfile().fileName().toStdString();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[Options]\nLastfile=/ships/a,b.cmp\nExportLOD=5\nMoveRoot=yes\nTextureInclude= 0 \n";
    SettingsProfile profile;
    EXPECT_EQ(profile.readString("Options", "Lastfile"), "/ships/a,b.cmp");
    EXPECT_EQ(profile.readInt("Options", "ExportLOD"), 5);
    // A text that is no number reads as 0, unlike a missing key, which gives nullopt.
    EXPECT_EQ(profile.readInt("Options", "MoveRoot"), 0);
    EXPECT_EQ(profile.readInt("Options", "TextureInclude"), 0);
}

}  // namespace
}  // namespace keelmark
