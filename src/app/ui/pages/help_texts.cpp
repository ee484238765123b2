/*
 * Draws the two help texts line by line in the body colour, through one template that accepts an
 * array of any length.
 */
#include "app/ui/pages/help_texts.hpp"

#include "app/ui/pages/page_helpers.hpp"
#include "app/ui/theme.hpp"

namespace kantar {
namespace {

template <std::size_t N>
void draw_lines(const std::array<std::string_view, N>& lines) {
    for (std::string_view line : lines) colour_text(line, kBodyText);
}

}  // namespace

void help_first_connection() { draw_lines(kFirstConnectionHelp); }
void help_setup_notes() { draw_lines(kSetupNotesHelp); }

}  // namespace kantar
