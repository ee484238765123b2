/*
 * Exercises the settings layer's file helpers: size-bounded reads, uniquely named temporary files
 * written beside a target, and write_atomic_with_backup, which puts new bytes in the target and
 * may leave the former content in a .bak file. Each test works in a fresh TempDir and often
 * compares whole-directory snapshots, so a stray temporary or a changed backup shows up as a
 * difference. Injected FileOps make chosen steps fail: a fake write_new_file here, or a Faults set
 * from replace_faults.hpp. The parameterized ReplaceFailure test then checks what each file holds
 * afterwards and which error text came back.
 */
#include "settings/atomic_file.hpp"

#include "settings/file_system.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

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

// The limit is inclusive. A 100-byte file passes with limit 100 and is refused as InvalidData with
// limit 99. A missing file is NotFound with the OS error number in its text, and a directory under
// the name must not be reported as missing.
TEST(ReadFileLimited, ReadsUpToTheLimitAndRefusesOneByteMore) {
    TempDir dir;
    write_file(dir / "a.json", std::string(100, 'x'));
    auto ok = read_file_limited(dir / "a.json", 100);
    ASSERT_TRUE(ok.has_value()) << ok.error().text;
    EXPECT_EQ(ok->size(), 100u);

    auto big = read_file_limited(dir / "a.json", 99);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().kind, FileErrorKind::InvalidData);
    EXPECT_EQ(big.error().text, "Ayar dosyası boyut sınırını aşıyor.");

    auto missing = read_file_limited(dir / "none.json", 100);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, FileErrorKind::NotFound);
    EXPECT_NE(missing.error().text.find("(os error 2)"), std::string::npos) << missing.error().text;

    fs::create_directory(dir / "d.json");
    auto folder = read_file_limited(dir / "d.json", 100);
    ASSERT_FALSE(folder.has_value());
    EXPECT_NE(folder.error().kind, FileErrorKind::NotFound);
}

// Temporary names are '.<target name>.<process id>-<counter>.tmp' in the target's own folder. The
// first name is parsed so the test can predict the names that follow.
TEST(WriteTempFile, NamesTheFileBesideTheTargetAndSkipsTakenNames) {
    TempDir dir;
    const auto target = dir / "config.json";
    auto first = write_temp_file(target, "abc");
    ASSERT_TRUE(first.has_value()) << first.error().text;
    const std::string prefix = ".config.json." + std::to_string(os::process_id()) + "-";
    const std::string name = first->path().filename().string();
    ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".tmp")) << name;
    EXPECT_EQ(first->path().parent_path(), dir.path());
    EXPECT_EQ(read_file(first->path()), "abc");
    // stoull stops at the first non-digit, so the trailing '.tmp' is ignored and counter holds
    // only the number after the dash.
    const auto counter = std::stoull(name.substr(prefix.size()));

    // The next three names are taken: the fourth is used and the taken files stay as they are.
    for (unsigned i = 1; i <= 3; ++i) write_file(dir / (prefix + std::to_string(counter + i) + ".tmp"), "taken");
    // Expecting exactly counter+4 shows two things: the second call starts at counter+1, right
    // after the first call's number, and it tries one number per attempt until a name is free.
    auto second = write_temp_file(target, "def");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->path().filename().string(), prefix + std::to_string(counter + 4) + ".tmp");
    EXPECT_EQ(read_file(dir / (prefix + std::to_string(counter + 1) + ".tmp")), "taken");

    // The file must be gone once the moved-to guard is destroyed at the end of the inner scope, so
    // ownership of the file goes with the move.
    const auto path = first->path();
    { auto moved = std::move(*first); }
    EXPECT_FALSE(fs::exists(path)) << "the guard deletes its file";
}

// Every creation attempt is made to fail with AlreadyExists, so the loop runs to its cap. After
// exactly 128 calls it returns an error of the same kind, but with its own text rather than the
// last OS message.
TEST(WriteTempFile, GivesUpAfter128TakenNames) {
    TempDir dir;
    FileOps ops;
    int calls = 0;
    ops.write_new_file = [&](const fs::path&, std::string_view) -> std::expected<void, FileError> {
        ++calls;
        return std::unexpected(FileError{FileErrorKind::AlreadyExists, "File exists (os error 17)"});
    };
    auto r = write_temp_file(dir / "config.json", "x", ops);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Benzersiz geçici dosya oluşturulamadı.");
    EXPECT_EQ(r.error().kind, FileErrorKind::AlreadyExists);
    EXPECT_EQ(calls, 128);

    // A path ending in '..' has no file name to build a temporary name from, so the call fails
    // with the no-file-name text.
    auto no_name = write_temp_file(dir.path() / "..", "x");
    ASSERT_FALSE(no_name.has_value());
    EXPECT_EQ(no_name.error().text, "Dosya adı yok");
}

// keep() gives up the guard's claim, so the file outlives the scope in which the guard's
// destructor runs.
TEST(WriteTempFile, KeptFileSurvivesTheGuard) {
    TempDir dir;
    fs::path path;
    {
        auto t = write_temp_file(dir / "config.json", "keep me");
        ASSERT_TRUE(t.has_value());
        path = t->path();
        t->keep();
    }
    EXPECT_EQ(read_file(path), "keep me");
}

// Gives each test a fresh folder with config.json as the target and config.json.bak as its backup.
class AtomicReplace : public ::testing::Test {
protected:
    fs::path target() const { return dir_ / "config.json"; }
    fs::path bak() const { return dir_ / "config.json.bak"; }
    TempDir dir_;
};

