#include "app/controller/tasks.hpp"
