/*
 * Runs an ImGui context with no window or renderer and reads back what each frame drew: text runs
 * rebuilt from glyph quads, shapes grouped from the other atlas triangles, and counts of quads
 * drawn with other textures. The constructor optionally applies the theme with a texture loader
 * that hands out numbered IDs. build_atlas then bakes the font texture, gives it a fixed ID and
 * indexes every visible glyph by its UV corner. frame wraps the body in NewFrame and Render, then
 * read_draw_data walks each draw command, turning atlas quads that match a glyph into text and
 * passing everything else to ShapeGrouper. The query methods read only the results of the last
 * frame, so they follow a frame call.
 */
#include "app_ui/headless_ui.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "app/ui/theme.hpp"

namespace kantar::testing {

// The UV rectangle of one visible glyph, its code point, and the font and glyph it came from, so a
// drawn quad's UVs lead back to a character.
struct HeadlessUi::GlyphRect {
    float u0, v0, u1, v1;
    unsigned codepoint;
    const ImFont* font;
    const ImFontGlyph* glyph;
};

// Every visible glyph of the atlas, found by its top-left UV.
struct HeadlessUi::GlyphIndex {
    std::vector<GlyphRect> glyphs;
    // Keyed by uv_key of a glyph's top-left UV; the value is its position in glyphs.
    std::unordered_map<std::uint64_t, std::size_t> by_uv;
};

namespace {

// The atlas gets ID 1 and loaded textures get 101 upward, so any other ID on a draw command marks
// an image.
const ImTextureID kAtlasTexture = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1));

// Writes one, two or three bytes. For 0x11F: 0xC0 | (0x11F >> 6) = 0xC4, then 0x80 | 0x1F = 0x9F.
void append_utf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Packs the exact bit patterns of both floats, so only a bit-identical UV matches. A clipped
// glyph's shifted UVs miss here and take the slower search in glyph_at.
std::uint64_t uv_key(float u, float v) {
    return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(u)) << 32) | std::bit_cast<std::uint32_t>(v);
}

// Groups a draw command's shape triangles into shapes by shared vertices.
//
// A shape's box is where the toolkit drew its edge, not where its vertices
// lie. An anti-aliased fill puts its opaque vertices half a pixel inside the
// edge and its transparent fringe half a pixel outside, along normals from an
// approximate reciprocal square root whose last bits differ between
// processors; the middle of the inner and the outer box cancels them, the
// inner box alone does not. A line drawn with the atlas's line texture has
// only opaque vertices, n/2 + 1 pixels either side of its path, in pairs
// across it; its edge is n/2 pixels out from the pair's middle.
class ShapeGrouper {
public:
    // tex_lines is the atlas's TexUvLines table of per-width line UVs; a nudge of zero leaves
    // positions exact.
    ShapeGrouper(const ImVec4* tex_lines, float nudge) : tex_lines_(tex_lines), nudge_(nudge) {}

    // Each new draw-list index becomes its own union-find set, and the triangle's three vertices
    // are joined. Triangles sharing any vertex therefore end up in one shape.
    void add(const ImDrawVert* vtx, const ImDrawIdx* tri) {
        for (int k = 0; k < 3; ++k) {
            if (!index_.contains(tri[k])) {
                index_[tri[k]] = verts_.size();
                parent_.push_back(parent_.size());
                verts_.push_back(Vert{vtx[tri[k]], tri[k]});
                classify_line(verts_.back());
            }
        }
        // Triangles keep slot numbers, so flush can copy their vertices after nudging.
        triangles_.push_back({index_[tri[0]], index_[tri[1]], index_[tri[2]]});
        unite(index_[tri[0]], index_[tri[1]]);
        unite(index_[tri[0]], index_[tri[2]]);
    }

