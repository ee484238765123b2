// The navigation rows' pictures, stroked by hand at 1.35 px.
#include <initializer_list>
#include <vector>

#include "app/ui/widgets.hpp"

namespace kantar {
namespace {

constexpr float kStroke = 1.35f;

struct Pen {
    ImDrawList* dl;
    ImVec2 c;
    ImU32 colour;

    ImVec2 at(float x, float y) const { return ImVec2(c.x + x, c.y + y); }
    void rect(float x0, float y0, float x1, float y1, float rounding) const {
        dl->AddRect(at(x0, y0), at(x1, y1), colour, rounding, 0, kStroke);
    }
    void line(float x0, float y0, float x1, float y1) const { dl->AddLine(at(x0, y0), at(x1, y1), colour, kStroke); }
    // Each offset becomes a screen point before drawing; the flags value 0 leaves the line open,
    // so its first and last points are not joined.
    void polyline(std::initializer_list<ImVec2> offsets) const {
        std::vector<ImVec2> points;
        for (ImVec2 p : offsets) points.push_back(at(p.x, p.y));
        dl->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, kStroke);
    }
    void circle(float x, float y, float radius) const { dl->AddCircle(at(x, y), radius, colour, 0, kStroke); }
};

}  // namespace

// Every case draws unfilled strokes only; Settings and GeneralSettings share one picture.
void draw_nav_icon(ImDrawList* draw_list, ImVec2 centre, NavIcon icon, ImU32 colour) {
    const Pen pen{draw_list, centre, colour};
    switch (icon) {
        case NavIcon::Live:
            pen.rect(-7.5f, -6.0f, 7.5f, 6.0f, 2.0f);
            // A zig-zag trace inside the frame, from x -5 to 6 across its middle.
            pen.polyline({{-5, 2}, {-2, 2}, {0, -3}, {2, 3}, {4, 0}, {6, 0}});
            break;
        case NavIcon::Logs:
            pen.rect(-6.0f, -7.5f, 6.0f, 7.5f, 2.0f);
            for (float y : {-3.0f, 0.0f, 3.0f}) pen.line(-3.0f, y, 3.0f, y);
            break;
        case NavIcon::Settings:
        case NavIcon::GeneralSettings:
            // Three sliders: each vertical line breaks where its knob circle of radius 2 sits,
            // e.g. the left line stops at y -4 and resumes at 0 around a knob centred at -2.
            pen.line(-5, -7, -5, -4);
            pen.line(-5, 0, -5, 7);
            pen.circle(-5, -2, 2);
            pen.line(0, -7, 0, 1);
            pen.line(0, 5, 0, 7);
            pen.circle(0, 3, 2);
            pen.line(5, -7, 5, -5);
            pen.line(5, -1, 5, 7);
            pen.circle(5, -3, 2);
            break;
        case NavIcon::SerialConnection:
            pen.rect(-7.0f, -4.5f, 7.0f, 4.5f, 2.0f);
            // Three pins at x -4, 0 and 4, each running from the board outline out to y -7 above
            // and y 7 below.
            for (float x : {-4.0f, 0.0f, 4.0f}) {
                pen.line(x, -7.0f, x, -4.5f);
                pen.line(x, 4.5f, x, 7.0f);
            }
            break;
        case NavIcon::PacketParsing:
            pen.polyline({{-3, -6}, {-7, 0}, {-3, 6}});
            pen.polyline({{3, -6}, {7, 0}, {3, 6}});
            pen.line(1, -6, -1, 6);
            break;
        case NavIcon::HttpServer:
            // A circle of radius 7 crossed by a narrow rounded rectangle and a horizontal line
            // through its centre.
            pen.circle(0, 0, 7);
            pen.rect(-3.0f, -7.0f, 3.0f, 7.0f, 3.0f);
            pen.line(-7, 0, 7, 0);
            break;
    }
}

}  // namespace kantar
