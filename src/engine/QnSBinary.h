// An owned byte value (entry identifiers, binary property values) with upper-case hexadecimal
// text both ways. The bytes come from QnMAPIModule and go back to it.
#pragma once

#include <string>

#include "platform/mapi/MAPIDefs.h"

class QnSBinary : public SBinary {
public:
    QnSBinary();
    // Copies the bytes of `value`.
    explicit QnSBinary(const SBinary& value);
    // FromHex of the text.
    explicit QnSBinary(const char* hex);
    explicit QnSBinary(const std::string& hex);
    QnSBinary(const QnSBinary& other);
    QnSBinary(QnSBinary&& other) noexcept;
    QnSBinary& operator=(const QnSBinary& other);
    QnSBinary& operator=(QnSBinary&& other) noexcept;
    QnSBinary& operator=(const SBinary& value);
    virtual ~QnSBinary();

    // Releases the bytes; cb becomes 0.
    virtual void Free();

    // Two upper-case digits per byte, high nibble first; empty for no bytes.
    std::string ToHex() const;
    // Replaces the bytes by those of the text: one byte per pair of characters from the start,
    // a last unpaired character ignored. Absent or shorter than two characters: empty.
    void FromHex(const char* hex);
    void FromHex(const std::string& hex) { FromHex(hex.c_str()); }

    bool IsEmpty() const { return cb == 0; }
    LPENTRYID AsEntryId() const { return reinterpret_cast<LPENTRYID>(lpb); }

private:
    void CopyFrom(ULONG size, const BYTE* bytes);
};