    // Appends the shapes, and each triangle's three vertices as read.
    void flush(std::vector<DrawnShape>& out, std::vector<ImDrawVert>& vertices_out, const ImVec4& clip,
               const char* owner) {
        std::unordered_map<std::size_t, std::vector<std::size_t>> groups;
        std::vector<std::size_t> order;
        // Shapes are listed in the order of their first vertex, so the output follows drawing
        // order rather than hash order.
        for (std::size_t i = 0; i < parent_.size(); ++i) {
            const std::size_t root = find(i);
            auto [it, fresh] = groups.try_emplace(root);
            if (fresh) order.push_back(root);
            it->second.push_back(i);
        }
        // Nudging comes before the vertices are copied out, so vertex counts and shape boxes both
        // see the moved positions.
        for (std::size_t root : order) nudge(groups[root]);
        for (const auto& t : triangles_)
            for (std::size_t m : t) vertices_out.push_back(verts_[m].v);

        for (std::size_t root : order) {
            const auto& members = groups[root];
            unsigned alpha = 0;
            for (std::size_t m : members) alpha = std::max(alpha, alpha_of(verts_[m].v));
            // A shape with no visible vertex is dropped.
            if (alpha == 0) continue;
            Box inner, all;
            DrawnShape shape;
            shape.clip = clip;
            shape.window = owner;
            // all covers every vertex; inner covers only the most opaque ones, and their colour
            // becomes the shape's.
            for (std::size_t m : members) {
                const ImVec2 p = edge_point(verts_[m]);
                all.add(p);
                if (alpha_of(verts_[m].v) != alpha) continue;
                shape.colour = verts_[m].v.col;
                inner.add(p);
            }
            // Taking the midpoint of the inner and outer boxes puts a fill with inner vertices at
            // x 10.5 and fringe at 9.5 on its edge at 10. A line has only opaque vertices, so both
            // boxes coincide.
            shape.min = ImVec2((inner.min.x + all.min.x) * 0.5f, (inner.min.y + all.min.y) * 0.5f);
            shape.max = ImVec2((inner.max.x + all.max.x) * 0.5f, (inner.max.y + all.max.y) * 0.5f);
            out.push_back(shape);
        }
        // State is cleared for the next draw command.
        index_.clear();
        parent_.clear();
        verts_.clear();
        triangles_.clear();
    }

private:
    // idx is the draw-list index, kept because a line vertex's partner is found at idx ± 1. A
    // line_half of -1 marks a vertex that is not on a textured line.
    struct Vert {
        ImDrawVert v;
        ImDrawIdx idx = 0;
        // For a textured line's vertex: half the line's width, and whether
        // its partner across the path is the next vertex (left side) or the
        // previous one (right side).
        float line_half = -1.0f;
        int partner_step = 0;
    };
    // The first point added sets both corners.
    struct Box {
        ImVec2 min, max;
        bool empty = true;
        void add(ImVec2 p) {
            min = empty ? p : ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
            max = empty ? p : ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
            empty = false;
        }
    };
    static unsigned alpha_of(const ImDrawVert& v) { return (v.col >> IM_COL32_A_SHIFT) & 0xFF; }

    // A vertex belongs to a line of width n when its UV equals the start (x, y) or end (z, w)
    // corner of tex_lines_[n]. The start corner's partner is the next index and the end corner's
    // is the previous. The first match wins.
    void classify_line(Vert& v) const {
        for (int n = 1; n < IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++n) {
            const ImVec4& uv = tex_lines_[n];
            if (v.v.uv.x == uv.x && v.v.uv.y == uv.y) {
                v.line_half = static_cast<float>(n) * 0.5f;
                v.partner_step = 1;
                return;
            }
            if (v.v.uv.x == uv.z && v.v.uv.y == uv.w) {
                v.line_half = static_cast<float>(n) * 0.5f;
                v.partner_step = -1;
                return;
            }
        }
    }

    // Pulls a line vertex toward its partner by k = line_half / (line_half + 1). For a 2-pixel
    // line the vertices lie 2 pixels either side of the path and k is 0.5, so the point lands 1
    // pixel out, on the edge.
    ImVec2 edge_point(const Vert& v) const {
        if (v.line_half < 0) return v.v.pos;
        const auto partner = index_.find(static_cast<ImDrawIdx>(v.idx + v.partner_step));
        // Without the partner in this command, the raw position stands.
        if (partner == index_.end()) return v.v.pos;
        const ImVec2 q = verts_[partner->second].v.pos;
        const ImVec2 mid((v.v.pos.x + q.x) * 0.5f, (v.v.pos.y + q.y) * 0.5f);
        const float k = v.line_half / (v.line_half + 1.0f);
        return ImVec2(mid.x + (v.v.pos.x - mid.x) * k, mid.y + (v.v.pos.y - mid.y) * k);
    }

