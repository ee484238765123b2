/*
 * On Windows, wine is detected through ntdll, temp folders get random numbered names, and
 * variables are set in the C runtime and in the process environment, with UTF-8 and UTF-16
 * conversion between them.
 */
#include "support/temp_dir.hpp"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace kantar::testing {

bool under_wine() {
    // wine's ntdll exports its version; Windows' does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool windows_can_be_shown() {
    const char* display = std::getenv("DISPLAY");
    // Outside wine this is always true; under wine only a non-empty DISPLAY counts.
    return !under_wine() || (display != nullptr && *display != '\0');
}

}  // namespace kantar::testing

namespace kantar::testing::detail {

namespace {

// The first call measures the converted length and the second fills the buffer; an empty input
// skips both calls.
std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

std::filesystem::path make_temp_dir() {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device seed;
    // The process id fills the upper 32 bits, so suites started together draw different name
    // sequences even from equal seeds.
    std::mt19937_64 rng(seed() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32));
    // Up to 100 names are tried; any error other than an existing folder ends the loop and throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto dir = base / (L"kantar-test-" + std::to_wstring(rng() % 1'000'000'000));
        // CreateDirectoryW fails on an existing folder, so the folder is ours alone.
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("no temp folder could be made");
}

// The C runtime's copy and the process environment both: the program reads
// its variables through either.
void set_env(const std::string& name, const std::optional<std::string>& value) {
    // An empty value to _wputenv_s removes the variable from the C runtime's copy, and a null
    // value removes it from the process environment.
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

std::optional<std::string> get_env(const std::string& name) {
    const std::wstring n = wide(name);
    // With no buffer, the call returns the size including the terminating null, so a set variable,
    // even an empty one, gives at least 1 and 0 means unset.
    const DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring v(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(n.c_str(), v.data(), size);
    // The second call returns the length without the null, for example 3 for "abc" after a size of
    // 4, so resizing drops the terminator.
    v.resize(got);
    return narrow(v);
}

}  // namespace kantar::testing::detail
