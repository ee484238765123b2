// Raising the running copy's window: real X11 windows under a private Xvfb.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "shell/main_window.hpp"
#include "shell/window_activation.hpp"
#include "shell/x_session.hpp"
#include "support/temp_dir.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kantar {
namespace {

using namespace std::chrono_literals;

// Every test opens its own connection to one Xvfb shared by the whole suite; if Xvfb failed to
// start, each test fails in SetUp before touching any display.
class WindowActivation : public ::testing::Test {
protected:
    // XvfbServer sets DISPLAY, so XOpenDisplay(nullptr) in SetUp and activate_existing_window both
    // reach this server.
    static void SetUpTestSuite() { xvfb_ = new testing::XvfbServer(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(xvfb_ && xvfb_->ok());
        d_ = XOpenDisplay(nullptr);
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    // Creates a 200x100 window under `parent`, sets _NET_WM_NAME as UTF-8 when a title is given,
    // maps it when asked, and syncs so the server has all of it before the code under test
    // searches.
    Window make_window(Window parent, const std::string& title, bool map) {
        Window w = XCreateSimpleWindow(d_, parent, 10, 10, 200, 100, 0, 0, 0);
        if (!title.empty()) {
            Atom net_wm_name = XInternAtom(d_, "_NET_WM_NAME", False);
            Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
            XChangeProperty(d_, w, net_wm_name, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        }
        if (map) XMapWindow(d_, w);
        XSync(d_, False);
        return w;
    }
    // Viewable needs the window and all its ancestors mapped, whereas mapped only needs the window
    // itself not to be unmapped.
    bool viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
    }
    bool mapped(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d_, w, &a) && a.map_state != IsUnmapped;
    }
    // The root's children run from bottom to top.
    Window topmost() {
        Window root_ret, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(d_, DefaultRootWindow(d_), &root_ret, &parent, &children, &n);
        // The last child is the topmost window; with no children the result is None.
        Window top = n ? children[n - 1] : None;
        if (children) XFree(children);
        return top;
    }

    static testing::XvfbServer* xvfb_;
    Display* d_ = nullptr;
};
testing::XvfbServer* WindowActivation::xvfb_ = nullptr;

const std::string kTitle(kMainWindowTitle);

TEST_F(WindowActivation, HiddenWindowWithTheTitleIsFoundAndShown) {
    Window w = make_window(DefaultRootWindow(d_), kTitle, false);
    ASSERT_FALSE(mapped(w));
    EXPECT_TRUE(activate_existing_window(kTitle));
    EXPECT_TRUE(testing::wait_until([&] { return viewable(w); }, 10s));
    XDestroyWindow(d_, w);
}

TEST_F(WindowActivation, VisibleWindowIsRaisedAboveOthers) {
    Window ours = make_window(DefaultRootWindow(d_), kTitle, true);
    Window other = make_window(DefaultRootWindow(d_), "Başka pencere", true);
    // `other` was created later and starts on top, so activation has to raise ours above it.
    ASSERT_EQ(topmost(), other);
    EXPECT_TRUE(activate_existing_window(kTitle));
    EXPECT_TRUE(testing::wait_until([&] { return topmost() == ours; }, 10s));
    XDestroyWindow(d_, ours);
    XDestroyWindow(d_, other);
}

TEST_F(WindowActivation, ClientInsideAWindowManagerFrameIsFound) {
    Window frame = make_window(DefaultRootWindow(d_), "", true);
    // The titled client sits unmapped inside an untitled mapped parent, as inside a window manager
    // frame, so the search has to look below the root's direct children.
    Window client = make_window(frame, kTitle, false);
    EXPECT_TRUE(activate_existing_window(kTitle));
    EXPECT_TRUE(testing::wait_until([&] { return viewable(client); }, 10s));
    // Destroying the frame also destroys the client inside it.
    XDestroyWindow(d_, frame);
}

TEST_F(WindowActivation, OnlyTheExactTitleCounts) {
    // A shorter prefix and a longer title must not match, and neither window may end up mapped.
    Window near = make_window(DefaultRootWindow(d_), "PAVRON Kantar", false);
    Window longer = make_window(DefaultRootWindow(d_), kTitle + " 2", false);
    EXPECT_FALSE(activate_existing_window(kTitle));
    EXPECT_FALSE(mapped(near));
    EXPECT_FALSE(mapped(longer));
    XDestroyWindow(d_, near);
    XDestroyWindow(d_, longer);
}

TEST_F(WindowActivation, NoDisplayMeansNoWindow) {
    // With DISPLAY unset, activation reports false.
    testing::EnvGuard no_display("DISPLAY", std::nullopt);
    EXPECT_FALSE(activate_existing_window(kTitle));
}

}  // namespace
}  // namespace kantar
