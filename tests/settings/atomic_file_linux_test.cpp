// What only Linux shows: /proc and FIFOs, symbolic links, the replacement
// built from hard links and renames, and crashes of a forked copy.
#include "settings/atomic_file.hpp"

#include "settings/config.hpp"
#include "settings/config_file.hpp"
#include "settings/file_system.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "replace_faults.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using namespace replace_testing;

// Files under /proc report size 0 but hold more: the bounded read still stops at limit + 1.
TEST(ReadFileLimited, ContentBeyondTheReportedSizeIsRefused) {
    auto r = read_file_limited("/proc/self/status", 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Ayar dosyası boyut sınırını aşıyor.");
    auto whole = read_file_limited("/proc/self/status", 65536);
    ASSERT_TRUE(whole.has_value()) << whole.error().text;
    EXPECT_GT(whole->size(), 10u);
}

TEST(ReadFileLimited, DoesNotBlockOnAFifo) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "f.json").c_str(), 0600), 0);
    EXPECT_FALSE(read_file_limited(dir / "f.json", 100).has_value());
}

TEST(CheckRegularTarget, AcceptsFilesAndNothingRefusesTheRest) {
    TempDir dir;
    write_file(dir / "file.json", "{}");
    fs::create_directory(dir / "dir.json");
    fs::create_symlink(dir / "file.json", dir / "link.json");
    fs::create_symlink(dir / "nowhere", dir / "dangling.json");
    ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);

    EXPECT_TRUE(check_regular_target(dir / "file.json").has_value());
    EXPECT_TRUE(check_regular_target(dir / "missing.json").has_value());
    for (const char* name : {"dir.json", "link.json", "dangling.json", "fifo.json"}) {
        auto r = check_regular_target(dir / name);
        ASSERT_FALSE(r.has_value()) << name;
        EXPECT_EQ(r.error().kind, FileErrorKind::InvalidInput);
        EXPECT_EQ(r.error().text, "Ayar hedefi normal bir dosya değil; değiştirilmedi.");
    }
    // A path through a file cannot be examined: that failure is returned.
    EXPECT_FALSE(check_regular_target(dir / "file.json" / "x").has_value());
}

TEST(AtomicReplaceLinks, RefusesALinkTargetAndChangesNothing) {
    TempDir other;
    write_file(other / "real.json", "real");
    fs::create_symlink(other / "real.json", other / "config.json");
    for (const auto& old : {std::optional<std::string>{}, std::optional<std::string>{"real"}}) {
        auto link = write_atomic_with_backup(other / "config.json", "new", old, 65536);
        ASSERT_FALSE(link.has_value());
        EXPECT_EQ(link.error().text, "Ayar hedefi normal bir dosya değil; değiştirilmedi.");
        EXPECT_EQ(read_file(other / "real.json"), "real");
        EXPECT_TRUE(fs::is_symlink(other / "config.json"));
    }
}

// Where links are refused: the former target is renamed to the backup, then
// the new file to the target (renames 1 and 2; 3 and 4 are the recovery's).
Faults two_steps(Faults f) {
    f.refuse_links = true;
    return f;
}

