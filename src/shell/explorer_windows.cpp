// The folder (or web address) opened by the shell's "open" verb, which shows
// it in Explorer (or the default browser).
#include <windows.h>
#include <shellapi.h>

#include <system_error>

#include "common/utf16.hpp"
#include "shell/explorer.hpp"

namespace kantar {

void open_in_explorer(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto target = std::filesystem::absolute(folder, ec);
    if (ec) return;
    target.make_preferred();
    // Returns at once; a result of 32 or less is a failure, which stays silent.
    (void)ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void open_in_browser(std::string_view url) {
    // Only web addresses: anything else would be opened as a file or program.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;
    (void)ShellExecuteW(nullptr, L"open", widen_utf8(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kantar
