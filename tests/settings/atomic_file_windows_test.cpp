// The settings files on the Win32 layer: ReplaceFileW and its recovery,
// MoveFileExW, reparse points and the folder from %APPDATA% in UTF-16.
#include "settings/atomic_file.hpp"

#include "settings/catalog.hpp"
#include "settings/config_file.hpp"

#include "settings/file_system.hpp"
#include "settings/paths.hpp"
#include "support/busy_clock.hpp"
#include "support/temp_dir.hpp"

#include <windows.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "replace_faults.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using namespace replace_testing;

constexpr std::string_view kNotRegular = "Ayar hedefi normal bir dosya değil; değiştirilmedi.";

Faults replace_refused(Faults f = {}) {
    f.refuse_replace = true;
    return f;
}

// ReplaceFileW moved the target to the backup and failed to move the new
// file in: the recovery's renames are renames 1 (T_old to the target) and
// 2 (T_bak to the backup).
Faults target_lost(Faults f = {}) {
    f.replace_loses_target = true;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFailure,
    ::testing::Values(
        FailureCase{"replace_refused", true, replace_refused(), "old", "previous", std::nullopt,
                    [](const std::string&) { return "replace refused"; }},
        FailureCase{"replace_refused_no_backup", false, replace_refused(), "old", std::nullopt, std::nullopt,
                    [](const std::string&) { return "replace refused"; }},
        FailureCase{"target_lost", true, target_lost(), "old", "previous", std::nullopt,
                    [](const std::string&) { return "replace refused"; }},
        // The backup the failed step left holds the old bytes: removed.
        FailureCase{"target_lost_no_backup", false, target_lost(), "old", std::nullopt, std::nullopt,
                    [](const std::string&) { return "replace refused"; }},
        // While the target is missing the backup keeps the old content for the next load.
        FailureCase{"main_file_not_restored", true, target_lost(rename_fails(1)), std::nullopt, "old", "old",
                    [](const std::string& kept) {
                        return "replace refused. Ana dosya kurtarılamadı: rename refused 1; kurtarma: " + kept;
                    }},
        // The target stays missing: the backup the failed step left is kept for the next load.
        FailureCase{"main_file_not_restored_no_backup", false, target_lost(rename_fails(1)), std::nullopt, "old", "old",
                    [](const std::string& kept) {
                        return "replace refused. Ana dosya kurtarılamadı: rename refused 1; kurtarma: " + kept;
                    }},
        FailureCase{"backup_not_restored", true, target_lost(rename_fails(2)), "old", "old", "previous",
                    [](const std::string& kept) {
                        return "replace refused. Yedek kurtarılamadı: rename refused 2; kurtarma: " + kept;
                    }},
        FailureCase{
            "leftover_backup_not_removed", false,
            [] {
                Faults f = target_lost();
                f.fail_remove = true;
                return f;
            }(),
            "old", "old", std::nullopt,
            [](const std::string&) { return "replace refused. Yeni işlem yedeği kaldırılamadı: unlink refused"; }},
        FailureCase{"main_state_unreadable", true,
                    [] {
                        Faults f = target_lost();
                        f.fail_entry_type = true;
                        return f;
                    }(),
                    std::nullopt, "old", "old",
                    [](const std::string& kept) {
                        return "replace refused. Ana dosya durumu okunamadı: stat refused; kurtarma: " + kept;
                    }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

bool our_temp_files_left(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with(".config.json")) return true;
    }
    return false;
}

// What a real-time scanner does to a file just written: the replacement step
// (ReplaceFileW with a backup, MoveFileExW without) is refused a few times
// with one of these codes, then goes through. The last two come only from
// ReplaceFileW, which leaves both names as they were when it gives them.
constexpr DWORD kHeldCodes[] = {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION,
                                ERROR_UNABLE_TO_REMOVE_REPLACED, ERROR_UNABLE_TO_MOVE_REPLACEMENT};
bool replace_only(DWORD code) {
    return code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

struct HeldStep {
    int refusals_left = 0;  // negative: refuses for ever
    DWORD code = 0;
    int refused = 0;
    std::expected<void, FileError> refuse_or(const std::function<std::expected<void, FileError>()>& real) {
        if (refusals_left == 0) return real();
        if (refusals_left > 0) --refusals_left;
        ++refused;
        return std::unexpected(os::error_from_errno(static_cast<int>(code)));
    }
};

FileOps held_ops(HeldStep& step, testing::BusyClock& clock, bool with_backup) {
    FileOps ops;
    ops.busy_wait = clock.wait();
    if (with_backup) {
        ops.replace = [&step](const fs::path& t, const fs::path& r, const fs::path& b) {
            return step.refuse_or([&] { return os::replace_file(t, r, b); });
        };
    } else {
        ops.rename = [&step](const fs::path& from, const fs::path& to) {
            return step.refuse_or([&] { return os::rename_file(from, to); });
        };
    }
    return ops;
}

TEST(WindowsReplace, AFileHeldForAMomentIsReplacedAfterAll) {
    for (const DWORD code : kHeldCodes) {
        for (const bool with_backup : {true, false}) {
            if (!with_backup && replace_only(code)) continue;
            SCOPED_TRACE(::testing::Message() << "code " << code << (with_backup ? ", with backup" : ", no backup"));
            TempDir dir;
            write_file(dir / "config.json", "old");
            write_file(dir / "config.json.bak", "previous");
            HeldStep step{2, code};
            testing::BusyClock clock;
            const auto old_bytes = with_backup ? std::optional<std::string>("old") : std::nullopt;
            auto r = write_atomic_with_backup(dir / "config.json", "new", old_bytes, 65536,
                                              held_ops(step, clock, with_backup));
            ASSERT_TRUE(r.has_value()) << r.error().text;
            EXPECT_EQ(step.refused, 2);
            EXPECT_EQ(clock.pauses.size(), 2u);
            EXPECT_EQ(read_file(dir / "config.json"), "new");
            EXPECT_EQ(read_file(dir / "config.json.bak"), with_backup ? "old" : "previous");
            EXPECT_FALSE(our_temp_files_left(dir.path()));
        }
    }
}

TEST(WindowsReplace, AFileHeldLongerThanTheLimitReportsTheSystemsError) {
    for (const DWORD code : kHeldCodes) {
        for (const bool with_backup : {true, false}) {
            if (!with_backup && replace_only(code)) continue;
            SCOPED_TRACE(::testing::Message() << "code " << code << (with_backup ? ", with backup" : ", no backup"));
            TempDir dir;
            write_file(dir / "config.json", "old");
            write_file(dir / "config.json.bak", "previous");
            HeldStep step{-1, code};
            testing::BusyClock clock;
            const auto old_bytes = with_backup ? std::optional<std::string>("old") : std::nullopt;
            auto r = write_atomic_with_backup(dir / "config.json", "new", old_bytes, 65536,
                                              held_ops(step, clock, with_backup));
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().text, os::error_from_errno(static_cast<int>(code)).text);
            EXPECT_EQ(clock.paused(), std::chrono::milliseconds(2000));
            EXPECT_GT(step.refused, 2);
            EXPECT_EQ(read_file(dir / "config.json"), "old");
            EXPECT_EQ(read_file(dir / "config.json.bak"), "previous");
            EXPECT_FALSE(our_temp_files_left(dir.path()));
        }
    }
}

// The real ReplaceFileW refused while another handle holds the target
// without delete sharing, and done once that handle is closed.
TEST(WindowsReplace, ATargetHeldOpenForAMomentIsReplacedOnceItIsClosed) {
    TempDir dir;
    write_file(dir / "config.json", "old");
    write_file(dir / "config.json.bak", "previous");
    HANDLE held = CreateFileW((dir / "config.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::jthread closer([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        CloseHandle(held);
    });
    auto r = write_atomic_with_backup(dir / "config.json", "new", std::string("old"), 65536);
    closer.join();
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(read_file(dir / "config.json"), "new");
    EXPECT_EQ(read_file(dir / "config.json.bak"), "old");
    EXPECT_FALSE(our_temp_files_left(dir.path()));
}

// The real ReplaceFileW failing: a target held open without delete sharing
// for longer than the retries last.
TEST(WindowsReplace, SharingViolationLeavesTargetAndBackup) {
    TempDir dir;
    write_file(dir / "config.json", "old");
    write_file(dir / "config.json.bak", "previous");
    HANDLE held = CreateFileW((dir / "config.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    auto r = write_atomic_with_backup(dir / "config.json", "new", std::string("old"), 65536);
    const auto took = std::chrono::steady_clock::now() - start;
    CloseHandle(held);
    EXPECT_GE(took, std::chrono::seconds(2));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().text.find("(os error 32)"), std::string::npos) << r.error().text;
    EXPECT_EQ(read_file(dir / "config.json"), "old");
    EXPECT_EQ(read_file(dir / "config.json.bak"), "previous");
    // None of our temporary copies stays (wine's own ReplaceFileW may leave an rf*.tmp).
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".config.json")) << e.path();
    }
}

