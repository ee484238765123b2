// A copy of the draw data of the last presented frame, so the loop can tell
// whether a new frame would draw exactly the same pixels and skip drawing it.
// Compared in full (no hash), so a changed weight can never look unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

namespace kantar {

class DrawSnapshot {
public:
    // True when `data` has the same display rectangle and scale, lists,
    // vertices, indices and commands (clip rectangles, textures, offsets,
    // counts) as the stored frame. Never true without a stored frame, nor
    // for a frame with user callbacks, whose effect cannot be compared.
    // Texture ids are compared, not texture contents: a texture's pixels
    // never change once it has an id.
    bool same_as(const ImDrawData& data) const;
    void store(const ImDrawData& data);
    void clear() { valid_ = false; }
    bool empty() const { return !valid_; }

private:
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned int vtx_offset;
        unsigned int idx_offset;
        unsigned int elem_count;
    };
    struct ListSizes {
        int vertices, indices, commands;
        bool operator==(const ListSizes&) const = default;
    };

    bool valid_ = false;
    ImVec2 display_pos_{}, display_size_{}, scale_{};
    std::vector<ListSizes> lists_;
    std::vector<ImDrawVert> vertices_;
    std::vector<ImDrawIdx> indices_;
    std::vector<Command> commands_;
};

}  // namespace kantar