    // Moves every vertex of a shape a little away from (or toward) its
    // centre, to show that no check rests on the last bits of a position.
    void nudge(const std::vector<std::size_t>& members) {
        if (nudge_ == 0.0f) return;
        Box box;
        for (std::size_t m : members) box.add(verts_[m].v.pos);
        const ImVec2 c((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f);
        // Each coordinate moves nudge_ away from the centre when nudge_ is positive, or toward it
        // when negative; a coordinate on the centre stays.
        auto step = [&](float p, float centre) { return p > centre ? nudge_ : p < centre ? -nudge_ : 0.0f; };
        for (std::size_t m : members) {
            ImVec2& p = verts_[m].v.pos;
            p = ImVec2(p.x + step(p.x, c.x), p.y + step(p.y, c.y));
        }
    }

    std::size_t find(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void unite(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

    const ImVec4* tex_lines_;
    float nudge_;
    std::unordered_map<ImDrawIdx, std::size_t> index_;
    std::vector<std::size_t> parent_;
    std::vector<Vert> verts_;
    std::vector<std::array<std::size_t, 3>> triangles_;
};

// The text run being built. scale is the drawn size over the baked size, pen_y is the pen's y for
// the line, and next_pen_x is where the next glyph's pen is expected.
struct Run {
    DrawnText drawn;
    float scale = 0;
    float pen_y = 0;
    float next_pen_x = 0;
    bool open = false;
};

}  // namespace

// Reads KANTAR_HEADLESS_NUDGE: unset or empty gives 0, grow gives +0.001 and shrink gives -0.001.
// Any other value aborts, so a misspelt value cannot quietly turn the nudge off.
float headless_nudge_from_environment() {
    const char* value = std::getenv("KANTAR_HEADLESS_NUDGE");
    if (value == nullptr || *value == '\0') return 0.0f;
    const std::string_view v(value);
    if (v == "grow") return 0.001f;
    if (v == "shrink") return -0.001f;
    std::fprintf(stderr, "KANTAR_HEADLESS_NUDGE must be grow or shrink, not %s\n", value);
    std::abort();
}

HeadlessUi::HeadlessUi(const HeadlessUiOptions& options) : nudge_(headless_nudge_from_environment()) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // No settings or log files are written by tests.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = options.display_size;
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // An identity KeyMap lets set_key_down index KeysDown with the ImGuiKey itself.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    if (options.apply_theme) {
        ThemeOptions theme;
        theme.font_dir = options.font_dir;
        theme.texture_loader = [this](std::string_view name, const RgbaView& image) -> std::optional<ImTextureID> {
            // An image with a non-positive side, or with a pixel buffer not exactly width × height
            // × 4 bytes, is refused. An accepted one is recorded by name and given ID 101, 102 and
            // so on.
            if (image.width <= 0 || image.height <= 0 ||
                image.pixels.size() !=
                    static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
                return std::nullopt;
            loaded_textures_.emplace_back(name);
            return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(100 + loaded_textures_.size()));
        };
        theme.scale = options.scale;
        apply_theme(context_, theme);
    }
    // Built after the theme, so the glyph index covers the theme's fonts.
    build_atlas();
}

void HeadlessUi::set_scale(float scale) {
    ImGui::SetCurrentContext(context_);
    set_ui_scale(context_, scale);
    // The atlas is baked and reindexed again so glyph lookups see the fonts for the new scale.
    build_atlas();
}

void HeadlessUi::build_atlas() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels themselves are never read; the call makes the atlas bake and fills in its UVs.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(kAtlasTexture);
    // Solid fills use this UV, which is how read_draw_data tells them from glyphs.
    white_uv_ = io.Fonts->TexUvWhitePixel;

    // GlyphRect holds pointers into each font's glyph array, so the index is rebuilt whenever the
    // atlas is baked.
    glyphs_ = std::make_unique<GlyphIndex>();
    for (const ImFont* font : io.Fonts->Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            // Invisible glyphs such as space draw no quad, so they need no entry.
            if (!g.Visible) continue;
            glyphs_->by_uv[uv_key(g.U0, g.V0)] = glyphs_->glyphs.size();
            glyphs_->glyphs.push_back(GlyphRect{g.U0, g.V0, g.U1, g.V1, g.Codepoint, font, &g});
        }
    }
}

HeadlessUi::~HeadlessUi() {
    // The index points into the context's fonts, so it goes before the context.
    glyphs_.reset();
    ImGui::DestroyContext(context_);
}

void HeadlessUi::set_display_size(ImVec2 size) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DisplaySize = size;
}

void HeadlessUi::frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    if (body) body();
    ImGui::Render();
    read_draw_data();
}

void HeadlessUi::window_frame(const std::function<void()>& body) {
    // A full-display window at the origin named "test", so its draw list's owner is "test".
    frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("test", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        if (body) body();
        ImGui::End();
    });
}

void HeadlessUi::move_mouse(ImVec2 pos) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = pos;
}

void HeadlessUi::set_mouse_down(bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MouseDown[0] = down;
}

void HeadlessUi::set_key_down(ImGuiKey key, bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().KeysDown[key] = down;
}

