/*
 * Gathers process figures on Linux from /proc/self: descriptors and threads by counting directory
 * entries, and resident memory from the VmRSS line.
 */
#include <dirent.h>

#include <fstream>
#include <string>

#include "soak_support.hpp"

namespace kantar::soak {
namespace {

std::size_t entries_of(const char* dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') ++n;
        }
        ::closedir(d);
        --n;  // the descriptor of this listing itself, or nothing for tasks
    }
    return n;
}

}  // namespace

ProcessFigures process_figures() {
    ProcessFigures f;
    f.open_fds = entries_of("/proc/self/fd");
    // Adds back the one that entries_of subtracts, since the task listing has no descriptor of its
    // own to discount.
    f.threads = entries_of("/proc/self/task") + 1;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // stoul skips the spaces after the label and stops at the kB unit.
        if (line.rfind("VmRSS:", 0) == 0) f.rss_kib = std::stoul(line.substr(6));
    }
    return f;
}

}  // namespace kantar::soak
