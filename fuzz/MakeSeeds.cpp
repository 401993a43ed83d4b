// Writes the binary seed inputs of the fuzz targets (archive, settings, definition, errorload,
// typelib) into <folder>/<target>/, made with the project's own writers and compilers. The text seeds (hex,
// quote, mailbox) are written by hand. Run after a change of the formats:
//   build-fuzz/fuzz/fuzz_seeds fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/PropTagsIds.h"
#include "mapi/QnException.h"
#include "persist/QnMemoryArchive.h"
#include "persist/Settings.h"
#include "platform/mapi/MAPIDefs.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

void Save(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(g_root / target);
    std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Bytes(const QnMemoryArchive& archive) {
    return std::string(reinterpret_cast<const char*>(archive.Data()), archive.Used());
}

std::string Raw(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

CPropertyDesc Field(int id) {
    return CPropertyDesc(static_cast<Props::_PropTagsTag>(id));
}

void ArchiveSeeds() {
    // No program: every read in turn over a mix of items.
    QnMemoryArchive items;
    items.WriteInt(9);
    items.WriteByte('"');
    items.WriteString("Subject");
    items.WriteString("");
    items.WriteString(std::string("a\0b", 3));
    items.WriteInt(-1);
    Save("archive", "mixed", std::string(1, '\0') + Bytes(items));
    // A program of each operation over damaged items: a string marker of 0, an integer item of
    // length 2, a negative length, a length beyond the data.
    const std::string program = Raw({0, 4, 2, 5, 1, 6 | (3 << 3), 4 | 8, 7, 7 | (2 << 3) | (3 << 5), 0, 4});
    const std::string damaged =
        Raw({0, 7, 0, 0, 0, 'x', 2, 0, 0, 0, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0x40, 0, 0, 0, 'a', 'b'});
    Save("archive", "program", std::string(1, static_cast<char>(program.size())) + program + damaged);
}

CSettings SampleSettings() {
    CSettings s;
    s.SetKindMappings(1, CExportedPropsMappings{{Field(49), "Subject"},
                                                {CPropertyDesc(Props::UserDefined, "Projekt"), "Projekt"}});
    s.SetKindMappings(8, CExportedPropsMappings{{Field(200), "Nazwisko"}});
    CAvailPropertiesContainer fields(8);
    fields.insert(CPropertyDesc(Props::UserDefined, "Klient"));
    s.SetKindFields(8, fields);
    s.SetKindMappings(77, CExportedPropsMappings{}); // a kind outside the six is kept too
    s.csvPath = "C:\\Eksport\\poczta.csv";
    s.qualifier = '\'';
    s.separator = ';';
    s.onlySelected = 1;
    s.replaceLineBreaks = 1;
    s.lineBreakReplacement = " | ";
    return s;
}

void SettingsSeeds() {
    QnMemoryArchive defaults;
    CSettings().Write(defaults);
    Save("settings", "defaults", Bytes(defaults));
    QnMemoryArchive sample;
    SampleSettings().Write(sample);
    Save("settings", "sample", Bytes(sample));
    // Version 8 (ignored), and the sample cut short inside its first record.
    std::string old = Bytes(sample);
    old[4] = 8;
    Save("settings", "version8", old);
    Save("settings", "truncated", Bytes(sample).substr(0, 40));
}

void DefinitionSeeds() {
    const fs::path dir = g_root / "definition";
    fs::create_directories(dir);
    CSettings::WriteDefinitionFile((dir / "mail").string(), 1, SampleSettings().GetKindMappings(1));
    CSettings::WriteDefinitionFile((dir / "contacts").string(), 8, SampleSettings().GetKindMappings(8));
    // A mapping count of 3 over one complete mapping.
    QnMemoryArchive overcount;
    overcount.WriteInt(1);
    overcount.WriteInt(1);
    overcount.WriteInt(1);
    overcount.WriteInt(3);
    overcount.WriteInt(1);
    overcount.WriteInt(49);
    overcount.WriteString("");
    overcount.WriteString("Subject");
    Save("definition", "overcount", Bytes(overcount));
    QnMemoryArchive zero;
    zero.WriteInt(0);
    zero.WriteInt(1);
    Save("definition", "marker0", Bytes(zero));
}

void ErrorSeeds() {
    QnMemoryArchive common;
    Error::QnExceptionCommon(E_ACCESSDENIED,
                             "Nie mo\xBF"
                             "na otworzy\xE6 pliku:\nC:\\a.csv",
                             "Exporter.cpp", "CExporter::Proceed", 120)
        .Store(common);
    Save("errorload", "common", Bytes(common));
    QnMemoryArchive mapi;
    Error::QnExceptionMAPI(MAPI_E_NOT_FOUND, "Failed to open folder.", "QnMAPIWrappers",
                           "QnIMsgStore::OpenFolder", 88)
        .Store(mapi);
    Save("errorload", "mapi", Bytes(mapi));
    QnMemoryArchive text;
    Error::QnExceptionText error("PropsBagReader", "CPropsBagReader::ReadValues", 42);
    error.SetMessage("NULL item pointer.");
    error.Store(text);
    Save("errorload", "text", Bytes(text));
}

// The type libraries that the build compiles from the project's IDL files.
void TypeLibSeeds() {
    for (const char* name : {"QnFernwickExt", "QnOutlook", "QnOffice", "QnAddInDesigner"}) {
        std::ifstream in(fs::path(QN_TYPELIB_DIR) / (std::string(name) + ".tlb"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) Save("typelib", std::string(name) + ".tlb", bytes);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    ArchiveSeeds();
    SettingsSeeds();
    DefinitionSeeds();
    ErrorSeeds();
    TypeLibSeeds();
    return 0;
}
