// MessageBoxW with no owner: the system draws it, whatever the graphics
// driver did to the program's window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/utf16.hpp"
#include "runtime/message_box.hpp"

namespace kantar {

void show_message_box(std::string_view text, bool error) {
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    const char* sw = std::getenv(kMessageBoxSwitch);
    if (sw && std::strcmp(sw, "off") == 0) return;
    const std::wstring wide_text = widen_utf8(text);
    const std::wstring caption = widen_utf8(kMessageBoxCaption);
    MessageBoxW(nullptr, wide_text.c_str(), caption.c_str(), static_cast<UINT>(MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION)));
}

}  // namespace kantar
