/*
 * Keeps one flat copy of a frame's draw data. store appends each list's vertices, indices and
 * command fields to shared vectors and records the list's sizes in lists_. same_as walks the new
 * frame's lists in the same order, with running pointers into those vectors. Any difference in
 * list count, display rectangle, scale, sizes, bytes or command fields returns false at once.
 */
#include "app/frame/draw_snapshot.hpp"

#include <cstring>

namespace kantar {
namespace {

// Compares bit patterns, so any bit difference, even -0 against 0, counts as changed and only
// costs a redraw.
bool same_vec2(const ImVec2& a, const ImVec2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool has_callbacks(const ImDrawList& list) {
    for (const ImDrawCmd& c : list.CmdBuffer)
        if (c.UserCallback != nullptr) return true;
    return false;
}

}  // namespace

bool DrawSnapshot::same_as(const ImDrawData& data) const {
    if (!valid_ || !data.Valid || static_cast<std::size_t>(data.CmdListsCount) != lists_.size()) return false;
    if (!same_vec2(data.DisplayPos, display_pos_) || !same_vec2(data.DisplaySize, display_size_) ||
        !same_vec2(data.FramebufferScale, scale_))
        return false;
    const ImDrawVert* vertex = vertices_.data();
    const ImDrawIdx* index = indices_.data();
    // Each list's data begins where the previous list's ended, as store appended them.
    const Command* command = commands_.data();
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        const ListSizes sizes{list.VtxBuffer.Size, list.IdxBuffer.Size, list.CmdBuffer.Size};
        // Sizes are checked before memcmp, so it never reads past the stored vectors.
        if (!(sizes == lists_[static_cast<std::size_t>(i)])) return false;
        if (std::memcmp(list.VtxBuffer.Data, vertex, sizeof(ImDrawVert) * static_cast<std::size_t>(sizes.vertices)) !=
                0 ||
            std::memcmp(list.IdxBuffer.Data, index, sizeof(ImDrawIdx) * static_cast<std::size_t>(sizes.indices)) != 0)
            return false;
        for (const ImDrawCmd& c : list.CmdBuffer) {
            if (c.UserCallback != nullptr || std::memcmp(&c.ClipRect, &command->clip, sizeof c.ClipRect) != 0 ||
                c.TextureId != command->texture || c.VtxOffset != command->vtx_offset ||
                c.IdxOffset != command->idx_offset || c.ElemCount != command->elem_count)
                return false;
            ++command;
        }
        vertex += sizes.vertices;
        index += sizes.indices;
    }
    return true;
}

void DrawSnapshot::store(const ImDrawData& data) {
    // Emptied first, so a store that stops early leaves valid_ false and same_as then fails.
    valid_ = false;
    lists_.clear();
    vertices_.clear();
    indices_.clear();
    commands_.clear();
    if (!data.Valid) return;
    display_pos_ = data.DisplayPos;
    display_size_ = data.DisplaySize;
    scale_ = data.FramebufferScale;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        // valid_ stays false, so no later frame compares equal to this one.
        if (has_callbacks(list)) return;  // never equal: stays empty
        lists_.push_back({list.VtxBuffer.Size, list.IdxBuffer.Size, list.CmdBuffer.Size});
        vertices_.insert(vertices_.end(), list.VtxBuffer.begin(), list.VtxBuffer.end());
        indices_.insert(indices_.end(), list.IdxBuffer.begin(), list.IdxBuffer.end());
        for (const ImDrawCmd& c : list.CmdBuffer)
            commands_.push_back({c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount});
    }
    valid_ = true;
}

}  // namespace kantar