void HeadlessUi::type_text(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    std::string copy(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(copy.c_str());
}

// Three frames (mouse up, down, up at pos) give widgets a full press and release.
void HeadlessUi::click(ImVec2 pos, const std::function<void()>& body) {
    move_mouse(pos);
    set_mouse_down(false);
    window_frame(body);
    set_mouse_down(true);
    window_frame(body);
    set_mouse_down(false);
    window_frame(body);
}

void HeadlessUi::press_key(ImGuiKey key, const std::function<void()>& body) {
    set_key_down(key, true);
    window_frame(body);
    set_key_down(key, false);
    window_frame(body);
}

const HeadlessUi::GlyphRect* HeadlessUi::glyph_at(float u, float v, float u1, float v1) const {
    // The exact corner lookup comes first. Otherwise the glyph is the one whose UV rectangle holds
    // the middle of the drawn UVs, found by a linear search.
    if (auto it = glyphs_->by_uv.find(uv_key(u, v)); it != glyphs_->by_uv.end()) return &glyphs_->glyphs[it->second];
    // A glyph cut by a clip rectangle keeps a part of its UV rectangle.
    const float cu = (u + u1) * 0.5f, cv = (v + v1) * 0.5f;
    for (const GlyphRect& g : glyphs_->glyphs)
        if (cu >= g.u0 && cu <= g.u1 && cv >= g.v0 && cv <= g.v1) return &g;
    return nullptr;
}

void HeadlessUi::read_draw_data() {
    // Results of the previous frame are cleared, so queries see only the last frame; no draw data
    // leaves them empty.
    texts_.clear();
    shape_vertices_.clear();
    shapes_.clear();
    image_quads_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;

    Run run;
    ShapeGrouper grouper(ImGui::GetIO().Fonts->TexUvLines, nudge_);
    auto close_run = [&] {
        if (run.open) texts_.push_back(run.drawn);
        run = Run{};
    };

    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* dl = data->CmdLists[l];
        const char* owner = dl->_OwnerName != nullptr ? dl->_OwnerName : "";
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            // Callback commands carry no vertices.
            if (cmd.UserCallback != nullptr) continue;
            const ImDrawIdx* idx = dl->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = dl->VtxBuffer.Data + cmd.VtxOffset;
            const unsigned n = cmd.ElemCount;
            if (cmd.TextureId != kAtlasTexture) {
                // ElemCount / 6 counts the image's quads; an image also ends any text run.
                image_quads_.emplace_back(cmd.TextureId, static_cast<int>(n / 6));
                close_run();
                continue;
            }
            unsigned p = 0;
            while (p + 3 <= n) {
                // A glyph quad's indices follow the pattern a, a+1, a+2, a, a+2, a+3, with a as
                // the top-left vertex and a+2 as the bottom-right.
                const bool quad = p + 6 <= n && idx[p + 1] == idx[p] + 1 && idx[p + 2] == idx[p] + 2 &&
                                  idx[p + 3] == idx[p] && idx[p + 4] == idx[p] + 2 && idx[p + 5] == idx[p] + 3;
                if (quad) {
                    const ImDrawVert& a = vtx[idx[p]];
                    const ImDrawVert& c = vtx[idx[p] + 2];
                    const bool solid = a.uv.x == white_uv_.x && a.uv.y == white_uv_.y;
                    const GlyphRect* g = solid ? nullptr : glyph_at(a.uv.x, a.uv.y, c.uv.x, c.uv.y);
                    if (g != nullptr) {
                        const ImFontGlyph& fg = *g->glyph;
                        // A clipped glyph shows part of its UV rectangle; frac_w and frac_h
                        // recover the full drawn size. For example, a quad 5 px wide showing half
                        // the glyph's U range gives full_w 10.
                        const float frac_w = (c.uv.x - a.uv.x) / (g->u1 - g->u0);
                        const float frac_h = (c.uv.y - a.uv.y) / (g->v1 - g->v0);
                        const float full_w = (c.pos.x - a.pos.x) / frac_w;
                        const float full_h = (c.pos.y - a.pos.y) / frac_h;
                        // scale is the drawn width over the glyph's baked width. x0 and y0 undo
                        // clipping on the left and top, then X0 and Y0 lead back to the pen
                        // position.
                        const float scale = full_w / (fg.X1 - fg.X0);
                        const float x0 = a.pos.x - (a.uv.x - g->u0) / (g->u1 - g->u0) * full_w;
                        const float y0 = a.pos.y - (a.uv.y - g->v0) / (g->v1 - g->v0) * full_h;
                        const float pen_x = x0 - fg.X0 * scale;
                        const float pen_y = y0 - fg.Y0 * scale;
                        const ImFontGlyph* space = g->font->FindGlyphNoFallback(' ');
                        const float space_advance =
                            (space != nullptr ? space->AdvanceX : g->font->FontSize * 0.3f) * scale;
                        // A glyph extends the run when it has the same font, colour and scale
                        // (within 0.01), a pen y within 0.5 px, starts no more than 1 px behind
                        // the expected pen, and leaves a gap of less than four spaces.
                        const bool continues = run.open && run.drawn.font == g->font && run.drawn.colour == a.col &&
                                               std::fabs(run.scale - scale) < 0.01f &&
                                               std::fabs(run.pen_y - pen_y) < 0.5f && pen_x >= run.next_pen_x - 1.0f &&
                                               pen_x - run.next_pen_x < 4.0f * space_advance;
                        if (!continues) {
                            close_run();
                            run.open = true;
                            run.drawn.font = g->font;
                            run.drawn.colour = a.col;
                            run.drawn.size = g->font->FontSize * scale;
                            run.drawn.window = owner;
                            run.drawn.line_top = pen_y;
                            run.drawn.clip = cmd.ClipRect;
                            run.drawn.min = a.pos;
                            run.drawn.max = c.pos;
                            run.scale = scale;
                            run.pen_y = pen_y;
                        } else {
                            const float gap = pen_x - run.next_pen_x;
                            // The gap is rounded to whole spaces: a 7 px gap with a 3.5 px space
                            // adds two.
                            for (int s = static_cast<int>(std::lround(gap / space_advance)); s > 0; --s)
                                run.drawn.text += ' ';
                        }
                        append_utf8(run.drawn.text, g->codepoint);
                        run.drawn.min = ImVec2(std::min(run.drawn.min.x, a.pos.x), std::min(run.drawn.min.y, a.pos.y));
                        run.drawn.max = ImVec2(std::max(run.drawn.max.x, c.pos.x), std::max(run.drawn.max.y, c.pos.y));
                        run.next_pen_x = pen_x + fg.AdvanceX * scale;
                        p += 6;
                        continue;
                    }
                }
                // Anything that is not a glyph quad ends the run and goes to the grouper one
                // triangle at a time.
                close_run();
                grouper.add(vtx, idx + p);
                p += 3;
            }
            close_run();
            // Runs never cross draw commands, and shapes take the command's clip rectangle and
            // owner.
            grouper.flush(shapes_, shape_vertices_, cmd.ClipRect, owner);
        }
    }
}

