/*
 * Returns an empty vector if the file does not load, its Desktop Entry group has no Exec, or the
 * line does not parse. Each stage runs only after the previous one succeeded, so at most one
 * GError is ever set, and it is freed once at the end.
 */
#include "shell/desktop_launch.hpp"

#include <glib.h>

namespace kantar::testing {

std::vector<std::string> launcher_argv(const std::filesystem::path& entry) {
    std::vector<std::string> out;
    GKeyFile* kf = g_key_file_new();
    GError* err = nullptr;
    if (g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, &err)) {
        gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", &err);
        if (exec) {
            std::string line;
            for (const char* p = exec; *p; ++p) {
                line += *p;
                // After copying the first % of a pair, the second is skipped, so 100%%/p becomes
                // 100%/p before GLib splits the words.
                if (p[0] == '%' && p[1] == '%') ++p;
            }
            gchar** argv = nullptr;
            if (g_shell_parse_argv(line.c_str(), nullptr, &argv, &err)) {
                for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
                g_strfreev(argv);
            }
            g_free(exec);
        }
    }
    if (err) g_error_free(err);
    g_key_file_free(kf);
    return out;
}

}  // namespace kantar::testing
