// Version information: the version resource of a file, and the values in its block.
#include "platform/win/ResInternal.h"

#include <algorithm>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

using namespace qnres;

namespace {

constexpr WORD kVersionType = 16;

// Marks the second half of a block that GetFileVersionInfoA filled: VerQueryValueA writes its ANSI
// texts there and nowhere else.
constexpr BYTE kAnsiAreaMark[4] = {'Q', 'N', 'V', 'A'};

// The first version resource of a file. `holder` keeps a set read from a file that is not loaded.
const QnResEntry* VersionResourceOf(LPCSTR fileName, std::unique_ptr<QnResourceSet>& holder) {
    const QnResourceSet* set = QnFileResources(fileName, holder);
    if (!set) return nullptr;
    FindFault fault;
    const QnResEntry* e = FindEntry(set->Entries(), MAKEINTRESOURCEA(kVersionType), nullptr, false, 0, fault);
    if (!e) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return e;
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    std::unique_ptr<QnResourceSet> holder;
    const QnResEntry* e = VersionResourceOf(fileName, holder);
    if (!e) return 0;
    if (e->size < 6) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    // The block, then as much again for the ANSI copies of its texts.
    return static_cast<DWORD>(2 * Align(e->size, 4));
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_ptr<QnResourceSet> holder;
    const QnResEntry* e = VersionResourceOf(fileName, holder);
    if (!e) return FALSE;
    // The first half holds the block, cut to what fits; the second mirrors it for ANSI texts.
    const size_t half = std::min<size_t>(Align(e->size, 4), length / 2 / 4 * 4);
    if (half < 8) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The root block must at least hold its own header: a shorter length would put the mark of
    // the second half over the length itself, and queries would then read past the buffer.
    if (Get16(static_cast<const BYTE*>(e->data)) < 6) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    BYTE* out = static_cast<BYTE*>(data);
    std::memset(out, 0, 2 * half);
    std::memcpy(out, e->data, std::min<size_t>(e->size, half));
    const WORD rootLength = static_cast<WORD>(std::min<size_t>({Get16(out), e->size, half}));
    std::memcpy(out, &rootLength, sizeof rootLength);
    std::memcpy(out + Align(rootLength, 4), kAnsiAreaMark, sizeof kAnsiAreaMark);
    return TRUE;
}

namespace {

// One node of a version block: length, value length, type (1 text, 0 binary), key, value,
// children; each part starts at a 32-bit boundary of the block.
struct VersionNode {
    size_t begin = 0, end = 0;
    std::u16string key;
    size_t value = 0, valueBytes = 0;
    bool text = false;
    size_t children = 0;
};

bool ReadVersionNode(const BYTE* base, size_t at, size_t limit, VersionNode& node) {
    if (limit < 6 || at > limit - 6) return false;
    const WORD length = Get16(base + at);
    if (length < 6 || length > limit - at) return false;
    node.begin = at;
    node.end = at + length;
    const WORD valueLength = Get16(base + at + 2);
    node.text = Get16(base + at + 4) == 1;
    size_t pos = at + 6;
    node.key.clear();
    for (;;) {
        if (pos > node.end - 2 || node.end < 2) return false;
        const WORD c = Get16(base + pos);
        pos += 2;
        if (c == 0) break;
        node.key.push_back(static_cast<char16_t>(c));
    }
    node.value = std::min(Align(pos, 4), node.end);
    node.valueBytes = std::min<size_t>(node.text ? 2u * valueLength : valueLength, node.end - node.value);
    node.children = std::min(Align(node.value + node.valueBytes, 4), node.end);
    return true;
}

} // namespace

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) return FALSE;
    const BYTE* base = static_cast<const BYTE*>(block);
    const size_t rootLength = Get16(base);
    // A block GetFileVersionInfoA filled has its mark just past the root: without it (a length
    // that is not the block's own, or a buffer filled by another hand) nothing is read.
    if (rootLength < 6 || std::memcmp(base + Align(rootLength, 4), kAnsiAreaMark, sizeof kAnsiAreaMark) != 0)
        return FALSE;
    VersionNode node;
    if (!ReadVersionNode(base, 0, rootLength, node)) return FALSE;

    std::string path(subBlock);
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find('\\', start);
        if (stop == std::string::npos) stop = path.size();
        if (stop > start) {
            const std::u16string part = QnAnsiToWide(std::string_view(path).substr(start, stop - start));
            VersionNode child;
            bool found = false;
            for (size_t at = node.children; at < node.end;) {
                if (!ReadVersionNode(base, at, node.end, child)) break;
                if (EqualNoCase(child.key, part)) {
                    found = true;
                    break;
                }
                at = Align(child.end, 4);
            }
            if (!found) return FALSE;
            node = child;
        }
        start = stop + 1;
    }

    if (!node.text || node.valueBytes == 0) {
        *buffer = const_cast<BYTE*>(base + node.value);
        if (length) *length = static_cast<UINT>(node.valueBytes);
        return TRUE;
    }
    // A text: its ANSI copy goes to the mirror of its place in the second half.
    BYTE* area = const_cast<BYTE*>(base) + Align(rootLength, 4);
    if (std::memcmp(area, kAnsiAreaMark, sizeof kAnsiAreaMark) != 0) return FALSE;
    std::u16string_view wide(reinterpret_cast<const char16_t*>(base + node.value), node.valueBytes / 2);
    wide = wide.substr(0, wide.find(u'\0'));
    const std::string ansi = QnWideToAnsi(wide);
    const size_t copied = std::min(ansi.size(), node.valueBytes - 1);
    char* out = reinterpret_cast<char*>(area + node.value);
    std::memcpy(out, ansi.data(), copied);
    out[copied] = '\0';
    *buffer = out;
    if (length) *length = static_cast<UINT>(copied + 1);
    return TRUE;
}
