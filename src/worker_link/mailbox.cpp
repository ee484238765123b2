/*
 * Keeps worker state events in a bounded channel of shared cells, plus a slot table that
 * remembers, per event family, the cell still waiting to be read. post_event maps an event to its
 * slot, then either overwrites the waiting cell's content or queues a new cell. take_next_event
 * empties cells in channel order. Posters lock the table before a cell, and only the receiver
 * empties a cell, under its lock.
 */
#include "worker_link/mailbox.hpp"

#include "common/try.hpp"

namespace kantar {

EventMailbox new_event_mailbox() {
    auto [sender, receiver] = make_channel<MailboxCellPtr>(kMailboxCapacity);
    return {MailboxPoster{std::move(sender), std::make_shared<MailboxSlotTable>()},
            MailboxReceiver{std::move(receiver)}};
}

std::optional<MailboxSlotKey> mailbox_slot_of(const WorkerEvent& e) {
    using E = WorkerEvent;
    // Serial events share slot 0 and HTTP events share slot 1, each keyed by its generation.
    if (auto* v = e.get_if<E::SerialConnected>()) return MailboxSlotKey{0, v->generation};
    if (auto* v = e.get_if<E::SerialError>()) return MailboxSlotKey{0, v->generation};
    if (auto* v = e.get_if<E::HttpListening>()) return MailboxSlotKey{1, v->generation};
    if (auto* v = e.get_if<E::HttpError>()) return MailboxSlotKey{1, v->generation};
    return std::nullopt;  // data events travel on the data channel
}

namespace {
// Generations are compared by the sign of their wrapping difference.
bool is_older(std::uint64_t candidate, std::uint64_t queued) {
    // With wrapping, 5 against 7 gives -2 (older, so the queued one stays), 7 against 7 gives 0
    // (an equal generation replaces), and 0 against the 64-bit maximum gives 1 (newer).
    return static_cast<std::int64_t>(candidate - queued) < 0;
}
}  // namespace

bool post_event(const MailboxPoster& poster, WorkerEvent event) {
    const auto slot_key = mailbox_slot_of(event);
    if (!slot_key || !poster.table) return false;
    EventEnvelope envelope{std::move(event), local_now()};

    std::lock_guard table_lock(poster.table->mutex);
    std::weak_ptr<MailboxCell>& slot = poster.table->slots[slot_key->slot];
    if (MailboxCellPtr cell = slot.lock()) {
        std::lock_guard cell_lock(cell->mutex);
        if (cell->content) {
            // The waiting event keeps its place in the channel; only its content changes.
            const auto queued_key = mailbox_slot_of(cell->content->event);
            const bool keep_queued = queued_key && is_older(slot_key->key, queued_key->key);
            if (!keep_queued) cell->content = std::move(envelope);
            return true;
        }
    }
    auto cell = std::make_shared<MailboxCell>();
    cell->content = std::move(envelope);
    slot = cell;
    return poster.sender.try_send(std::move(cell)).has_value();
}

std::expected<EventEnvelope, RecvError> take_next_event(MailboxReceiver& receiver) {
    for (std::size_t i = 0; i < kMailboxCapacity; ++i) {
        const auto cell = KANTAR_TRY_VALUE(receiver.receiver.try_recv());
        std::optional<EventEnvelope> content;
        {
            std::lock_guard lock(cell->mutex);
            // Because the cell is emptied under its lock, a poster that then finds it empty queues
            // a fresh cell instead of writing into one already taken.
            content.swap(cell->content);
        }
        if (content) return std::move(*content);
    }
    return std::unexpected(RecvError::Empty);
}

}  // namespace kantar
