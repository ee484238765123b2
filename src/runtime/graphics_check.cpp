/*
 * Runs the graphics self-check from the parent's side. run_startup_check and run_diagnosis each
 * pick a report path beside config.json, create its directory and call run_graphics_check. With
 * Auto, run_parent_protocol tries each renderer of kCheckOrder in turn: it rewrites the report as
 * "started", spawns this program with the check options through run_check_child, then judges the
 * try with check_try_reason and stops at the first pass. The report file is the only channel
 * between parent and child. The parent writes it before each child and reads what the child left
 * after that child ends.
 */
#include "runtime/graphics_check.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/try.hpp"
#include "common/utf8_path.hpp"
#include "runtime/check_window.hpp"
#include "runtime/child_process.hpp"
#include "runtime/command_line.hpp"
#include "runtime/graphics_report.hpp"
#include "runtime/message_box.hpp"
#include "runtime/renderer_run.hpp"
#include "runtime/startup_log.hpp"
#include "runtime/startup_messages.hpp"
#include "settings/file_system.hpp"
#include "settings/paths.hpp"

namespace kantar {

namespace {

using Clock = std::chrono::steady_clock;

// The name replaces config.json's file name, so every report lands in the same directory as the
// configuration.
std::filesystem::path beside_config(std::string_view name) {
    return config_file_path().replace_filename(path_from_utf8(name));
}

// A failure here is ignored; the report write that follows fails and reports its own error text.
void create_parent(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
}

// Starts one child and waits for it: success, or the failure text.
[[nodiscard]] std::expected<void, std::string> run_check_child(RendererChoice r, const std::filesystem::path& report,
                                                               const std::function<void()>& meanwhile) {
    auto child = KANTAR_TRY_VALUE(
        spawn_current_exe({std::string(kOptionCheckGraphics), std::string(kOptionRenderer),
                           std::string(renderer_name(r)), std::string(kOptionDiagnosticOutput), path_to_utf8(report)}));
    const Clock::time_point start = Clock::now();
    // Runs once, after the child has started and before the wait loop, so its time counts toward
    // that child's limit.
    if (meanwhile) meanwhile();
    for (;;) {
        ChildState state = child_exit_text(child);
        // A failure to query the child ends the try at once, and the child is killed so it cannot
        // outlive it.
        if (auto* error = std::get_if<std::string>(&state)) {
            kill_and_wait_child(child);
            return std::unexpected(*error);
        }
        if (auto* ended = std::get_if<ChildEnded>(&state)) {
            if (ended->success) return {};
            // A child that ended unsuccessfully gives "çıkış={exit_text}".
            return std::unexpected(fmt::format("çıkış={}", ended->exit_text));
        }
        const auto elapsed = Clock::now() - start;
        // Only whole seconds count: at 24.9 s the count is 24, not over the limit; at 25.0 s it is
        // 25 and the child is killed.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() > kCheckChildLimitSeconds) {
            kill_and_wait_child(child);
            return std::unexpected(std::string("süre aşıldı"));
        }
        // Woken by the child's exit, so the window starts the moment the check ends;
        // at the latest when the limit's next whole second begins.
        const auto next_second =
            std::chrono::seconds(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() + 1);
        // The wait lasts until the next whole second of elapsed time. For example, at 3.2 s it
        // waits ceil(0.8 s) = 800 ms, so the limit check above runs on every second boundary.
        wait_for_child_exit(child, std::chrono::ceil<std::chrono::milliseconds>(next_second - elapsed));
    }
}

// Returns 0 at the first renderer that passes, 1 when all fail, and 2 when a report cannot be
// written.
int run_parent_protocol(const std::filesystem::path& report, bool startup_log, std::function<void()> meanwhile) {
    // Before any child runs, the file already exists as "started" with Auto.
    if (!write_diagnostic_report(report, kStatusStarted, RendererChoice::Auto, std::nullopt)) return 2;
    std::vector<std::string> reasons;
    for (RendererChoice r : kCheckOrder) {
        const std::string_view name = renderer_name(r);
        if (!write_diagnostic_report(report, kStatusStarted, r, std::nullopt)) return 2;
        if (startup_log)
            append_startup_log(fmt::format("Görüntüleyici denetimi başlıyor: {}; süre bütçesi={} saniye", name,
                                           kCheckWatchdogSeconds));
        // std::exchange passes the start-up work to the first try only. Later tries receive an
        // empty function, which run_check_child skips.
        const auto outcome = run_check_child(r, report, std::exchange(meanwhile, {}));
        if (startup_log)
            append_startup_log(fmt::format("Görüntüleyici denetimi tamamlandı: {}; işlem sonucu={}", name,
                                           outcome_debug_text(outcome)));

        // The child's exit alone does not decide the try. A clean exit whose report is missing,
        // unreadable or not a valid pass still yields a reason and moves on to the next renderer.
        const std::optional<std::string> reason = check_try_reason(outcome, read_report_file(report), r);
        if (!reason) return 0;
        reasons.push_back(fmt::format("{}: {}", name, *reason));
    }
    // Gives "{name}: {reason}" for each failed renderer, in kCheckOrder, separated by "; ".
    std::string joined;
    for (const auto& r : reasons) {
        if (!joined.empty()) joined += "; ";
        joined += r;
    }
    (void)write_diagnostic_report(report, kStatusFailed, RendererChoice::Auto, joined);
    return 1;
}

void copy_to_latest(const std::filesystem::path& report) {
    std::error_code ec;
    std::filesystem::copy_file(report, latest_report_path(), std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace

// Each side is first reduced to an optional reason. Both absent gives a pass; both present gives
// "{outcome}; {report}"; otherwise whichever one exists is returned.
std::optional<std::string> check_try_reason(const std::expected<void, std::string>& outcome,
                                            const std::expected<std::string, std::string>& report_bytes,
                                            RendererChoice renderer) {
    std::optional<std::string> report_reason;
    if (!report_bytes) {
        report_reason = report_bytes.error();
    } else if (auto parsed = parse_report_json(*report_bytes); !parsed) {
        report_reason = parsed.error();
    } else {
        report_reason = report_failure_reason(*parsed, renderer);
    }
    if (outcome && !report_reason) return std::nullopt;
    if (!outcome && report_reason) return fmt::format("{}; {}", outcome.error(), *report_reason);
    if (!outcome) return outcome.error();
    return *report_reason;
}

std::string outcome_debug_text(const std::expected<void, std::string>& outcome) {
    if (outcome) return "Ok(())";
    std::string out = "Err(\"";
    for (const char ch : outcome.error()) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays readable.
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out += "\")";
    return out;
}

// The process id keeps two starts that run at the same time from sharing one report file.
std::filesystem::path startup_report_path() {
    return beside_config(fmt::format("graphics-startup-{}.json", os::process_id()));
}
std::filesystem::path latest_report_path() { return beside_config("graphics-latest.json"); }
std::filesystem::path diagnostic_report_path() { return beside_config("graphics-diagnostic.json"); }

int run_graphics_check(RendererChoice choice, const std::filesystem::path& report, bool startup_log,
                       const std::function<void()>& while_first_child_runs) {
    if (choice == RendererChoice::Auto) return run_parent_protocol(report, startup_log, while_first_child_runs);
    return run_check_window(choice, report);
}

std::expected<RendererChoice, int> run_startup_check(const std::function<void()>& while_first_child_runs) {
    append_startup_log(
        fmt::format("Uyumlu bir görüntüleyici aranıyor; sırayla {}, Direct3D ve yazılımsal görüntüleyici denenecek.",
                    renderer_name(RendererChoice::OpenGl)));
    const std::filesystem::path report = startup_report_path();
    create_parent(report);
    const int result = run_graphics_check(RendererChoice::Auto, report, true, while_first_child_runs);
    if (result == 0) {
        std::optional<RendererChoice> chosen;
        if (auto text = read_report_file(report))
            if (auto parsed = parse_report_json(*text)) {
                // A report that passes the check can still name no usable renderer. Both the
                // invalid code and Auto are rejected, which leads to the failure box below.
                const std::uint8_t code = report_renderer(std::move(*parsed));
                if (code != kInvalidRendererCode && code != static_cast<std::uint8_t>(RendererChoice::Auto))
                    chosen = static_cast<RendererChoice>(code);
            }
        if (!chosen) {
            show_startup_failure("Görüntüleme denetimi geçerli bir sonuç üretmedi.");
            return std::unexpected(1);
        }
        set_selected_renderer(*chosen);
        append_startup_log(fmt::format("Görüntüleme denetimi geçti; seçilen renderer={}", renderer_name(*chosen)));
        // The report is first copied to graphics-latest.json and then removed. Only the failure
        // path below leaves the per-process file in place.
        copy_to_latest(report);
        std::error_code ec;
        std::filesystem::remove(report, ec);
        return *chosen;
    }
    auto text = read_report_file(report);
    // The box shows the report text, or the read error's text when the file could not be read.
    const std::string shown = text ? *text : text.error();
    copy_to_latest(report);
    show_startup_failure(fmt::format("Uyumlu görüntüleyici başlatılamadı.\n{}", shown));
    return std::unexpected(1);
}

int run_diagnosis(RendererChoice choice) {
    const std::filesystem::path report = diagnostic_report_path();
    create_parent(report);
    // When choice is Auto, this runs the child protocol. Any other choice opens the check window
    // in this process. The diagnostic report is kept afterwards, and the box names its path.
    const int result = run_graphics_check(choice, report, false);
    const std::string_view summary =
        result == 0 ? "Görüntüleme denetimi başarılı. Programın pencere oluşturması ve görüntü çizmesi doğrulandı."
                    : "Görüntüleme denetimi başarısız. Windows Update'i ve ekran kartı sürücünüzü güncelleyin. Bu "
                      "raporu destek ekibine iletin.";
    show_message_box(fmt::format("{}\n\nRapor: {}", summary, path_to_utf8(report)), result != 0);
    return result;
}

}  // namespace kantar
