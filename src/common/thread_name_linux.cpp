#include <pthread.h>

#include <cstring>
#include <string>

#include "common/worker_thread.hpp"

namespace kantar {

namespace {
// Plain bytes, no constructor: safe to read from a signal handler.
thread_local char t_thread_name[16];
}  // namespace

void set_current_thread_name(std::string_view name) {
    // The kernel keeps 15 bytes and a terminator.
    std::string n(name.substr(0, 15));
    pthread_setname_np(pthread_self(), n.c_str());
    std::memcpy(t_thread_name, n.c_str(), n.size() + 1);
}

std::string_view current_thread_name() { return std::string_view(t_thread_name); }

}  // namespace kantar
