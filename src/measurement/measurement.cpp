#include "measurement/measurement.hpp"

#include <charconv>
#include <exception>
#include <thread>

#include "common/unicode.hpp"

namespace kantar {

MeasurementMutex::Guard::Guard(MeasurementMutex& owner, std::unique_lock<std::mutex> lock, bool publishes)
    : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()), publishes_(publishes) {}

MeasurementMutex::Guard::Guard(Guard&& o) noexcept
    : owner_(o.owner_),
      lock_(std::move(o.lock_)),
      exceptions_at_entry_(o.exceptions_at_entry_),
      publishes_(o.publishes_) {}

MeasurementMutex::Guard::~Guard() {
    if (!lock_.owns_lock()) return;
    // Leaving the lock because of an exception thrown while it was held: the
    // record may be half updated, so mark it the way a poisoned lock would be.
    if (std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->broken_.store(true, std::memory_order_release);
        return;
    }
    if (!publishes_) return;
    try {
        owner_->publish();
    } catch (...) {
        // A copy that could not be made leaves the published record behind.
        owner_->broken_.store(true, std::memory_order_release);
    }
}

MeasurementMutex::Guard MeasurementMutex::lock() { return Guard(*this, std::unique_lock<std::mutex>(mutex_), true); }

std::optional<MeasurementMutex::Guard> MeasurementMutex::try_lock() {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return std::nullopt;
    return Guard(*this, std::move(l), false);
}

// Runs under the record's lock, so publications never overlap. Only a
// reader's copy can hold a slot, and never both slots at once.
void MeasurementMutex::publish() {
    for (Published& p : published_) {
        std::lock_guard<std::mutex> l(p.mutex);
        p.state = state_;
    }
}

std::optional<MeasurementState> MeasurementMutex::read_published() {
    const auto give_up = MonoClock::now() + std::chrono::milliseconds(1);
    for (;;) {
        for (Published& p : published_) {
            std::unique_lock<std::mutex> l(p.mutex, std::try_to_lock);
            if (l.owns_lock()) return p.state;
        }
        // Both busy: the worker in one, another reader in the other.
        if (MonoClock::now() >= give_up) return std::nullopt;
        std::this_thread::yield();
    }
}

void clear_live_part(MeasurementState& s) {
    s.connected = false;
    s.value.assign(1, '0');  // not = "0": g++ 12 warns falsely (-Wrestrict) under ASan
    s.last_valid_at.reset();
}

std::expected<bool, std::string> mark_serial_connected(MeasurementMutex& m, const StopSignal& stop,
                                                       std::atomic<bool>& port_open) {
    return mark_serial_connected(m, stop, port_open, {});
}

std::expected<bool, std::string> mark_serial_connected(MeasurementMutex& m, const StopSignal& stop,
                                                       std::atomic<bool>& port_open,
                                                       const std::function<void()>& after_connected) {
    port_open.store(false);
    auto g = m.lock();
    if (g.broken()) {
        clear_live_part(*g);
        return std::unexpected(std::string(kMeasurementBrokenText));
    }
    clear_live_part(*g);
    g->last_packet_at.reset();
    if (stop.load()) return false;
    g->connected = true;
    g.publish();  // readers look at the published record once the port is open
    port_open.store(true);
    if (after_connected) after_connected();
    if (stop.load()) {
        // A stop that arrived in between must not leave a connected record.
        port_open.store(false);
        clear_live_part(*g);
        return false;
    }
    return true;
}

bool mark_serial_disconnected(MeasurementMutex& m, std::atomic<bool>& port_open) {
    port_open.store(false);
    auto g = m.lock();
    clear_live_part(*g);
    return !g.broken();
}

void reset_measurement_on_exit(MeasurementMutex& m, std::atomic<bool>& port_open) {
    port_open.store(false);
    auto g = m.lock();
    clear_live_part(*g);
    g.clear_broken();
}

MeasurementExitGuard::~MeasurementExitGuard() {
    if (measurement_ && port_open_) reset_measurement_on_exit(*measurement_, *port_open_);
}

std::uint64_t age_in_whole_ms(MonoInstant at, MonoInstant now) {
    if (at >= now) return 0;
    // Positive, and a 64-bit nanosecond clock cannot exceed the range.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count());
}

bool is_fresh_age(MonoClock::duration age, std::uint64_t stale_after_ms) {
    if (age <= MonoClock::duration::zero()) return true;
    const auto whole_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(age).count());
    return whole_ms <= stale_after_ms;
}

Freshness freshness_of(const MeasurementState& s, std::uint64_t stale_after_ms, MonoInstant now) {
    if (!s.connected) return Freshness::Disconnected;
    if (!s.last_valid_at) return Freshness::Waiting;
    return is_fresh_age(now - *s.last_valid_at, stale_after_ms) ? Freshness::Fresh : Freshness::Stale;
}

std::string current_value_text(const MeasurementState& s, std::uint64_t stale_after_ms, MonoInstant now) {
    if (is_fresh(s, stale_after_ms, now)) return s.value;
    return "0";
}

std::string current_value_text(const MeasurementState& s, std::uint64_t stale_after_ms) {
    return current_value_text(s, stale_after_ms, MonoClock::now());
}

namespace {
bool all_ascii_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

bool has_number_syntax(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    const auto sep = body.find_first_of(",.");
    if (!all_ascii_digits(body.substr(0, sep))) return false;
    // The fraction must be digits only, which also refuses a second separator.
    return sep == std::string_view::npos || all_ascii_digits(body.substr(sep + 1));
}

std::optional<std::string> parse_integer_value(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (!has_number_syntax(trimmed)) return std::nullopt;
    const bool negative = trimmed.front() == '-';
    std::string_view body = trimmed;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    const std::string_view integer_part = body.substr(0, body.find_first_of(",."));

    std::string digits;
    digits.reserve(integer_part.size() + 1);
    if (negative) digits.push_back('-');
    digits.append(integer_part);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return std::to_string(v);
}

}  // namespace kantar
