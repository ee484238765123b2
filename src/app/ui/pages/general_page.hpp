// The "Genel ayarlar" page: the scale's file log settings with its log
// folder, the program-wide Windows options (scale 1 only: hide to the tray on
// close in the draft, start at login written at once), and the setup and
// support card with the version, two help sections, the installer link and
// the diagnostics folder.
#pragma once

#include <string_view>

namespace kantar {

struct ScaleSlot;

inline constexpr std::string_view kInstallerDownloadUrl = "https://www.pavron.com.tr/indir/kantar";

void show_general_page(ScaleSlot& slot);
// The log folder row (nothing when the file logger has no folder); also in
// the logs page's "Kayıt konumu" menu.
void show_log_folder_card(ScaleSlot& slot);

}  // namespace kantar
