// The Windows faces are absent here: Noto Sans stands for "Segoe UI", Noto
// Sans Bold (or DejaVu Sans Bold) for "Segoe UI Semibold", DejaVu Sans Mono
// for the monospace face, each completed by DejaVu Sans.
#include "app/ui/font_files.hpp"

namespace kantar {
namespace {

constexpr const char* kNotoRegular = "noto/NotoSans-Regular.ttf";
constexpr const char* kNotoBold = "noto/NotoSans-Bold.ttf";
constexpr const char* kDejaVu = "dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kDejaVuMono = "dejavu/DejaVuSansMono.ttf";

constexpr const char* kProportional[] = {kNotoRegular, kDejaVu};
constexpr const char* kSemibold[] = {kNotoBold, kDejaVuBold, kNotoRegular, kDejaVu};
constexpr const char* kMonospace[] = {kDejaVuMono, kDejaVu};

}  // namespace

std::span<const char* const> font_family_files(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional:
            return kProportional;
        case FontFamily::Semibold:
            return kSemibold;
        case FontFamily::Monospace:
        case FontFamily::WeightDigits:
            return kMonospace;
    }
    return {};
}

std::filesystem::path system_font_dir() { return "/usr/share/fonts/truetype"; }

}  // namespace kantar
