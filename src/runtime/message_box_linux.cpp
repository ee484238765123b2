// Xlib and Xft only: no toolkit, no GL, so the box still shows on a machine
// whose graphics driver is what failed.
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/message_box.hpp"

namespace kantar {

namespace {

// Pixel limit for wrapped lines; the box's width follows the widest line, so it never exceeds this
// plus the icon and margins.
constexpr int kMaxTextWidth = 560;
constexpr int kMargin = 20;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 30;
constexpr std::string_view kButtonLabel = "Tamam";

// Repeats the write until the whole line is out, because write may take only part of it; stops on
// an error or a zero write.
void write_stderr(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(2, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// xOff is the advance width of the UTF-8 string; it serves both the wrapping and the centring of
// the icon mark and the button label.
int text_width(Display* d, XftFont* font, std::string_view s) {
    XGlyphInfo info{};
    XftTextExtentsUtf8(d, font, reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()), &info);
    return info.xOff;
}

// Paragraphs split at line breaks, then wrapped at blanks to the width.
std::vector<std::string> wrap(Display* d, XftFont* font, std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `<=` lets a text that ends in '\n' produce a final empty line. Empty text gives one empty
    // line, so lines is never empty.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::string line;
        std::size_t pos = 0;
        while (pos <= para.size()) {
            std::size_t sp = para.find(' ', pos);
            std::string_view word = para.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos);
            std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
            // A word is moved to a new line only when the line already has words, so one word
            // wider than the limit stays whole on its own line. Example: "foo bar" plus "baz" over
            // the limit pushes "foo bar" and starts "baz".
            if (!line.empty() && text_width(d, font, candidate) > kMaxTextWidth) {
                lines.push_back(line);
                line = std::string(word);
            } else {
                line = std::move(candidate);
            }
            if (sp == std::string_view::npos) break;
            pos = sp + 1;
        }
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Falls back to black when the named colour cannot be allocated.
unsigned long pixel(Display* d, int screen, const char* name) {
    XColor c{}, exact{};
    if (XAllocNamedColor(d, DefaultColormap(d, screen), name, &c, &exact)) return c.pixel;
    return BlackPixel(d, screen);
}

void show_x_box(std::string_view text, bool error) {
    Display* d = XOpenDisplay(nullptr);
    // Without a display the box is skipped; the caller has already written the text to the error
    // output.
    if (!d) return;
    const int screen = DefaultScreen(d);
    XftFont* font = XftFontOpenName(d, screen, "DejaVu Sans:size=10");
    if (!font) {
        XCloseDisplay(d);
        return;
    }
    Visual* visual = DefaultVisual(d, screen);
    Colormap cmap = DefaultColormap(d, screen);

    const std::vector<std::string> lines = wrap(d, font, text);
    // Two pixels of leading between lines.
    const int line_height = font->ascent + font->descent + 2;
    // Starts at the label's width, so the text column is never narrower than the button label.
    int widest = text_width(d, font, kButtonLabel);
    for (const auto& l : lines) widest = std::max(widest, text_width(d, font, l));
    // Example: 20 + 32 + 16 = 68, so with widest = 560 the width is 68 + 560 + 20 = 648.
    const int text_x = kMargin + kIconSize + 16;
    const int width = text_x + widest + kMargin;
    const int text_height = static_cast<int>(lines.size()) * line_height;
    // The button goes below the taller of the text and the icon. Example: 3 lines of 16 give 48,
    // button_y = 20 + 48 + 20 = 88, and the height is 88 + 30 + 20 = 138.
    const int button_y = kMargin + std::max(text_height, kIconSize) + 20;
    const int height = button_y + kButtonHeight + kMargin;
    const int button_x = width - kMargin - kButtonWidth;

    // Centred on the screen, clamped to 0 when the box is larger than the screen.
    const int x = std::max(0, (DisplayWidth(d, screen) - width) / 2);
    const int y = std::max(0, (DisplayHeight(d, screen) - height) / 2);
    Window w =
        XCreateSimpleWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            0, BlackPixel(d, screen), pixel(d, screen, "#F6F8FA"));
    const std::string caption(kMessageBoxCaption);
    // WM_NAME as COMPOUND_TEXT (or STRING when the text fits Latin-1), so
    // window managers that read only it show "ı" too; _NET_WM_NAME below.
    Xutf8SetWMProperties(d, w, caption.c_str(), caption.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
    Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    XSizeHints* hints = XAllocSizeHints();
    // Equal minimum and maximum sizes ask the window manager to keep the box at a fixed size.
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
    // With WM_DELETE_WINDOW, the title bar's close sends a ClientMessage handled in the loop
    // instead of dropping the connection.
    Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &wm_delete, 1);
    XSelectInput(d, w, ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask);

    XftDraw* draw = XftDrawCreate(d, w, visual, cmap);
    XftColor ink{}, white{};
    XftColorAllocName(d, visual, cmap, "#1F2933", &ink);
    XftColorAllocName(d, visual, cmap, "#FFFFFF", &white);
    GC gc = XCreateGC(d, w, 0, nullptr);
    // The icon takes the error colour or the information colour; the button's colour is the same
    // for both.
    const unsigned long icon_colour = pixel(d, screen, error ? "#C0392B" : "#0F6F69");
    const unsigned long button_colour = pixel(d, screen, "#0F6F69");

    // Painting waits for the Expose that the mapping brings.
    XMapRaised(d, w);
    auto paint = [&] {
        XClearWindow(d, w);
        XSetForeground(d, gc, icon_colour);
        XFillArc(d, w, gc, kMargin, kMargin, kIconSize, kIconSize, 0, 360 * 64);
        const std::string_view mark = error ? "!" : "i";
        // The mark is centred in the circle: horizontally by its advance width, and vertically by
        // a baseline at (size + ascent - descent) / 2.
        XftDrawStringUtf8(draw, &white, font, kMargin + (kIconSize - text_width(d, font, mark)) / 2,
                          kMargin + (kIconSize + font->ascent - font->descent) / 2,
                          reinterpret_cast<const FcChar8*>(mark.data()), static_cast<int>(mark.size()));
        int baseline = kMargin + font->ascent;
        for (const auto& l : lines) {
            XftDrawStringUtf8(draw, &ink, font, text_x, baseline, reinterpret_cast<const FcChar8*>(l.data()),
                              static_cast<int>(l.size()));
            baseline += line_height;
        }
        XSetForeground(d, gc, button_colour);
        XFillRectangle(d, w, gc, button_x, button_y, kButtonWidth, kButtonHeight);
        XftDrawStringUtf8(draw, &white, font, button_x + (kButtonWidth - text_width(d, font, kButtonLabel)) / 2,
                          button_y + (kButtonHeight + font->ascent - font->descent) / 2,
                          reinterpret_cast<const FcChar8*>(kButtonLabel.data()), static_cast<int>(kButtonLabel.size()));
        XFlush(d);
    };

    for (bool open = true; open;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case Expose:
                // Only the last Expose of a series repaints, and paint redraws the whole window.
                if (e.xexpose.count == 0) paint();
                break;
            case ButtonRelease:
                // Only a release inside the button's rectangle closes the box; releases elsewhere
                // are ignored.
                if (e.xbutton.x >= button_x && e.xbutton.x < button_x + kButtonWidth && e.xbutton.y >= button_y &&
                    e.xbutton.y < button_y + kButtonHeight)
                    open = false;
                break;
            case KeyPress: {
                // Index 0 reads the unshifted key symbol, so modifiers do not change the keys that
                // close the box.
                const KeySym k = XLookupKeysym(&e.xkey, 0);
                if (k == XK_Return || k == XK_KP_Enter || k == XK_Escape || k == XK_space) open = false;
                break;
            }
            case ClientMessage:
                if (static_cast<Atom>(e.xclient.data.l[0]) == wm_delete) open = false;
                break;
            case DestroyNotify:
                open = false;
                break;
            default:
                break;
        }
    }
    // Resources are freed before the window and the display that they depend on.
    XftColorFree(d, visual, cmap, &ink);
    XftColorFree(d, visual, cmap, &white);
    XftDrawDestroy(draw);
    XFreeGC(d, gc);
    XftFontClose(d, font);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

}  // namespace

void show_message_box(std::string_view text, bool error) {
    // The error output gets the text first, so it is kept even when the box is switched off or no
    // display exists.
    write_stderr(text);
    const char* sw = std::getenv(kMessageBoxSwitch);
    // Only the exact value "off" disables the box; any other value shows it.
    if (sw && std::strcmp(sw, "off") == 0) return;
    show_x_box(text, error);
}

}  // namespace kantar
