#include "app/controller/scale_slot.hpp"
