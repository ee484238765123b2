// One copy of the program per user: an exclusive lock on instance.lock in the
// settings folder, held as long as the returned lock lives. The system drops
// it when the process ends, also after a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kantar {

inline constexpr std::string_view kInstanceLockFileName = "instance.lock";
// The system-text part of the error when something other than a plain file
// (a FIFO, a device) stands where the lock file belongs.
inline constexpr std::string_view kInstanceLockNotRegularText = "Kilit hedefi normal bir dosya değil.";

// The open, locked file; closing it releases the lock. It holds a file
// descriptor, or on Windows a file handle.
class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(std::intptr_t fd) : fd_(fd) {}
    ~InstanceLock();
    InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&& o) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return fd_ >= 0; }
    void release();

private:
    std::intptr_t fd_ = -1;
};

enum class InstanceLockStatus { Acquired, AlreadyRunning, Error };

struct InstanceLockResult {
    InstanceLockStatus status = InstanceLockStatus::Error;
    InstanceLock lock;  // held only when Acquired
    std::string error;  // "{path}: {system text}" only when Error
};

// Never waits. The descriptor is close-on-exec, so no child keeps the lock.
InstanceLockResult acquire_instance_lock(const std::filesystem::path& path);

}  // namespace kantar
