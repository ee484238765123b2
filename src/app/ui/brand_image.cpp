/*
 * Draws the brand picture as a square image, uploading it once per GUI context through that
 * context's texture loader; with no loader or a failed upload it draws an accent-coloured rounded
 * tile of the same size.
 */
#include "app/ui/brand_image.hpp"

#include "app/ui/context_memory.hpp"
#include "app/ui/theme.hpp"

namespace kantar {

void draw_brand_image(float size) {
    UiContextMemory& memory = ui_context_memory();
    if (!memory.brand_texture && !memory.brand_texture_failed) {
        if (memory.texture_loader) {
            auto pixels = brand_picture_rgba();
            memory.brand_texture =
                memory.texture_loader("pavron_brand", RgbaView{kBrandPictureSize, kBrandPictureSize, pixels});
        }
        // Set even when no loader exists, so later frames skip the upload for as long as this flag
        // stays set.
        memory.brand_texture_failed = !memory.brand_texture;
    }
    if (memory.brand_texture) {
        ImGui::Image(*memory.brand_texture, ImVec2(size, size));
    } else {
        // No renderer texture (a failed upload): a plain tile keeps the layout.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(size, size));
        ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + size, pos.y + size), kAccent, size * 0.2f);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("PAVRON");
}

}  // namespace kantar
