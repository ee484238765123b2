/*
 * Fills a CrashLine's fixed buffer without the heap: add copies what fits, and the number helpers
 * format into small stack arrays first.
 */
#include "runtime/crash_line.hpp"

#include <cstring>

#include "common/version.hpp"
#include "common/worker_thread.hpp"
#include "runtime/crash_signals.hpp"

namespace kantar {

void CrashLine::add(std::string_view s) {
    // Copies min(s.size(), free space), so size never passes 1024 and text past that is dropped.
    const std::size_t n = s.size() < sizeof data - size ? s.size() : sizeof data - size;
    std::memcpy(data + size, s.data(), n);
    size += n;
}

void CrashLine::add_number(std::uint32_t value, int width) {
    char digits[10];
    // Digits are written from the right, and higher digits beyond width are lost: 1234 with width
    // 2 gives "34".
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    add(std::string_view(digits, static_cast<std::size_t>(width)));
}

void CrashLine::add_hex(std::uint32_t value) {
    char digits[10] = {'0', 'x'};
    // Nibbles are written from position 9 down to 2, so 0x1A gives "0x0000001a".
    for (int i = 9; i >= 2; --i) {
        digits[i] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    }
    add(std::string_view(digits, sizeof digits));
}

void CrashLine::add_head(std::string_view stamp) {
    std::string_view name = current_thread_name();
    if (name.empty()) name = on_main_thread() ? std::string_view("main") : std::string_view("adsız");
    add("[");
    add(stamp);
    add("] windows-pavron-kantar v");
    add(kAppVersion);
    add(" '");
    add(name);
    add("' thread'i çöktü: panicked at :\n");
}

}  // namespace kantar
