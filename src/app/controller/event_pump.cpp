#include "app/controller/event_pump.hpp"
