// The built program's resource section as Windows reads it: the manifest the
// loader applies before any code runs (per-monitor v2 DPI awareness, Windows
// 10/11), the icon Explorer, shortcuts and the taskbar show, and the version
// information of the file's properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "app/ui/brand_icon.hpp"
#include "common/utf16.hpp"
#include "common/version.hpp"

namespace kantar {
namespace {

// KANTAR_PROGRAM is widened from UTF-8, and its forward slashes become backslashes for the Windows
// calls.
std::wstring program_path() {
    std::wstring path = widen_utf8(KANTAR_PROGRAM);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded only as a data file and image resource, so its resources can be read without
        // running any of the program's code.
        module_ = LoadLibraryExW(program_path().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        // If this assertion fails, module_ stays null and TearDown skips FreeLibrary.
        ASSERT_NE(module_, nullptr) << "cannot open " << KANTAR_PROGRAM << ": error " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // The bytes of a resource, empty when there is none.
    std::string_view resource(const wchar_t* name, const wchar_t* type) const {
        // The returned view points into the loaded module, so it stays valid only until TearDown
        // frees module_.
        HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr) return {};
        return {static_cast<const char*>(data), SizeofResource(module_, found)};
    }
    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, ManifestDeclaresPerMonitorV2AwarenessAndWindows10And11) {
    const std::string_view manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_FALSE(manifest.empty()) << "no manifest with id 1";
    const std::string text(manifest);
    EXPECT_NE(text.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                        "PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos)
        << text;
    // Windows before 1607 reads only the older element.
    EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos) << text;
    EXPECT_NE(text.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos) << text;
    // asInvoker runs the program with the caller's rights and asks for no elevation.
    EXPECT_NE(text.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << text;
}

// 32-bit DIB of an icon entry (colour rows bottom-up, then the mask) as RGBA
// rows top to bottom; empty when it is not one.
std::vector<std::uint8_t> dib_rgba(std::string_view dib, int size) {
    // An icon DIB's header height covers the colour rows and the mask together, hence 2 * size;
    // the size check covers only the colour part that is read.
    BITMAPINFOHEADER head{};
    if (dib.size() < sizeof head) return {};
    std::memcpy(&head, dib.data(), sizeof head);
    const auto n = static_cast<std::size_t>(size);
    if (head.biWidth != size || head.biHeight != 2 * size || head.biBitCount != 32 ||
        dib.size() < sizeof head + n * n * 4)
        return {};
    std::vector<std::uint8_t> rgba(n * n * 4);
    const auto* bgra = reinterpret_cast<const std::uint8_t*>(dib.data()) + sizeof head;
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
            // Output row y is taken from source row n - 1 - y (for size 16, row 0 reads row 15),
            // and the BGRA bytes are reordered to RGBA.
            const std::uint8_t* p = &bgra[((n - 1 - y) * n + x) * 4];
            std::uint8_t* q = &rgba[(y * n + x) * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    return rgba;
}

#pragma pack(push, 2)
// With 2-byte packing there is no padding before id, so the struct is 14 bytes and matches the
// group resource layout.
struct GroupEntry {  // GRPICONDIRENTRY
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconGroupHoldsTheBrandPictureAtEverySize) {
    // The name GLFW's window class loads; Explorer takes the first group.
    const std::string_view group = resource(L"GLFW_ICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u) << "no icon group GLFW_ICON";
    // The group header holds three WORDs: reserved, type (1 for icons) and the entry count.
    WORD head[3];
    std::memcpy(head, group.data(), sizeof head);
    EXPECT_EQ(head[1], 1) << "not an icon group";
    ASSERT_EQ(head[2], kBrandIconSizes.size());
    // The entries follow the 6-byte header, one fixed-size entry after another.
    ASSERT_GE(group.size(), 6 + head[2] * sizeof(GroupEntry));
    for (std::size_t i = 0; i < head[2]; ++i) {
        GroupEntry e{};
        std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
        // The entries are expected in the same order as kBrandIconSizes.
        const int size = kBrandIconSizes[i];
        SCOPED_TRACE(size);
        EXPECT_EQ(e.width, size);
        EXPECT_EQ(e.height, size);
        EXPECT_EQ(e.bits, 32);
        const std::string_view dib = resource(MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3));  // RT_ICON
        // The size stored in the entry must match the size of the RT_ICON resource it names.
        ASSERT_EQ(dib.size(), e.bytes);
        const std::vector<std::uint8_t> pixels = dib_rgba(dib, size);
        ASSERT_FALSE(pixels.empty()) << "not a 32-bit icon image";
        EXPECT_TRUE(pixels == brand_icon_rgba(size)) << "the icon is not the brand picture";
        // Windows itself makes an icon of it.
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(dib.data())),
                                              static_cast<DWORD>(dib.size()), TRUE, 0x00030000, size, size, 0);
        EXPECT_NE(icon, nullptr) << GetLastError();
        if (icon != nullptr) DestroyIcon(icon);
    }
    const auto picture = brand_picture_rgba();
    // The picture at kBrandPictureSize must equal brand_picture_rgba byte for byte.
    EXPECT_TRUE(brand_icon_rgba(kBrandPictureSize) == std::vector<std::uint8_t>(picture.begin(), picture.end()));
}

// "major.minor.patch.build" of a VS_FIXEDFILEINFO version pair.
std::string fmt_version(DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
           std::to_string(LOWORD(ls));
}

TEST_F(ProgramResources, VersionInformationNamesTheProgramAndItsVersion) {
    const std::wstring path = program_path();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information: error " << GetLastError();
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query "\\" returns the fixed VS_FIXEDFILEINFO block.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    const std::string version(kAppVersion);
    const std::string quad = fmt_version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    // The four-part file version is the app version with ".0" as its build number.
    EXPECT_EQ(quad, version + ".0");
    EXPECT_EQ(fmt_version(fixed->dwProductVersionMS, fixed->dwProductVersionLS), version + ".0");
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x041F);  // Turkish
    EXPECT_EQ(translation[1], 1200);    // UTF-16

    // "(missing)" takes the place of a value that is absent, so a failed lookup appears in the
    // EXPECT message.
    auto text = [&](const wchar_t* key) -> std::string {
        wchar_t* value = nullptr;
        UINT chars = 0;
        // 041F04B0 is the Translation pair checked above written in hex: 0x041F and 1200 (0x04B0).
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041F04B0\\") + key;
        if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) || value == nullptr)
            return "(missing)";
        // The character count can include the terminator, and wcsnlen cuts the text at the first
        // null within that count.
        return narrow_utf16(std::wstring_view(value, wcsnlen(value, chars)));
    };
    EXPECT_EQ(text(L"ProductName"), "PAVRON Kantar Programı");
    EXPECT_EQ(text(L"FileDescription"), "PAVRON Kantar Programı");
    EXPECT_EQ(text(L"FileVersion"), version);
    EXPECT_EQ(text(L"ProductVersion"), version);
    EXPECT_EQ(text(L"OriginalFilename"), "pavron-kantar.exe");
}

}  // namespace
}  // namespace kantar
