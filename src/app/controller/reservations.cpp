#include "app/controller/reservations.hpp"
#include "app/controller/scale_slot.hpp"
