// The crash.log line of a fatal signal or exception, built in a fixed buffer:
// the handlers run where the heap may be broken, so nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kantar {

// Appends to a fixed buffer, dropping what does not fit.
struct CrashLine {
    char data[1024];
    std::size_t size = 0;

    void add(std::string_view s);
    // `value` in exactly `width` decimal digits, zero-padded.
    void add_number(std::uint32_t value, int width);
    // "0x" and eight lower-case hex digits.
    void add_hex(std::uint32_t value);
    // "[stamp] windows-pavron-kantar v… 'thread' thread'i çöktü: panicked at :\n",
    // the thread named "main" or "adsız" when it has no name of its own.
    void add_head(std::string_view stamp);
};

}  // namespace kantar
