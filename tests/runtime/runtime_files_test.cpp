// The start-up files: startup.log, crash.log lines, graphics reports and the
// operating-system text, each against a real temp folder.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "runtime/check_window.hpp"
#include "runtime/child_process.hpp"
#include "runtime/crash_log.hpp"
#include "runtime/crash_signals.hpp"
#include "runtime/graphics_check.hpp"
#include "runtime/graphics_report.hpp"
#include "runtime/os_info.hpp"
#include "runtime/startup.hpp"
#include "runtime/startup_log.hpp"
#include "runtime/startup_messages.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using testing::read_file;
using testing::write_file;

// Splits the text at each '\n' and drops the newline. Text after the last newline is not returned,
// so the line counts below only match if every written line ends in '\n'.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// Eight threads each append 200 lines of more than 300 bytes. Getting exactly 1 + 1600 lines, each
// with the same prefix shape, shows that concurrent appends never split or interleave a line.
TEST(StartupLog, CreatesTheFolderAndAppendsWholeLinesFromManyWriters) {
    // SandboxedHome points the settings folder at a temporary place that does not exist yet, so
    // the first append has to create it.
    testing::SandboxedHome home;
    const auto path = append_startup_log("ilk satır");
    EXPECT_EQ(path, home.settings_dir() / "startup.log");
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                append_startup_log(fmt::format("yazar {} satır {} {}", t, i, std::string(300, 'x')));
        });
    for (auto& w : writers) w.join();
    const auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
    EXPECT_TRUE(lines[0].ends_with("] v1.3.6 ilk satır")) << lines[0];
    for (const auto& l : lines) {
        ASSERT_EQ(l.front(), '[') << l;
        // The stamp "[YYYY-MM-DD HH:MM:SS.mmm" is 24 characters long, so the closing bracket and
        // the version tag start at index 24.
        ASSERT_EQ(l.substr(24, 9), "] v1.3.6 ") << l;
    }
}

TEST(StartupLog, LineFormAndFailureStillGivesThePath) {
    // std::tm counts years from 1900 and months from zero, and the expected stamp reflects both
    // offsets. The 42 milliseconds are zero-padded to three digits, giving ".042".
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    LocalTime t;
    t.tm = tm;
    t.millis = 42;
    EXPECT_EQ(startup_log_line(t, "Başlangıç"), "[2026-12-05 07:08:09.042] v1.3.6 Başlangıç\n");

    testing::TempDir dir;
    write_file(dir / "file", "x");  // the settings folder cannot be made below a file
    // APPDATA names a regular file, so the settings folder cannot be created beneath it. The
    // append fails, but it still returns the path it would have written.
    testing::EnvGuard appdata("APPDATA", (dir / "file").string());
    EXPECT_EQ(append_startup_log("yok"), dir / "file" / "Merovix" / "startup.log");
}

// The failure text puts the reason and the log path in fixed places. The facts line joins pid, the
// renderer name, the given operating-system text and the architecture with "; ", and the expected
// architecture assumes an x86_64 build.
TEST(StartupMessages, TextsNameTheLog) {
    const std::string failure = startup_failure_text("Neden", "/x/startup.log");
    EXPECT_EQ(failure,
              "PAVRON Kantar başlatılamadı.\n\nNeden\n\nWindows Update'i ve ekran kartı sürücünüzü güncelleyin, "
              "ardından bilgisayarı yeniden başlatın. Sorun devam ederse aşağıdaki günlük dosyasını destek ekibine "
              "iletin:\n/x/startup.log");
    EXPECT_TRUE(already_running_text("/x/startup.log").starts_with("PAVRON Kantar zaten çalışıyor"));
    EXPECT_TRUE(already_running_text("/x/startup.log").ends_with("kontrol edin:\n/x/startup.log"));
    EXPECT_EQ(startup_facts_line(77, RendererChoice::Auto, "Linux; sürüm=12; build=6.1"),
              "Başlangıç alındı; pid=77; renderer=auto; işletim sistemi=Linux; sürüm=12; build=6.1; mimari=x86_64");
}

