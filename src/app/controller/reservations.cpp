/*
 * Gathers, for each published scale, the settings it lays claim to: the saved ones, those of a
 * running serial link and a running HTTP server, and one more copy carrying the HTTP port actually
 * bound or still held. The table of slots to walk is refilled in place through the shared pointer
 * of the first slot.
 */
#include "app/controller/reservations.hpp"

#include "app/controller/scale_slot.hpp"

namespace kantar {

void append_reservations_of(const ScaleSlot& slot, std::vector<Reservation>& out) {
    out.push_back({slot.scale_id, slot.saved});
    if (slot.serial.running) out.push_back({slot.scale_id, *slot.serial.running});
    if (slot.http.running) {
        out.push_back({slot.scale_id, *slot.http.running});
        // The port actually bound (after a fallback), or the one a stopping server still holds.
        if (auto port = slot.bound_http_port ? slot.bound_http_port : slot.held_http_port) {
            // The copy differs only in http_port, and a bound port wins over a held one.
            Reservation bound{slot.scale_id, *slot.http.running};
            bound.settings.http_port = *port;
            out.push_back(std::move(bound));
        }
    }
}

std::vector<Reservation> reservations_in_force(const ReservationTable& table) {
    std::vector<Reservation> entries;
    for (const ScaleSlot* slot : table.scales) append_reservations_of(*slot, entries);
    return entries;
}

void publish_reservations(std::span<const ScaleSlot* const> slots) {
    // With no slots, or a null first slot, the table is left as it was; null slots later in the
    // span are skipped.
    if (slots.empty() || !slots.front()) return;
    const SharedReservations table = slots.front()->reservations;
    if (!table) return;
    table->scales.clear();
    for (const ScaleSlot* slot : slots) {
        if (slot) table->scales.push_back(slot);
    }
}

void publish_reservations(std::span<const std::unique_ptr<ScaleSlot>> slots) {
    std::vector<const ScaleSlot*> pointers;
    pointers.reserve(slots.size());
    for (const auto& s : slots) pointers.push_back(s.get());
    publish_reservations(std::span<const ScaleSlot* const>(pointers));
}

}  // namespace kantar
