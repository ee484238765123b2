#include "app/controller/worker_control.hpp"