// A read-only config.json or profiles.json stays so however long a save
// waits: the save fails at once (well within the 2 s a passing hold is waited
// for) with the system's "access denied", and neither file changes. (wine's
// ReplaceFileW overwrites a read-only backup, so that case cannot be shown
// here.)
TEST(WindowsReplace, AReadOnlySettingsFileFailsTheSaveAtOnce) {
    for (const std::string name : {"config.json", "profiles.json"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path target = dir / name;
        const auto save = [&](std::uint32_t n) -> std::expected<void, std::string> {
            if (name == "config.json") {
                Config c;
                c.baud_rate = n;
                return save_config(target, c);
            }
            ScaleCatalog catalog = default_catalog();
            catalog.profiles.front().name = "Kantar " + std::to_string(n);
            return save_catalog(target, catalog);
        };
        ASSERT_TRUE(save(1200).has_value());
        ASSERT_TRUE(save(2400).has_value());  // the backup now holds the first
        const std::string target_before = read_file(target);
        const std::string backup_before = read_file(backup_path(target));
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));

        const auto start = std::chrono::steady_clock::now();
        auto r = save(4800);
        const auto took = std::chrono::steady_clock::now() - start;
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);

        ASSERT_FALSE(r.has_value());
        const std::string prefix = name == "config.json" ? "Ayarlar kaydedilemedi: " : "Kantar listesi kaydedilemedi: ";
        EXPECT_EQ(r.error(), prefix + os::error_from_errno(ERROR_ACCESS_DENIED).text);
        EXPECT_LT(took, std::chrono::milliseconds(1500)) << "no waiting for a hold that never passes";
        EXPECT_EQ(read_file(target), target_before);
        EXPECT_EQ(read_file(backup_path(target)), backup_before);
        // Neither our temporary copies nor the folder's probe stay.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        }
    }
}

