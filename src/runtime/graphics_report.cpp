/*
 * Writes, reads and judges the JSON report files. write_diagnostic_report builds a GraphicsReport,
 * and write_report_file dumps its JSON with two-space indentation into a truncated file.
 * read_report_file reads at most limit + 1 bytes. parse_report_json parses with a nesting cap.
 * report_renderer and report_failure_reason then inspect the parsed value field by field. File,
 * parse and size failures come back as error text in std::expected rather than as exceptions.
 */
#include "runtime/graphics_report.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/local_time.hpp"
#include "runtime/command_line.hpp"

namespace kantar {

nlohmann::ordered_json GraphicsReport::to_json() const {
    nlohmann::ordered_json j;
    // JSON null when there is no error text.
    j["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    // Derived from the status alone: true only for "passed".
    j["rendered_pixels_verified"] = status == kStatusPassed;
    j["renderer"] = std::string(renderer_name(renderer));
    j["status"] = status;
    j["timestamp"] = timestamp;
    j["version"] = std::string(kReportVersion);
    return j;
}

std::expected<void, std::string> write_report_file(const std::filesystem::path& path,
                                                   const nlohmann::ordered_json& value) {
    std::string text;
    try {
        // Texts from the system may hold invalid UTF-8; never let that throw.
        text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(std::system_category().message(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // close() flushes, so a write failure shows up here. EIO stands in when errno gives no cause.
    if (!out) return std::unexpected(std::system_category().message(errno ? errno : EIO));
    return {};
}

std::expected<void, std::string> write_diagnostic_report(const std::filesystem::path& path, std::string_view status,
                                                         RendererChoice renderer,
                                                         const std::optional<std::string>& error) {
    GraphicsReport r{std::string(status), renderer, error, format_file_timestamp(local_now())};
    return write_report_file(path, r.to_json());
}

std::expected<std::string, std::string> read_report_file(const std::filesystem::path& path) {
    // Cleared so that a stale errno is not reported; when the stream sets none, ENOENT is used.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::system_category().message(errno ? errno : ENOENT));
    // A report is a few hundred bytes; never read more than the limit plus one.
    std::string bytes(kReportFileLimit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read sets eof and fail but not bad, so a small file reaches the resize below.
    if (in.bad()) return std::unexpected(std::system_category().message(errno ? errno : EIO));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kReportFileLimit) return std::unexpected(std::string(kReportTooLargeText));
    return bytes;
}

namespace {
// Thrown from the parser callback to stop parsing at once; it is caught only in parse_report_json.
struct TooDeep {};
}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_report_json(std::string_view text) {
    // Deep nesting is refused while parsing: copying or printing such a value
    // recurses once per level and would overflow the stack.
    auto limit_depth = [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
        // Returning true keeps every parsed value, so the callback only limits depth and never
        // filters content.
        if (depth >= kReportMaxDepth) throw TooDeep{};  // depth counts from 0
        return true;
    };
    try {
        return nlohmann::ordered_json::parse(text.begin(), text.end(), limit_depth);
    } catch (const TooDeep&) {
        return std::unexpected(std::string(kReportTooDeepText));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::uint8_t report_renderer(const nlohmann::ordered_json& value) {
    // Anything that is not an object, lacks a string "renderer", or holds an unknown name yields
    // the invalid code. A name that maps to Auto is passed through, and the caller must reject it.
    if (!value.is_object()) return kInvalidRendererCode;
    auto it = value.find("renderer");
    if (it == value.end() || !it->is_string()) return kInvalidRendererCode;
    auto choice = renderer_from_name(it->get_ref<const std::string&>());
    return choice ? static_cast<std::uint8_t>(*choice) : kInvalidRendererCode;
}

std::optional<std::string> report_failure_reason(const nlohmann::ordered_json& report, RendererChoice expected) {
    // A key that is missing or not a string counts as a mismatch.
    auto is_string = [&](const char* key, std::string_view want) {
        auto it = report.find(key);
        return it != report.end() && it->is_string() && it->get_ref<const std::string&>() == want;
    };
    if (report.is_object()) {
        auto verified = report.find("rendered_pixels_verified");
        // A pass needs all four fields: status "passed", the expected renderer's name, this
        // program's version, and a boolean true for rendered_pixels_verified.
        const bool valid = is_string("status", kStatusPassed) && is_string("renderer", renderer_name(expected)) &&
                           is_string("version", kReportVersion) && verified != report.end() && verified->is_boolean() &&
                           verified->get<bool>();
        if (valid) return std::nullopt;
        auto error = report.find("error");
        if (error != report.end() && error->is_string()) return error->get<std::string>();
    }
    // Used for a non-object, and for a failed report without a string "error".
    return std::string("Görüntüleme denetimi geçerli bir başarı raporu üretmedi.");
}

}  // namespace kantar