// When old bytes are passed they become the new backup and replace whatever the .bak held before.
// The exact snapshot also proves no temporary file is left.
TEST_F(AtomicReplace, WithBackupLeavesExactlyNewTargetAndFormerContent) {
    write_file(target(), "old");
    write_file(bak(), "older");
    auto r = write_atomic_with_backup(target(), "new", std::string("old"), 65536);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(snapshot(dir_.path()),
              (std::map<std::string, std::string>{{"config.json", "new"}, {"config.json.bak", "old"}}));
}

// With std::nullopt as the old bytes, the existing backup is left untouched while the target is
// still replaced. The embedded NUL makes the comparison cover all 9 bytes, not a C-string prefix.
TEST_F(AtomicReplace, WithoutOldBytesKeepsTheBackupByteForByte) {
    write_file(target(), "broken");
    write_file(bak(), std::string("last\0good", 9));
    auto r = write_atomic_with_backup(target(), "new", std::nullopt, 65536);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(snapshot(dir_.path()), (std::map<std::string, std::string>{
                                         {"config.json", "new"}, {"config.json.bak", std::string("last\0good", 9)}}));

    // A missing target is simply created.
    fs::remove(target());
    ASSERT_TRUE(write_atomic_with_backup(target(), "fresh", std::nullopt, 65536).has_value());
    EXPECT_EQ(read_file(target()), "fresh");
}

// A directory at the backup path is refused with the not-regular text, and the matching snapshots
// show nothing in the folder changed.
TEST_F(AtomicReplace, RefusesADirectoryBackupAndChangesNothing) {
    write_file(target(), "old");
    fs::create_directory(bak());
    auto before = snapshot(dir_.path());
    auto r = write_atomic_with_backup(target(), "new", std::string("old"), 65536);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Ayar hedefi normal bir dosya değil; değiştirilmedi.");
    EXPECT_EQ(snapshot(dir_.path()), before);
}

// The 101-byte backup is over the limit of 100. The call fails with the size-limit text, and
// neither the target nor the backup changes.
TEST_F(AtomicReplace, UnreadablePreviousBackupChangesNothing) {
    write_file(target(), "old");
    write_file(bak(), std::string(101, 'b'));
    auto before = snapshot(dir_.path());
    auto r = write_atomic_with_backup(target(), "new", std::string("old"), 100);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "Ayar dosyası boyut sınırını aşıyor.");
    EXPECT_EQ(snapshot(dir_.path()), before);
}

// Each case names the step that fails and gives the expected target, backup, kept temporary and
// error text. Setting faults.watch to the target lets the fault layer record whether the target
// ever went missing between steps.
TEST_P(ReplaceFailure, RecoversAndReports) {
    const auto& tc = GetParam();
    TempDir dir;
    const auto target = dir / "config.json";
    const auto bak = dir / "config.json.bak";
    write_file(target, "old");
    if (tc.previous_backup) write_file(bak, "previous");
    Faults faults = tc.faults;
    faults.watch = target;

    auto r = write_atomic_with_backup(target, "new", std::string("old"), 65536, faults.ops());
    ASSERT_FALSE(r.has_value());
    // The target must have existed at every step, unless the case refuses links or makes the
    // replace step lose the target.
    if (!faults.refuse_links && !faults.replace_loses_target) {
        EXPECT_FALSE(faults.watch_went_missing) << "the target was there at every step";
    }

    auto temps = temp_files(dir.path());
    std::string kept_path;
    // At most one temporary copy may remain, and only when the case expects it. Its path feeds the
    // expected message, because the message names the kept copy.
    if (tc.kept) {
        ASSERT_EQ(temps.size(), 1u);
        kept_path = temps[0].string();
        EXPECT_EQ(read_file(temps[0]), *tc.kept);
    } else {
        EXPECT_TRUE(temps.empty()) << temps.front();
    }
    EXPECT_EQ(r.error().text, tc.message(kept_path));
    if (tc.target)
        EXPECT_EQ(read_file(target), *tc.target);
    else
        EXPECT_FALSE(fs::exists(target));
    if (tc.bak)
        EXPECT_EQ(read_file(bak), *tc.bak);
    else
        EXPECT_FALSE(fs::exists(bak));

    // The old content is never lost: it is in the target, the backup or a kept copy.
    auto files = snapshot(dir.path());
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const auto& f) { return f.second == "old"; }));
}

// Failures of the temporary copies, before any file is replaced.
INSTANTIATE_TEST_SUITE_P(Copies, ReplaceFailure,
                         ::testing::Values(
                             // Writing the temporary copies.
                             FailureCase{"new_copy_fails", true, write_fails(1), "old", "previous", std::nullopt,
                                         [](const std::string&) { return "disk full"; }},
                             FailureCase{"old_copy_fails", true, write_fails(2), "old", "previous", std::nullopt,
                                         [](const std::string&) { return "disk full"; }},
                             FailureCase{"backup_copy_fails", true, write_fails(3), "old", "previous", std::nullopt,
                                         [](const std::string&) { return "disk full"; }}),
                         [](const auto& p) { return std::string(p.param.name); });

// With no old bytes the replacement is a plain rename of the new temporary onto the target. When
// that first rename fails, the target and backup keep their bytes, and the rename's own error text
// is returned unchanged.
TEST(ReplaceFailure, SimpleReplacementRenameFailureLeavesTarget) {
    TempDir dir;
    write_file(dir / "config.json", "old");
    write_file(dir / "config.json.bak", "previous");
    Faults faults = rename_fails(1);
    auto r = write_atomic_with_backup(dir / "config.json", "new", std::nullopt, 65536, faults.ops());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "rename refused 1");
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{"config.json", "old"}, {"config.json.bak", "previous"}}));
}

}  // namespace
}  // namespace kantar
