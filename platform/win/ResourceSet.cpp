// A set of resources: the records of ".res" files, read in place from the pieces of a module's
// resource section, and found by type, name and language.
#include "platform/win/ResInternal.h"

#include <algorithm>

#include "platform/win/WinNls.h"

namespace {

using namespace qnres;

constexpr char kPieceMagic[8] = {'Q', 'N', 'R', 'S', 'R', 'C', '0', '1'};

// A type or name field of a record header: 0xFFFF and a number, or UTF-16 text ending in 0.
bool ReadIdOrName(const BYTE* p, size_t end, size_t& pos, WORD& id, std::u16string& text) {
    if (end < 2 || pos > end - 2) return false;
    if (Get16(p + pos) == 0xFFFF) {
        if (pos > end - 4) return false;
        id = Get16(p + pos + 2);
        pos += 4;
        return true;
    }
    id = 0;
    text.clear();
    for (;;) {
        if (pos > end - 2) return false;
        const WORD c = Get16(p + pos);
        pos += 2;
        if (c == 0) return true;
        text.push_back(static_cast<char16_t>(c));
    }
}

char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// A type or name as the callers give it: a number in the pointer, "#123", or text.
struct ResKey {
    explicit ResKey(LPCSTR key) {
        if (IS_INTRESOURCE(key)) {
            id = LOWORD(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(key)));
            return;
        }
        if (key[0] == '#' && key[1] != '\0') {
            DWORD n = 0;
            const char* c = key + 1;
            while (*c >= '0' && *c <= '9' && n <= 0xFFFF)
                n = n * 10 + static_cast<DWORD>(*c++ - '0');
            if (*c == '\0' && n <= 0xFFFF) {
                id = static_cast<WORD>(n);
                return;
            }
        }
        text = QnAnsiToWide(key);
    }
    bool Matches(WORD entryId, const std::u16string& entryText) const {
        if (id != 0) return entryId == id;
        return entryId == 0 && !text.empty() && EqualNoCase(entryText, text);
    }
    WORD id = 0;
    std::u16string text;
};

} // namespace

namespace qnres {

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// The resource of `type` and `name` (any name when `name` is nullptr); with `exact`, only in
// `language`, otherwise a language-neutral one first, else the first in file order.
const QnResEntry* FindEntry(const std::vector<QnResEntry>& entries, LPCSTR type, LPCSTR name, bool exact,
                            LANGID language, FindFault& fault) {
    fault = entries.empty() ? FindFault::NoData : FindFault::NoType;
    if (!type) return nullptr;
    const ResKey typeKey(type);
    const ResKey nameKey(name ? name : MAKEINTRESOURCEA(0));
    const QnResEntry* first = nullptr;
    for (const QnResEntry& e : entries) {
        if (!typeKey.Matches(e.typeId, e.typeName)) continue;
        if (fault == FindFault::NoType) fault = FindFault::NoName;
        if (name && !nameKey.Matches(e.nameId, e.name)) continue;
        if (fault == FindFault::NoName) fault = FindFault::NoLanguage;
        if (exact) {
            if (e.language == language) return &e;
            continue;
        }
        if (e.language == 0) return &e;
        if (!first) first = &e;
    }
    if (first) fault = FindFault::None;
    return first;
}

} // namespace qnres

using namespace qnres;

// ---- QnResourceSet ------------------------------------------------------------------------------

