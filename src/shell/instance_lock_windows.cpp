// LockFileEx over the whole file, failing at once: error 33 (lock
// violation) is another copy holding it.
#include <windows.h>

#include <fmt/format.h>

#include "common/os_error.hpp"
#include "common/unique_handle_windows.hpp"
#include "common/utf16.hpp"
#include "shell/instance_lock.hpp"

namespace kantar {

struct InstanceLock::Owner {
    UniqueHandle file;
};

InstanceLock::InstanceLock() noexcept = default;
InstanceLock::InstanceLock(std::unique_ptr<Owner> owner) noexcept : owner_(std::move(owner)) {}
InstanceLock::~InstanceLock() = default;
void InstanceLock::release() { owner_.reset(); }
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;

InstanceLockResult acquire_instance_lock(const std::filesystem::path& path) {
    auto failure = [&](DWORD err) {
        InstanceLockResult r;
        r.status = InstanceLockStatus::Error;
        r.error = fmt::format("{}: {}", path_to_utf8(std::filesystem::path(path).make_preferred()),
                              system_error_text(static_cast<int>(err)));
        return r;
    };
    // A folder that cannot be made shows up in the open below.
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

    // Write access only, created when missing, never truncated; not inherited
    // by children. The content is never used.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return failure(GetLastError());
    OVERLAPPED from_start{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &from_start)) {
        const DWORD err = GetLastError();
        file.reset();
        if (err == ERROR_LOCK_VIOLATION) return InstanceLockResult{InstanceLockStatus::AlreadyRunning, {}, {}};
        return failure(err);
    }
    return InstanceLockResult{
        InstanceLockStatus::Acquired, InstanceLock(std::make_unique<InstanceLock::Owner>(std::move(file))), {}};
}

}  // namespace kantar
