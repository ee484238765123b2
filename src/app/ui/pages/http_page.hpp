// The "HTTP sunucusu" page: the server's state with its start and stop
// button (acting at once), the HTTP fields of the draft, the address other
// software must use, the self-test, this computer's IPv4 addresses and a
// short reference of the GET requests the server answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

struct ScaleSlot;

// Derived every frame from the trimmed host text; never stored.
enum class HttpAccessMode : std::uint8_t { ThisComputer, LocalNetwork, Custom };

HttpAccessMode http_access_mode(std::string_view host);
// "Yalnızca bu bilgisayar", "Yerel ağ", "Özel adres".
std::string_view http_access_mode_label(HttpAccessMode mode);
// "Kullanılan erişim: ..." for the host the running server uses (none: özel adres).
std::string_view active_access_text(const std::optional<std::string>& running_host);

// Where the running server can be reached: "http://{host}:{port}/", with
// 0.0.0.0 shown as the primary IPv4 address (nothing when none is known),
// "::" as ::1 and hosts with a colon in brackets. Nothing while no port is bound.
std::optional<std::string> format_http_url(const ScaleSlot& slot);

// The two cards of the page, each followed by 8 px.
void show_http_page(ScaleSlot& slot);
void http_sharing_card(ScaleSlot& slot);
void http_endpoints_card();

}  // namespace kantar
