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

// A file named in wide text, in the file system's spelling: no letter goes through the ANSI code
// page.
std::string NativeOf(LPCWSTR fileName) {
    std::string native = QnWideToUtf8(QnWideStringView(fileName));
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

// The first version resource of a file (a path in the file system's spelling). `holder` keeps a
// set read from a file that is not loaded.
const QnResEntry* VersionResourceOf(const std::string& native, std::unique_ptr<QnResourceSet>& holder) {
    const QnResourceSet* set = QnNativeFileResources(native, holder);
    if (!set) return nullptr;
    FindFault fault;
    const QnResEntry* e = FindEntry(set->Entries(), MAKEINTRESOURCEA(kVersionType), nullptr, false, 0, fault);
    if (!e) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return e;
}

} // namespace

namespace {

DWORD VersionInfoSize(const std::string& native, LPDWORD handle) {
    if (handle) *handle = 0;
    std::unique_ptr<QnResourceSet> holder;
    const QnResEntry* e = VersionResourceOf(native, holder);
    if (!e) return 0;
    if (e->size < 6) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    // The block, then as much again for the ANSI copies of its texts.
    return static_cast<DWORD>(2 * Align(e->size, 4));
}

BOOL VersionInfo(const std::string& native, DWORD length, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_ptr<QnResourceSet> holder;
    const QnResEntry* e = VersionResourceOf(native, holder);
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

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (!fileName) {
        if (handle) *handle = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return VersionInfoSize(QnNativePath(fileName), handle);
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return VersionInfo(QnNativePath(fileName), length, data);
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (!fileName) {
        if (handle) *handle = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return VersionInfoSize(NativeOf(fileName), handle);
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return VersionInfo(NativeOf(fileName), length, data);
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

// The node that `path` ("\\StringFileInfo\\...", parts compared without regard to case) names in a
// block that GetFileVersionInfoA or W filled.
bool FindVersionNode(const BYTE* base, std::u16string_view path, VersionNode& node) {
    const size_t rootLength = Get16(base);
    // A block GetFileVersionInfoA or W filled has its mark just past the root: without it (a
    // length that is not the block's own, or a buffer filled by another hand) nothing is read.
    if (rootLength < 6 || std::memcmp(base + Align(rootLength, 4), kAnsiAreaMark, sizeof kAnsiAreaMark) != 0)
        return false;
    if (!ReadVersionNode(base, 0, rootLength, node)) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find(u'\\', start);
        if (stop == std::u16string_view::npos) stop = path.size();
        if (stop > start) {
            const std::u16string_view part = path.substr(start, stop - start);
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
            if (!found) return false;
            node = child;
        }
        start = stop + 1;
    }
    return true;
}

} // namespace

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) return FALSE;
    const BYTE* base = static_cast<const BYTE*>(block);
    VersionNode node;
    if (!FindVersionNode(base, QnWideStringView(subBlock), node)) return FALSE;
    *buffer = const_cast<BYTE*>(base + node.value);
    if (!node.text || node.valueBytes == 0) {
        if (length) *length = static_cast<UINT>(node.valueBytes);
        return TRUE;
    }
    // A text: its characters up to the first terminator, and that terminator (the block holds
    // one after every text, or the query would read past the text's place).
    std::u16string_view wide(reinterpret_cast<const char16_t*>(base + node.value), node.valueBytes / 2);
    const size_t end = wide.find(u'\0');
    if (end == std::u16string_view::npos) return FALSE;
    if (length) *length = static_cast<UINT>(end + 1);
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) return FALSE;
    const BYTE* base = static_cast<const BYTE*>(block);
    const size_t rootLength = Get16(base);
    VersionNode node;
    if (!FindVersionNode(base, QnAnsiToWide(subBlock), node)) return FALSE;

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
