// The JSON report through which a graphics check answers: one whole file,
// two-space indentation, keys in ascending order ("adapter" only in a
// child's final report after a pass).
#pragma once

#include "common/version.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/renderer_choice.hpp"

namespace kantar {

inline constexpr std::string_view kReportVersion = kAppVersion;
inline constexpr std::string_view kStatusStarted = "started";
inline constexpr std::string_view kStatusPassed = "passed";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusTimeout = "timeout";

struct GraphicsReport {
    std::string status;
    RendererChoice renderer = RendererChoice::Auto;
    std::optional<std::string> error;
    std::string timestamp;  // local "%Y-%m-%d %H:%M:%S.mmm"

    // error, rendered_pixels_verified, renderer, status, timestamp, version.
    nlohmann::ordered_json to_json() const;
};

// Builds the report (without "adapter") with the current local time and
// writes the file in one go, created or truncated; the system's error text on failure.
[[nodiscard]] std::expected<void, std::string> write_diagnostic_report(const std::filesystem::path& path,
                                                                       std::string_view status, RendererChoice renderer,
                                                                       const std::optional<std::string>& error);
// Writes a JSON value as the report file's layout.
[[nodiscard]] std::expected<void, std::string> write_report_file(const std::filesystem::path& path,
                                                                 const nlohmann::ordered_json& value);
// The file's bytes, or the system's error text.
// Report files are small; larger or deeper ones are refused, not parsed.
inline constexpr std::size_t kReportFileLimit = 65536;
inline constexpr int kReportMaxDepth = 64;
inline constexpr std::string_view kReportTooLargeText = "Rapor dosyası boyut sınırını aşıyor.";
inline constexpr std::string_view kReportTooDeepText = "Rapor dosyası çok derin iç içe geçmiş.";

[[nodiscard]] std::expected<std::string, std::string> read_report_file(const std::filesystem::path& path);

// A JSON value, or the reader's error text.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> parse_report_json(std::string_view text);
// The renderer named by "renderer", or the invalid code 255.
std::uint8_t report_renderer(const nlohmann::ordered_json& value);

// No reason when the report is a valid pass of `expected`; else the report's
// "error" string, or the default reason.
std::optional<std::string> report_failure_reason(const nlohmann::ordered_json& report, RendererChoice expected);

}  // namespace kantar
