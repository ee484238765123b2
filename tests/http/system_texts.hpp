// System error texts the suites expect, as each platform words them.
#pragma once

#include <string>

namespace kantar::testing {

// A connection to a port where nothing listens.
std::string connection_refused_text();

}  // namespace kantar::testing
