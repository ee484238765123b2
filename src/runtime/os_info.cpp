#include "runtime/os_info.hpp"

#include <fstream>

#include <fmt/format.h>

#include "runtime/command_line.hpp"

namespace kantar {

namespace {

// The shell-like quoting of os-release: one pair of quotes around the value,
// backslash escapes inside double quotes.
std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        const char q = v.front();
        v = v.substr(1, v.size() - 2);
        if (q == '\'') return std::string(v);
        std::string out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            out.push_back(v[i]);
        }
        return out;
    }
    return std::string(v);
}

}  // namespace

std::optional<std::string> read_hklm_string(const std::filesystem::path& sub_key, std::string_view name) {
    std::ifstream in(sub_key, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    // Only the start of the file: os-release is a few hundred bytes.
    for (int count = 0; count < 1000 && std::getline(in, line); ++count) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos || std::string_view(line).substr(0, eq) != name) continue;
        std::string value = lossy_utf8(unquote(std::string_view(line).substr(eq + 1)));
        // The registry read has room for 255 characters; a longer value counts as missing.
        std::size_t chars = 0;
        for (const char c : value) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (chars > 255) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string operating_system_text(const std::filesystem::path& os_release) {
    std::optional<std::string> version = read_hklm_string(os_release, "VERSION_ID");
    if (!version) version = read_hklm_string(os_release, "VERSION_CODENAME");
    const std::optional<std::string> build = kernel_release();
    return fmt::format("Linux; sürüm={}; build={}", version.value_or(std::string(kUnknownText)),
                       build.value_or(std::string(kUnknownText)));
}

}  // namespace kantar
