// What the pages' buttons ask for: connecting and disconnecting the serial
// worker, starting and stopping the HTTP server, start at login and opening
// a folder. Pages draw and call these; the sequences live here.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/controller/scale_slot.hpp"

namespace kantar {

// "Kantara bağlan" / "Kaydet ve bağlan": saves an edited draft first (a failed
// save starts nothing), then starts afresh with the retry counting cleared.
// Nothing while the worker stops or after the scale's control stopped.
void connect_serial(ScaleSlot& slot);
// "Bağlantıyı kapat" / "Yeniden denemeyi durdur"; same refusals as above.
void disconnect_serial(ScaleSlot& slot);
// "Paylaşımı başlat" / "Kaydet ve başlat", as connect_serial for the server.
void start_http_sharing(ScaleSlot& slot);
// "Sunucuyu durdur".
void stop_http_sharing(ScaleSlot& slot);

// Written at once, outside the draft ("Değişiklikleri geri al" does not undo
// it); the outcome goes to the fleet's start-at-login state and the log.
void set_start_at_login(ScaleSlot& slot, bool enabled);

// Shows a folder in the desktop's file manager without waiting.
void open_folder(const std::filesystem::path& folder);
// Opens a web address in the browser (the installer page link).
void open_web_page(std::string_view url);
// "Yenile" on the HTTP page: the computer's addresses read again, into the
// fleet's state.
void refresh_network_addresses(ScaleSlot& slot);

}  // namespace kantar
