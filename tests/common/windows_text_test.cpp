#include <gtest/gtest.h>

#include "common/os_error.hpp"
#include "common/utf16.hpp"

using namespace kantar;

TEST(WindowsText, Utf8AndUtf16RoundTrip) {
    const std::string text = "Ağırlık İşçi ölçü – 𝄞";
    const std::wstring wide = widen_utf8(text);
    EXPECT_EQ(wide, L"Ağırlık İşçi ölçü – \U0001D11E");
    EXPECT_EQ(narrow_utf16(wide), text);
    EXPECT_EQ(widen_utf8(""), L"");
    EXPECT_EQ(narrow_utf16(L""), "");
    // Ill-formed bytes become U+FFFD instead of vanishing.
    EXPECT_EQ(widen_utf8("a\xff"
                         "b"),
              L"a\uFFFDb");
}

TEST(WindowsText, PathsKeepTurkishLetters) {
    const auto p = path_from_utf8("C:\\veri\\ağ ölçü.json");
    EXPECT_EQ(p.native(), L"C:\\veri\\ağ ölçü.json");
    EXPECT_EQ(path_to_utf8(p), "C:\\veri\\ağ ölçü.json");
    EXPECT_EQ(path_to_utf8(p.filename()), "ağ ölçü.json");
}

TEST(WindowsText, SystemErrorTextsAndTheFallbackThatNamesTheCode) {
    // The system's own text, without the trailing line break.
    const std::string missing = system_error_text(2);
    EXPECT_FALSE(missing.empty());
    EXPECT_NE(missing.back(), '\n');
    EXPECT_EQ(missing.find("Windows hata kodu"), std::string::npos) << missing;
    // A code without any text (wine has none for WSAEWOULDBLOCK; no system
    // has one for this made-up code).
    EXPECT_EQ(system_error_text(0x2FFFFFFF), "Windows hata kodu 805306367");
}
