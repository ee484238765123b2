/*
 * Supplies the main window's options and the atomic read and write of the toolkit's ini file.
 */
#include "app/frame/frame.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/ui/brand_image.hpp"
#include "settings/paths.hpp"

namespace kantar {

WindowOptions main_window_options() {
    WindowOptions o;
    o.title = "PAVRON Kantar Programı";
    o.width = 980;
    o.height = 720;
    o.min_width = 760;
    o.min_height = 600;
    o.icon_rgba = brand_picture_rgba();
    o.icon_size = kBrandPictureSize;
    o.clear_colour = ImVec4(246 / 255.0f, 248 / 255.0f, 250 / 255.0f, 1.0f);
    o.ini_path = settings_dir() / "imgui.ini";
    return o;
}

std::string read_ini_file(const std::filesystem::path& path) {
    // A 1 MiB cap: a file that is missing, not regular, unreadable or larger than this reads as
    // empty.
    constexpr std::uintmax_t kMaxIniBytes = 1u << 20;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxIniBytes) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_ini_file(const std::filesystem::path& path, std::string_view content) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Writes to a .tmp sibling and renames it over the file, so a failed write leaves the old file
    // whole and the temporary file is removed.
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) std::filesystem::remove(temp, ec);
}

}  // namespace kantar
