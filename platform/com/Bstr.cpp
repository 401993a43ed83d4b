#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/win/WinNls.h"

namespace {

// Eight bytes before the text: four unused (they keep the text 8-byte aligned), then the byte
// length. Two zero bytes follow the text.
constexpr size_t kHeader = 8;
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

BSTR AllocateBytes(UINT bytes) {
    if (bytes > kMaxBytes) return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    std::memset(block, 0, kHeader);
    std::memcpy(block + kHeader - sizeof(std::uint32_t), &bytes, sizeof(std::uint32_t));
    std::memset(block + kHeader + bytes, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kHeader);
}

UINT TextLength(LPCOLESTR text) {
    UINT n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, TextLength(text));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    BSTR out = AllocateBytes(length * static_cast<UINT>(sizeof(OLECHAR)));
    if (!out) return nullptr;
    if (text)
        std::memcpy(out, text, length * sizeof(OLECHAR));
    else
        std::memset(out, 0, length * sizeof(OLECHAR));
    return out;
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) {
    BSTR out = AllocateBytes(length);
    if (!out) return nullptr;
    if (bytes)
        std::memcpy(out, bytes, length);
    else
        std::memset(out, 0, length);
    // With an odd length the terminating zero character starts at the last byte + 1.
    reinterpret_cast<BYTE*>(out)[length] = 0;
    return out;
}

INT SysReAllocString(BSTR* target, LPCOLESTR text) {
    if (!target) return FALSE;
    if (!text) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(target, text, TextLength(text));
}

INT SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length) {
    if (!target) return FALSE;
    // The new text may come from the old string: copy before freeing.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<BYTE*>(text) - kHeader);
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(std::uint32_t), sizeof(bytes));
    return bytes;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}
