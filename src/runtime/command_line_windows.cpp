#include <windows.h>
#include <shellapi.h>

#include "common/utf16.hpp"
#include "runtime/command_line.hpp"

namespace kantar {

extern const std::string_view kGpuRendererOption = "dx12";

ArgumentList process_argument_list(int argc, const char* const* argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Should the system fail to split its own command line, the C runtime's copy serves.
    if (!wide) return make_argument_list(argc, argv);
    ArgumentList args;
    for (int i = 1; i < count; ++i) args.push_back(narrow_utf16(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace kantar
