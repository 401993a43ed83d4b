#include <string>

#include <gtest/gtest.h>

#include "platform/win/Utf8.h"
#include "platform/win/WinNls.h"

namespace {

// Each length's first and last code point, as the bytes UTF-8 gives them.
TEST(Utf8, EncodesEachLengthToItsLimits) {
    const struct {
        char32_t c;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x17C, "\xC5\xBC"}, // ż
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"}, // €
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    std::string all;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned long>(c.c));
        std::string out = "a";
        QnAppendUtf8(out, c.c);
        EXPECT_EQ(out, "a" + c.bytes);
        all += c.bytes;
    }
    // What it writes reads back through the system's conversions as the same text.
    EXPECT_EQ(QnWideToUtf8(QnUtf8ToWide(all)), all);
}

} // namespace
