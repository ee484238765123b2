// A private X server for tests that need a real window: Xvfb started with
// -displayfd (it picks a free display number itself), DISPLAY pointed at it
// for the fixture's lifetime, the server ended afterwards.
#pragma once

#include <memory>
#include <string>

#include "support/temp_dir.hpp"

namespace kantar::testing {

class XvfbDisplay {
public:
    explicit XvfbDisplay(int width = 1600, int height = 1000);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool started() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    const std::string& error() const { return error_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    std::string display_;
    std::string error_;
    std::unique_ptr<EnvGuard> env_;
};

}  // namespace kantar::testing
