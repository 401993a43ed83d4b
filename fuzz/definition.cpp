// Definition files: the input as a file, read by ReadDefinitionFile for the folder kind it names
// and for another kind. The outcome must follow the marker and kind items, only a loaded file may
// change the list, and a loaded list written with WriteDefinitionFile must read back equal.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "persist/QnMemoryArchive.h"
#include "persist/Settings.h"

namespace {

// A list that no file gives, to see whether a read left it alone.
CExportedPropsMappings Sentinel() {
    return CExportedPropsMappings{
        {CPropertyDesc(static_cast<Props::_PropTagsTag>(-7), "sentinel"), "\x01\x02"}};
}

bool Equal(const CExportedPropsMappings& a, const CExportedPropsMappings& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!(i->first == j->first) || i->second != j->second) return false;
    return true;
}

// The outcome and list that the file's items call for, read with the archive's own item rules.
CSettings::DefinitionResult Expected(const uint8_t* data, size_t size, ULONG currentKind,
                                     CExportedPropsMappings& list) {
    QnMemoryArchive archive;
    archive.Append(data, static_cast<DWORD>(size));
    archive.Seek(0);
    LONG marker = 0;
    archive.ReadInt(marker);
    if (marker == 0) return CSettings::DefinitionInvalid;
    ULONG kind = 0xFFFFFFFFu;
    if (!archive.ReadInt(kind)) return CSettings::DefinitionWrongKind;
    if (kind != currentKind) return CSettings::DefinitionWrongKind;
    list.Read(archive);
    return CSettings::DefinitionLoaded;
}

void ReadAs(const std::string& path, const uint8_t* data, size_t size, ULONG currentKind) {
    CExportedPropsMappings list = Sentinel();
    const CSettings::DefinitionResult result = CSettings::ReadDefinitionFile(path, currentKind, list);
    CExportedPropsMappings expectedList;
    const CSettings::DefinitionResult expected = Expected(data, size, currentKind, expectedList);
    QNFUZZ_CHECK(result == expected, "outcome " + std::to_string(result) + ", expected " +
                                         std::to_string(expected) + " (current kind " +
                                         std::to_string(currentKind) + ")");
    if (result != CSettings::DefinitionLoaded) {
        QNFUZZ_CHECK(Equal(list, Sentinel()), "a file that was not loaded changed the list");
        return;
    }
    QNFUZZ_CHECK(Equal(list, expectedList), "the loaded list differs from the file's mapping record");

    // Saved again and read back: the same list.
    const std::string copy = qnfuzz::TempPath("definition-copy.dat");
    QNFUZZ_CHECK(CSettings::WriteDefinitionFile(copy, currentKind, list), "WriteDefinitionFile failed");
    CExportedPropsMappings again;
    QNFUZZ_CHECK(CSettings::ReadDefinitionFile(copy, currentKind, again) == CSettings::DefinitionLoaded,
                 "a written definition file does not load");
    QNFUZZ_CHECK(Equal(list, again), "a written definition file reads back another list");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = qnfuzz::TempPath("definition.dat");
    qnfuzz::WriteFile(path, data, size);
    // The kind the file names (when its second item is an integer item where a well-formed file
    // has it), and mail.
    ULONG named = 1;
    if (size >= 16) std::memcpy(&named, data + 12, sizeof named);
    // No folder has the kind whose bits are all set; the reader starts from that value, so a
    // missing kind item would pass for it.
    if (named == 0xFFFFFFFFu) named = 1;
    ReadAs(path, data, size, named);
    if (named != 1) ReadAs(path, data, size, 1);
    return 0;
}
