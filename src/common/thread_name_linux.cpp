#include <pthread.h>

#include <string>

#include "common/worker_thread.hpp"

namespace kantar {

void set_current_thread_name(std::string_view name) {
    // The kernel keeps 15 bytes and a terminator.
    std::string n(name.substr(0, 15));
    pthread_setname_np(pthread_self(), n.c_str());
}

}  // namespace kantar
