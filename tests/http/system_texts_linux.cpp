/*
 * Returns the fixed text with which Linux reports a refused connection.
 */
#include "system_texts.hpp"

namespace kantar::testing {

std::string connection_refused_text() { return "Connection refused"; }

}  // namespace kantar::testing
