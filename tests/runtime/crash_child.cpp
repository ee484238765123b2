// A small program with the normal start's crash hook, for the crash-log
// process tests: it panics on a named worker thread, lets a fatal signal hit
// one, or lets an exception escape the main thread.
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "common/worker_thread.hpp"
#include "runtime/crash_log.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    kantar::install_crash_hook();
    const std::string mode = argv[1];
    if (mode == "panic") {
        auto w = kantar::WorkerThread::spawn("seri", [] { throw std::runtime_error("telgraf bozuk"); });
        if (!w) return 3;
        // The program goes on after a worker's panic.
        return w->join() ? 0 : 4;
    }
    if (mode == "signal") {
        auto w = kantar::WorkerThread::spawn("http", [] { std::raise(SIGSEGV); });
        if (!w) return 3;
        w->join();
        return 5;  // never reached: the signal ends the process
    }
    if (mode == "terminate") throw std::runtime_error("ana iş parçacığı");
    return 2;
}
