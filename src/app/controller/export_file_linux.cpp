#include "app/controller/export_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/unique_fd_linux.hpp"

namespace kantar {
namespace {

// Shared by every export of the process, so two exports in one millisecond
// never race for the same name.
std::atomic<std::uint64_t> g_export_counter{0};

std::string errno_text(int err) { return std::system_category().message(err); }

// Whole content, then fsync; the errno of the first failure, or 0.
int write_all_and_sync(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return errno;
    return 0;
}

}  // namespace

std::uint64_t peek_export_counter() { return g_export_counter.load(); }

std::uint64_t export_process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::expected<std::filesystem::path, std::string> write_export_file(const std::filesystem::path& folder,
                                                                    std::string_view file_name,
                                                                    std::string_view content) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("Kayıt klasörü oluşturulamadı: {}", ec.message()));

    std::string_view stem = file_name;
    if (stem.ends_with(".txt")) stem.remove_suffix(4);

    for (int attempt = 0; attempt < kExportNameTries; ++attempt) {
        const std::uint64_t number = g_export_counter.fetch_add(1);
        const auto path = folder / fmt::format("{}-{}-{}.txt", stem, export_process_id(), number);
        UniqueFd fd;
        do {
            // O_EXCL also refuses a link lying in wait under that name.
            fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        } while (!fd.valid() && errno == EINTR);
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return std::unexpected(fmt::format("Kayıt dosyası oluşturulamadı: {}", errno_text(errno)));
        }
        int err = write_all_and_sync(fd.get(), content);
        // A failing close can still lose written data.
        if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
        if (err != 0) {
            ::unlink(path.c_str());
            return std::unexpected(fmt::format("Kayıt dosyası tamamlanamadı: {}", errno_text(err)));
        }
        return path;
    }
    return std::unexpected(std::string("Benzersiz kayıt dosyası oluşturulamadı."));
}

}  // namespace kantar
