// A second program for the tests that need other processes:
//   lock PATH            takes the instance lock, prints the outcome, and
//                        holds it until its standard input closes
//   autostart-write      writes the login entry for this program's own path
//   autostart-write-later  prints "ready", waits for its standard input to
//                        close (the test replaces the program meanwhile), then
//                        writes the login entry
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/autostart.hpp"
#include "shell/instance_lock.hpp"

int main(int argc, char** argv) {
    using namespace kantar;
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "lock" && argc > 2) {
        auto r = acquire_instance_lock(argv[2]);
        switch (r.status) {
            case InstanceLockStatus::Acquired:
                std::printf("Acquired\n");
                break;
            case InstanceLockStatus::AlreadyRunning:
                std::printf("AlreadyRunning\n");
                break;
            case InstanceLockStatus::Error:
                std::printf("Error %s\n", r.error.c_str());
                break;
        }
        std::fflush(stdout);
        if (r.status == InstanceLockStatus::Acquired) {
            char c;
            while (::read(0, &c, 1) > 0) {}
        }
        return 0;
    }
    if (cmd == "autostart-write-later") {
        std::printf("ready\n");
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) {}
    }
    if (cmd == "autostart-write" || cmd == "autostart-write-later") {
        auto r = write_autostart(true);
        std::printf("%s\n", r ? "ok" : r.error().c_str());
        return r ? 0 : 1;
    }
    return 2;
}