Faults link_fails() {
    Faults f;
    f.fail_link = true;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFailure,
    ::testing::Values(
        // Links refused, first step of the replacement (target to backup).
        FailureCase{"target_to_backup_fails", true, two_steps(rename_fails(1)), "old", "previous", std::nullopt,
                    [](const std::string&) { return "rename refused 1"; }},
        FailureCase{"target_to_backup_fails_no_backup", false, two_steps(rename_fails(1)), "old", std::nullopt,
                    std::nullopt, [](const std::string&) { return "rename refused 1"; }},
        // Second step (new file to target): the target is put back from the old bytes.
        FailureCase{"new_to_target_fails", true, two_steps(rename_fails(2)), "old", "previous", std::nullopt,
                    [](const std::string&) { return "rename refused 2"; }},
        FailureCase{"new_to_target_fails_no_backup", false, two_steps(rename_fails(2)), "old", std::nullopt,
                    std::nullopt, [](const std::string&) { return "rename refused 2"; }},
        // Recovery steps failing as well. While the target is missing the backup
        // keeps the old content for the next load; the earlier backup's copy goes.
        FailureCase{"main_file_not_restored", true, two_steps(rename_fails(2, 3)), std::nullopt, "old", "old",
                    [](const std::string& kept) {
                        return "rename refused 2. Ana dosya kurtarılamadı: rename refused 3; kurtarma: " + kept;
                    }},
        // The target stays missing: the backup the failed step left is kept for the next load.
        FailureCase{"main_file_not_restored_no_backup", false, two_steps(rename_fails(2, 3)), std::nullopt, "old",
                    "old",
                    [](const std::string& kept) {
                        return "rename refused 2. Ana dosya kurtarılamadı: rename refused 3; kurtarma: " + kept;
                    }},
        FailureCase{"backup_not_restored", true, two_steps(rename_fails(2, 4)), "old", "old", "previous",
                    [](const std::string& kept) {
                        return "rename refused 2. Yedek kurtarılamadı: rename refused 4; kurtarma: " + kept;
                    }},
        FailureCase{
            "leftover_backup_not_removed", false,
            [] {
                Faults f = two_steps(rename_fails(2));
                f.fail_remove = true;
                return f;
            }(),
            "old", "old", std::nullopt,
            [](const std::string&) { return "rename refused 2. Yeni işlem yedeği kaldırılamadı: unlink refused"; }},
        // Whether the target is there after the failed state test is unknown:
        // the backup that holds the old bytes stays beside the kept copy.
        FailureCase{"main_state_unreadable_no_backup", false,
                    [] {
                        Faults f = two_steps(rename_fails(2));
                        f.fail_entry_type = true;
                        return f;
                    }(),
                    std::nullopt, "old", "old",
                    [](const std::string& kept) {
                        return "rename refused 2. Ana dosya durumu okunamadı: stat refused; kurtarma: " + kept;
                    }},
        // With links: a link to the target is renamed over the backup (rename 1), then the
        // new file over the target (rename 2); the target is never missing.
        FailureCase{"link_fails", true, link_fails(), "old", "previous", std::nullopt,
                    [](const std::string&) { return "link refused"; }},
        FailureCase{"link_fails_no_backup", false, link_fails(), "old", std::nullopt, std::nullopt,
                    [](const std::string&) { return "link refused"; }},
        FailureCase{"link_to_backup_fails", true, rename_fails(1), "old", "previous", std::nullopt,
                    [](const std::string&) { return "rename refused 1"; }},
        FailureCase{"link_to_backup_fails_no_backup", false, rename_fails(1), "old", std::nullopt, std::nullopt,
                    [](const std::string&) { return "rename refused 1"; }},
        FailureCase{"linked_new_to_target_fails", true, rename_fails(2), "old", "previous", std::nullopt,
                    [](const std::string&) { return "rename refused 2"; }},
        FailureCase{"linked_new_to_target_fails_no_backup", false, rename_fails(2), "old", std::nullopt, std::nullopt,
                    [](const std::string&) { return "rename refused 2"; }},
        FailureCase{"linked_backup_not_restored", true, rename_fails(2, 3), "old", "old", "previous",
                    [](const std::string& kept) {
                        return "rename refused 2. Yedek kurtarılamadı: rename refused 3; kurtarma: " + kept;
                    }},
        FailureCase{
            "linked_leftover_backup_not_removed", false,
            [] {
                Faults f = rename_fails(2);
                f.fail_remove = true;
                return f;
            }(),
            "old", "old", std::nullopt,
            [](const std::string&) { return "rename refused 2. Yeni işlem yedeği kaldırılamadı: unlink refused"; }}),
    [](const auto& p) { return std::string(p.param.name); });

