// The command line read the way the entry reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "common/utf8_path.hpp"
#include "runtime/command_line.hpp"
#include "runtime/graphics_check.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

std::string describe(const std::expected<RendererChoice, std::string>& r) {
    return r ? std::string(renderer_name(*r)) : "message: " + r.error();
}

TEST(RendererOption, TableOfCommandLines) {
    struct Case {
        ArgumentList args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "auto"},
        {{"--tray", "x"}, "auto"},
        {{"--renderer", "auto"}, "auto"},
        {{"--renderer", "opengl"}, "opengl"},
        {{"--renderer", std::string(kGpuRendererOption)}, std::string(kGpuRendererOption)},
        {{"--renderer", "software"}, "software"},
        {{"--renderer"}, "message: --renderer için değer eksik."},
        {{"--tray", "--renderer"}, "message: --renderer için değer eksik."},
        {{"--renderer", "--tray"}, "message: --renderer için değer eksik."},
        {{"--renderer", "--"}, "message: --renderer için değer eksik."},
        // A lone "-" and one-dash words are values, judged as names.
        {{"--renderer", "-"}, "message: Geçersiz görüntüleme seçeneği: -"},
        {{"--renderer", "-x"}, "message: Geçersiz görüntüleme seçeneği: -x"},
        {{"--renderer", "Auto"}, "message: Geçersiz görüntüleme seçeneği: Auto"},
        {{"--renderer", "OPENGL"}, "message: Geçersiz görüntüleme seçeneği: OPENGL"},
        {{"--renderer", ""}, "message: Geçersiz görüntüleme seçeneği: "},
        {{"--renderer", "auto "}, "message: Geçersiz görüntüleme seçeneği: auto "},
        // No equals form, no abbreviation, no other case: those are no options.
        {{"--renderer=software"}, "auto"},
        {{"--render", "software"}, "auto"},
        {{"--RENDERER", "software"}, "auto"},
        // The first occurrence decides; later ones are never looked at.
        {{"--renderer", "software", "--renderer", "auto"}, "software"},
        {{"--renderer", "opengl", "--renderer"}, "opengl"},
        {{"--renderer", "bad", "--renderer", "opengl"}, "message: Geçersiz görüntüleme seçeneği: bad"},
        // A value is the next argument, whatever it is.
        {{"--renderer", "software", "--check-graphics"}, "software"},
        // Invalid UTF-8 is shown with U+FFFD.
        {{"--renderer", "ope\xFFngl"}, "message: Geçersiz görüntüleme seçeneği: ope\xEF\xBF\xBDngl"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(describe(renderer_option(c.args)), c.expected) << "arguments " << joined;
    }
}

TEST(OptionValue, AbsentValueMissingAndRawBytes) {
    EXPECT_FALSE(option_value({"--check-graphics"}, "--diagnostic-output").has_value());
    auto missing = option_value({"--diagnostic-output"}, "--diagnostic-output");
    ASSERT_TRUE(missing && std::holds_alternative<OptionMessage>(*missing));
    EXPECT_EQ(std::get<OptionMessage>(*missing).text, "--diagnostic-output için değer eksik.");
    auto dashes = option_value({"--diagnostic-output", "--x", "y"}, "--diagnostic-output");
    ASSERT_TRUE(dashes && std::holds_alternative<OptionMessage>(*dashes));
    // The value keeps its raw bytes; only the "--" test reads it as text.
    auto raw = option_value({"--diagnostic-output", "/tmp/r\xFF.json"}, "--diagnostic-output");
    ASSERT_TRUE(raw && std::holds_alternative<std::string>(*raw));
    EXPECT_EQ(std::get<std::string>(*raw), "/tmp/r\xFF.json");
    // An invalid byte after "-" is no "--".
    auto near = option_value({"--diagnostic-output", "-\xFF-"}, "--diagnostic-output");
    ASSERT_TRUE(near && std::holds_alternative<std::string>(*near));
}

