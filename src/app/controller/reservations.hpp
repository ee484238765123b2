// The fleet's port reservation table: for every scale, each settings record
// that is in force somewhere (saved, used by a running or stopping worker, or
// the port an HTTP server bound or still holds). Used on the GUI thread only;
// the publisher and the checks try the lock once, only a save waits for it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "settings/config.hpp"

namespace kantar {

struct ScaleSlot;

struct Reservation {
    std::uint64_t scale_id = 0;
    Config settings;

    bool operator==(const Reservation&) const = default;
};

// The entries behind a mutex with a broken mark: std::mutex has none, so a
// guard destroyed while an exception unwinds sets it.
class ReservationTable {
public:
    class Guard {
    public:
        Guard(Guard&& o) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_ = true;
        }
        std::vector<Reservation>& entries() const { return owner_->entries_; }
        bool broken() const { return owner_->broken_; }
        void clear_broken() const { owner_->broken_ = false; }

    private:
        friend class ReservationTable;
        Guard(ReservationTable& owner, std::unique_lock<std::mutex> lock)
            : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
        ReservationTable* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    // One attempt; nothing when the table is held elsewhere.
    std::optional<Guard> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Guard(*this, std::move(lock));
    }
    // Waits: only save and apply does this.
    Guard lock() { return Guard(*this, std::unique_lock(mutex_)); }
    void mark_broken() {
        std::lock_guard lock(mutex_);
        broken_ = true;
    }

private:
    std::mutex mutex_;
    bool broken_ = false;  // guarded by mutex_
    std::vector<Reservation> entries_;
};

using SharedReservations = std::shared_ptr<ReservationTable>;

// The entries one scale contributes, in table order.
void append_reservations_of(const ScaleSlot& slot, std::vector<Reservation>& out);

// Rebuilds the table (reached through the first slot, scale 1) from every
// slot in fleet order. A busy table is left as it is; a broken mark is
// cleared by the rebuild.
void publish_reservations(std::span<const ScaleSlot* const> slots);
void publish_reservations(std::span<const std::unique_ptr<ScaleSlot>> slots);

}  // namespace kantar
