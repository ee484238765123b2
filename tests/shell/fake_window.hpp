// A main window stand-in that records what the shell asked of it.
#pragma once

#include <string>
#include <vector>

#include "shell/main_window.hpp"

namespace kantar::testing {

// Each of show, restore, bring_to_front and request_repaint appends its name to calls, so tests
// can check their order. Tests set visible and minimised, and show and restore change them.
class FakeWindow : public MainWindowControl {
public:
    bool visible = true;
    bool minimised = false;
    std::vector<std::string> calls;

    bool is_visible() const override { return visible; }
    bool is_minimised() const override { return minimised; }
    void show() override {
        calls.push_back("show");
        visible = true;
    }
    void restore() override {
        calls.push_back("restore");
        minimised = false;
    }
    void bring_to_front() override { calls.push_back("front"); }
    void request_repaint() override { calls.push_back("repaint"); }
};

}  // namespace kantar::testing
