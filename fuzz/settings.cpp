// The settings file: CSettings::Read over the input, then Write, and Read of what was written
// into a fresh object (as the next dialog's Load does). The second state must equal the first,
// and writing it again must give the same bytes.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "persist/QnMemoryArchive.h"
#include "persist/Settings.h"

namespace {

using qnfuzz::Printable;

std::string Describe(const CPropertyDesc& d) {
    return "(" + std::to_string(static_cast<long>(d.id)) + ", \"" + Printable(d.name) + "\")";
}

void CompareKind(ULONG kind, const FolderKindSettings& a, const FolderKindSettings& b) {
    const std::string where = "kind " + std::to_string(kind) + ": ";
    QNFUZZ_CHECK(a.mappings.size() == b.mappings.size(), where + "mapping count " +
                                                             std::to_string(a.mappings.size()) + " became " +
                                                             std::to_string(b.mappings.size()));
    size_t k = 0;
    for (auto i = a.mappings.begin(), j = b.mappings.begin(); i != a.mappings.end(); ++i, ++j, ++k) {
        QNFUZZ_CHECK(i->first == j->first, where + "mapping " + std::to_string(k) + " field " +
                                               Describe(i->first) + " became " + Describe(j->first));
        QNFUZZ_CHECK(i->second == j->second, where + "mapping " + std::to_string(k) + " column \"" +
                                                 Printable(i->second) + "\" became \"" +
                                                 Printable(j->second) + "\"");
    }
    QNFUZZ_CHECK(a.fields.GetFolderKind() == b.fields.GetFolderKind(), where + "field set kind differs");
    QNFUZZ_CHECK(a.fields.size() == b.fields.size(), where + "field count " +
                                                         std::to_string(a.fields.size()) + " became " +
                                                         std::to_string(b.fields.size()));
    for (auto i = a.fields.begin(), j = b.fields.begin(); i != a.fields.end(); ++i, ++j)
        QNFUZZ_CHECK(*i == *j, where + "field " + Describe(*i) + " became " + Describe(*j));
}

void Compare(const CSettings& a, const CSettings& b) {
    QNFUZZ_CHECK(a.kinds.size() == b.kinds.size(), "kind record count " + std::to_string(a.kinds.size()) +
                                                       " became " + std::to_string(b.kinds.size()));
    for (auto i = a.kinds.begin(), j = b.kinds.begin(); i != a.kinds.end(); ++i, ++j) {
        QNFUZZ_CHECK(i->first == j->first,
                     "kind " + std::to_string(i->first) + " became kind " + std::to_string(j->first));
        CompareKind(i->first, i->second, j->second);
    }
    QNFUZZ_CHECK(a.csvPath == b.csvPath,
                 "csvPath \"" + Printable(a.csvPath) + "\" became \"" + Printable(b.csvPath) + "\"");
    QNFUZZ_CHECK(a.qualifier == b.qualifier, "qualifier differs");
    QNFUZZ_CHECK(a.separator == b.separator, "separator differs");
    QNFUZZ_CHECK(a.onlySelected == b.onlySelected, "onlySelected differs");
    QNFUZZ_CHECK(a.replaceLineBreaks == b.replaceLineBreaks, "replaceLineBreaks differs");
    QNFUZZ_CHECK(a.lineBreakReplacement == b.lineBreakReplacement,
                 "lineBreakReplacement \"" + Printable(a.lineBreakReplacement) + "\" became \"" +
                     Printable(b.lineBreakReplacement) + "\"");
}

std::string Bytes(const QnMemoryArchive& archive) {
    return std::string(reinterpret_cast<const char*>(archive.Data()), archive.Used());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QnMemoryArchive input;
    QNFUZZ_CHECK(input.Append(data, static_cast<DWORD>(size)), "Append failed");
    input.Seek(0);
    CSettings first;
    first.Read(input);
    QNFUZZ_CHECK(input.Position() <= input.Used(), "Read left the cursor past the data");

    QnMemoryArchive written;
    QNFUZZ_CHECK(first.Write(written), "Write failed");
    written.Seek(0);
    CSettings second;
    second.Read(written);
    QNFUZZ_CHECK(written.Remaining() == 0, "the second Read left " + std::to_string(written.Remaining()) +
                                               " bytes of what Write gave unread");
    Compare(first, second);

    QnMemoryArchive again;
    QNFUZZ_CHECK(second.Write(again), "second Write failed");
    QNFUZZ_CHECK(Bytes(written) == Bytes(again), "writing the state read back gives other bytes");

    // The per-kind accessors over whatever was read.
    for (const auto& [kind, record] : first.kinds) {
        QNFUZZ_CHECK(first.GetKindMappings(kind).size() == record.mappings.size(), "GetKindMappings differs");
        QNFUZZ_CHECK(first.GetKindFields(kind).size() == record.fields.size(), "GetKindFields differs");
    }
    return 0;
}
