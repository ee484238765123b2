// Small pieces the pages share: the one-try measurement snapshot, coloured
// labels, rows that wrap, framed areas that size to their content, whole-
// number fields with their two clamp modes, and the copy button.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "measurement/measurement.hpp"

namespace kantar {

struct ScaleSlot;

// One try of the scale's measurement lock: a copy of the record when the lock
// was free, carried no broken mark and the port is open; else nothing.
std::optional<MeasurementState> try_measurement_copy(const ScaleSlot& slot);

// A label in a colour, at a size of the proportional family (body when 0),
// wrapped at the available width when `wrap` is set.
void colour_text(std::string_view text, ImU32 colour, float size = 0.0f, bool wrap = true);
inline void muted_text(std::string_view text, float size = 0.0f) { colour_text(text, kMutedText, size); }
inline void warning_text(std::string_view text, float size = 0.0f) { colour_text(text, kWarningText, size); }
inline void success_text(std::string_view text, float size = 0.0f) { colour_text(text, kSuccessText, size); }
// A label in the monospace text style, not wrapped.
void mono_text(std::string_view text, ImU32 colour = kBodyText);

// A left-to-right row that moves an item to a new line when it would not fit.
// Given the height of its tallest item, it centres every item on its line
// (labels beside badges or buttons) and leaves the cursor below the last line.
class WrapRow {
public:
    explicit WrapRow(float line_height = 0.0f);
    ~WrapRow();
    WrapRow(const WrapRow&) = delete;
    WrapRow& operator=(const WrapRow&) = delete;
    // Call before each item with the item's width and height; `spacing` is the
    // gap after the item before (the style's when negative).
    void next(float item_width, float item_height = 0.0f, float spacing = -1.0f);

private:
    float left_;
    float right_edge_;
    float line_height_;
    float line_top_ = 0.0f;
    // Lowest edge of the items so far (a label may wrap); screen space, so it
    // starts at the row's top: a row scrolled above the screen's edge has
    // negative coordinates.
    float bottom_ = 0.0f;
    bool first_ = true;
};

// Heights of the shared widgets, for a centred WrapRow.
inline constexpr float kBadgeHeight = 12.0f + 6.0f;
inline constexpr float kButtonHeight = 32.0f;  // the framed buttons' minimum
inline constexpr float kSmallButtonHeight = kButtonSize + 10.0f;
float field_height();  // a combo box or text field in the body font

// Widths of the shared widgets, for WrapRow.
float label_width(std::string_view text, float size = 0.0f);
float badge_width(std::string_view text);
float button_width(std::string_view text, float min_width);
float small_button_width(std::string_view text);

// A button in the button style without a minimum size, its frame the text's
// line with the theme's padding.
bool small_button(std::string_view text);
// A plain framed button with a minimum size (the "plain button" of the pages).
bool plain_button(std::string_view text, bool enabled = true, ImVec2 minimum = ImVec2(72.0f, 32.0f));
// A small button that puts `text` on the system clipboard when clicked.
bool copy_button(std::string_view label, std::string_view text);
// Hover text for the last item.
void item_tooltip(std::string_view text);

// A framed area as wide as the space at hand whose height follows its content
// (measured in the previous frame and kept under `id`).
struct FrameStyle {
    ImU32 fill = kWhite;
    ImU32 border = kBorder;
    float border_size = 1.0f;
    float rounding = 6.0f;
    ImVec2 padding = ImVec2(16.0f, 16.0f);
    float width = -1.0f;  // < 0: the available width
};
void framed_area(std::string_view id, const FrameStyle& style, const std::function<void()>& body);

// A field's specified width, narrowed to the space left on its line. Not for
// a column that takes its width from its content (it would never widen again).
float fitted_width(float width);

// Whole-number drag field over a stored value. `WriteBack` pulls a stored
// value outside the range into it when drawn (and stores it); `DisplayOnly`
// shows it clamped and stores only what the user changes. True when the user
// changed the value (the result is in `value`).
enum class ClampMode : std::uint8_t { WriteBack, DisplayOnly };
bool whole_number_field(std::string_view id, std::uint64_t& value, std::uint64_t min, std::uint64_t max, ClampMode mode,
                        float width = kTextFieldWidth);

// A collapsing section closed until opened, its state kept under `id`; when
// it returns true the body follows, indented, and end_section() closes it.
bool begin_section(std::string_view title, std::string_view id);
void end_section();

// A vertical bar between items of a row, with 6 px spacing either side.
void vertical_separator();
// A horizontal line with `spacing` px above and below.
void separator_with_spacing(float spacing);

}  // namespace kantar
