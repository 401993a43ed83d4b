// Hexadecimal text to bytes and back: QnSBinary::FromHex over the input (a C string, so it ends at
// the first zero byte), then ToHex. The bytes must be those of the pair rule; for a text of digits
// and upper-case letters A-F the round trip gives its even-length prefix back.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "engine/QnSBinary.h"

namespace {

using qnfuzz::Printable;

// The value of one character: digits and A-F give their values; others what the same arithmetic
// gives them (the result is taken modulo 256).
unsigned Value(unsigned char c) {
    return c <= 64 ? c - 48u : c - 55u;
}

std::string ToHexText(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        text += digits[bytes[k] >> 4];
        text += digits[bytes[k] & 15];
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.c_str(); // up to the first zero byte

    QnSBinary value;
    value.FromHex(input);
    std::string want;
    if (text.size() >= 2) {
        for (size_t k = 0; k + 1 < text.size(); k += 2) {
            const auto high = static_cast<unsigned char>(text[k]);
            const auto low = static_cast<unsigned char>(text[k + 1]);
            want += static_cast<char>((16u * Value(high) + Value(low)) % 256u);
        }
    }
    QNFUZZ_CHECK(value.cb == want.size(), "FromHex(\"" + Printable(text) + "\") gave " +
                                              std::to_string(value.cb) + " bytes, expected " +
                                              std::to_string(want.size()));
    QNFUZZ_CHECK(want.empty() || std::memcmp(value.lpb, want.data(), want.size()) == 0,
                 "FromHex(\"" + Printable(text) + "\") gave other bytes");

    const std::string hex = value.ToHex();
    QNFUZZ_CHECK(hex == ToHexText(reinterpret_cast<const uint8_t*>(want.data()), want.size()),
                 "ToHex differs");
    if (text.find_first_not_of("0123456789ABCDEF") == std::string::npos)
        QNFUZZ_CHECK(hex == text.substr(0, text.size() / 2 * 2),
                     "hex digits \"" + Printable(text) + "\" came back as \"" + Printable(hex) + "\"");

    // Copies and the constructors agree; Free empties.
    QnSBinary fromText(input.c_str());
    QnSBinary copy(static_cast<const SBinary&>(value));
    QNFUZZ_CHECK(fromText.ToHex() == hex && copy.ToHex() == hex, "constructors disagree");
    QnSBinary moved(std::move(copy));
    QNFUZZ_CHECK(moved.ToHex() == hex && copy.IsEmpty(), "move differs");
    copy = moved;
    QNFUZZ_CHECK(copy.ToHex() == hex, "assignment differs");
    QnSBinary back(hex);
    QNFUZZ_CHECK(back.ToHex() == hex, "ToHex text does not read back");
    moved.Free();
    QNFUZZ_CHECK(moved.IsEmpty() && moved.ToHex().empty(), "Free left bytes");
    return 0;
}