// Here read_hklm_string reads KEY=value lines from a file: surrounding quotes are removed, an
// empty value stays an empty string, and a missing key or missing file gives nullopt.
TEST(OsInfo, VersionFallbacksAndQuoting) {
    testing::TempDir dir;
    const auto file = dir / "os-release";
    write_file(file, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\nEMPTY=\n");
    EXPECT_EQ(read_hklm_string(file, "VERSION_ID"), "12");
    EXPECT_EQ(read_hklm_string(file, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(read_hklm_string(file, "EMPTY"), "");
    EXPECT_EQ(read_hklm_string(file, "VERSION"), std::nullopt);
    EXPECT_EQ(read_hklm_string(dir / "none", "VERSION_ID"), std::nullopt);
    // The build part is the kernel release, or the unknown text when there is none, so the
    // expectation is built from the same call.
    const std::string kernel = kernel_release().value_or("bilinmiyor");
    EXPECT_FALSE(kernel.empty());
    EXPECT_EQ(operating_system_text(file), "Linux; sürüm=12; build=" + kernel);

    // With no VERSION_ID, the codename is used as the version, with its single quotes removed as
    // well.
    write_file(file, "VERSION_CODENAME='trixie'\n");
    EXPECT_EQ(operating_system_text(file), "Linux; sürüm=trixie; build=" + kernel);
    // A 256-character VERSION_ID counts as missing, so the version falls back to the unknown text
    // even though the key is present.
    write_file(file, "ID=debian\nVERSION_ID=" + std::string(256, '9') + "\n");
    EXPECT_EQ(operating_system_text(file), "Linux; sürüm=bilinmiyor; build=" + kernel);
    EXPECT_EQ(operating_system_text(dir / "none"), "Linux; sürüm=bilinmiyor; build=" + kernel);
}

// panic_description writes "panicked at" followed by file:line:column and puts the message on the
// next line. Without a location, only "panicked at :" remains before the message.
TEST(CrashLog, LineFormWithAndWithoutLocation) {
    LocalTime t;
    // The hour, minute and second fields are never set and print as zeros; 5 milliseconds prints
    // as ".005".
    t.tm.tm_year = 126;
    t.tm.tm_mon = 0;
    t.tm.tm_mday = 2;
    t.millis = 5;
    const auto here = std::source_location::current();
    const std::string description = panic_description(PanicInfo{"seri", "kırık", here});
    EXPECT_EQ(description, fmt::format("panicked at {}:{}:{}:\nkırık", here.file_name(), here.line(), here.column()));
    EXPECT_EQ(crash_log_line(t, "seri", description),
              "[2026-01-02 00:00:00.005] windows-pavron-kantar v1.3.6 'seri' thread'i çöktü: " + description + "\n");
    EXPECT_EQ(panic_description(PanicInfo{"", "SIGSEGV", std::nullopt}), "panicked at :\nSIGSEGV");
    // Tests run their bodies on the main thread.
    EXPECT_EQ(crash_thread_name(""), "main");
    // A plain std::thread has no name, so an empty name gives the unnamed-thread text instead of
    // "main".
    std::string other;
    std::thread([&] { other = crash_thread_name(""); }).join();
    EXPECT_EQ(other, "adsız");
}

PanicInfo g_seen;
std::string g_seen_message;
// Records the message it receives, or "-" when there is none, so the test can see that
// write_crash_log passed the panic on.
void previous_hook(const PanicInfo& info) {
    g_seen_message = std::string(info.message.value_or("-"));
    g_seen = info;
}

// write_crash_log must append the stamped line to crash.log in the sandboxed settings folder and
// then call the given hook. The message goes on its own second line, so the file holds exactly two
// lines.
TEST(CrashLog, WritesTheLineThenCallsThePreviousHook) {
    testing::SandboxedHome home;
    g_seen_message.clear();
    write_crash_log(&previous_hook, PanicInfo{"http", "bağlantı", std::source_location::current()});
    EXPECT_EQ(g_seen_message, "bağlantı");
    const auto lines = lines_of(read_file(home.settings_dir() / "crash.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] windows-pavron-kantar v1.3.6 'http' thread'i çöktü: panicked at "), std::string::npos);
    // The location comes from this test's own source_location, so this file's name must appear in
    // the line.
    EXPECT_NE(lines[0].find("runtime_files_test.cpp:"), std::string::npos);
    EXPECT_EQ(lines[1], "bağlantı");
}

TEST(CrashLog, SignalSafeTimestampMatchesTheFileForm) {
    // Fixing TZ and calling tzset makes to_local use a known zone. For each instant, the
    // signal-safe formatter, given the raw seconds, 987 ms and the zone offset, must match the
    // normal formatter exactly.
    testing::EnvGuard tz("TZ", "Europe/Istanbul");
    tzset();
    for (std::int64_t s : {0LL, 951782400LL, 1709208000LL, 1767225599LL, 4102444800LL, 1234567890LL}) {
        const LocalTime lt = to_local(std::chrono::system_clock::time_point(std::chrono::seconds(s)));
        // The signal-safe formatter writes exactly 23 characters with no terminator, so the string
        // is built with an explicit length.
        char buf[23];
        format_timestamp_signal_safe(buf, s, 987, lt.utc_offset_s);
        LocalTime expected = lt;
        expected.millis = 987;
        EXPECT_EQ(std::string(buf, 23), format_file_timestamp(expected)) << s;
    }
}

// Builds a report that passes every check by default, with keys inserted alphabetically, so each
// case below can change a single field.
nlohmann::ordered_json report(std::string status, std::string renderer, nlohmann::ordered_json error = nullptr,
                              std::string version = "1.3.6", bool verified = true) {
    nlohmann::ordered_json j;
    j["error"] = error;
    j["rendered_pixels_verified"] = verified;
    j["renderer"] = renderer;
    j["status"] = status;
    j["version"] = version;
    return j;
}

// A written report keeps its keys in alphabetical order, adds a timestamp, indents by two spaces
// and escapes quotes in the error text. rendered_pixels_verified is false for failed and true for
// passed. Writing into a folder that does not exist returns false.
TEST(GraphicsReport, WrittenWithKeysInOrder) {
    testing::TempDir dir;
    const auto path = dir / "r.json";
    ASSERT_TRUE(write_diagnostic_report(path, "failed", RendererChoice::Software, std::string("neden \"x\"")));
    auto parsed = parse_report_json(read_file(path));
    ASSERT_TRUE(parsed);
    std::vector<std::string> keys;
    for (const auto& item : parsed->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"error", "rendered_pixels_verified", "renderer", "status", "timestamp",
                                              "version"}));
    EXPECT_EQ((*parsed)["error"], "neden \"x\"");
    EXPECT_EQ((*parsed)["rendered_pixels_verified"], false);
    EXPECT_EQ((*parsed)["renderer"], "software");
    EXPECT_TRUE(read_file(path).starts_with("{\n  \"error\": "));
    ASSERT_TRUE(write_diagnostic_report(path, "passed", RendererChoice::OpenGl, std::nullopt));
    EXPECT_EQ((*parse_report_json(read_file(path)))["rendered_pixels_verified"], true);
    EXPECT_FALSE(write_diagnostic_report(dir / "missing" / "r.json", "started", RendererChoice::Auto, std::nullopt));
}

// A report counts as a success only when status is passed, the renderer matches the requested one,
// the version matches and the pixels were verified. In the cases here, a failed or timed-out
// report gives its error string, even an empty one; everything else, including a non-object, gives
// the default text.
TEST(GraphicsReport, JudgingAndRendererReadBack) {
    const std::string kDefault = "Görüntüleme denetimi geçerli bir başarı raporu üretmedi.";
    EXPECT_EQ(report_failure_reason(report("passed", "opengl"), RendererChoice::OpenGl), std::nullopt);
    EXPECT_EQ(report_failure_reason(report("passed", "vulkan"), RendererChoice::OpenGl), kDefault);
    EXPECT_EQ(report_failure_reason(report("passed", "opengl", nullptr, "1.3.5"), RendererChoice::OpenGl), kDefault);
    EXPECT_EQ(report_failure_reason(report("passed", "opengl", nullptr, "1.3.6", false), RendererChoice::OpenGl),
              kDefault);
    EXPECT_EQ(report_failure_reason(report("started", "opengl"), RendererChoice::OpenGl), kDefault);
    EXPECT_EQ(report_failure_reason(report("failed", "opengl", ""), RendererChoice::OpenGl), "");
    EXPECT_EQ(report_failure_reason(report("timeout", "opengl", "süre"), RendererChoice::OpenGl), "süre");
    EXPECT_EQ(report_failure_reason(nlohmann::ordered_json::array(), RendererChoice::OpenGl), kDefault);

    // report_renderer maps the exact lowercase name to its code (software is 3). A different
    // letter case, a non-string value or a missing key gives kInvalidRendererCode.
    EXPECT_EQ(report_renderer(report("passed", "software")), 3);
    EXPECT_EQ(report_renderer(report("passed", "Software")), kInvalidRendererCode);
    EXPECT_EQ(report_renderer(nlohmann::ordered_json{{"renderer", 1}}), kInvalidRendererCode);
    EXPECT_EQ(report_renderer(nlohmann::ordered_json::object()), kInvalidRendererCode);
    // parse_report_json checks only JSON syntax: a truncated object fails, but a top-level array
    // is accepted.
    EXPECT_FALSE(parse_report_json("{\"a\":"));
    EXPECT_TRUE(parse_report_json("[1]"));
}

TEST(GraphicsReport, OversizedOrDeeplyNestedFilesAreRefusedNotParsed) {
    // A file nested 100,000 levels deep used to overflow the stack when the
    // parsed value was copied; both limits refuse it before that.
    testing::TempDir dir;
    // 200,000 bytes is over the file limit, so read_report_file refuses the file by its size
    // before any parsing.
    const auto deep = std::string(100000, '[') + std::string(100000, ']');
    testing::write_file(dir / "deep.json", deep);
    auto big = read_report_file(dir / "deep.json");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), kReportTooLargeText);

    // A file of exactly kReportFileLimit bytes is still read, so the size limit is inclusive.
    const std::string at_limit(kReportFileLimit, ' ');
    testing::write_file(dir / "limit.json", at_limit);
    auto ok = read_report_file(dir / "limit.json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), kReportFileLimit);

    // kReportMaxDepth levels parse, one level more is refused with kReportTooDeepText, and 20,000
    // levels fail without crashing the parser.
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parse_report_json(nested(kReportMaxDepth)));
    auto too_deep = parse_report_json(nested(kReportMaxDepth + 1));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error(), kReportTooDeepText);
    EXPECT_FALSE(parse_report_json(nested(20000)));
}