bool QnResourceSet::AddRes(const void* bytes, size_t size) {
    if (size == 0) return true;
    if (!bytes) return false;
    // Record data sits at 32-bit offsets; keep the texts in it aligned for UTF-16 views.
    if (reinterpret_cast<ULONG_PTR>(bytes) % 4 != 0) {
        const BYTE* b = static_cast<const BYTE*>(bytes);
        return AddResCopy(std::vector<BYTE>(b, b + size));
    }
    const BYTE* p = static_cast<const BYTE*>(bytes);
    size_t pos = 0;
    while (pos < size) {
        // DataSize, HeaderSize, type, name, padding, DataVersion, MemoryFlags, LanguageId,
        // Version, Characteristics; then the data, padded to 32 bits.
        if (size - pos < 8) return false;
        const DWORD dataSize = Get32(p + pos);
        const DWORD headerSize = Get32(p + pos + 4);
        // The header is padded to 32 bits, so that the data (UTF-16 texts among them) is aligned.
        if (headerSize < 32 || headerSize % 4 != 0 || headerSize > size - pos ||
            dataSize > size - pos - headerSize)
            return false;
        const size_t headerEnd = pos + headerSize;
        size_t at = pos + 8;
        QnResEntry entry;
        if (!ReadIdOrName(p, headerEnd, at, entry.typeId, entry.typeName)) return false;
        if (!ReadIdOrName(p, headerEnd, at, entry.nameId, entry.name)) return false;
        at = Align(at, 4);
        if (at > headerEnd || headerEnd - at < 16) return false;
        entry.language = Get16(p + at + 6);
        entry.data = p + headerEnd;
        entry.size = dataSize;
        // The file opens with an empty record of type 0.
        if (entry.typeId != 0 || !entry.typeName.empty()) entries_.push_back(std::move(entry));
        pos = Align(headerEnd + dataSize, 4);
    }
    return true;
}

bool QnResourceSet::AddResCopy(std::vector<BYTE> bytes) {
    owned_.push_back(std::make_unique<std::vector<BYTE>>(std::move(bytes)));
    const std::vector<BYTE>& kept = *owned_.back();
    return AddRes(kept.data(), kept.size());
}

bool QnResourceSet::AddSectionCopy(std::vector<BYTE> bytes) {
    owned_.push_back(std::make_unique<std::vector<BYTE>>(std::move(bytes)));
    const std::vector<BYTE>& kept = *owned_.back();
    return AddSection(kept.data(), kept.size());
}

bool QnResourceSet::AddSection(const void* bytes, size_t size) {
    if (!bytes) return size == 0;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    bool whole = true;
    size_t pos = 0;
    while (size - pos >= 16) {
        if (std::memcmp(p + pos, kPieceMagic, sizeof kPieceMagic) != 0) {
            // Zeros between pieces are padding; anything else ends the section.
            static constexpr BYTE zeros[8] = {};
            if (std::memcmp(p + pos, zeros, 8) != 0) return false;
            pos += 8;
            continue;
        }
        std::uint64_t length;
        std::memcpy(&length, p + pos + 8, sizeof length);
        if (length > size - pos - 16) return false;
        if (!AddRes(p + pos + 16, static_cast<size_t>(length))) whole = false;
        pos = std::min(size, Align(pos + 16 + static_cast<size_t>(length), 8));
    }
    return whole;
}

const QnResEntry* QnResourceSet::Find(LPCSTR type, LPCSTR name) const {
    FindFault fault;
    return name ? FindEntry(entries_, type, name, false, 0, fault) : nullptr;
}

const QnResEntry* QnResourceSet::Find(LPCSTR type, LPCSTR name, LANGID language) const {
    if (language == 0) return Find(type, name);
    FindFault fault;
    return name ? FindEntry(entries_, type, name, true, language, fault) : nullptr;
}

bool QnResourceSet::FindString(UINT id, std::u16string_view& text) const {
    // Strings come in blocks of 16: string n is entry n % 16 of block n / 16 + 1, each entry a
    // 16-bit length and that many UTF-16 units.
    const WORD n = LOWORD(id);
    const QnResEntry* block = Find(RT_STRING, MAKEINTRESOURCEA((n >> 4) + 1));
    if (!block) return false;
    size_t pos = 0;
    for (unsigned i = 0;; ++i) {
        if (block->size < 2 || pos > block->size - 2) return false;
        const size_t length = Get16(block->data + pos);
        if (length > (block->size - pos - 2) / 2) return false;
        if (i == (n & 15u)) {
            if (length == 0) return false;
            text = std::u16string_view(reinterpret_cast<const char16_t*>(block->data + pos + 2), length);
            return true;
        }
        pos += 2 + 2 * length;
    }
}