TEST(WindowsFiles, EntriesAndCreateNew) {
    TempDir dir;
    write_file(dir / "file.json", "{}");
    fs::create_directory(dir / "dir.json");
    EXPECT_EQ(os::entry_type(dir / "file.json"), EntryType::Regular);
    EXPECT_EQ(os::entry_type(dir / "dir.json"), EntryType::Directory);
    EXPECT_EQ(os::entry_type(dir / "missing.json"), EntryType::Missing);
    EXPECT_TRUE(check_regular_target(dir / "file.json").has_value());
    EXPECT_TRUE(check_regular_target(dir / "missing.json").has_value());
    auto refused = check_regular_target(dir / "dir.json");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, FileErrorKind::InvalidInput);
    EXPECT_EQ(refused.error().text, kNotRegular);

    // CREATE_NEW: an existing name is AlreadyExists (error 80) and keeps its content.
    auto again = os::write_new_file(dir / "file.json", "x");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, FileErrorKind::AlreadyExists);
    EXPECT_NE(again.error().text.find("(os error 80)"), std::string::npos) << again.error().text;
    EXPECT_EQ(read_file(dir / "file.json"), "{}");

    // MoveFileExW replaces an existing file.
    write_file(dir / "a.json", "a");
    ASSERT_TRUE(os::rename_file(dir / "a.json", dir / "file.json").has_value());
    EXPECT_EQ(read_file(dir / "file.json"), "a");
    EXPECT_FALSE(fs::exists(dir / "a.json"));
}

// Symbolic links and junctions are name surrogates. Under wine a file link
// looks like a plain file and no link has a reparse tag, so the refusal can
// only be shown on Windows.
TEST(WindowsFiles, LinksAreRefusedByTheirReparseTag) {
    if (testing::under_wine()) GTEST_SKIP() << "wine gives links no reparse tag";
    TempDir dir;
    write_file(dir / "real.json", "real");
    std::error_code ec;
    fs::create_symlink(dir / "real.json", dir / "config.json", ec);
    if (ec) GTEST_SKIP() << "no right to create symbolic links: " << ec.message();
    auto r = write_atomic_with_backup(dir / "config.json", "new", std::string("real"), 65536);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, kNotRegular);
    EXPECT_EQ(read_file(dir / "real.json"), "real");
}

TEST(WindowsPaths, AppDataIsReadAsUtf16) {
    TempDir dir;
    const std::u8string dir_text = dir.path().u8string();
    const std::string base = std::string(dir_text.begin(), dir_text.end()) + "\\Ayşe Öğüt";
    testing::EnvGuard appdata("APPDATA", base);
    const auto path = config_file_path();
    EXPECT_EQ(path.filename(), fs::path(L"config.json"));
    EXPECT_EQ(path.parent_path().parent_path().filename().native(), L"Ayşe Öğüt");
    const std::u8string u8 = path.u8string();
    EXPECT_EQ(std::string(u8.begin(), u8.end()), base + "\\Merovix\\config.json");
}

}  // namespace
}  // namespace kantar