// The state test failing keeps the old copy: its content and path are in the message.
TEST(ReplaceFailure, UnreadableMainStateKeepsTheOldCopy) {
    TempDir dir;
    const auto target = dir / "config.json";
    write_file(target, "old");
    write_file(dir / "config.json.bak", "previous");
    Faults faults = two_steps(rename_fails(2));
    faults.fail_entry_type = true;
    auto r = write_atomic_with_backup(target, "new", std::string("old"), 65536, faults.ops());
    ASSERT_FALSE(r.has_value());
    auto temps = temp_files(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(read_file(temps[0]), "old");
    EXPECT_EQ(r.error().text,
              "rename refused 2. Ana dosya durumu okunamadı: stat refused; kurtarma: " + temps[0].string());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(read_file(dir / "config.json.bak"), "old");
}

// The target stays missing, and something else changes the backup's place
// right after the failed step moved the target there: a file the recovery
// cannot read is left as it is; only an empty place gets the earlier backup
// back, so that the next start does not take the defaults without a word.
TEST(ReplaceFailure, WithTheTargetMissingTheBackupPlaceIsFilledOnlyWhenEmpty) {
    const std::string over_limit(65537, 'x');
    struct Case {
        const char* name;
        std::function<void(const fs::path& bak)> meddle;
        std::string bak;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& bak) { fs::remove(bak); }, "previous"},
        {"over_the_limit", [&](const fs::path& bak) { write_file(bak, over_limit); }, over_limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto target = dir / "config.json";
        write_file(target, "old");
        write_file(dir / "config.json.bak", "previous");
        Faults faults = two_steps(rename_fails(2, 3));
        const FileOps base = faults.ops();
        FileOps ops = base;
        int renames = 0;
        ops.rename = [&](const fs::path& from, const fs::path& to) {
            auto r = base.rename(from, to);
            if (++renames == 1 && r) c.meddle(to);
            return r;
        };
        auto r = write_atomic_with_backup(target, "new", std::string("old"), 65536, ops);
        ASSERT_FALSE(r.has_value());
        auto temps = temp_files(dir.path());
        ASSERT_EQ(temps.size(), 1u);
        EXPECT_EQ(read_file(temps[0]), "old");
        EXPECT_EQ(r.error().text,
                  "rename refused 2. Ana dosya kurtarılamadı: rename refused 3; kurtarma: " + temps[0].string());
        EXPECT_FALSE(fs::exists(target));
        const std::string bak = read_file(dir / "config.json.bak");
        EXPECT_TRUE(bak == c.bak) << bak.size() << " bytes: " << bak.substr(0, 40);
    }
}

// A copy of the program that dies (a crash, a power cut) after any step of a
// save: the target is there with the old or the new content, and the next
// save removes the temporary files the dead copy left.
TEST(AtomicReplaceCrash, TargetSurvivesACrashAfterEveryStepAndTheNextSaveClearsTheLeftovers) {
    // Steps: three temporary copies, the link, the two renames.
    for (int crash_after = 1; crash_after <= 6; ++crash_after) {
        SCOPED_TRACE(::testing::Message() << "crash after step " << crash_after);
        TempDir dir;
        const auto target = dir / "config.json";
        const auto bak = dir / "config.json.bak";
        write_file(target, "old");
        write_file(bak, "previous");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            auto step_done = [&] {
                if (++steps == crash_after) ::_exit(0);
            };
            FileOps ops;
            ops.write_new_file = [&](const fs::path& p, std::string_view b) {
                auto r = os::write_new_file(p, b);
                step_done();
                return r;
            };
            ops.link = [&](const fs::path& a, const fs::path& b) {
                auto r = os::link_file(a, b);
                step_done();
                return r;
            };
            ops.rename = [&](const fs::path& a, const fs::path& b) {
                auto r = os::rename_file(a, b);
                step_done();
                return r;
            };
            (void)write_atomic_with_backup(target, "new", std::string("old"), 65536, ops);
            ::_exit(1);  // every step count above crashes first
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        ASSERT_TRUE(fs::is_regular_file(target));
        const std::string now = read_file(target);
        EXPECT_TRUE(now == "old" || now == "new") << now;
        const std::string backup = read_file(bak);
        EXPECT_TRUE(backup == "previous" || backup == "old") << backup;
        EXPECT_FALSE(temp_files(dir.path()).empty()) << "the crash left its temporary files";

        auto r = write_atomic_with_backup(target, "newer", now, 65536);
        ASSERT_TRUE(r.has_value()) << r.error().text;
        EXPECT_EQ(snapshot(dir.path()),
                  (std::map<std::string, std::string>{{"config.json", "newer"}, {"config.json.bak", now}}));
    }
}

