// The scale controller: one ScaleSlot per scale, driven on the GUI thread.
// It starts, stops and restarts the scale's workers, pumps their events every
// frame, retries failed workers, runs background tasks with time-outs and
// keeps the in-memory logs. It never draws and never waits on a worker.
#pragma once

#include "app/controller/actions.hpp"
#include "app/controller/background_task.hpp"
#include "app/controller/event_pump.hpp"
#include "app/controller/reservations.hpp"
#include "app/controller/save_apply.hpp"
#include "app/controller/scale_slot.hpp"
#include "app/controller/tasks.hpp"
#include "app/controller/worker_control.hpp"
