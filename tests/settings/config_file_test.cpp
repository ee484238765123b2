/*
 * Tests how load_config and save_config handle the settings file and its ".bak" sibling inside a
 * sandboxed home. Loading falls back from the file to the backup, sums up each failure in one
 * warning, and never writes. Saving runs its checks first, refuses targets that are not regular
 * files, and keeps the last readable settings file as the backup. The ConfigFile fixture creates
 * the settings folder in SetUp and derives both paths from config_file_path, so every test works
 * on the same pair inside home_. SaveChecks reuses that fixture with a table of invalid configs to
 * show which check's message is reported when several fail.
 */
#include "settings/config_file.hpp"

#include "settings/checks.hpp"
#include "settings/paths.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Dereferences the serializer's result directly, so callers pass only configs it accepts. Tests
// compare file bytes against this exact pretty layout.
std::string text_of(const Config& c) { return *config_to_pretty_json(c); }

// A default Config that differs only in port_name, so an equality check shows which of the two
// files a load came from.
Config with_port(std::string port) {
    Config c;
    c.port_name = std::move(port);
    return c;
}

class ConfigFile : public ::testing::Test {
protected:
    // Creating the folder up front matters because fs::is_empty throws on a missing path, and the
    // empty-folder checks rely on it.
    void SetUp() override { fs::create_directories(home_.settings_dir()); }
    fs::path path() const { return config_file_path(); }
    // The backup path comes from the file path; the paths tests show it is the file name with
    // ".bak" appended.
    fs::path bak() const { return backup_path(config_file_path()); }
    // The string forms are spliced into expected warning texts, which quote both paths.
    std::string p() const { return path().string(); }
    std::string b() const { return bak().string(); }
    // While home_ lives, config_file_path resolves inside home_.settings_dir(), as the paths tests
    // check.
    testing::SandboxedHome home_;
};

// A first start has neither file; defaults come back with no warning.
TEST_F(ConfigFile, NoFileAndNoBackupIsAFirstStart) {
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, Config{});
    EXPECT_FALSE(loaded.warning.has_value());
    EXPECT_TRUE(fs::is_empty(home_.settings_dir())) << "loading writes nothing";
}

TEST_F(ConfigFile, GoodFileLoadsWithoutWarning) {
    write_file(path(), text_of(with_port("COM4")));
    // A garbage backup does not surface as a warning while the main file reads well.
    write_file(bak(), "garbage");
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, with_port("COM4"));
    EXPECT_FALSE(loaded.warning.has_value());
}

TEST_F(ConfigFile, MissingFileWithGoodBackupUsesIt) {
    write_file(bak(), text_of(with_port("COM5")));
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, with_port("COM5"));
    ASSERT_TRUE(loaded.warning.has_value());
    // Only the prefix and suffix are compared, because the operating system's reason in the middle
    // differs by platform.
    EXPECT_TRUE(loaded.warning->starts_with("Ayar dosyası açılamadı (" + p() + "): ")) << *loaded.warning;
    EXPECT_TRUE(loaded.warning->ends_with(". Yedek ayarlar kullanıldı: " + b())) << *loaded.warning;
}

TEST_F(ConfigFile, BrokenFileWithGoodBackup) {
    write_file(path(), "{} trailing");
    write_file(bak(), text_of(with_port("COM6")));
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, with_port("COM6"));
    ASSERT_TRUE(loaded.warning.has_value());
    // The position is 1-based: '{' is column 1, '}' column 2, the space column 3, and 't' column
    // 4, where the trailing text starts.
    EXPECT_EQ(*loaded.warning, "Ayar dosyası bozuk (" + p() + "): trailing characters at line 1 column 4. " +
                                   "Yedek ayarlar kullanıldı: " + b());
    // The broken file is left as it was; it is not rewritten from the backup.
    EXPECT_EQ(read_file(path()), "{} trailing") << "the loader never writes";
}

TEST_F(ConfigFile, BrokenFileWithoutBackup) {
    // A 257-character port name is valid JSON but fails the text check, so this case shows the
    // text-check path rather than a syntax error.
    write_file(path(), "{\"port_name\": \"" + std::string(257, 'x') + "\"}");
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, Config{});
    ASSERT_TRUE(loaded.warning.has_value());
    // The doubled period comes from the text-check message ending in a period before the composer
    // adds ". " and the backup part.
    EXPECT_TRUE(loaded.warning->starts_with("Ayar dosyası bozuk (" + p() +
                                            "): Ayar alanı geçersiz veya çok uzun: COM portu.. Yedek ayarlar "
                                            "açılamadı (" +
                                            b() + "): "))
        << *loaded.warning;
    // Error 2 is the missing-file code on both POSIX and Windows, since no backup was written.
    EXPECT_TRUE(loaded.warning->ends_with("(os error 2)")) << *loaded.warning;
}

