#include "app/controller/export_file.hpp"

#include <windows.h>

#include <atomic>

#include <fmt/format.h>

#include "common/os_error.hpp"
#include "common/unique_handle_windows.hpp"

namespace kantar {
namespace {

// Shared by every export of the process, so two exports in one millisecond
// never race for the same name.
std::atomic<std::uint64_t> g_export_counter{0};

std::string error_text(DWORD err) { return system_error_text(static_cast<int>(err)); }

// Whole content, then flushed to the disk; the Win32 error of the first failure, or 0.
DWORD write_all_and_flush(HANDLE h, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!WriteFile(h, p, chunk, &n, nullptr)) return GetLastError();
        if (n == 0) return ERROR_WRITE_FAULT;
        p += n;
        left -= n;
    }
    if (!FlushFileBuffers(h)) return GetLastError();
    return 0;
}

}  // namespace

std::uint64_t peek_export_counter() { return g_export_counter.load(); }

std::uint64_t export_process_id() { return GetCurrentProcessId(); }

std::expected<std::filesystem::path, std::string> write_export_file(const std::filesystem::path& folder,
                                                                    std::string_view file_name,
                                                                    std::string_view content) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("Kayıt klasörü oluşturulamadı: {}", ec.message()));

    std::string_view stem = file_name;
    if (stem.ends_with(".txt")) stem.remove_suffix(4);
    // The stem is UTF-8 (a scale name may hold "ğ"): through u8string, not a byte-wise widening.
    const std::string stem_text(stem);

    for (int attempt = 0; attempt < kExportNameTries; ++attempt) {
        const std::uint64_t number = g_export_counter.fetch_add(1);
        const std::string name = fmt::format("{}-{}-{}.txt", stem_text, export_process_id(), number);
        const auto path = folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
        // CREATE_NEW also refuses a link lying in wait under that name.
        UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid()) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            return std::unexpected(fmt::format("Kayıt dosyası oluşturulamadı: {}", error_text(err)));
        }
        DWORD err = write_all_and_flush(file.get(), content);
        if (!CloseHandle(file.release()) && err == 0) err = GetLastError();
        if (err != 0) {
            DeleteFileW(path.c_str());
            return std::unexpected(fmt::format("Kayıt dosyası tamamlanamadı: {}", error_text(err)));
        }
        return path;
    }
    return std::unexpected(std::string("Benzersiz kayıt dosyası oluşturulamadı."));
}

}  // namespace kantar
