/*
 * Guards the shared live measurement with a mutex. Its lock guard marks the record broken when an
 * exception unwinds while the lock is held. The connect, disconnect and exit updates each drop
 * port_open first, then clear the live part under the lock. A broken record refuses connecting
 * until reset_measurement_on_exit clears the flag. Readers get the stored value only while
 * connected and fresh, otherwise "0". Also trims Unicode white space and reduces a number text to
 * its signed 64-bit integer part.
 */
#include "serial/measurement/measurement.hpp"

#include <charconv>
#include <exception>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kantar {

MeasurementMutex::Guard::Guard(MeasurementMutex& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

// The moved-from lock no longer owns the mutex, so only the new guard can mark the record broken.
MeasurementMutex::Guard::Guard(Guard&& o) noexcept
    : owner_(o.owner_), lock_(std::move(o.lock_)), exceptions_at_entry_(o.exceptions_at_entry_) {}

MeasurementMutex::Guard::~Guard() {
    // Leaving the lock because of an exception thrown while it was held: the
    // record may be half updated, so mark it the way a poisoned lock would be.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
        owner_->broken_.store(true, std::memory_order_release);
}

MeasurementMutex::Guard MeasurementMutex::lock() {
    return Guard(*this, std::unique_lock<std::mutex>(mutex_));
}

// Returns nothing at once when another thread holds the mutex, instead of waiting.
std::optional<MeasurementMutex::Guard> MeasurementMutex::try_lock() {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return std::nullopt;
    return Guard(*this, std::move(l));
}

namespace {
void clear_live_part(MeasurementState& s) {
    s.connected = false;
    s.value.assign(1, '0');  // not = "0": g++ 12 warns falsely (-Wrestrict) under ASan
    s.last_valid_at.reset();
}
}  // namespace

std::expected<bool, std::string> mark_serial_connected(MeasurementMutex& m,
                                                       const StopSignal& stop,
                                                       std::atomic<bool>& port_open) {
    // Delegates with an empty callback, which the overload below skips.
    return mark_serial_connected(m, stop, port_open, {});
}

std::expected<bool, std::string> mark_serial_connected(MeasurementMutex& m,
                                                       const StopSignal& stop,
                                                       std::atomic<bool>& port_open,
                                                       const std::function<void()>& after_connected) {
    // port_open stays false through the reset and only turns true after connected is set under the
    // lock.
    port_open.store(false);
    auto g = m.lock();
    // A broken record is cleared but stays broken, and the connection is not marked.
    if (g.broken()) {
        clear_live_part(*g);
        return std::unexpected(std::string(kMeasurementBrokenText));
    }
    clear_live_part(*g);
    g->last_packet_at.reset();
    // false means stopped, not an error; the record is left disconnected.
    if (stop.load()) return false;
    g->connected = true;
    port_open.store(true);
    // The callback runs while the lock is held, so it must not lock m again; std::mutex is not
    // recursive.
    if (after_connected) after_connected();
    if (stop.load()) {
        // A stop that arrived in between must not leave a connected record.
        port_open.store(false);
        clear_live_part(*g);
        return false;
    }
    return true;
}

// Returns false for a broken record; the live part is cleared either way and the broken flag is
// kept.
bool mark_serial_disconnected(MeasurementMutex& m, std::atomic<bool>& port_open) {
    port_open.store(false);
    auto g = m.lock();
    clear_live_part(*g);
    return !g.broken();
}

// The one call here that clears the broken flag, so a later connect can succeed again.
void reset_measurement_on_exit(MeasurementMutex& m, std::atomic<bool>& port_open) {
    port_open.store(false);
    auto g = m.lock();
    clear_live_part(*g);
    g.clear_broken();
}

MeasurementExitGuard::~MeasurementExitGuard() {
    // Does nothing unless both the measurement and port_open pointers are set.
    if (measurement_ && port_open_) reset_measurement_on_exit(*measurement_, *port_open_);
}

// Full clock precision: exactly the stale time is fresh, any later is stale.
bool is_within_stale_time(MonoInstant at, std::uint64_t stale_after_ms, MonoInstant now) {
    // A timestamp at or after now counts as fresh.
    if (at >= now) return true;
    constexpr auto kMaxMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(MonoClock::duration::max()).count());
    // Limits at or beyond the clock's longest span in milliseconds never expire, which also keeps
    // the int64 conversion below from overflowing.
    if (stale_after_ms >= kMaxMs) return true;
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(stale_after_ms));
    // Example: with 1000 ms, a gap of exactly 1000 ms is fresh, but one clock tick more is stale,
    // because the comparison is in the clock's own units.
    return now - at <= limit;
}

std::string current_value_text(const MeasurementState& s, std::uint64_t stale_after_ms,
                               MonoInstant now) {
    // The value shows only when connected, a valid packet time exists and that time is still
    // fresh.
    if (s.connected && s.last_valid_at && is_within_stale_time(*s.last_valid_at, stale_after_ms, now))
        return s.value;
    return "0";
}

std::string current_value_text(const MeasurementState& s, std::uint64_t stale_after_ms) {
    return current_value_text(s, stale_after_ms, MonoClock::now());
}

std::string_view trim_unicode_white_space(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto len = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < len) {
        std::int32_t i = begin;
        UChar32 c;
        // U8_NEXT sets c negative on malformed UTF-8, and that stops the trim there.
        U8_NEXT(p, i, len, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = i;
    }
    std::int32_t end = len;
    while (end > begin) {
        std::int32_t i = end;
        UChar32 c;
        // U8_PREV steps back one code point but never before begin, so the two trims cannot cross.
        U8_PREV(p, begin, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = i;
    }
    // Example: U+00A0 "x" U+3000 gives "x"; input that is all white space gives an empty view at
    // its end.
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {
bool all_ascii_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

// Accepts an optional sign, at least one digit, then optionally one ',' or '.' followed by at
// least one digit: "-12,5" and "7" pass, while "12.", ".5", "+" and "1.2.3" fail.
bool has_number_syntax(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    const auto sep = body.find_first_of(",.");
    if (!all_ascii_digits(body.substr(0, sep))) return false;
    // The fraction must be digits only, which also refuses a second separator.
    return sep == std::string_view::npos || all_ascii_digits(body.substr(sep + 1));
}

std::optional<std::string> parse_integer_value(std::string_view text) {
    const std::string_view trimmed = trim_unicode_white_space(text);
    if (!has_number_syntax(trimmed)) return std::nullopt;
    // has_number_syntax has already required at least one digit, so front() is valid.
    const bool negative = trimmed.front() == '-';
    std::string_view body = trimmed;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    const std::string_view integer_part = body.substr(0, body.find_first_of(",."));

    std::string digits;
    digits.reserve(integer_part.size() + 1);
    // The sign is put back in front so from_chars checks the true range: "-9223372036854775808"
    // fits, while those digits without the sign overflow and give nothing.
    if (negative) digits.push_back('-');
    digits.append(integer_part);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Formatting again drops a plus sign and leading zeros: "+007,9" gives "7", and "-0" gives
    // "0".
    return std::to_string(v);
}

}  // namespace kantar