TEST_F(ConfigFile, BothBroken) {
    write_file(path(), "[");
    write_file(bak(), "null");
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, Config{});
    ASSERT_TRUE(loaded.warning.has_value());
    // A backup of "null" is well-formed JSON of the wrong type, reported at column 4, after the
    // four letters are read.
    EXPECT_NE(loaded.warning->find(". Yedek ayarlar da bozuk (" + b() +
                                   "): invalid type: null, expected struct Config at line 1 column 4"),
              std::string::npos)
        << *loaded.warning;
}

TEST_F(ConfigFile, DirectoryInPlaceOfTheFile) {
    // A folder in place of the file counts as an open failure, not as a broken file.
    fs::create_directory(path());
    write_file(bak(), text_of(with_port("COM8")));
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, with_port("COM8"));
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_TRUE(loaded.warning->starts_with("Ayar dosyası açılamadı (" + p() + "): ")) << *loaded.warning;

    auto saved = save_config(path(), Config{});
    // Saving fails and leaves the folder in place.
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(fs::is_directory(path()));
}

TEST_F(ConfigFile, SizeLimitIs65536Bytes) {
    std::string body = text_of(Config{});
    // Trailing spaces are legal JSON, so padding the default text with 65536 minus its own length
    // spaces yields a valid file of exactly the limit.
    std::string exact = body + std::string(65536 - body.size(), ' ');
    write_file(path(), exact);
    auto loaded = load_config(path());
    EXPECT_FALSE(loaded.warning.has_value()) << *loaded.warning;

    // One more byte, 65537 in all, is refused before parsing and reported as an open failure.
    write_file(path(), exact + " ");
    loaded = load_config(path());
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_TRUE(loaded.warning->starts_with("Ayar dosyası açılamadı (" + p() +
                                            "): Ayar dosyası boyut sınırını aşıyor.. Yedek ayarlar açılamadı ("))
        << *loaded.warning;

    // An over-size current file blocks saving until it is removed by hand.
    auto saved = save_config(path(), Config{});
    // Saving reads the current file first to decide on the backup, so the size error stops the
    // save and the file keeps its 65537 bytes.
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Eski ayarlar okunamadı: Ayar dosyası boyut sınırını aşıyor.");
    EXPECT_EQ(read_file(path()).size(), 65537u);
}

TEST_F(ConfigFile, RangesAreRepairedNotRefusedOnLoad) {
    // 0 and 9 fit the JSON integer types, so loading accepts them without a warning.
    write_file(path(), R"({"baud_rate": 0, "data_bits": 9})");
    auto loaded = load_config(path());
    EXPECT_FALSE(loaded.warning.has_value());
    // repair_loaded_config returns the display names of the repaired fields in this order and
    // resets them to defaults, as the next check shows.
    EXPECT_EQ(repair_loaded_config(loaded.config), (std::vector<std::string>{"baud hızı", "veri bitleri"}));
    EXPECT_EQ(loaded.config, Config{});
}

TEST_F(ConfigFile, SaveKeepsTheFormerValidFileAsBackup) {
    // No file: written without a backup.
    ASSERT_TRUE(save_config(path(), with_port("A")).has_value());
    EXPECT_EQ(read_file(path()), text_of(with_port("A")));
    // With no earlier file there is nothing to keep, so no backup appears.
    EXPECT_FALSE(fs::exists(bak()));

    // Over a valid file: that file becomes the backup.
    ASSERT_TRUE(save_config(path(), with_port("B")).has_value());
    EXPECT_EQ(read_file(path()), text_of(with_port("B")));
    EXPECT_EQ(read_file(bak()), text_of(with_port("A")));

    // Over a broken file: the backup keeps the last good version.
    write_file(path(), "{broken");
    ASSERT_TRUE(save_config(path(), with_port("C")).has_value());
    EXPECT_EQ(read_file(path()), text_of(with_port("C")));
    EXPECT_EQ(read_file(bak()), text_of(with_port("A")));

    // A readable file with out-of-range values still counts as a settings file.
    write_file(path(), R"({"baud_rate": 0})");
    ASSERT_TRUE(save_config(path(), with_port("D")).has_value());
    // The backup holds the previous file's bytes unchanged, not a reformatted copy.
    EXPECT_EQ(read_file(bak()), R"({"baud_rate": 0})");

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_.settings_dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly two entries: no temporary file is left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"config.json", "config.json.bak"}));
}

