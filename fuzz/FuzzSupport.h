// Helpers shared by the fuzz targets: a sandbox for the platform's registry and files, a check
// that stops the run with a message, and a full walk of a message store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <initializer_list>
#include <unistd.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"

namespace qnfuzz {

// Stops the run: libFuzzer saves the input that got here as a finding.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace qnfuzz

// Stops the run when the condition does not hold; the message is built only then.
#define QNFUZZ_CHECK(condition, message)                                                                     \
    do {                                                                                                     \
        if (!(condition)) ::qnfuzz::Fail(message);                                                           \
    } while (0)

namespace qnfuzz {

// Escapes bytes for a failure message.
inline std::string Printable(std::string_view bytes, size_t limit = 200) {
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < bytes.size() && k < limit; ++k) {
        unsigned char c = static_cast<unsigned char>(bytes[k]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    if (bytes.size() > limit) out += "...";
    return out;
}

// The folder of this process's sandbox (made by Init).
std::string& SandboxDir();

// Puts the registry hives, the application-data folder and every temporary file of this
// process into a fresh folder, and pins the locale and the time zone. Call once, first.
void Init();

// A file in the sandbox; the same path on every call with the same name.
std::string TempPath(const std::string& name);
// Replaces the file's content by the bytes.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);

// Reads every value, stream, table row, subfolder, item, recipient and attachment of a store the
// way a reader of it would, so that the sanitizers see every byte that the provider hands out.
// Calls are bounded (depth and object count) so that a damaged file with a folder cycle ends.
class StoreWalker {
public:
    explicit StoreWalker(IMsgStore* store) : store_(store) {}
    void Walk();

private:
    void TouchValue(const SPropValue& value);
    void TouchRows(const SRowSet* rows);
    void TouchObject(IMAPIProp* object, bool streams);
    void ReadStream(IMAPIProp* object, ULONG tag);
    // Every row of the table with its default columns, then with `columns`; gives the values of
    // the column `keyTag` (entry identifiers, attachment numbers) as bytes.
    std::vector<std::string> WalkTable(IMAPITable* table, std::initializer_list<ULONG> columns, ULONG keyTag);
    void WalkFolder(IMAPIFolder* folder, int depth);
    void WalkMessage(IMessage* message, int depth);
    bool Spend();

    IMsgStore* store_;
    long objects_ = 0;
    uint64_t sink_ = 0;
};

} // namespace qnfuzz
