// What a non-blocking connect has come to after one wait for it. The
// socket's pending error decides before the wait's own answer: WSAPoll on
// Windows 10 before version 2004 never reports a refused connect, its wait
// just runs out, and only SO_ERROR then tells "refused" from "timed out".
#pragma once

namespace kantar {

struct ConnectWaitLook {
    bool reported = false;  // the wait came back with the socket (writable, error or hang-up)
    int pending_error = 0;  // SO_ERROR, read after the wait
    bool time_left = true;  // the deadline has not passed
};

enum class ConnectWaitStep { Connected, Failed, WaitAgain, TimedOut };

constexpr ConnectWaitStep connect_wait_step(const ConnectWaitLook& look) {
    if (look.pending_error != 0) return ConnectWaitStep::Failed;
    if (look.reported) return ConnectWaitStep::Connected;
    return look.time_left ? ConnectWaitStep::WaitAgain : ConnectWaitStep::TimedOut;
}

}  // namespace kantar
