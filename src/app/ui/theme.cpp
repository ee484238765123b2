#include "app/ui/theme.hpp"

#include "app/ui/context_memory.hpp"
#include "app/ui/fonts.hpp"

namespace kantar {
namespace {

ImVec4 colour(ImU32 packed, float alpha = 1.0f) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(packed);
    c.w = alpha;
    return c;
}

void apply_style(ImGuiStyle& style) {
    ImGui::StyleColorsLight(&style);
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    // Space between a button's text and its frame; our buttons add the
    // minimum sizes themselves (the toolkit has no minimum widget size).
    style.FramePadding = ImVec2(10.0f, 5.0f);
    style.FrameRounding = 5.0f;
    style.FrameBorderSize = 1.0f;
    style.WindowBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.WindowRounding = 0.0f;
    style.ChildRounding = 6.0f;
    style.PopupRounding = 5.0f;
    style.GrabRounding = 5.0f;
    style.GrabMinSize = 12.0f;
    // No floating scroll bars in this toolkit: a fixed 10 px bar (the width the
    // floating one widens to) with the minimum handle length of 12.
    style.ScrollbarSize = 10.0f;
    style.ScrollbarRounding = 5.0f;

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colour(kBodyText);
    c[ImGuiCol_WindowBg] = colour(kPanelBackground);
    c[ImGuiCol_ChildBg] = colour(kPanelBackground, 0.0f);
    c[ImGuiCol_Border] = colour(kBorder);
    c[ImGuiCol_BorderShadow] = colour(kBorder, 0.0f);
    c[ImGuiCol_FrameBg] = colour(kWhite);
    c[ImGuiCol_FrameBgHovered] = colour(kHoverFill);
    c[ImGuiCol_FrameBgActive] = colour(kPressedFill);
    c[ImGuiCol_Button] = colour(kWhite);
    c[ImGuiCol_ButtonHovered] = colour(kHoverFill);
    c[ImGuiCol_ButtonActive] = colour(kPressedFill);
    c[ImGuiCol_Header] = colour(kOpenFill);
    c[ImGuiCol_HeaderHovered] = colour(kHoverFill);
    c[ImGuiCol_HeaderActive] = colour(kPressedFill);
    c[ImGuiCol_Separator] = colour(kBorder);
    c[ImGuiCol_SeparatorHovered] = colour(kAccent);
    c[ImGuiCol_SeparatorActive] = colour(kAccent);
    c[ImGuiCol_TextSelectedBg] = colour(kSelectionFill);
    c[ImGuiCol_CheckMark] = colour(kBodyText);
    c[ImGuiCol_SliderGrab] = colour(kAccent);
    c[ImGuiCol_SliderGrabActive] = colour(kAccent);
    c[ImGuiCol_NavHighlight] = colour(kAccent);
    c[ImGuiCol_DragDropTarget] = colour(kAccent);
    c[ImGuiCol_ResizeGrip] = colour(kBorder, 0.0f);
    c[ImGuiCol_ResizeGripHovered] = colour(kAccent, 0.6f);
    c[ImGuiCol_ResizeGripActive] = colour(kAccent);
    // Scroll bars in the background colours: opaque at rest, 60 % while the
    // bar itself is hovered or dragged.
    c[ImGuiCol_ScrollbarBg] = colour(kPanelBackground);
    c[ImGuiCol_ScrollbarGrab] = colour(kBorder);
    c[ImGuiCol_ScrollbarGrabHovered] = colour(kPressedFill, 0.6f);
    c[ImGuiCol_ScrollbarGrabActive] = colour(kPressedFill, 0.6f);
    // Modal dialogs dim what is behind them with black at alpha 100.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 100.0f / 255.0f);
}

}  // namespace

void apply_theme(ImGuiContext* context, const ThemeOptions& options) {
    if (context == nullptr) context = ImGui::GetCurrentContext();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    install_fonts(context, options.font_dir, options.scale);
    UiContextMemory& memory = ui_context_memory(context);
    memory.font_dir = options.font_dir;
    memory.scale = options.scale;
    memory.texture_loader = options.texture_loader;
    memory.brand_texture.reset();
    memory.brand_texture_failed = false;
    apply_style(ImGui::GetStyle());
    ImGui::SetCurrentContext(previous);
}

void forget_renderer_textures(ImGuiContext* context) {
    UiContextMemory& memory = ui_context_memory(context);
    memory.brand_texture.reset();
    memory.brand_texture_failed = false;
}

void set_ui_scale(ImGuiContext* context, float scale) {
    if (context == nullptr) context = ImGui::GetCurrentContext();
    UiContextMemory& memory = ui_context_memory(context);
    if (scale <= 0.0f || scale == memory.scale) return;
    install_fonts(context, memory.font_dir, scale);
    memory.scale = scale;
}

float ui_scale(ImGuiContext* context) { return ui_context_memory(context).scale; }

}  // namespace kantar
