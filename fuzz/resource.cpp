// Resource records and sections: any bytes as the ".res" records of a module (first byte even)
// or as its ".qnrsrc" section of pieces (odd), from an address of any alignment. Every entry the
// set takes is read whole, every string of the string tables found is read whole as UTF-16, and
// each must lie inside the bytes given; a string's text must be aligned for its view.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/WinResource.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Whether [p, p + size) lies inside one of the copies the set keeps (the input's bytes).
bool Inside(const BYTE* p, size_t size, const BYTE* begin, const BYTE* end) {
    return p >= begin && p <= end && size <= static_cast<size_t>(end - p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool section = data[0] & 1;
    // The bytes at an address of the input's choosing: the reader copies what is not aligned.
    const size_t shift = (data[0] >> 1) & 7;
    std::vector<BYTE> buffer(shift + size - 1);
    std::copy(data + 1, data + size, buffer.begin() + static_cast<std::ptrdiff_t>(shift));
    const BYTE* begin = buffer.data() + shift;
    const BYTE* end = begin + (size - 1);

    QnResourceSet set;
    // In place: the set reads the caller's bytes, or a copy of its own when they are not aligned.
    if (section)
        set.AddSection(begin, size - 1);
    else
        set.AddRes(begin, size - 1);

    unsigned long long sum = 0;
    for (const QnResEntry& e : set.Entries()) {
        const bool inInput = Inside(e.data, e.size, begin, end);
        // (a copy the set made of unaligned bytes lies elsewhere; ASan checks its reads)
        if (inInput && reinterpret_cast<uintptr_t>(e.data) % 4 != 0) Fail("an entry's data is not aligned");
        for (DWORD k = 0; k < e.size; ++k)
            sum += e.data[k];
        for (char16_t c : e.name)
            sum += c;
        for (char16_t c : e.typeName)
            sum += c;
        // The strings of a string table block, through the set's own lookup.
        if (e.typeId == 6 && e.nameId != 0) {
            for (UINT i = 0; i < 16; ++i) {
                std::u16string_view text;
                const UINT id = (static_cast<UINT>(e.nameId) - 1) * 16 + i;
                if (!set.FindString(id, text)) continue;
                if (reinterpret_cast<uintptr_t>(text.data()) % alignof(char16_t) != 0)
                    Fail("a string's text is not aligned");
                for (char16_t c : text)
                    sum += c;
            }
        }
    }
    // Lookups by number and by name, as FindResourceA makes them.
    const LPCSTR types[] = {
        MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(23), "REGISTRY", "#16", "XML"};
    const LPCSTR names[] = {MAKEINTRESOURCEA(1), "#1", "DATA"};
    for (LPCSTR type : types)
        for (LPCSTR name : names) {
            if (const QnResEntry* e = set.Find(type, name)) sum += e->size;
            if (const QnResEntry* e = set.Find(type, name, 0x0409)) sum += e->size;
        }
    if (sum == 0x5EED5EED5EED5EEDull) std::fputc(' ', stderr); // keeps the reads
    return 0;
}