// Only our own name pattern for this target and its backup, only ended
// processes, only plain files.
TEST(AtomicReplaceCrash, StaleTemporaryFilesOfRunningOrOtherOwnersStay) {
    TempDir dir;
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended);
    const std::string own = std::to_string(os::process_id());
    write_file(dir / "config.json", "old");
    const std::vector<std::pair<std::string, bool>> files = {
        {".config.json." + dead + "-3.tmp", false},
        {".config.json.bak." + dead + "-4.tmp", false},
        {".config.json." + own + "-5.tmp", true},  // this process: may be a copy kept by a recovery
        {".config.json.1-6.tmp", true},            // a running process
        {".config.json." + dead + "-.tmp", true},
        {".config.json.x" + dead + "-7.tmp", true},
        {".config.json." + dead + "-7.tmp.bak", true},
        {"config.json." + dead + "-8.tmp", true},
        {".profiles.json." + dead + "-9.tmp", true},
        {".config.json.json." + dead + "-9.tmp", true},
    };
    for (const auto& [name, stays] : files) write_file(dir / name, "x");
    const std::string linked = ".config.json." + dead + "-10.tmp";
    fs::create_symlink(dir / (".config.json." + own + "-5.tmp"), dir / linked);

    for (const auto& old : {std::optional<std::string>{}, std::optional<std::string>{"old"}}) {
        ASSERT_TRUE(write_atomic_with_backup(dir / "config.json", "new", old, 65536).has_value());
        for (const auto& [name, stays] : files) EXPECT_EQ(fs::exists(dir / name), stays) << name;
        EXPECT_TRUE(fs::is_symlink(dir / linked));
    }
}

// The id of a process that has ended.
pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child > 0) (void)::waitpid(child, nullptr, 0);
    return child;
}

std::string settings_text(std::uint32_t baud) {
    Config c;
    c.baud_rate = baud;
    auto text = config_to_pretty_json(c);
    return text ? *text : std::string();
}

struct KeptAcrossRunsCase {
    const char* name;
    bool previous_backup;  // a backup with 2400 baud was there before the failed save
    Faults faults;
    std::uint32_t loaded_baud;  // what the next start reads
    bool load_warns;            // and whether it had to take the backup
    std::uint32_t kept_baud;    // the copy the failed recovery kept
};

class KeptAcrossRuns : public ::testing::TestWithParam<KeptAcrossRunsCase> {};

