#include "engine/QnSBinary.h"

#include <cstring>
#include <utility>

#include "mapi/QnMAPIModule.h"

QnSBinary::QnSBinary() : SBinary{0, nullptr} {}

QnSBinary::QnSBinary(const SBinary& value) : QnSBinary() {
    CopyFrom(value.cb, value.lpb);
}

QnSBinary::QnSBinary(const char* hex) : QnSBinary() {
    FromHex(hex);
}

QnSBinary::QnSBinary(const std::string& hex) : QnSBinary() {
    FromHex(hex);
}

QnSBinary::QnSBinary(const QnSBinary& other) : QnSBinary() {
    CopyFrom(other.cb, other.lpb);
}

QnSBinary::QnSBinary(QnSBinary&& other) noexcept
    : SBinary{std::exchange(other.cb, 0u), std::exchange(other.lpb, nullptr)} {}

QnSBinary& QnSBinary::operator=(const QnSBinary& other) {
    if (this != &other) CopyFrom(other.cb, other.lpb);
    return *this;
}

QnSBinary& QnSBinary::operator=(QnSBinary&& other) noexcept {
    if (this != &other) {
        Free();
        cb = std::exchange(other.cb, 0u);
        lpb = std::exchange(other.lpb, nullptr);
    }
    return *this;
}

QnSBinary& QnSBinary::operator=(const SBinary& value) {
    if (&value != static_cast<const SBinary*>(this)) CopyFrom(value.cb, value.lpb);
    return *this;
}

QnSBinary::~QnSBinary() {
    QnSBinary::Free();
}

void QnSBinary::Free() {
    if (lpb) QnMAPIModule::Instance().FreeBuffer(lpb);
    lpb = nullptr;
    cb = 0;
}

void QnSBinary::CopyFrom(ULONG size, const BYTE* bytes) {
    Free();
    if (size == 0 || !bytes) return;
    LPVOID buffer = nullptr;
    if (FAILED(QnMAPIModule::Instance().AllocateBuffer(size, &buffer)) || !buffer) return;
    std::memcpy(buffer, bytes, size);
    lpb = static_cast<LPBYTE>(buffer);
    cb = size;
}

std::string QnSBinary::ToHex() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    if (!lpb) return text;
    text.reserve(size_t(cb) * 2);
    for (ULONG i = 0; i < cb; ++i) {
        text += digits[lpb[i] >> 4];
        text += digits[lpb[i] & 0x0F];
    }
    return text;
}

// The digits 0-9 and the upper-case letters A-F give their values; other characters give what
// the same arithmetic gives them.
static unsigned HexValue(unsigned char c) {
    return c <= 64 ? c - 48u : c - 55u;
}

void QnSBinary::FromHex(const char* hex) {
    Free();
    if (!hex) return;
    const size_t length = std::strlen(hex);
    if (length < 2) return;
    // The byte count is 32-bit: a text too long for it gives no bytes.
    const size_t pairs = length / 2;
    if (pairs > 0xFFFFFFFFu - 10u) return;
    const ULONG size = static_cast<ULONG>(pairs);
    LPVOID buffer = nullptr;
    if (FAILED(QnMAPIModule::Instance().AllocateBuffer(size + 10, &buffer)) || !buffer) return;
    auto* bytes = static_cast<LPBYTE>(buffer);
    std::memset(bytes, 0, size_t(size) + 10);
    const auto* text = reinterpret_cast<const unsigned char*>(hex);
    for (ULONG i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>((16u * HexValue(text[2 * i]) + HexValue(text[2 * i + 1])) % 256u);
    lpb = bytes;
    cb = size;
}
