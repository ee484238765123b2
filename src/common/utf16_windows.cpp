/*
 * Converts between UTF-8 and UTF-16 with the usual two Win32 calls: the first, given no buffer,
 * returns the length needed, and the second fills a string of exactly that length. The two path
 * functions send std::filesystem::path through these conversions.
 */
#include "common/utf16.hpp"

#include <windows.h>

#include <climits>

namespace kantar {

std::wstring widen_utf8(std::string_view text) {
    // The Win32 calls take an int length, so empty input and input longer than INT_MAX both give
    // an empty result.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // A failed sizing call returns 0, which leaves the result empty and skips the second call.
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string narrow_utf16(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(widen_utf8(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return narrow_utf16(path.native()); }

}  // namespace kantar
