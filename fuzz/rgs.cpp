// Registration scripts: a script is read or refused with a place and a reason. A script that is
// read, written out again with every name and value quoted, reads back to the same keys and
// values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/Registrar.h"
#include "platform/win/WinReg.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "'";
}

std::string ValueText(const QnRgsValue& v) {
    if (v.type == REG_SZ) return "s " + Quoted(std::string(v.data.begin(), v.data.end() - 1));
    if (v.type == REG_DWORD)
        return "d '" +
               std::to_string(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | uint32_t(v.data[3]) << 24) + "'";
    std::string hex;
    for (BYTE b : v.data) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02X", b);
        hex += two;
    }
    return "b '" + hex + "'";
}

void Write(const std::vector<QnRgsKey>& keys, std::string& out) {
    for (const QnRgsKey& k : keys) {
        static const char* const kFlags[] = {"", "NoRemove ", "ForceRemove ", "Delete "};
        out += kFlags[static_cast<int>(k.flag)] + Quoted(k.name);
        if (k.hasDefault) out += " = " + ValueText(k.defaultValue);
        if (k.flag == QnRgsKey::Flag::Delete) {
            out += "\n";
            continue;
        }
        out += "\n{\n";
        for (const QnRgsValue& v : k.values)
            out += "val " + Quoted(v.name) + " = " + ValueText(v) + "\n";
        Write(k.subkeys, out);
        out += "}\n";
    }
}

bool SameValue(const QnRgsValue& a, const QnRgsValue& b) {
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

bool SameKeys(const std::vector<QnRgsKey>& a, const std::vector<QnRgsKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const QnRgsKey& x = a[i];
        const QnRgsKey& y = b[i];
        if (x.flag != y.flag || x.name != y.name || x.hasDefault != y.hasDefault ||
            x.values.size() != y.values.size())
            return false;
        if (x.hasDefault && !SameValue(x.defaultValue, y.defaultValue)) return false;
        for (size_t j = 0; j < x.values.size(); ++j)
            if (!SameValue(x.values[j], y.values[j])) return false;
        if (!SameKeys(x.subkeys, y.subkeys)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const QnRgsReplacements replacements = {{"MODULE", "/opt/it's {here}/%x%.dll"},
                                            {"APPID", "{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4EA0}"}};
    QnRgsScript script;
    QnRgsError error;
    if (!QnParseRegistryScript(text, replacements, script, error)) {
        if (error.line < 1 || error.column < 1 || error.message.empty())
            Fail("a refusal without a place or reason");
        return 0;
    }
    std::string again;
    for (const QnRgsRoot& root : script.roots) {
        if (!root.hive) Fail("a root without its hive");
        again += root.hive == HKEY_CLASSES_ROOT   ? "HKCR\n{\n"
                 : root.hive == HKEY_CURRENT_USER ? "HKCU\n{\n"
                                                  : "HKLM\n{\n";
        Write(root.keys, again);
        again += "}\n";
    }
    QnRgsScript reread;
    if (!QnParseRegistryScript(again, {}, reread, error))
        Fail("the script written again is refused: " + error.Text());
    if (reread.roots.size() != script.roots.size()) Fail("the script written again has other roots");
    for (size_t i = 0; i < script.roots.size(); ++i)
        if (reread.roots[i].hive != script.roots[i].hive ||
            !SameKeys(reread.roots[i].keys, script.roots[i].keys))
            Fail("the script written again reads to other keys or values");
    return 0;
}
