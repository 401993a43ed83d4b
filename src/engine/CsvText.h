// The text of a CSV file: the code page it is written in (the ANSI code page, or UTF-8), and the
// one conversion of every text of an export into it. The store's text comes as UTF-16 and is
// converted once, here; texts the add-in keeps in the ANSI code page (column names, the CSV
// options, date pictures) are converted from it. Every character the file's code page has no
// form for is written as "?" and counted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/WinNls.h"

class CCsvText {
public:
    // The ANSI code page.
    CCsvText() : CCsvText(CP_ACP) {}
    // CP_ACP for the ANSI code page (taken now), CP_UTF8, or another code page.
    explicit CCsvText(UINT codePage);

    UINT CodePage() const { return codePage_; }
    bool IsUtf8() const { return codePage_ == CP_UTF8; }

    // Appends UTF-16 text converted into the file's code page; with `counted` false the
    // characters it cannot write are not counted (text whose loss another conversion counts).
    void AppendWide(std::string& out, QnWideStringView text, bool counted = true) const;
    // Appends text kept in the ANSI code page (or another `from`) converted into the file's.
    void AppendAnsi(std::string& out, std::string_view text, UINT from = CP_ACP) const;
    std::string FromAnsi(std::string_view text, UINT from = CP_ACP) const {
        std::string out;
        AppendAnsi(out, text, from);
        return out;
    }

    // The characters that the conversions so far could not write (each written as "?"): those
    // the code page has no form for, and halves of broken UTF-16 pairs.
    unsigned long long Unwritable() const { return unwritable_; }

private:
    void AppendWideCounting(std::string& out, QnWideStringView text) const;
    // Appends text of a code page of single bytes through the table of the characters met so
    // far; false (nothing appended) for a character of two bytes or half of a pair.
    bool AppendThroughTable(std::string& out, QnWideStringView text) const;

    // The byte of each UTF-16 unit in the code page, learnt from the system's conversion the
    // first time the unit is met: 0 not yet met, 0x100 | byte, kLacks or kTwoBytes. Each copy
    // learns its own.
    struct ByteTable {
        ByteTable() = default;
        ByteTable(const ByteTable&) {}
        ByteTable& operator=(const ByteTable&) { return *this; }
        std::unique_ptr<std::uint16_t[]> bytes;
    };

    UINT codePage_;
    UINT ansi_; // the ANSI code page, as it was when this was made
    mutable unsigned long long unwritable_ = 0;
    mutable ByteTable table_;
};

// The number of characters (code points: a UTF-16 pair is one) of `text`.
size_t QnCharacterCount(QnWideStringView text);
// The length, in UTF-16 units, of the first `characters` characters of `text` (all of it when
// it is shorter): never the first half of a pair.
size_t QnFirstCharacters(QnWideStringView text, size_t characters);