// A save whose recovery fails runs in a copy of the program that then ends;
// the next copy starts, loads and saves as usual. The copy named in the
// message is still there afterwards, and a missing target never makes the
// start fall back silently to the defaults.
TEST_P(KeptAcrossRuns, TheNextRunLoadsTheBackupAndItsSavesLeaveTheKeptCopy) {
    const auto& tc = GetParam();
    TempDir dir;
    TempDir out;
    const auto target = dir / "config.json";
    const auto bak = dir / "config.json.bak";
    write_file(target, settings_text(1200));
    if (tc.previous_backup) write_file(bak, settings_text(2400));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Faults faults = tc.faults;
        auto r = write_atomic_with_backup(target, settings_text(4800), settings_text(1200), kSettingsFileLimit,
                                          faults.ops());
        write_file(out / "message", r ? std::string() : r.error().text);
        ::_exit(r ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save with faults failed";

    auto temps = temp_files(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    const auto kept = temps[0];
    const std::string kept_text = read_file(kept);
    EXPECT_EQ(kept_text, settings_text(tc.kept_baud));
    const std::string message = read_file(out / "message");
    EXPECT_TRUE(message.ends_with("; kurtarma: " + kept.string())) << message;

    auto loaded = load_config(target);
    EXPECT_EQ(loaded.config.baud_rate, tc.loaded_baud);
    if (tc.load_warns) {
        ASSERT_TRUE(loaded.warning.has_value());
        EXPECT_TRUE(loaded.warning->ends_with(". Yedek ayarlar kullanıldı: " + bak.string())) << *loaded.warning;
    } else {
        EXPECT_FALSE(loaded.warning.has_value()) << *loaded.warning;
    }

    // Two saves: with the target missing the first is a plain replacement.
    for (const std::uint32_t baud : {19200u, 38400u}) {
        Config next = loaded.config;
        next.baud_rate = baud;
        auto saved = save_config(target, next);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(read_file(target), settings_text(baud));
        ASSERT_TRUE(fs::exists(kept)) << "save at " << baud << " removed " << kept;
        EXPECT_EQ(read_file(kept), kept_text);
    }

    // Once the user has taken the copy away, a save leaves only the file and its backup.
    fs::rename(kept, out / "recovered.json");
    ASSERT_TRUE(save_config(target, loaded.config).has_value());
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"config.json", settings_text(tc.loaded_baud)},
                                                                        {"config.json.bak", settings_text(38400)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, KeptAcrossRuns,
    ::testing::Values(
        // The main file is not put back: the copy of the old settings is kept,
        // and the next start takes them from the backup, not the earlier backup.
        KeptAcrossRunsCase{"main_file_not_restored", true, two_steps(rename_fails(2, 3)), 1200, true, 1200},
        KeptAcrossRunsCase{"main_file_not_restored_no_backup", false, two_steps(rename_fails(2, 3)), 1200, true, 1200},
        // The backup is not put back: the copy of the previous backup is kept.
        KeptAcrossRunsCase{"backup_not_restored", true, two_steps(rename_fails(2, 4)), 1200, false, 2400}),
    [](const auto& p) { return std::string(p.param.name); });

struct FailedSaveCase {
    const char* name;
    std::function<void(const fs::path& dir)> setup;  // beside config.json "old" and config.json.bak "previous"
    bool with_backup;
    Faults faults;
    std::uint64_t limit;
};

class FailedSaveLeavesTheFolder : public ::testing::TestWithParam<FailedSaveCase> {};

// A save that fails changes nothing in the folder, not even the temporary
// files a copy of the program that ended left there.
TEST_P(FailedSaveLeavesTheFolder, LeftoversOfAnEndedCopyStay) {
    const auto& tc = GetParam();
    TempDir dir;
    write_file(dir / "config.json", "old");
    write_file(dir / "config.json.bak", "previous");
    if (tc.setup) tc.setup(dir.path());
    const pid_t ended = ended_process();
    ASSERT_GT(ended, 0);
    const std::string dead = std::to_string(ended);
    write_file(dir / (".config.json." + dead + "-1.tmp"), "left by a crash");
    write_file(dir / (".config.json.bak." + dead + "-2.tmp"), "left by a crash");
    const auto before = snapshot(dir.path());

    Faults faults = tc.faults;
    const auto old_bytes = tc.with_backup ? std::optional<std::string>("old") : std::nullopt;
    auto r = write_atomic_with_backup(dir / "config.json", "new", old_bytes, tc.limit, faults.ops());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedSaveLeavesTheFolder,
    ::testing::Values(
        FailedSaveCase{"backup_is_a_folder",
                       [](const fs::path& dir) {
                           fs::remove(dir / "config.json.bak");
                           fs::create_directory(dir / "config.json.bak");
                       },
                       true,
                       {},
                       65536},
        FailedSaveCase{
            "backup_too_large", [](const fs::path& dir) { write_file(dir / "config.json.bak", "large"); }, true, {}, 4},
        FailedSaveCase{"copy_not_written", nullptr, true, write_fails(2), 65536},
        FailedSaveCase{"replacement_fails", nullptr, true, rename_fails(2), 65536},
        FailedSaveCase{"plain_replacement_fails", nullptr, false, rename_fails(1), 65536}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kantar
