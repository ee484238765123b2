/*
 * Tests where settings files go. The base folder is taken from APPDATA first, then
 * XDG_CONFIG_HOME, then HOME plus ".config", then the current folder; under it sit the per-scale
 * file, log-folder and backup names. Each EnvGuard sets or unsets one variable for its scope.
 */
#include "settings/paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace kantar {
namespace {

using testing::EnvGuard;
namespace fs = std::filesystem;

TEST(SettingsPaths, BaseFolderFollowsTheEnvironmentInOrder) {
    EnvGuard appdata("APPDATA", "/a");
    EnvGuard xdg("XDG_CONFIG_HOME", "/x");
    EnvGuard home("HOME", "/h");
    EXPECT_EQ(config_file_path(), fs::path("/a/Merovix/config.json"));
    {
        EnvGuard unset("APPDATA", std::nullopt);
        EXPECT_EQ(config_file_path(), fs::path("/x/Merovix/config.json"));
        EnvGuard unset_xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(config_file_path(), fs::path("/h/.config/Merovix/config.json"));
        EnvGuard unset_home("HOME", std::nullopt);
        // With none of the three set, the path is relative to the current folder.
        EXPECT_EQ(config_file_path(), fs::path("./Merovix/config.json"));
        EXPECT_TRUE(config_file_path().is_relative());
    }
    // An empty APPDATA is taken as set rather than skipped, giving a relative path without the
    // "./" of the unset case.
    EnvGuard empty("APPDATA", "");
    EXPECT_EQ(config_file_path(), fs::path("Merovix/config.json"));
    EXPECT_TRUE(config_file_path().is_relative());
}

TEST(SettingsPaths, ScaleFilesAndLogFolders) {
    testing::SandboxedHome home;
    const auto dir = home.settings_dir();
    EXPECT_EQ(config_file_path(), dir / "config.json");
    // Scale 1 uses the main config file; other scales get "scales/<n>.json".
    EXPECT_EQ(scale_config_path(1), dir / "config.json");
    EXPECT_EQ(scale_config_path(12), dir / "scales" / "12.json");
    // The largest numbers are written in full decimal.
    EXPECT_EQ(scale_config_path(18446744073709551614ull), dir / "scales" / "18446744073709551614.json");
    EXPECT_EQ(scale_log_dir(1), dir / "logs");
    // Scale 1 logs go in the settings folder's "logs", and other scales' logs go in their own
    // folder.
    EXPECT_EQ(scale_log_dir(12), dir / "scales" / "12" / "logs");
    EXPECT_EQ(backup_path(dir / "config.json"), dir / "config.json.bak");
    EXPECT_EQ(backup_path(dir / "scales" / "12.json"), dir / "scales" / "12.json.bak");
    // The settings folder was never created, so none of these calls touch the disk.
    EXPECT_FALSE(fs::exists(dir)) << "computing paths creates nothing";
}

}  // namespace
}  // namespace kantar
