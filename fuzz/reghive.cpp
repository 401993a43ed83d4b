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

#include "platform/win/WinError.h"
#include "platform/win/WinReg.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// "key\value" -> type and bytes, for every value of every key below `key` (depth-bounded).
using Listing = std::map<std::string, std::pair<DWORD, std::string>>;

void Walk(HKEY key, const std::string& path, int depth, Listing& out) {
    out[path + "\\"] = {0, std::string()}; // the key itself, also when it holds no value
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
        out[path + "\\" + std::string(name, nameSize2)] = {type, data};
    }
    if (depth >= 32) return;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameSize = sizeof name;
        const LSTATUS status = RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) Fail("RegEnumKeyExA gave " + std::to_string(status));
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) {
            // A name with a character outside the ANSI code page comes as "?" from the "A" calls,
            // as on Windows, and cannot be opened by that spelling; nor can a name with a zero
            // byte in it, which the file may hold (a C string ends there).
            const std::string spelled(name, nameSize);
            if (spelled.find('?') != std::string::npos || spelled.find('\0') != std::string::npos) continue;
            Fail("an enumerated key does not open: " + std::string(name, nameSize));
        }
        Walk(sub, path + "\\" + std::string(name, nameSize), depth + 1, out);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = Hive();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, path);
    Listing before = WalkHive();

    // A change writes the hive out; read from its file again, it holds what was read plus it.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "QnFuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0; // a hive the reader refused to keep (or that it cannot write) is left alone
    const BYTE value[] = {'x', 0};
    const LSTATUS written = RegSetValueExA(key, "Mark", 0, REG_SZ, value, sizeof value);
    RegCloseKey(key);
    if (written != ERROR_SUCCESS) return 0;
    before["HKLM\\QnFuzz\\"] = {0, std::string()};
    before["HKLM\\QnFuzz\\Mark"] = {REG_SZ, std::string("x\0", 2)};
    QnRegistryReset();
    const Listing after = WalkHive();
    if (after != before) {
        for (const auto& [name, v] : before)
            if (!after.count(name) || after.at(name) != v)
                Fail("lost or changed by writing the hive: " + name);
        for (const auto& [name, v] : after)
            if (!before.count(name)) Fail("made by writing the hive: " + name);
    }
    return 0;
}
