// One copy of the program per user: an exclusive lock on instance.lock in the
// settings folder, held as long as the returned lock lives. The system drops
// it when the process ends, also after a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kantar {

inline constexpr std::string_view kInstanceLockFileName = "instance.lock";
// The system-text part of the error when something other than a plain file
// (a FIFO, a device) stands where the lock file belongs.
inline constexpr std::string_view kInstanceLockNotRegularText = "Kilit hedefi normal bir dosya değil.";

// The open, locked file; closing it releases the lock. The platform layer's
// owner holds a file descriptor, or on Windows a file handle.
class InstanceLock {
public:
    struct Owner;

    InstanceLock() noexcept;
    explicit InstanceLock(std::unique_ptr<Owner> owner) noexcept;
    ~InstanceLock();
    InstanceLock(InstanceLock&& o) noexcept;
    InstanceLock& operator=(InstanceLock&& o) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return owner_ != nullptr; }
    void release();

private:
    std::unique_ptr<Owner> owner_;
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
