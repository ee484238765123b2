// The one owner of a Win32 kernel HANDLE (file, event, process, thread):
// moves, closes once. Both null and INVALID_HANDLE_VALUE mean "none", as
// the calls that make handles fail with one or the other. For the Windows
// layers only; the shared headers never see a HANDLE.
#pragma once

#include <windows.h>

#include <utility>

namespace kantar {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) noexcept : h_(h) {}
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    bool valid() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return h_; }
    // Gives the handle up without closing it.
    HANDLE release() noexcept { return std::exchange(h_, nullptr); }
    // Closes the handle held (if any) and takes `h`.
    void reset(HANDLE h = nullptr) noexcept {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace kantar
