// Inside the code pages: the tables of a code page and what the conversions, the ANSI code page
// and letter case share.
// Private to platform/win: only its own sources and tests include this file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/WinNls.h"

namespace qnnls {

constexpr UINT CP_THREAD_ACP = 3;
constexpr char32_t kNoChar = 0xFFFFFFFF;
constexpr char16_t kReplacement = 0xFFFD;

char32_t LowerChar(char32_t c);
char32_t UpperChar(char32_t c);

struct CodePage {
    enum class Kind { SingleByte, DoubleByte, Utf8 };
    UINT number = 0;
    Kind kind = Kind::SingleByte;
    std::array<char32_t, 256> single{}; // byte -> UTF-16 unit, kNoChar when not a character alone
    std::array<bool, 256> lead{};       // lead bytes of a double-byte page
    std::vector<char16_t> pairs;        // (lead << 8 | trail) -> UTF-16 unit, 0 when none
    std::unordered_map<char16_t, std::uint16_t> fromWide; // unit -> byte, or lead << 8 | trail
    std::vector<std::uint16_t> back; // fromWide by unit for every unit, 0 when none (but for U+0000)
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> upper{};

    bool IsLead(unsigned char b) const { return kind == Kind::DoubleByte && lead[b]; }
};

// The tables of a code page, built on first use and kept for the life of the process.
const CodePage* FindCodePage(UINT cp);
// The tables of a code page or of one of the names CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP.
const CodePage* PageOf(UINT cp);

// Decodes one character at `p`; returns the bytes used (at least 1) and kNoChar for a damaged
// sequence (its longest valid beginning counts as one damaged unit).
size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t& out);

} // namespace qnnls
