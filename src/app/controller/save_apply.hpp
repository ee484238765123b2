// Save and apply: check the draft, write it, make it the saved settings and
// restart only the running workers whose settings changed.
#pragma once

#include "app/controller/scale_slot.hpp"

namespace kantar {

// True when the settings were saved (restarts may follow); false when the
// call was refused or the save failed.
[[nodiscard]] bool save_and_apply(ScaleSlot& slot, bool apply);

}  // namespace kantar
