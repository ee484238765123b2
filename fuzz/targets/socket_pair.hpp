// A connected pair of local stream sockets, so a fuzz target can hand bytes
// to the real receive and send paths without a network.
#pragma once

#include <string_view>
#include <utility>

#include "http/socket.hpp"

namespace kantar::fuzz {

// (client end, server end); both blocking. Aborts when the system refuses.
std::pair<Socket, Socket> socket_pair();
// Sends everything it can (never raises SIGPIPE); stops at the first failure.
void send_best_effort(const Socket& s, std::string_view bytes);

}  // namespace kantar::fuzz
