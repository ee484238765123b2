/*
 * Tests the scale catalog, which is a list of id/name profiles plus the next id to hand out.
 * validate_catalog checks rules in a fixed order and returns the first failing rule's message.
 * add_scale_profile changes the catalog only when the result stays valid. parse_catalog reads
 * object or array JSON forms, and its errors carry a line position. The file tests run in a
 * sandboxed home: load_catalog falls back from profiles.json to profiles.json.bak to
 * default_catalog with a warning, and save_catalog keeps the last valid catalog as the backup.
 */
#include "settings/catalog.hpp"

#include "settings/paths.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Exact message texts for the name, id, count and first-scale rules. Tests compare error strings
// against these character for character.
const char* const kNames = "Kantar adları benzersiz ve 1–80 karakter uzunluğunda olmalıdır.";
const char* const kIds = "Kantar kimlikleri benzersiz ve geçerli olmalıdır.";
const char* const kCount = "Kantar sayısı 1 ile 32 arasında olmalıdır.";
const char* const kFirst = "İlk kantar listede bulunmalıdır.";

// Ids 1 and 2 with next_id 3 satisfy every id rule, so only the two names decide whether the
// catalog is valid.
ScaleCatalog two(std::string first, std::string second) {
    return ScaleCatalog{{{1, std::move(first)}, {2, std::move(second)}}, 3};
}

// Concatenates s n times; for example, repeat("ğ", 80) is 80 characters but 160 bytes.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Builds n profiles with ids 1..n named K1..Kn and next_id n+1. of_size(32) is the largest count
// that passes and of_size(33) the smallest that fails.
ScaleCatalog of_size(int n) {
    ScaleCatalog c;
    for (int i = 1; i <= n; ++i) c.profiles.push_back({static_cast<std::uint64_t>(i), "K" + std::to_string(i)});
    c.next_id = static_cast<std::uint64_t>(n) + 1;
    return c;
}

// message is std::nullopt for a catalog that must pass.
struct ValidateCase {
    const char* name;
    ScaleCatalog catalog;
    std::optional<std::string> message;
};

class ValidateCatalog : public ::testing::TestWithParam<ValidateCase> {};

