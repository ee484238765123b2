// The per-scale mailbox for worker state events. A GUI that is not looking
// still sees the latest state of each worker and never an older state after
// a newer one: each of two slots (serial, HTTP) has at most one cell waiting in the channel,
// and a newer event replaces the waiting one in place.
// Lock order: posters take the slot table, then one cell; the receiver takes
// cell locks only.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "common/channel.hpp"
#include "worker_link/events.hpp"

namespace kantar {

inline constexpr std::size_t kMailboxCapacity = 64;
inline constexpr std::size_t kMailboxSlots = 2;

struct MailboxCell {
    std::mutex mutex;
    std::optional<EventEnvelope> content;
};
using MailboxCellPtr = std::shared_ptr<MailboxCell>;

struct MailboxSlotTable {
    std::mutex mutex;
    std::array<std::weak_ptr<MailboxCell>, kMailboxSlots> slots;
};

// Copied to the serial worker and the HTTP server.
struct MailboxPoster {
    Sender<MailboxCellPtr> sender;
    std::shared_ptr<MailboxSlotTable> table;
};

// Stays with the controller.
struct MailboxReceiver {
    Receiver<MailboxCellPtr> receiver;
};

struct EventMailbox {
    MailboxPoster poster;
    MailboxReceiver receiver;
};

EventMailbox new_event_mailbox();

// The slot of an event kind and its generation; nothing for the data kinds,
// which the mailbox refuses.
struct MailboxSlotKey {
    std::size_t slot;
    std::uint64_t key;
};
std::optional<MailboxSlotKey> mailbox_slot_of(const WorkerEvent& e);

// Never waits for the GUI; false when the event was refused or lost.
bool post_event(const MailboxPoster& poster, WorkerEvent event);

// Never waits; Empty or Disconnected (every posting side gone, channel drained).
[[nodiscard]] std::expected<EventEnvelope, RecvError> take_next_event(MailboxReceiver& receiver);

}  // namespace kantar
