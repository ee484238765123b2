// Drives the GUI toolkit without a window or renderer, for tests of widgets,
// pages and the fleet's layout: a context with the theme and its font atlas
// built, frames run by the test, mouse and keyboard input injected, and the
// texts and colours of each frame read back from its draw data.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace kantar::testing {

// One run of text as the frame drew it: consecutive glyphs of one font and
// colour on one line (spaces are put back from the glyph positions).
struct DrawnText {
    std::string text;
    ImU32 colour = 0;
    ImVec2 min, max;  // bounding box of its glyphs, screen space
    float size = 0;   // font size it was drawn at
    const ImFont* font = nullptr;
    std::string window;  // name of the toolkit window that drew it
    float line_top = 0;  // top of the text's line (where the toolkit placed it)
    ImVec4 clip;         // clip rectangle it was drawn with (min x, min y, max x, max y)
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// One drawn shape: the triangles of one fill, border or line (connected by
// shared vertices), with the colour of its most opaque vertices.
struct DrawnShape {
    ImU32 colour = 0;
    ImVec2 min, max;  // bounding box of its most opaque vertices, screen space
    ImVec4 clip;
    std::string window;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

struct HeadlessUiOptions {
    ImVec2 display_size = ImVec2(1280.0f, 800.0f);
    bool apply_theme = true;
    std::string font_dir = "/usr/share/fonts/truetype";
    // The window's content scale the theme bakes its fonts at; the frames
    // stay in logical pixels, as the frame layer runs them.
    float scale = 1.0f;
};

// KANTAR_HEADLESS_NUDGE=grow or shrink moves every shape vertex a frame draws
// 1/1000 px away from or toward its shape's centre before it is measured:
// the toolkit's anti-aliased geometry differs in its last bits between
// processors, and a check that passes both ways does not rest on them.
float headless_nudge_from_environment();

class HeadlessUi {
public:
    explicit HeadlessUi(const HeadlessUiOptions& options = {});
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImGuiContext* context() const { return context_; }
    void set_display_size(ImVec2 size);
    // A content-scale change as the frame layer hands it on: the fonts are
    // baked again between two frames (set_ui_scale) and the atlas rebuilt.
    void set_scale(float scale);

    // One frame: NewFrame, body, Render, then the draw data is read.
    void frame(const std::function<void()>& body);
    // The same body inside one full-screen, borderless window "test".
    void window_frame(const std::function<void()>& body);

    // Input for the next frame(s).
    void move_mouse(ImVec2 pos);
    void set_mouse_down(bool down);
    void set_key_down(ImGuiKey key, bool down);
    void type_text(std::string_view utf8);

    // A left click at pos: a hover frame, a press frame and a release frame,
    // each running body inside window_frame (the click is seen in the third).
    void click(ImVec2 pos, const std::function<void()>& body);
    // A key pressed in one window frame and released in the next.
    void press_key(ImGuiKey key, const std::function<void()>& body);

    // What the last frame drew.
    const std::vector<DrawnText>& texts() const { return texts_; }
    // All runs joined with newlines.
    std::string all_text() const;
    // True when some run contains `needle`, or the runs joined with blanks
    // (for text the toolkit wrapped over several lines) do.
    bool has_text(std::string_view needle) const;
    // The first run that contains `needle`.
    std::optional<DrawnText> find_text(std::string_view needle) const;
    // Vertices of shapes (fills, lines, borders; not glyphs or images) of that
    // exact colour, alpha included, optionally only inside a screen rectangle.
    int count_shape_vertices(ImU32 colour, std::optional<ImVec4> rect = std::nullopt) const;
    // Every shape of the last frame, in drawing order.
    const std::vector<DrawnShape>& shapes() const { return shapes_; }
    // The smallest shape of the text's window whose box holds the centre of
    // the text's box: the frame of a button, badge or field around a label.
    std::optional<DrawnShape> frame_around(const DrawnText& text) const;
    // Textured quads of a given texture (images).
    int count_image_quads(ImTextureID texture) const;

    // Texture ids handed out by the fake texture loader, in order.
    const std::vector<std::string>& loaded_textures() const { return loaded_textures_; }

private:
    struct GlyphRect;
    struct GlyphIndex;
    void read_draw_data();
    void build_atlas();
    const GlyphRect* glyph_at(float u, float v, float u1, float v1) const;

    ImGuiContext* context_ = nullptr;
    std::vector<DrawnText> texts_;
    std::vector<ImDrawVert> shape_vertices_;
    std::vector<DrawnShape> shapes_;
    std::vector<std::pair<ImTextureID, int>> image_quads_;
    std::vector<std::string> loaded_textures_;
    std::unique_ptr<GlyphIndex> glyphs_;
    ImVec2 white_uv_;
    float nudge_ = 0.0f;
};

// Colour helpers for comparisons.
inline ImU32 rgb_of(ImU32 colour) { return colour | IM_COL32(0, 0, 0, 255); }

}  // namespace kantar::testing
