// Entry identifiers of the providers' objects and the store UIDs inside them.
#include <cstdint>
#include <cstring>

#include "platform/mapi/PropStore.h"

namespace qnmapi {

std::string MakeEntryId(const MAPIUID& uid, ULONG node) {
    std::string id(24, '\0');
    std::memcpy(&id[4], uid.ab, 16);
    for (int k = 0; k < 4; ++k)
        id[20 + k] = static_cast<char>((node >> (8 * k)) & 0xFF);
    return id;
}

bool ParseEntryId(ULONG size, const ENTRYID* id, MAPIUID& uid, ULONG& node) {
    if (!id || size != 24) return false;
    const BYTE* b = reinterpret_cast<const BYTE*>(id);
    std::memcpy(uid.ab, b + 4, 16);
    node = static_cast<ULONG>(b[20]) | (static_cast<ULONG>(b[21]) << 8) | (static_cast<ULONG>(b[22]) << 16) |
           (static_cast<ULONG>(b[23]) << 24);
    return true;
}

void UidHasher::Add(const char* bytes, size_t size) {
    std::uint64_t h1 = h1_, h2 = h2_;
    for (size_t k = 0; k < size; ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        h1 = (h1 ^ c) * 0x100000001b3ULL;
        h2 = (h2 ^ c) * 0x100000001b3ULL + 7;
    }
    h1_ = h1;
    h2_ = h2;
}

MAPIUID UidHasher::Uid() const {
    MAPIUID uid{};
    std::memcpy(uid.ab, &h1_, 8);
    std::memcpy(uid.ab + 8, &h2_, 8);
    return uid;
}

MAPIUID HashUid(const std::string& text) {
    UidHasher h;
    h.Add(text);
    return h.Uid();
}

} // namespace qnmapi
