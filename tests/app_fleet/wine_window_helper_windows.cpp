// The program's window as another Windows process sees it, for the program
// suite under wine:
//   minimise   ShowWindow(SW_MINIMIZE) on it, as the title bar's button does
//   state      prints "visible=V iconic=I" (0 or 1 each)
// The window is found by the program's title. Exit code 0, or 1 when no
// such window exists, 2 for an unknown command.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "";
    HWND window = FindWindowW(nullptr, L"PAVRON Kantar Program\u0131");
    if (std::strcmp(command, "minimise") != 0 && std::strcmp(command, "state") != 0) return 2;
    if (window == nullptr) {
        std::printf("no window\n");
        return 1;
    }
    if (std::strcmp(command, "minimise") == 0) ShowWindow(window, SW_MINIMIZE);
    std::printf("visible=%d iconic=%d\n", IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0);
    std::fflush(stdout);
    return 0;
}