// The whole optional is compared, so a valid catalog must give std::nullopt and an invalid one
// exactly its first failing rule's message.
TEST_P(ValidateCatalog, FirstFailingRule) { EXPECT_EQ(validate_catalog(GetParam().catalog), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Table, ValidateCatalog,
    ::testing::Values(ValidateCase{"default", default_catalog(), std::nullopt},
                      ValidateCase{"distinct_names", two("Kantar 1", "Kantar 2"), std::nullopt},
                      ValidateCase{"names_differ_in_case", two("Kantar 1", "kantar 1"), kNames},
                      ValidateCase{"names_differ_in_blanks", two("Kantar 1", " Kantar 1"), kNames},
                      ValidateCase{"turkish_dotted_i", two("İSTASYON", "i̇stasyon"), kNames},
                      ValidateCase{"dotless_i_differs", two("KANTAR I", "kantar ı"), std::nullopt},
                      ValidateCase{"empty_name", two("Kantar 1", ""), kNames},
                      ValidateCase{"blank_name", two("Kantar 1", "\u3000 "), kNames},
                      ValidateCase{"control_in_name", two("Kantar 1", "A\tB"), kNames},
                      ValidateCase{"c1_control_in_name", two("Kantar 1", "A\u0085"), kNames},
                      ValidateCase{"80_two_byte_chars", two("Kantar 1", repeat("ğ", 80)), std::nullopt},
                      ValidateCase{"81_two_byte_chars", two("Kantar 1", repeat("ğ", 81)), kNames},
                      ValidateCase{"80_four_byte_chars", two("Kantar 1", repeat("😀", 80)), std::nullopt},
                      ValidateCase{"321_bytes_with_blank", two("Kantar 1", " " + repeat("😀", 80)), kNames},
                      ValidateCase{"32_entries", of_size(32), std::nullopt},
                      ValidateCase{"33_entries", of_size(33), kCount},
                      ValidateCase{"empty_list", ScaleCatalog{{}, 2}, kCount},
                      ValidateCase{"next_id_equals_an_id", ScaleCatalog{{{1, "A"}, {2, "B"}}, 2}, kIds},
                      ValidateCase{"zero_id", ScaleCatalog{{{1, "A"}, {0, "B"}}, 3}, kIds},
                      ValidateCase{"repeated_id", ScaleCatalog{{{1, "A"}, {1, "B"}}, 3}, kIds},
                      ValidateCase{"ids_checked_in_list_order", ScaleCatalog{{{5, ""}, {5, "B"}}, 9}, kNames},
                      ValidateCase{"no_first_scale", ScaleCatalog{{{2, "A"}, {3, "B"}}, 4}, kFirst},
                      ValidateCase{"first_scale_anywhere", ScaleCatalog{{{7, "A"}, {1, "B"}}, 8}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Surrounding blanks, including the tab, are trimmed. The new profile gets the old next_id of 2,
// and next_id moves on to 3.
TEST(AddScaleProfile, AppendsTrimmedNameWithNextId) {
    ScaleCatalog c = default_catalog();
    auto id = add_scale_profile(c, "  Kantar 2 \t");
    ASSERT_TRUE(id.has_value()) << id.error();
    EXPECT_EQ(*id, 2u);
    EXPECT_EQ(c, (ScaleCatalog{{{1, "Kantar 1"}, {2, "Kantar 2"}}, 3}));
}

// A name that differs from an existing one only in case, and a 33rd entry, are both refused with
// the rule's message. In each case the catalog still equals its state before the call.
TEST(AddScaleProfile, RefusalLeavesTheCatalogAlone) {
    ScaleCatalog c = default_catalog();
    auto same = add_scale_profile(c, "KANTAR 1");
    ASSERT_FALSE(same.has_value());
    EXPECT_EQ(same.error(), kNames);
    EXPECT_EQ(c, default_catalog());

    ScaleCatalog full = of_size(32);
    auto too_many = add_scale_profile(full, "New");
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error(), kCount);
    EXPECT_EQ(full, of_size(32));
}

// Starting at 2^64-2, that id is handed out and next_id becomes 2^64-1, the uint64 maximum. That
// value is never handed out, so the next add fails instead of wrapping to 0, and nothing is
// appended.
TEST(AddScaleProfile, LargestIdIsHandedOutOnceAndNeverWraps) {
    ScaleCatalog c{{{1, "A"}}, 18446744073709551614ull};
    auto id = add_scale_profile(c, "B");
    ASSERT_TRUE(id.has_value()) << id.error();
    EXPECT_EQ(*id, 18446744073709551614ull);
    EXPECT_EQ(c.next_id, 18446744073709551615ull);
    auto again = add_scale_profile(c, "C");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Yeni kantar kimliği oluşturulamadı.");
    EXPECT_EQ(c.profiles.size(), 2u);
}

// The expected text fixes the layout: two-space indentation, id before name, next_id last, and no
// trailing newline. Quotes are escaped while non-ASCII letters stay as UTF-8. Parsing the text
// back gives an equal catalog.
TEST(CatalogJson, WrittenLayout) {
    auto text = catalog_to_pretty_json(ScaleCatalog{{{1, "Kantar 1"}, {4, "Ön \"kapı\""}}, 5});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "{\n"
              "  \"profiles\": [\n"
              "    {\n"
              "      \"id\": 1,\n"
              "      \"name\": \"Kantar 1\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": 4,\n"
              "      \"name\": \"Ön \\\"kapı\\\"\"\n"
              "    }\n"
              "  ],\n"
              "  \"next_id\": 5\n"
              "}");
    auto back = parse_catalog(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, (ScaleCatalog{{{1, "Kantar 1"}, {4, "Ön \"kapı\""}}, 5}));
}

// When expected is set, the input must parse to that catalog. Otherwise error_part must appear in
// the error, which must also contain a line position.
struct CatalogReadCase {
    const char* name;
    std::string input;
    std::optional<ScaleCatalog> expected;
    std::string error_part;
};

class CatalogRead : public ::testing::TestWithParam<CatalogReadCase> {};

TEST_P(CatalogRead, FollowsTheReadRules) {
    auto r = parse_catalog(GetParam().input);
    if (GetParam().expected) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, *GetParam().expected);
        return;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(GetParam().error_part), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
}

// Unknown keys are skipped in any order. A catalog may be an object or a two-element array, and so
// may each profile. Both fields are required and may appear only once. Negative or fractional
// numbers, wrong types and trailing text are refused. A leading UTF-8 byte order mark is refused
// too, with any message.
INSTANTIATE_TEST_SUITE_P(
    Rules, CatalogRead,
    ::testing::Values(
        CatalogReadCase{"object", R"({"profiles": [{"id": 1, "name": "A"}], "next_id": 2})",
                        ScaleCatalog{{{1, "A"}}, 2}, ""},
        CatalogReadCase{"other_keys_skipped",
                        R"({"v": [{}], "next_id": 2, "profiles": [{"name": "A", "x": null, "id": 1}]})",
                        ScaleCatalog{{{1, "A"}}, 2}, ""},
        CatalogReadCase{"array_forms", R"([[[1, "A"], {"id": 3, "name": "B"}], 4])",
                        ScaleCatalog{{{1, "A"}, {3, "B"}}, 4}, ""},
        CatalogReadCase{"missing_next_id", R"({"profiles": []})", std::nullopt, "missing field `next_id`"},
        CatalogReadCase{"missing_profiles", R"({"next_id": 2})", std::nullopt, "missing field `profiles`"},
        CatalogReadCase{"duplicate_next_id", R"({"profiles": [], "next_id": 2, "next_id": 2})", std::nullopt,
                        "duplicate field `next_id`"},
        CatalogReadCase{"array_of_one", R"([[]])", std::nullopt,
                        "invalid length 1, expected struct ScaleCatalog with 2 elements"},
        CatalogReadCase{"array_of_three", R"([[], 2, 3])", std::nullopt, "invalid length 3"},
        CatalogReadCase{"entry_missing_name", R"({"profiles": [{"id": 1}], "next_id": 2})", std::nullopt,
                        "missing field `name`"},
        CatalogReadCase{"entry_duplicate_id", R"({"profiles": [{"id": 1, "id": 1, "name": "A"}], "next_id": 2})",
                        std::nullopt, "duplicate field `id`"},
        CatalogReadCase{"entry_array_of_three", R"({"profiles": [[1, "A", 3]], "next_id": 2})", std::nullopt,
                        "expected struct ScaleProfile with 2 elements"},
        CatalogReadCase{"entry_number", R"({"profiles": [1], "next_id": 2})", std::nullopt,
                        "expected struct ScaleProfile"},
        CatalogReadCase{"profiles_not_array", R"({"profiles": {}, "next_id": 2})", std::nullopt, "invalid type: map"},
        CatalogReadCase{"negative_id", R"({"profiles": [[-1, "A"]], "next_id": 2})", std::nullopt, "integer `-1`"},
        CatalogReadCase{"fraction_next_id", R"({"profiles": [], "next_id": 2.0})", std::nullopt, "floating point"},
        CatalogReadCase{"name_number", R"({"profiles": [[1, 5]], "next_id": 2})", std::nullopt, "expected a string"},
        CatalogReadCase{"top_level_string", R"("x")", std::nullopt, "expected struct ScaleCatalog"},
        CatalogReadCase{"trailing", R"([[], 2] x)", std::nullopt, "trailing characters"},
        CatalogReadCase{"bom", "\xEF\xBB\xBF[[], 2]", std::nullopt, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Creates the settings folder inside a sandboxed home before each test, so the default paths
// resolve there; path() and bak() are the catalog file and its backup in that folder.
class CatalogFile : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(home_.settings_dir()); }
    fs::path path() const { return home_.settings_dir() / "profiles.json"; }
    fs::path bak() const { return home_.settings_dir() / "profiles.json.bak"; }
    testing::SandboxedHome home_;
};

// With no files at all, the default comes back without a warning. The folder stays empty because
// loading does not write.
TEST_F(CatalogFile, FirstStartGivesTheDefault) {
    EXPECT_EQ(catalog_file_path(), path());
    auto loaded = load_catalog();
    EXPECT_EQ(loaded.catalog, default_catalog());
    EXPECT_FALSE(loaded.warning.has_value());
    EXPECT_TRUE(fs::is_empty(home_.settings_dir()));
}

// Saving with no previous file leaves no backup behind, and each profile is written with "id"
// before "name".
TEST_F(CatalogFile, SavedDefaultReadsBack) {
    ASSERT_TRUE(save_catalog_at_default_path(default_catalog()).has_value());
    auto text = read_file(path());
    EXPECT_LT(text.find("\"id\""), text.find("\"name\""));
    auto loaded = load_catalog();
    EXPECT_EQ(loaded.catalog, default_catalog());
    EXPECT_FALSE(loaded.warning.has_value());
    EXPECT_FALSE(fs::exists(bak()));
}

// A missing main file with a readable backup yields the backup's catalog and a warning. The
// warning starts with the main path and ends with the fixed backup-used sentence.
TEST_F(CatalogFile, MissingFileWithGoodBackup) {
    write_file(bak(), *catalog_to_pretty_json(two("A", "B")));
    auto loaded = load_catalog();
    EXPECT_EQ(loaded.catalog, two("A", "B"));
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_TRUE(loaded.warning->starts_with("Kantar listesi okunamadı (" + path().string() + "): "));
    EXPECT_TRUE(loaded.warning->ends_with(". Yedek kantar listesi kullanıldı.")) << *loaded.warning;
}

// The warning carries the parser's own reason, so a file lacking next_id mentions 'missing field
// `next_id`'.
TEST_F(CatalogFile, FileWithoutNextIdFallsBackToBackup) {
    write_file(path(), R"({"profiles": [{"id": 1, "name": "A"}]})");
    write_file(bak(), *catalog_to_pretty_json(two("A", "B")));
    auto loaded = load_catalog();
    EXPECT_EQ(loaded.catalog, two("A", "B"));
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_NE(loaded.warning->find("missing field `next_id`"), std::string::npos) << *loaded.warning;
}

// The main file parses but has no id 1, so it fails the first-scale rule, and the 32769-byte
// backup is over the read limit. Both reasons are joined into one warning and the default is used.
TEST_F(CatalogFile, InvalidFileAndBrokenBackupGiveTheDefault) {
    write_file(path(), *catalog_to_pretty_json(ScaleCatalog{{{2, "A"}}, 3}));
    write_file(bak(), std::string(32769, ' '));
    auto loaded = load_catalog();
    EXPECT_EQ(loaded.catalog, default_catalog());
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_EQ(*loaded.warning, "Kantar listesi okunamadı (" + path().string() +
                                   "): İlk kantar listede bulunmalıdır.. Yedek kantar listesi okunamadı: Ayar "
                                   "dosyası boyut sınırını aşıyor.. Varsayılan kantar kullanıldı.");
    EXPECT_EQ(read_file(bak()).size(), 32769u) << "the loader never writes";
}

// Each save moves the previous valid file into the backup. After saving the default and then A/B,
// the backup holds the default.
TEST_F(CatalogFile, SaveKeepsTheLastValidCatalogAsBackup) {
    ASSERT_TRUE(save_catalog(path(), default_catalog()).has_value());
    ASSERT_TRUE(save_catalog(path(), two("A", "B")).has_value());
    EXPECT_EQ(read_catalog_file(bak()), default_catalog());
    EXPECT_EQ(read_catalog_file(path()), two("A", "B"));

    // A current file that reads but fails validation is not kept as the backup.
    write_file(path(), *catalog_to_pretty_json(ScaleCatalog{{{2, "A"}}, 3}));
    ASSERT_TRUE(save_catalog(path(), two("C", "D")).has_value());
    EXPECT_EQ(read_catalog_file(bak()), default_catalog());
    EXPECT_EQ(read_catalog_file(path()), two("C", "D"));
}

// An invalid catalog is refused by validation with the count message. A path whose parent is '/'
// has no settings folder to write in. An old file over the size limit blocks the save, because its
// bytes cannot be read for the backup.
TEST_F(CatalogFile, SaveRefusals) {
    auto invalid = save_catalog(path(), ScaleCatalog{{}, 1});
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), kCount);
    EXPECT_EQ(save_catalog("/", default_catalog()).error(), "Kantar listesi klasörü bulunamadı.");

    write_file(path(), std::string(32769, ' '));
    auto blocked = save_catalog(path(), default_catalog());
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Eski kantar listesi okunamadı: Ayar dosyası boyut sınırını aşıyor.");

    // With the current file removed there are no old bytes, so the directory at the backup path is
    // left alone and the first save succeeds. The second save has old bytes to back up, meets the
    // directory and is refused, and the first save's file stays in place.
    fs::remove(path());
    fs::create_directory(bak());
    auto bak_dir = save_catalog(path(), default_catalog());
    ASSERT_TRUE(bak_dir.has_value()) << "no old bytes: the backup is not touched";
    auto again = save_catalog(path(), two("A", "B"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Kantar listesi kaydedilemedi: Ayar hedefi normal bir dosya değil; değiştirilmedi.");
    EXPECT_EQ(read_catalog_file(path()), default_catalog());

    // A parent path that is a regular file yields an OS error whose text includes its error
    // number.
    write_file(home_.root() / "file", "x");
    auto no_folder = save_catalog(home_.root() / "file" / "profiles.json", default_catalog());
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_NE(no_folder.error().find("(os error "), std::string::npos) << no_folder.error();
}

// True only when parsing succeeded and the catalog passes validation. A parsed catalog without id
// 1 and unparsable text are both false.
TEST(CatalogBytesValid, NeedsAReadAndAValidCatalog) {
    EXPECT_TRUE(catalog_bytes_valid(parse_catalog(R"([[[1, "A"]], 2])")));
    EXPECT_FALSE(catalog_bytes_valid(parse_catalog(R"([[[2, "A"]], 3])")));
    EXPECT_FALSE(catalog_bytes_valid(parse_catalog("[")));
}

}  // namespace
}  // namespace kantar
