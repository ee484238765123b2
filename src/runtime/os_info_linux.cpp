/*
 * Linux facts for the start-up lines: the kernel release from uname, the os-release path, and the
 * architecture fixed at compile time.
 */
#include <sys/utsname.h>

#include "runtime/command_line.hpp"
#include "runtime/os_info.hpp"

namespace kantar {

std::optional<std::string> kernel_release() {
    struct utsname u {};
    // An empty release counts as absent.
    if (::uname(&u) != 0 || u.release[0] == '\0') return std::nullopt;
    return lossy_utf8(u.release);
}

std::string operating_system_text() { return operating_system_text(kOsReleasePath); }

std::string_view architecture_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "bilinmiyor";
#endif
}

std::string_view operating_system_family() { return "linux"; }

}  // namespace kantar
