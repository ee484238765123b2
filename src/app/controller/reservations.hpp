// The fleet's port reservations: for every scale, each settings record that
// is in force somewhere (saved, used by a running or stopping worker, or the
// port an HTTP server bound or still holds). Computed from the scales each
// time a check asks, so it is never stale and needs no lock: every slot is
// used on the GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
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

// The scales of one fleet in fleet order, shared by all its slots; a slot
// built alone has a table of its own. A slot leaves it when destroyed.
struct ReservationTable {
    std::vector<const ScaleSlot*> scales;
};

using SharedReservations = std::shared_ptr<ReservationTable>;

// The entries one scale contributes, in table order.
void append_reservations_of(const ScaleSlot& slot, std::vector<Reservation>& out);

// The entries of every scale of the table, in fleet order.
std::vector<Reservation> reservations_in_force(const ReservationTable& table);

// Makes `slots` the scales of the table reached through the first slot
// (scale 1): at construction and when a scale is added or removed.
void publish_reservations(std::span<const ScaleSlot* const> slots);
void publish_reservations(std::span<const std::unique_ptr<ScaleSlot>> slots);

}  // namespace kantar
