// The registry's hive files (the ".reg" text that holds HKLM here): any bytes as the hive's file.
// Everything the reader takes is walked through the registry calls (every key, every value, each
// value read with the size the call itself gave), then written back by a change and read again
// from the written file: the keys and values must be the same as before, plus the change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// (key path, "" for the key itself or "=" and a value's name) -> type and bytes.
using Listing = std::map<std::pair<std::string, std::string>, std::pair<DWORD, std::string>>;

void Walk(HKEY key, const std::string& path, int depth, Listing& out) {
    out[{path, ""}] = {0, std::string()}; // the key itself, also when it holds no value
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, dataSize = 0;
        LSTATUS status = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) Fail("RegEnumValueA gave " + std::to_string(status) + " for a size");
        std::string data(dataSize, '\0');
        DWORD nameSize2 = sizeof name, type2 = 0, dataSize2 = dataSize;
        status = RegEnumValueA(key, i, name, &nameSize2, nullptr, &type2,
                               reinterpret_cast<LPBYTE>(data.data()), &dataSize2);
        if (status != ERROR_SUCCESS || type2 != type || dataSize2 != dataSize)
            Fail("a value does not read with the size its own call gave (" + std::to_string(status) + ")");
        out[{path, "=" + std::string(name, nameSize2)}] = {type, data};
    }
    if (depth >= 32) return;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameSize = sizeof name;
        const unsigned long long unmapped = QnUnmappedCharacterCount();
        const LSTATUS status = RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) Fail("RegEnumKeyExA gave " + std::to_string(status));
        const std::string spelled(name, nameSize);
        if (spelled.empty() || spelled.find('\0') != std::string::npos)
            Fail("a key named \"" + Printable(spelled) + "\" below " + Printable(path));
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) {
            // A name with a character that the ANSI code page lacks comes with the default
            // character from the "A" calls, as on Windows, and cannot be opened by that spelling.
            if (QnUnmappedCharacterCount() != unmapped) continue;
            Fail("an enumerated key does not open: " + Printable(spelled) + " below " + Printable(path));
        }
        Walk(sub, path + "\\" + spelled, depth + 1, out);
        RegCloseKey(sub);
    }
}

Listing WalkHive() {
    Listing out;
    Walk(HKEY_LOCAL_MACHINE, "HKLM", 0, out);
    return out;
}

std::string& Hive() {
    static std::string path = [] {
        char pattern[] = "/tmp/qnfuzz-reghive-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) Fail("no sandbox folder");
        setenv("QNPLATFORM_ROOT", made, 1);
        setenv("XDG_CONFIG_HOME", made, 1);
        return std::string(made) + "/machine.reg";
    }();
    return path;
}

// ASCII letters in upper case: how the registry compares the names checked here.
std::string Fold(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

std::string Name(const std::pair<std::string, std::string>& entry) {
    return Printable(entry.first) + (entry.second.empty() ? " (the key)" : " value " + Printable(entry.second));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = Hive();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, path);
    const Listing before = WalkHive();

    // A change writes the hive out: in memory it is what was read plus the change...
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "QnFuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        Fail("a key cannot be created in the hive");
    const BYTE value[] = {'x', 0};
    const LSTATUS written = RegSetValueExA(key, "Mark", 0, REG_SZ, value, sizeof value);
    RegCloseKey(key);
    if (written != ERROR_SUCCESS) Fail("a value cannot be set: " + std::to_string(written));
    const Listing changed = WalkHive();
    // (an existing key or value of that name in other letter case keeps its spelling)
    auto isChange = [](const std::pair<std::string, std::string>& entry) {
        return Fold(entry.first) == "HKLM\\QNFUZZ" && (entry.second.empty() || Fold(entry.second) == "=MARK");
    };
    for (const auto& [entry, v] : before)
        if (!isChange(entry) && (!changed.count(entry) || changed.at(entry) != v))
            Fail("lost or changed by a change elsewhere: " + Name(entry));
    for (const auto& [entry, v] : changed)
        if (!before.count(entry) && !isChange(entry)) Fail("made by a change elsewhere: " + Name(entry));
    // ... and read from its file again, the same.
    QnRegistryReset();
    const Listing after = WalkHive();
    if (after != changed) {
        for (const auto& [entry, v] : changed)
            if (!after.count(entry) || after.at(entry) != v)
                Fail("lost or changed by writing the hive: " + Name(entry));
        for (const auto& [entry, v] : after)
            if (!changed.count(entry)) Fail("made by writing the hive: " + Name(entry));
    }
    return 0;
}
