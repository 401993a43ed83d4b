// The key tree of a hive: how names compare, paths, the UTF-16 form of string data, and walking
// down from a key.
#include "platform/win/RegInternal.h"

#include <algorithm>
#include <chrono>
#include <locale.h>
#include <wctype.h>

#include "platform/win/WinNls.h"

namespace {

locale_t Utf8Locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

namespace qnreg {

// The form under which names compare: Windows compares registry names in upper case.
std::string Fold(const std::string& utf8) {
    bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return out;
    }
    std::u16string wide = QnUtf8ToWide(utf8);
    locale_t loc = Utf8Locale();
    for (char16_t& c : wide)
        if (loc && (c < 0xD800 || c > 0xDFFF)) {
            auto up = towupper_l(c, loc);
            if (up <= 0xFFFF) c = static_cast<char16_t>(up);
        }
    return QnWideToUtf8(wide);
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
    std::vector<BYTE> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

std::u16string Utf16Text(const std::vector<BYTE>& bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return out;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

FILETIME Now() {
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                         .count() /
                     100 +
                 116444736000000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32);
    return ft;
}

Key* WalkOrCreate(Key* root, const std::vector<std::string>& path) {
    Key* k = root;
    for (const auto& part : path)
        k = k->AddChild(part);
    return k;
}

Key* Walk(Key* root, const std::vector<std::string>& path) {
    Key* k = root;
    for (const auto& part : path) {
        if (!k) break;
        k = k->Child(part);
    }
    return k;
}

} // namespace qnreg
