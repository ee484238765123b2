// The shared widgets every page is drawn with: cards, status badges, the three
// button kinds and the navigation rows. They keep no state of their own and
// run inside the frame callback on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <imgui.h>

#include "app/ui/theme.hpp"

namespace kantar {

enum class BadgeTone : std::uint8_t { Neutral = 0, Success = 1, Warning = 2, Error = 3 };

struct BadgeColours {
    ImU32 text;
    ImU32 fill;
};
BadgeColours badge_colours(BadgeTone tone);

enum class NavIcon : std::uint8_t {
    Live = 0,
    Logs = 1,
    Settings = 2,
    SerialConnection = 3,
    PacketParsing = 4,
    HttpServer = 5,
    GeneralSettings = 6,  // same picture as Settings
};

// Vertical space, as the toolkit's item spacing plus `height`.
void add_space(float height);

// A label in the semibold family.
void semibold_text(std::string_view text, float size = kBodySize, ImU32 colour = kBodyText);

// A framed white card as wide as the space at hand: title, optional
// description, 8 px, then the content. With `enabled` false the content is
// drawn disabled. Cards are told apart by title (push an id for two alike).
void card(std::string_view title, std::string_view description, const std::function<void()>& content);
void card(std::string_view title, std::string_view description, bool enabled, const std::function<void()>& content);
// The inside of a card; `width_before` is the width available before the card.
void card_body(float width_before, std::string_view title, std::string_view description,
               const std::function<void()>& content);

// A pill with the tone's colours.
void status_badge(std::string_view text, BadgeTone tone);

// Labels may carry a "##id" suffix that is not shown, as in the toolkit.
bool secondary_button(std::string_view text);
// Never reports a click while disabled.
bool primary_button(std::string_view text, bool enabled);
bool tab_button(std::string_view text, bool selected);
// A combo box `width` wide, drawn with the open fill and an accent border while its list is open.
// Same contract as the toolkit's BeginCombo: call EndCombo when it is true.
// The preview is drawn as it stands: a scale or port name may hold "##".
bool begin_combo_box(std::string_view id, std::string_view preview, float width, ImGuiComboFlags flags = 0);
// A selectable row that shows `text` exactly, under the numeric `id` (unique
// among its neighbours). The toolkit reads "##" and "###" in a label as an
// id and hides what follows, so names, port texts and other text from users
// or devices are never handed to it as labels. True when clicked.
bool text_selectable(int id, std::string_view text, bool selected);
// A full-width navigation row with its icon; true when clicked or activated.
bool nav_item(std::string_view label, bool selected, NavIcon icon);

// The line-drawn icon of a navigation row, centred at `centre`.
void draw_nav_icon(ImDrawList* draw_list, ImVec2 centre, NavIcon icon, ImU32 colour);

}  // namespace kantar