// The check child's report path comes as UTF-8 text; a user folder such as
// `C:\Users\Uğur` must reach the system with these letters, not as one
// character per byte.
TEST(PathOption, TurkishLettersReachTheFileSystem) {
    namespace fs = std::filesystem;
    struct Case {
        std::u8string_view letter;
        char16_t code;
    };
    const Case cases[] = {
        {u8"ğ", u'\u011F'}, {u8"ş", u'\u015F'}, {u8"ı", u'\u0131'}, {u8"İ", u'\u0130'}, {u8"ö", u'\u00F6'}};
    testing::TempDir tmp;
    for (const auto& c : cases) {
        const std::u8string folder = u8"Kantar " + std::u8string(c.letter);
        const std::u8string name = u8"rapor-" + std::u8string(c.letter) + u8".json";
        // The expected path made from UTF-8 by the standard library itself.
        const fs::path expected = tmp.path() / fs::path(folder) / fs::path(name);
        const std::u8string text = expected.u8string();
        const std::string option(text.begin(), text.end());
        SCOPED_TRACE(option);

        const auto path = path_option({"--check-graphics", "--diagnostic-output", option}, "--diagnostic-output");
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->native(), expected.native());
        EXPECT_EQ(path->filename().u16string(), u"rapor-" + std::u16string(1, c.code) + u".json");
        EXPECT_EQ(path_to_utf8(*path), option);

        fs::create_directories(path->parent_path());
        std::ofstream(*path) << "{}";
        std::vector<std::u16string> names;
        for (const auto& e : fs::directory_iterator(tmp.path() / fs::path(folder)))
            names.push_back(e.path().filename().u16string());
        EXPECT_EQ(names, std::vector<std::u16string>{path->filename().u16string()});
        EXPECT_TRUE(fs::exists(expected));
    }
    EXPECT_FALSE(path_option({"--diagnostic-output"}, "--diagnostic-output").has_value());
    EXPECT_FALSE(path_option({"--diagnostic-output", "--tray"}, "--diagnostic-output").has_value());
    EXPECT_FALSE(path_option({"--tray"}, "--diagnostic-output").has_value());
}

TEST(RendererChoiceNames, RoundTripAndFallbackOrder) {
    for (auto c : {RendererChoice::Auto, RendererChoice::OpenGl, RendererChoice::Direct3d, RendererChoice::Software})
        EXPECT_EQ(renderer_from_name(renderer_name(c)), c);
    EXPECT_EQ(static_cast<int>(RendererChoice::Software), 3);
    EXPECT_FALSE(renderer_from_name("Software"));
    EXPECT_EQ(next_renderer(RendererChoice::OpenGl), RendererChoice::Direct3d);
    EXPECT_EQ(next_renderer(RendererChoice::Direct3d), RendererChoice::Software);
    EXPECT_FALSE(next_renderer(RendererChoice::Software));
    EXPECT_FALSE(next_renderer(RendererChoice::Auto));
}

// OpenGL, then the GPU abstraction (Direct3D 12 on Windows), then its
// software adapter (WARP), as the codes and the fallback run.
TEST(RendererChoiceNames, CheckTriesInTheFallbackOrder) {
    ASSERT_EQ(kCheckOrder.size(), 3u);
    EXPECT_EQ(kCheckOrder[0], RendererChoice::OpenGl);
    for (std::size_t i = 0; i + 1 < kCheckOrder.size(); ++i) {
        EXPECT_LT(static_cast<int>(kCheckOrder[i]), static_cast<int>(kCheckOrder[i + 1]));
        EXPECT_EQ(next_renderer(kCheckOrder[i]), kCheckOrder[i + 1]);
    }
    EXPECT_EQ(kCheckOrder.back(), RendererChoice::Software);
    EXPECT_FALSE(next_renderer(kCheckOrder.back()));
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string in, out;
    };
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"abc", "abc"},
        {"ağırlık ışık", "ağırlık ışık"},
        {"\xFF", R},
        {"a\x80z", "a" + R + "z"},
        {"\xC3", R},      // cut short at the end
        {"\xE2\x82", R},  // cut short: one replacement
        {"\xE2\x82z", R + "z"},
        {"\xC0\xAF", R + R},                  // overlong lead, each byte alone
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST(Arguments, WholeArgumentMatchOnly) {
    const char* argv[] = {"prog", "--check-runtimex", "--tray"};
    const ArgumentList args = make_argument_list(3, argv);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_FALSE(has_argument(args, kOptionCheckRuntime));
    EXPECT_TRUE(has_argument(args, kOptionTray));
}

}  // namespace
}  // namespace kantar