TEST(GraphicsCheck, OutcomeAndExitTexts) {
    EXPECT_EQ(outcome_debug_text({}), "Ok(())");
    EXPECT_EQ(outcome_debug_text(std::unexpected(std::string("çıkış=exit code: 1"))), "Err(\"çıkış=exit code: 1\")");
    EXPECT_EQ(outcome_debug_text(std::unexpected(std::string("a\"b\\c\nd\x01"))), "Err(\"a\\\"b\\\\c\\nd\\u{1}\")");
    EXPECT_EQ(exit_code_text(124), "exit code: 124");
    EXPECT_EQ(exit_code_text(0xC0000005u), "exit code: 0xc0000005");
}

// check_try_reason gives nullopt only for a passing report after a clean exit. After a clean exit
// it returns the report's reason alone; after a failed exit it returns the exit text, "; " and the
// report's reason, even when that reason is empty. When the report could not be read, it returns
// the read error alone.
TEST(GraphicsCheck, ReasonOfOneTry) {
    using Outcome = std::expected<void, std::string>;
    using Bytes = std::expected<std::string, std::string>;
    const std::string kDefault = "Görüntüleme denetimi geçerli bir başarı raporu üretmedi.";
    auto dump = [](const nlohmann::ordered_json& j) { return Bytes(j.dump(2)); };
    const Outcome ok{};
    struct Case {
        const char* what;
        Outcome outcome;
        Bytes report;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"pass", ok, dump(report("passed", "opengl")), std::nullopt},
        {"exit 0 but the parent's started report", ok, dump(report("started", "opengl")), kDefault},
        {"passed for another renderer", ok, dump(report("passed", "vulkan")), kDefault},
        {"empty error and exit 1", std::unexpected(std::string("çıkış=exit code: 1")),
         dump(report("failed", "opengl", "")), "çıkış=exit code: 1; "},
        {"own watchdog", std::unexpected(std::string("çıkış=exit code: 124")),
         dump(report("timeout", "opengl", "Görüntüleme denetimi 23 saniyede tamamlanamadı.")),
         "çıkış=exit code: 124; Görüntüleme denetimi 23 saniyede tamamlanamadı."},
        {"killed by the parent", std::unexpected(std::string("süre aşıldı")), dump(report("started", "opengl")),
         "süre aşıldı; " + kDefault},
        {"report unreadable", ok, Bytes(std::unexpected(std::string("No such file or directory"))),
         "No such file or directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_try_reason(c.outcome, c.report, RendererChoice::OpenGl), c.reason) << c.what;
    // A report cut short: the JSON reader's text is the reason.
    const auto cut = check_try_reason(ok, Bytes("{\"status\": \"passed\""), RendererChoice::OpenGl);
    ASSERT_TRUE(cut);
    EXPECT_NE(cut->find("parse error"), std::string::npos) << *cut;
}

TEST(CheckWindow, OnlyImagesWithMoreThanOneColourPass) {
    // A 2x2 RGBA image is 16 bytes, all 7 here, so every pixel is the same colour.
    Screenshot flat{2, 2, std::vector<std::uint8_t>(16, 7)};
    EXPECT_FALSE(screenshot_shows_pixels(flat));
    Screenshot drawn = flat;
    drawn.rgba[15] = 8;  // only the last pixel's alpha differs
    EXPECT_TRUE(screenshot_shows_pixels(drawn));
    // A zero width or height, or empty pixel data, never passes, whatever the bytes are.
    EXPECT_FALSE(screenshot_shows_pixels(Screenshot{0, 2, drawn.rgba}));
    EXPECT_FALSE(screenshot_shows_pixels(Screenshot{2, 0, drawn.rgba}));
    EXPECT_FALSE(screenshot_shows_pixels(Screenshot{2, 2, {}}));
}

// With no backend set, the result is null. Otherwise it is an object holding the backend and every
// detail, dumped with keys sorted whatever order the details were given in.
TEST(CheckWindow, AdapterDescriptionKeysAscending) {
    FrameSetup setup;
    EXPECT_TRUE(adapter_info_json(setup).is_null());
    setup.renderer.backend = "OpenGL";
    setup.renderer.details = {{"version", "4.5"}, {"name", "llvmpipe"}, {"vendor", "Mesa"}};
    EXPECT_EQ(adapter_info_json(setup).dump(),
              R"({"backend":"OpenGL","name":"llvmpipe","vendor":"Mesa","version":"4.5"})");
    setup.renderer.backend = "Vulkan";
    setup.renderer.details = {
        {"name", "llvmpipe"}, {"device_type", "Cpu"}, {"driver", "llvmpipe"}, {"driver_info", "Mesa"}};
    EXPECT_EQ(adapter_info_json(setup).dump(),
              R"({"backend":"Vulkan","device_type":"Cpu","driver":"llvmpipe","driver_info":"Mesa","name":"llvmpipe"})");
    // The Windows build's Direct3D 12 frame: DXGI's facts in the same keys.
    setup.renderer.backend = "Dx12";
    setup.renderer.details = {{"name", "NVIDIA GeForce GTX 470"},
                              {"device_type", "DiscreteGpu"},
                              {"driver", "9.21.13.9135"},
                              {"driver_info", "vendor=0x10de; device=0x06cd; dedicated_memory_mib=1024"}};
    EXPECT_EQ(adapter_info_json(setup).dump(),
              R"({"backend":"Dx12","device_type":"DiscreteGpu","driver":"9.21.13.9135",)"
              R"("driver_info":"vendor=0x10de; device=0x06cd; dedicated_memory_mib=1024","name":"NVIDIA GeForce GTX 470"})");
}

}  // namespace
}  // namespace kantar
