#include "app/controller/save_apply.hpp"
