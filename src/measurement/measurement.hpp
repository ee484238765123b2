// The scale's measurement record: the latest accepted weight text with its
// age, the last rejection reason, four traffic counters and the connected
// flag, behind one mutex that carries a broken mark. The serial worker is its
// only regular writer and the only thread that ever waits for the lock;
// every other reader tries the lock once and makes do without it.
#pragma once

#include "common/saturating.hpp"
#include "common/stop_signal.hpp"
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

inline constexpr std::string_view kMeasurementBrokenText =
    "Ölçüm durumu önceki bir hata nedeniyle geçersiz; bağlantı kapatılıyor.";

// The plain record. A default-constructed one is the empty record.
struct MeasurementState {
    std::string value = "0";
    std::optional<std::string> last_error;
    std::uint64_t received_bytes = 0;
    std::uint64_t valid_packets = 0;
    std::uint64_t invalid_packets = 0;
    std::uint64_t discarded_bytes = 0;
    std::optional<MonoInstant> last_valid_at;
    std::optional<MonoInstant> last_packet_at;
    bool connected = false;
};

// Not connected, no current value: what every disconnect and reset leaves.
void clear_live_part(MeasurementState& s);

// The record behind its mutex. std::mutex has no poison mark, so the guard
// sets the broken flag itself when it is destroyed during unwinding.
class MeasurementMutex {
public:
    class Guard {
    public:
        Guard(Guard&& o) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

        MeasurementState& operator*() const { return owner_->state_; }
        MeasurementState* operator->() const { return &owner_->state_; }
        // True when a thread panicked while it held the lock.
        bool broken() const { return owner_->broken_.load(std::memory_order_acquire); }
        void clear_broken() const { owner_->broken_.store(false, std::memory_order_release); }

        // Publishes the record as it stands now (a guard from lock() also
        // does so when it is released).
        void publish() const { owner_->publish(); }

    private:
        friend class MeasurementMutex;
        Guard(MeasurementMutex& owner, std::unique_lock<std::mutex> lock, bool publishes);
        MeasurementMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
        bool publishes_;
    };

    // Waits for the lock: the serial worker alone does this. Releasing the
    // guard publishes the record for read_published().
    Guard lock();
    // One attempt, never waits; nothing when another thread holds the lock.
    // Such a guard publishes nothing, so the GUI never waits on a reader.
    std::optional<Guard> try_lock();
    // Read without locking (the read loop looks at it every turn).
    bool is_broken() const { return broken_.load(std::memory_order_acquire); }
    // The mark as a signal a reader can sleep on, so that another thread's
    // panic wakes it.
    const StopSignal& broken_signal() const noexcept { return broken_; }
    // For tests and callers that detect a fault by other means.
    void mark_broken() { broken_.store(true, std::memory_order_release); }

    // The record as the serial worker last released it, for readers that
    // must not depend on the moment (the HTTP routes): a copy that never waits
    // for the record's lock nor for the worker. Nothing only when both copies
    // stayed busy for a whole millisecond.
    std::optional<MeasurementState> read_published();

private:
    // Two copies written one after the other: a reader that finds one busy
    // takes the other, which holds the latest completed publication.
    struct Published {
        std::mutex mutex;
        MeasurementState state;
    };
    void publish();

    std::mutex mutex_;
    StopSignal broken_{false};  // the mark and its descriptor
    MeasurementState state_;
    std::array<Published, 2> published_;
};

// Per-scale shared references. `port_open` is true while the serial worker
// holds the port open and reads; `stale_after` is the stale time in ms.
using SharedMeasurement = std::shared_ptr<MeasurementMutex>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedStaleAfter = std::shared_ptr<std::atomic<std::uint64_t>>;

// The three references the HTTP server reads for each request.
struct MeasurementHandles {
    SharedFlag port_open;
    SharedStaleAfter stale_after;
    SharedMeasurement measurement;
};

// Transitions performed by the serial worker.
// true: connected; false: a stop was requested; error: the lock is broken.
[[nodiscard]] std::expected<bool, std::string> mark_serial_connected(MeasurementMutex& m, const StopSignal& stop,
                                                                     std::atomic<bool>& port_open);
// The same, with a test seam that runs once the record says connected and
// before the stop flag is read again.
[[nodiscard]] std::expected<bool, std::string> mark_serial_connected(MeasurementMutex& m, const StopSignal& stop,
                                                                     std::atomic<bool>& port_open,
                                                                     const std::function<void()>& after_connected);
// Returns whether the lock was unbroken.
bool mark_serial_disconnected(MeasurementMutex& m, std::atomic<bool>& port_open);
// Runs once when the worker's thread body ends; also clears the broken mark.
void reset_measurement_on_exit(MeasurementMutex& m, std::atomic<bool>& port_open);

// Owned by the worker's thread body: resets the record however the body ends.
class MeasurementExitGuard {
public:
    MeasurementExitGuard(SharedMeasurement m, SharedFlag port_open)
        : measurement_(std::move(m)), port_open_(std::move(port_open)) {}
    MeasurementExitGuard(const MeasurementExitGuard&) = delete;
    MeasurementExitGuard& operator=(const MeasurementExitGuard&) = delete;
    ~MeasurementExitGuard();

private:
    SharedMeasurement measurement_;
    SharedFlag port_open_;
};

// An age in whole milliseconds (truncated), as the status document reports
// it; an instant in the future has age zero.
std::uint64_t age_in_whole_ms(MonoInstant at, MonoInstant now);

// Freshness, judged on that reported age so a document never says "stale"
// next to an age equal to its stale time: an age of at most `stale_after_ms`
// whole milliseconds is fresh.
bool is_fresh_age(MonoClock::duration age, std::uint64_t stale_after_ms);
// What the record's value is at `now`: not connected; connected with no
// valid value yet; a valid value whose age is fresh; or one that is too old.
// Every reader (status document, the record's value text, pages, tray
// tooltip) judges through this rule.
enum class Freshness { Disconnected, Waiting, Fresh, Stale };
Freshness freshness_of(const MeasurementState& s, std::uint64_t stale_after_ms, MonoInstant now);
inline bool is_fresh(const MeasurementState& s, std::uint64_t stale_after_ms, MonoInstant now) {
    return freshness_of(s, stale_after_ms, now) == Freshness::Fresh;
}

// The live page's value: the stored text while connected and fresh, else "0".
std::string current_value_text(const MeasurementState& s, std::uint64_t stale_after_ms);
std::string current_value_text(const MeasurementState& s, std::uint64_t stale_after_ms, MonoInstant now);

// The weight as the plain integer text HTTP clients receive: sign kept only
// for negatives, no leading zeros, fraction truncated; nothing when the text
// is no number or its integer part does not fit a signed 64-bit integer.
std::optional<std::string> parse_integer_value(std::string_view text);

// The number form of a trimmed text: an optional single sign, ASCII digits,
// and optionally one "," or "." followed by ASCII digits.
bool has_number_syntax(std::string_view trimmed);

}  // namespace kantar
