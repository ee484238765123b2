/*
 * On Linux, reads the calling thread's name and stack size through the pthread calls, giving an
 * empty name or a size of 0 when those calls fail.
 */
#include "thread_probe.hpp"

#include <pthread.h>

std::string system_thread_name() {
    // Zeroed, so a failed call leaves an empty string.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

std::size_t current_stack_size() {
    pthread_attr_t attr;
    // Without the attributes there is nothing to report, so 0 stands for unknown.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* base = nullptr;
    std::size_t stack = 0;
    pthread_attr_getstack(&attr, &base, &stack);
    pthread_attr_destroy(&attr);
    return stack;
}