TEST_F(ConfigFile, SavedDefaultReadsBackEqual) {
    auto saved = save_config_at_default_path(Config{});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // The returned value is the path that was written, which is the default config path.
    EXPECT_EQ(*saved, path());
    auto loaded = load_config(path());
    EXPECT_EQ(loaded.config, Config{});
    EXPECT_FALSE(loaded.warning.has_value());
}

TEST_F(ConfigFile, SaveCreatesMissingFolders) {
    // The "scales" subfolder does not exist yet, since SetUp creates only the settings folder.
    auto scale = scale_config_path(12);
    ASSERT_TRUE(save_config(scale, with_port("X")).has_value());
    EXPECT_EQ(load_config(scale).config, with_port("X"));
}

// name becomes the generated test name; change edits a default Config; message must match the
// error exactly.
struct SaveCase {
    const char* name;
    void (*change)(Config&);
    const char* message;
};

class SaveChecks : public ConfigFile, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveChecks, RefuseInOrderAndWriteNothing) {
    Config c;
    GetParam().change(c);
    auto saved = save_config(path(), c);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), GetParam().message);
    // A refused save leaves the folder empty: no file, temporary file or backup.
    EXPECT_TRUE(fs::is_empty(home_.settings_dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveChecks,
    ::testing::Values(
        SaveCase{"text", [](Config& c) { c.port_name = "\x1b"; }, "Ayar alanı geçersiz veya çok uzun: COM portu."},
        SaveCase{"serial_before_http",
                 [](Config& c) {
                     // http_port 0 is set together with a too-small stale time, and only the
                     // stale-time message is expected, so that check runs first.
                     c.http_port = 0;
                     c.stale_after_ms = 50;
                 },
                 "Veri bayatlama süresi 100 ile 300000 ms arasında olmalı."},
        SaveCase{"http_host", [](Config& c) { c.http_host = "127.0.0.1:8080"; },
                 "HTTP dinleme adresi geçersiz. Yalnızca IP adresi veya ana makine adı yazın; portu TCP portu "
                 "alanına girin, http:// yazmayın."},
        SaveCase{"retention_last", [](Config& c) { c.log_retention_days = 0; },
                 "Log saklama süresi 1 ile 365 gün arasında olmalı."},
        SaveCase{"retention_366", [](Config& c) { c.log_retention_days = 366; },
                 "Log saklama süresi 1 ile 365 gün arasında olmalı."},
        SaveCase{"serial_before_retention",
                 [](Config& c) {
                     // Retention and baud rate are both set to 0; the baud message wins, so the
                     // serial checks come before the retention check.
                     c.log_retention_days = 0;
                     c.baud_rate = 0;
                 },
                 "Baud hızı sıfır olamaz."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ConfigFile, SaveReportsFolderProblems) {
    // "/" has no parent folder to create, which gives its own message.
    auto no_parent = save_config("/", Config{});
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error(), "Ayar dosyasının klasörü bulunamadı.");

    // A regular file where a folder must go makes the folder creation fail; only the message
    // prefix is fixed.
    write_file(home_.root() / "file", "x");
    auto blocked = save_config(home_.root() / "file" / "sub" / "config.json", Config{});
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().starts_with("Ayar klasörü oluşturulamadı: ")) << blocked.error();
}

TEST_F(ConfigFile, SaveThroughALinkIsRefused) {
    if (testing::under_wine()) GTEST_SKIP() << "wine can neither make symbolic links nor show their reparse tag";
    write_file(home_.root() / "elsewhere.json", "keep");
    // A symbolic link at the settings path is refused as a target, and the file it points to keeps
    // its bytes.
    fs::create_symlink(home_.root() / "elsewhere.json", path());
    auto saved = save_config(path(), Config{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Ayarlar kaydedilemedi: Ayar hedefi normal bir dosya değil; değiştirilmedi.");
    EXPECT_EQ(read_file(home_.root() / "elsewhere.json"), "keep");
}

TEST(ValidBackupBytes, OnlyReadableSettingsFiles) {
    // Absent input stays absent; parseable text comes back byte for byte; syntax errors and
    // text-check failures such as a control character give nullopt.
    EXPECT_EQ(valid_backup_bytes(std::nullopt), std::nullopt);
    EXPECT_EQ(valid_backup_bytes(std::string("{}")), std::optional<std::string>("{}"));
    EXPECT_EQ(valid_backup_bytes(std::string("{")), std::nullopt);
    EXPECT_EQ(valid_backup_bytes(std::string(R"({"parity": "\u0001"})")), std::nullopt);
}

}  // namespace
}  // namespace kantar
