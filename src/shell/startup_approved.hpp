// Windows' own switch for a Run value: Task Manager's Startup tab (and
// Settings > Apps > Startup) turn a program off without touching its Run
// value. They write a value of the same name under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run,
// and Windows then skips the Run value at logon. The entry is 12 bytes of
// REG_BINARY: a flags word whose low bit means "switched off" (02 or 06 in the
// first byte: on; 03 or 07: off), then the time it was switched off (zero
// while on). No entry at all: on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kantar {

// What Task Manager writes when the user switches the program on again.
inline constexpr std::array<std::uint8_t, 12> kStartupApprovedOn = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Whether an existing entry lets the Run value run: binary data whose first
// byte has the low bit clear. Anything else is not what Windows writes for
// "on", so it is not taken as on (switching on writes a clean entry over it).
[[nodiscard]] constexpr bool startup_approved_lets_run(bool binary, std::span<const std::uint8_t> data) {
    return binary && !data.empty() && (data[0] & 0x01) == 0;
}

}  // namespace kantar