std::string HeadlessUi::all_text() const {
    std::string out;
    for (const DrawnText& t : texts_) {
        out += t.text;
        out += '\n';
    }
    return out;
}

// Besides each run alone, the runs joined with single spaces are searched, so a needle spanning
// runs still matches.
bool HeadlessUi::has_text(std::string_view needle) const {
    std::string joined;
    for (const DrawnText& t : texts_) {
        if (t.text.find(needle) != std::string::npos) return true;
        if (!joined.empty()) joined += ' ';
        joined += t.text;
    }
    return joined.find(needle) != std::string::npos;
}

std::optional<DrawnText> HeadlessUi::find_text(std::string_view needle) const {
    for (const DrawnText& t : texts_)
        if (t.text.find(needle) != std::string::npos) return t;
    return std::nullopt;
}

int HeadlessUi::count_shape_vertices(ImU32 colour, std::optional<ImVec4> rect) const {
    int count = 0;
    for (const ImDrawVert& v : shape_vertices_) {
        if (v.col != colour) continue;
        // rect holds min x, min y, max x and max y, with both ends inclusive.
        if (rect && (v.pos.x < rect->x || v.pos.y < rect->y || v.pos.x > rect->z || v.pos.y > rect->w)) continue;
        ++count;
    }
    return count;
}

// Returns the smallest shape in the same window that holds the text's centre, ignoring shapes
// under 2 px wide or tall.
std::optional<DrawnShape> HeadlessUi::frame_around(const DrawnText& text) const {
    const ImVec2 c((text.min.x + text.max.x) * 0.5f, (text.min.y + text.max.y) * 0.5f);
    std::optional<DrawnShape> best;
    for (const DrawnShape& s : shapes_) {
        if (s.window != text.window || c.x < s.min.x || c.x > s.max.x || c.y < s.min.y || c.y > s.max.y) continue;
        if (s.width() < 2.0f || s.height() < 2.0f) continue;  // lines, not frames
        if (!best || s.width() * s.height() < best->width() * best->height()) best = s;
    }
    return best;
}

int HeadlessUi::count_image_quads(ImTextureID texture) const {
    int count = 0;
    // Sums over every draw command that used the texture.
    for (const auto& [id, quads] : image_quads_)
        if (id == texture) count += quads;
    return count;
}

}  // namespace kantar::testing
