// The settings subsystem: each scale's Config with its JSON form, checks and
// repair; the settings folder; atomic replacement of settings files with a
// backup; loading and saving; and the scale catalog. It never starts threads.
#pragma once

#include "settings/atomic_file.hpp"
#include "settings/catalog.hpp"
#include "settings/checks.hpp"
#include "settings/choices.hpp"
#include "settings/config.hpp"
#include "settings/config_file.hpp"
#include "settings/limits.hpp"
#include "settings/paths.hpp"
