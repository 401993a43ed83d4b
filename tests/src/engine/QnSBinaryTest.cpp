#include <gtest/gtest.h>

#include <string>

#include "engine/QnSBinary.h"
#include "mapi/QnMAPIModule.h"
#include "platform/mapi/QnMAPIExtras.h"

namespace {

std::string BytesOf(const QnSBinary& value) {
    return value.lpb ? std::string(reinterpret_cast<const char*>(value.lpb), value.cb) : std::string();
}

} // namespace

TEST(QnSBinary, ToHexIsUpperCaseHighNibbleFirst) {
    const BYTE bytes[] = {0x00, 0xAB, 0xFF, 0x0F, 0x10};
    const SBinary raw{sizeof(bytes), const_cast<BYTE*>(bytes)};
    QnSBinary value(raw);
    EXPECT_EQ(value.ToHex(), "00ABFF0F10");
    EXPECT_NE(value.lpb, raw.lpb);
    EXPECT_EQ(QnSBinary().ToHex(), "");
}

TEST(QnSBinary, FromHex) {
    struct Case {
        const char* hex;
        std::string bytes;
    };
    const Case cases[] = {
        {"00ABFF", std::string("\x00\xAB\xFF", 3)},
        {"00ABF", std::string("\x00\xAB", 2)}, // a last unpaired character is ignored
        {"7f", std::string(1, static_cast<char>((16 * 7 + ('f' - 55)) % 256))},
        {"0", ""},
        {"", ""},
        {"GZ", std::string(1, static_cast<char>((16 * ('G' - 55) + ('Z' - 55)) % 256))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        QnSBinary value(c.hex);
        EXPECT_EQ(value.cb, c.bytes.size());
        EXPECT_EQ(BytesOf(value), c.bytes);
    }
    QnSBinary none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.cb, 0u);
    EXPECT_EQ(none.lpb, nullptr);
}

TEST(QnSBinary, HexRoundTripOfAnEntryId) {
    const std::string hex = "00000000DCA740C8C042101AB4B908002B2FE1820100000000000000";
    EXPECT_EQ(QnSBinary(hex).ToHex(), hex);
}

TEST(QnSBinary, FromHexReplacesAndFreeEmpties) {
    QnSBinary value("0102");
    value.FromHex("A");
    EXPECT_EQ(value.cb, 0u);
    EXPECT_EQ(value.lpb, nullptr);
    value.FromHex("0A0B0C");
    EXPECT_EQ(value.ToHex(), "0A0B0C");
    value.Free();
    EXPECT_EQ(value.cb, 0u);
    EXPECT_EQ(value.lpb, nullptr);
}

TEST(QnSBinary, CopiesAreDeep) {
    QnSBinary a("A1B2");
    QnSBinary b(a);
    EXPECT_NE(a.lpb, b.lpb);
    b.lpb[0] = 0xFF;
    EXPECT_EQ(a.ToHex(), "A1B2");
    QnSBinary c;
    c = a;
    EXPECT_EQ(c.ToHex(), "A1B2");
    QnSBinary& alias = c;
    c = alias;
    EXPECT_EQ(c.ToHex(), "A1B2");
    QnSBinary d(std::move(c));
    EXPECT_EQ(d.ToHex(), "A1B2");
    EXPECT_EQ(c.cb, 0u);
    const SBinary empty{0, nullptr};
    d = empty;
    EXPECT_EQ(d.cb, 0u);
}

TEST(QnSBinary, BytesGoBackToTheAllocatorTheyCameFrom) {
    QnMAPIModule& module = QnMAPIModule::Instance();
    const bool saved = module.UsesMAPIAllocator();
    const long before = QnMAPILiveBuffers();
    {
        module.SetUseMAPIAllocator(true);
        QnSBinary mapi("0102");
        EXPECT_EQ(QnMAPILiveBuffers(), before + 1);
        module.SetUseMAPIAllocator(false);
        QnSBinary heap("0304");
        EXPECT_EQ(QnMAPILiveBuffers(), before + 1);
    }
    EXPECT_EQ(QnMAPILiveBuffers(), before);
    module.SetUseMAPIAllocator(saved);
}
