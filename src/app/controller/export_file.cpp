#include "app/controller/export_file.hpp"

#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8_path.hpp"
#include "settings/file_system.hpp"

namespace kantar {
namespace {

// Shared by every export of the process, so two exports in one millisecond
// never race for the same name.
std::atomic<std::uint64_t> g_export_counter{0};

}  // namespace

std::uint64_t peek_export_counter() { return g_export_counter.load(); }

std::uint64_t export_process_id() { return os::process_id(); }

std::expected<std::filesystem::path, std::string> write_export_file(const std::filesystem::path& folder,
                                                                    std::string_view file_name,
                                                                    std::string_view content,
                                                                    const ExportFileSteps& steps) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("Kayıt klasörü oluşturulamadı: {}", ec.message()));

    std::string_view stem = file_name;
    if (stem.ends_with(".txt")) stem.remove_suffix(4);

    for (int attempt = 0; attempt < kExportNameTries; ++attempt) {
        const std::uint64_t number = g_export_counter.fetch_add(1);
        // The stem is UTF-8: a scale name may hold "ğ".
        const std::string name = fmt::format("{}-{}-{}.txt", stem, export_process_id(), number);
        const auto path = folder / path_from_utf8(name);
        // A name another program holds for a moment (a scanner, a deletion still pending) refuses the create.
        NewFileResult written =
            retry_while_busy([&] { return steps.write_new(path, content); },
                             [&](const NewFileResult& r) {
                                 return r.outcome == NewFileOutcome::NotCreated && os_error_is_busy(r.os_code, {path});
                             },
                             steps.busy_wait);
        switch (written.outcome) {
            case NewFileOutcome::Written:
                return path;
            case NewFileOutcome::Exists:
                continue;
            case NewFileOutcome::NotCreated:
                return std::unexpected(fmt::format("Kayıt dosyası oluşturulamadı: {}", written.error));
            case NewFileOutcome::NotCompleted:
                return std::unexpected(fmt::format("Kayıt dosyası tamamlanamadı: {}", written.error));
        }
    }
    return std::unexpected(std::string("Benzersiz kayıt dosyası oluşturulamadı."));
}

}  // namespace kantar
