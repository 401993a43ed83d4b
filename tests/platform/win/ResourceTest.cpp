#include <cstring>
#include <elf.h>
#include <sys/stat.h>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h" // the version of ResEN.dll
#include "support/TestSupport.h"

namespace {

// Writes compiled resource files (".res") the way the resource compiler lays them out.
class ResWriter {
public:
    struct Key {
        WORD id = 0;
        std::u16string name;
    };
    static Key Id(WORD id) { return {id, {}}; }
    static Key Name(std::u16string name) { return {0, std::move(name)}; }

    ResWriter() { Add(Id(0), Id(0), 0, {}); } // the empty record every file opens with

    ResWriter& Add(const Key& type, const Key& name, LANGID language, const std::string& data) {
        std::string header;
        PutKey(header, type);
        PutKey(header, name);
        while ((header.size() + 8) % 4)
            header.push_back('\0');
        Put32(header, 0);      // DataVersion
        Put16(header, 0x1030); // MemoryFlags
        Put16(header, language);
        Put32(header, 0); // Version
        Put32(header, 0); // Characteristics
        Put32(bytes_, static_cast<DWORD>(data.size()));
        Put32(bytes_, static_cast<DWORD>(header.size() + 8));
        bytes_ += header;
        bytes_ += data;
        while (bytes_.size() % 4)
            bytes_.push_back('\0');
        return *this;
    }

    // A string table: blocks of 16, string n in block n / 16 + 1.
    ResWriter& Strings(LANGID language, const std::map<UINT, std::u16string>& strings) {
        std::map<UINT, std::map<UINT, std::u16string>> blocks;
        for (const auto& [id, text] : strings)
            blocks[id / 16 + 1][id % 16] = text;
        for (const auto& [block, entries] : blocks) {
            std::string data;
            for (UINT i = 0; i < 16; ++i) {
                auto it = entries.find(i);
                const std::u16string text = it == entries.end() ? u"" : it->second;
                Put16(data, static_cast<WORD>(text.size()));
                for (char16_t c : text)
                    Put16(data, c);
            }
            Add(Id(6), Id(static_cast<WORD>(block)), language, data);
        }
        return *this;
    }

    const std::string& Bytes() const { return bytes_; }
    std::vector<BYTE> Vector() const { return std::vector<BYTE>(bytes_.begin(), bytes_.end()); }

private:
    static void Put16(std::string& out, WORD v) { out.append(reinterpret_cast<const char*>(&v), 2); }
    static void Put32(std::string& out, DWORD v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    static void PutKey(std::string& out, const Key& key) {
        if (key.name.empty()) {
            Put16(out, 0xFFFF);
            Put16(out, key.id);
            return;
        }
        for (char16_t c : key.name)
            Put16(out, c);
        Put16(out, 0);
    }

    std::string bytes_;
};

constexpr LANGID kPolish = MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT);
constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::string DataOf(const QnResEntry* e) {
    return e ? std::string(reinterpret_cast<const char*>(e->data), e->size) : std::string("<none>");
}

std::u16string StringOf(const QnResourceSet& set, UINT id) {
    std::u16string_view text;
    return set.FindString(id, text) ? std::u16string(text) : u"<none>";
}

ResWriter Sample() {
    ResWriter w;
    w.Strings(kPolish,
              {{0, u"zero"}, {1, u"one"}, {15, u"fifteen"}, {16, u"sixteen"}, {17, u""}, {31, u"x"}});
    w.Add(ResWriter::Name(u"XML"), ResWriter::Id(4), kPolish, "<customUI/>");
    w.Add(ResWriter::Name(u"REGISTRY"), ResWriter::Id(6035), kPolish, "HKCR {}");
    w.Add(ResWriter::Id(10), ResWriter::Name(u"DATA"), kPolish, "raw");
    return w;
}

} // namespace

TEST(ResourceSet, StringTableBlocksOf16) {
    QnResourceSet set;
    ASSERT_TRUE(set.AddResCopy(ResWriter()
                                   .Strings(kPolish, {{0, u"zero"},
                                                      {1, u"one"},
                                                      {15, u"fifteen"},
                                                      {16, u"sixteen"},
                                                      {17, u"seventeen"},
                                                      {31, u"thirty-one"},
                                                      {32, u"thirty-two"},
                                                      {6016, u"Proszę"},
                                                      {6020, u"dwadzieścia"},
                                                      {57344, u"title"},
                                                      {65535, u"last"},
                                                      {100, u""}})
                                   .Vector()));
    const struct {
        UINT id;
        std::u16string text;
    } cases[] = {
        {0, u"zero"},        {1, u"one"},           {15, u"fifteen"},
        {16, u"sixteen"},    {17, u"seventeen"},    {31, u"thirty-one"},
        {32, u"thirty-two"}, {6016, u"Proszę"},     {6020, u"dwadzieścia"},
        {57344, u"title"},   {65535, u"last"},      {2, u"<none>"}, // a gap inside a block
        {33, u"<none>"},                                            // a gap inside another block
        {48, u"<none>"},                                            // no such block
        {100, u"<none>"},                                           // an empty string counts as missing
        {6017, u"<none>"},   {0x10000 + 1, u"one"},                 // only the low 16 bits of an id count
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringOf(set, c.id), c.text) << "id " << c.id;
}

TEST(ResourceSet, FindsTypesAndNamesAsNumbersOrTexts) {
    QnResourceSet set;
    ASSERT_TRUE(set.AddResCopy(Sample().Vector()));
    EXPECT_EQ(set.Entries().size(), 5u); // two string blocks and three others; the empty record is skipped

    EXPECT_EQ(DataOf(set.Find("XML", MAKEINTRESOURCEA(4))), "<customUI/>");
    EXPECT_EQ(DataOf(set.Find("xml", "#4")), "<customUI/>");
    EXPECT_EQ(DataOf(set.Find("Registry", MAKEINTRESOURCEA(6035))), "HKCR {}");
    EXPECT_EQ(DataOf(set.Find(RT_RCDATA, "data")), "raw");
    EXPECT_EQ(DataOf(set.Find("#10", "DATA")), "raw");
    EXPECT_EQ(DataOf(set.Find("XML", MAKEINTRESOURCEA(4), kPolish)), "<customUI/>");

    // A number never matches a text and the other way round.
    EXPECT_EQ(set.Find("10", "DATA"), nullptr);
    EXPECT_EQ(set.Find(RT_RCDATA, "#0"), nullptr);
    EXPECT_EQ(set.Find("XML", "4"), nullptr);
    EXPECT_EQ(set.Find("XM", MAKEINTRESOURCEA(4)), nullptr);
    EXPECT_EQ(set.Find("XML", MAKEINTRESOURCEA(5)), nullptr);
    EXPECT_EQ(set.Find("XML", MAKEINTRESOURCEA(4), kEnglish), nullptr);
}

TEST(ResourceSet, LanguagePreference) {
    QnResourceSet set;
    ASSERT_TRUE(set.AddResCopy(ResWriter()
                                   .Add(ResWriter::Id(10), ResWriter::Id(1), kPolish, "pl")
                                   .Add(ResWriter::Id(10), ResWriter::Id(1), kEnglish, "en")
                                   .Add(ResWriter::Id(10), ResWriter::Id(2), kPolish, "pl")
                                   .Add(ResWriter::Id(10), ResWriter::Id(2), 0, "neutral")
                                   .Vector()));
    EXPECT_EQ(DataOf(set.Find(RT_RCDATA, MAKEINTRESOURCEA(1))), "pl"); // the first one
    EXPECT_EQ(DataOf(set.Find(RT_RCDATA, MAKEINTRESOURCEA(1), kEnglish)), "en");
    EXPECT_EQ(DataOf(set.Find(RT_RCDATA, MAKEINTRESOURCEA(2))), "neutral");
    EXPECT_EQ(DataOf(set.Find(RT_RCDATA, MAKEINTRESOURCEA(2), kPolish)), "pl");
}

// Every cut of a file must parse without reading past its end, keeping whole records only.
TEST(ResourceSet, DamagedFilesNeverCrash) {
    const std::string full = Sample().Bytes();
    QnResourceSet whole;
    ASSERT_TRUE(whole.AddResCopy(Sample().Vector()));
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        QnResourceSet set;
        set.AddResCopy(std::vector<BYTE>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_LE(set.Entries().size(), whole.Entries().size()) << "cut at " << cut;
        for (size_t i = 0; i < set.Entries().size(); ++i) {
            EXPECT_EQ(set.Entries()[i].size, whole.Entries()[i].size) << "cut at " << cut;
            EXPECT_EQ(set.Entries()[i].name, whole.Entries()[i].name) << "cut at " << cut;
        }
        std::u16string_view text;
        for (UINT id : {0u, 15u, 16u, 31u})
            set.FindString(id, text);
    }
    // Any single byte turned to 0xFF: string blocks with bad lengths, sizes out of range,
    // names without an end.
    for (size_t at = 0; at < full.size(); ++at) {
        std::vector<BYTE> bytes(full.begin(), full.end());
        bytes[at] = 0xFF;
        QnResourceSet set;
        set.AddResCopy(std::move(bytes));
        std::u16string_view text;
        for (UINT id : {0u, 1u, 15u, 16u, 17u, 31u})
            set.FindString(id, text);
        set.Find("XML", MAKEINTRESOURCEA(4));
    }
}

TEST(ResourceSet, SectionPieces) {
    const std::string res = Sample().Bytes();
    auto piece = [](const std::string& bytes) {
        std::string out = "QNRSRC01";
        const std::uint64_t size = bytes.size();
        out.append(reinterpret_cast<const char*>(&size), 8);
        out += bytes;
        while (out.size() % 8)
            out.push_back('\0');
        return out;
    };
    const std::string other =
        ResWriter().Add(ResWriter::Name(u"TYPELIB"), ResWriter::Id(1), 0, "tlb").Bytes();
    const std::string section = piece(res) + std::string(8, '\0') + piece(other);

    QnResourceSet set;
    EXPECT_TRUE(set.AddSectionCopy(std::vector<BYTE>(section.begin(), section.end())));
    EXPECT_EQ(DataOf(set.Find("XML", MAKEINTRESOURCEA(4))), "<customUI/>");
    EXPECT_EQ(DataOf(set.Find("TYPELIB", MAKEINTRESOURCEA(1))), "tlb");

    // A piece claiming more bytes than the section holds, and garbage between pieces.
    std::string lying = piece(res);
    lying[8] = static_cast<char>(0xFF);
    QnResourceSet bad1, bad2;
    EXPECT_FALSE(bad1.AddSectionCopy(std::vector<BYTE>(lying.begin(), lying.end())));
    const std::string garbage = piece(res) + "garbage!" + piece(other);
    EXPECT_FALSE(bad2.AddSectionCopy(std::vector<BYTE>(garbage.begin(), garbage.end())));
    EXPECT_EQ(DataOf(bad2.Find("XML", MAKEINTRESOURCEA(4))), "<customUI/>");
    EXPECT_EQ(bad2.Find("TYPELIB", MAKEINTRESOURCEA(1)), nullptr);
}

// The program carries the resources of ResourceTest.rc.
TEST(ModuleResources, StringsArriveInTheAnsiCodePage) {
    char buffer[256];
    const std::string expected = qntest::Cp1250("Proszę podać scieżkę do pliku CSV!");
    ASSERT_EQ(LoadStringA(nullptr, 6016, buffer, sizeof buffer), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buffer), expected);

    const struct {
        UINT id;
        std::string utf8;
    } cases[] = {
        {1, "jeden"},
        {15, "piętnaście"},
        {16, "szesnaście"},
        {17, "siedemnaście"},
        {65535, "ostatni"},
        {6029, " \" (cudzysłów)"},
        {6032, "Nie można otworzyć pliku:\n%s"},
        {0, ""},
        {2, ""},
        {18, ""},
        {6017, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QnLoadStringA(nullptr, c.id), qntest::Cp1250(c.utf8)) << c.id;
}

TEST(ModuleResources, LoadStringBufferRules) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(nullptr, 6016, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Pros");
    EXPECT_EQ(buffer[5], 'x');

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(nullptr, 6016, buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(nullptr, 6001, buffer, sizeof buffer), 0); // no such string
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(nullptr, 6016, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(LoadStringA(nullptr, 6016, nullptr, 10), 0);

    bool found = true;
    EXPECT_EQ(QnLoadStringA(nullptr, 6001, &found), "");
    EXPECT_FALSE(found);

    // UTF-16, and the read-only pointer form.
    WCHAR wide[4];
    EXPECT_EQ(LoadStringW(nullptr, 1, wide, 4), 3);
    EXPECT_EQ(std::u16string(wide), u"jed");
    LPCWSTR direct = nullptr;
    EXPECT_EQ(LoadStringW(nullptr, 15, reinterpret_cast<LPWSTR>(&direct), 0), 10);
    EXPECT_EQ(std::u16string(direct, 10), u"piętnaście");
}

TEST(ModuleResources, CustomTypes) {
    HMODULE self = GetModuleHandleA(nullptr);
    auto data = [self](HRSRC found) {
        if (!found) return std::string("<none>");
        return std::string(static_cast<const char*>(LockResource(LoadResource(self, found))),
                           SizeofResource(self, found));
    };
    EXPECT_EQ(data(FindResourceA(self, MAKEINTRESOURCEA(4), "XML")), "<customUI/>");
    EXPECT_EQ(data(FindResourceA(nullptr, "#4", "xml")), "<customUI/>");
    EXPECT_EQ(data(FindResourceExA(self, "REGISTRY", MAKEINTRESOURCEA(6035), kPolish)), "HKCR {}");
}

TEST(ModuleResources, FindResourceFailures) {
    HMODULE self = GetModuleHandleA(nullptr);
    static int bogus = 0; // not a module
    const struct {
        HMODULE module;
        LPCSTR type;
        LPCSTR name;
        LANGID language;
        DWORD error;
    } cases[] = {
        {self, "NOSUCHTYPE", MAKEINTRESOURCEA(4), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {self, "XML", MAKEINTRESOURCEA(5), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {self, "XML", MAKEINTRESOURCEA(4), kEnglish, ERROR_RESOURCE_LANG_NOT_FOUND},
        // The platform library has no resources of its own and shows none of the program's.
        {QnModuleFromAddress(reinterpret_cast<const void*>(&LoadStringA)), "XML", MAKEINTRESOURCEA(4), 0,
         ERROR_RESOURCE_DATA_NOT_FOUND},
        {reinterpret_cast<HMODULE>(&bogus), "XML", MAKEINTRESOURCEA(4), 0, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FindResourceExA(c.module, c.type, c.name, c.language), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(SizeofResource(self, nullptr), 0u);
    EXPECT_EQ(LoadResource(self, nullptr), nullptr);
}

// Each module answers with its own resources only, whatever it depends on or is loaded beside.
TEST(ModuleResources, EachModuleItsOwn) {
    HMODULE english = LoadLibraryA(QN_RESEN_DLL);
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(QnLoadStringA(english, 6016), "Please enter the path of the CSV file!");
    EXPECT_EQ(QnLoadStringA(nullptr, 6016), qntest::Cp1250("Proszę podać scieżkę do pliku CSV!"));
    EXPECT_EQ(QnLoadStringA(english, 1), "");
    // Its XML 4 is its own (the ribbon), not the program's of the same number.
    HRSRC xml = FindResourceA(english, MAKEINTRESOURCEA(4), "XML");
    ASSERT_NE(xml, nullptr);
    const std::string bytes(static_cast<const char*>(LockResource(LoadResource(english, xml))),
                            SizeofResource(english, xml));
    EXPECT_EQ(bytes, qntest::ReadFileBytes(qntest::SourceDir() + "/resources/Ribbon.xml"));
    FreeLibrary(english);
}

TEST(ModuleResources, CurrentResourceHandle) {
    EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
    HMODULE english = LoadLibraryA(QN_RESEN_DLL);
    ASSERT_NE(english, nullptr);
    AfxSetResourceHandle(english);
    EXPECT_EQ(AfxGetResourceHandle(), english);
    EXPECT_EQ(QnLoadStringA(AfxGetResourceHandle(), 6016), "Please enter the path of the CSV file!");
    AfxSetResourceHandle(nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleA(nullptr));
    EXPECT_EQ(QnLoadStringA(AfxGetResourceHandle(), 6016),
              qntest::Cp1250("Proszę podać scieżkę do pliku CSV!"));
    FreeLibrary(english);
}

namespace {

struct VersionInfo {
    std::vector<BYTE> block;
    explicit VersionInfo(const std::string& file) {
        DWORD handle = 1;
        const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
        EXPECT_EQ(handle, 0u);
        if (size == 0) return;
        block.resize(size);
        if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data())) block.clear();
    }
    std::string Text(const char* path) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), path, &value, &length)) return "<none>";
        EXPECT_EQ(std::strlen(static_cast<const char*>(value)) + 1, length);
        return static_cast<const char*>(value);
    }
};

std::string ProgramFile() {
    char path[MAX_PATH + 1];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

} // namespace

TEST(VersionInfo, ReadsFixedBlockTranslationAndTexts) {
    // The English module is read from its file; the program from memory.
    VersionInfo english(QN_RESEN_DLL);
    ASSERT_FALSE(english.block.empty());
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(english.block.data(), "\\", &value, &length));
    ASSERT_EQ(length, 52u);
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, (DWORD{QN_VERSION_MAJOR} << 16) | QN_VERSION_MINOR);
    EXPECT_EQ(fixed.dwFileVersionLS, (DWORD{QN_VERSION_BUILD} << 16) | QN_VERSION_REVISION);

    ASSERT_TRUE(VerQueryValueA(english.block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    WORD pair[2];
    std::memcpy(pair, value, sizeof pair);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 1200);
    EXPECT_EQ(english.Text("\\StringFileInfo\\040904b0\\ProductVersion"), QN_VERSION_TEXT);
    EXPECT_EQ(english.Text("\\stringfileinfo\\040904B0\\PRODUCTVERSION"), QN_VERSION_TEXT);
    EXPECT_EQ(english.Text("\\StringFileInfo\\041504e2\\ProductVersion"), "<none>");

    VersionInfo program(ProgramFile());
    ASSERT_FALSE(program.block.empty());
    EXPECT_EQ(program.Text("\\StringFileInfo\\041504e2\\FileDescription"),
              qntest::Cp1250("Zażółć gęślą jaźń"));
    EXPECT_EQ(program.Text("\\StringFileInfo\\041504e2\\ProductVersion"), "7.8.9.10");
}

// A file named in wide text, in a folder whose name the ANSI code page (1250 here) cannot spell:
// every letter reaches the file, and the wide query gives the stored texts as they are.
TEST(VersionInfo, WideFileNameKeepsLettersOutsideTheCodePage) {
    qntest::TempDir dir;
    // "Ελλάδα ŹŁ" in UTF-8: Greek is outside code page 1250, Ź and Ł are in it.
    const std::string folder = dir.file("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xC5\xB9\xC5\x81");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string copy = folder + "/ResEN.dll";
    qntest::WriteFileBytes(copy, qntest::ReadFileBytes(QN_RESEN_DLL));
    const QnWideString wide = QnUtf8ToWide(copy);

    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, size, block.data()));
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, 52u);
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwFileVersionMS, (DWORD{QN_VERSION_MAJOR} << 16) | QN_VERSION_MINOR);
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\productversion", &value, &length));
    const QnWideString version = QnAnsiToWide(QN_VERSION_TEXT);
    EXPECT_EQ(QnWideString(static_cast<const WCHAR*>(value)), version);
    EXPECT_EQ(length, version.size() + 1);
    EXPECT_FALSE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\041504e2\\ProductVersion", &value, &length));
    // The same block answers the ANSI query.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\ProductVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), QN_VERSION_TEXT);

    // The ANSI name of that folder has lost its Greek letters: no file answers it.
    EXPECT_EQ(GetFileVersionInfoSizeA(QnWideToAnsi(wide).c_str(), nullptr), 0u);
}

TEST(VersionInfo, FilesWithoutVersion) {
    qntest::TempDir dir;
    qntest::WriteFileBytes(dir.file("plain.dll"), "not a module");
    const struct {
        std::string file;
        DWORD error;
    } cases[] = {
        {dir.file("missing.dll"), ERROR_FILE_NOT_FOUND},
        {dir.file("plain.dll"), ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD handle = 0;
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeA(c.file.c_str(), &handle), 0u) << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
    }
}

TEST(VersionInfo, ShortBufferKeepsQueriesInside) {
    const std::string file = QN_RESEN_DLL;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), nullptr);
    ASSERT_GT(size, 200u);
    // A buffer for the first part of the block only: later blocks are out of reach.
    std::vector<BYTE> block(200);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    LPVOID value = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    EXPECT_EQ(length, 52u);
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    EXPECT_FALSE(GetFileVersionInfoA(file.c_str(), 0, 8, block.data()));
}

namespace {

// A module file as the linker leaves it, reduced to what the resource reader looks at: an ELF
// header, the section names and one resource section holding `res` as its only piece.
void WriteModule(const std::string& path, const std::string& res) {
    const std::string names = std::string("\0.shstrtab\0.qnrsrc\0", 19);
    std::string piece = "QNRSRC01";
    const std::uint64_t length = res.size();
    piece.append(reinterpret_cast<const char*>(&length), sizeof length);
    piece += res;
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    eh.e_shstrndx = 1;
    const std::uint64_t namesAt = sizeof eh, pieceAt = (namesAt + names.size() + 7) / 8 * 8;
    eh.e_shoff = (pieceAt + piece.size() + 7) / 8 * 8;
    Elf64_Shdr sh[3]{};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = namesAt;
    sh[1].sh_size = names.size();
    sh[2].sh_name = 11;
    sh[2].sh_type = SHT_PROGBITS;
    sh[2].sh_flags = SHF_ALLOC;
    sh[2].sh_offset = pieceAt;
    sh[2].sh_size = piece.size();
    std::string file(reinterpret_cast<const char*>(&eh), sizeof eh);
    file += names;
    file.resize(pieceAt, '\0');
    file += piece;
    file.resize(eh.e_shoff, '\0');
    file.append(reinterpret_cast<const char*>(sh), sizeof sh);
    qntest::WriteFileBytes(path, file);
}

} // namespace

// A version block whose root length is too short for its own header is no version information:
// the block handed out would otherwise lead queries past its end.
TEST(VersionInfo, ARootLengthShorterThanItsHeaderIsRefused) {
    qntest::TempDir dir;
    // A root "VS_VERSION_INFO" node with a text child, as a copied-in module may hold it.
    auto block = [](WORD rootLength) {
        std::string b;
        auto put16 = [&b](WORD v) { b.append(reinterpret_cast<const char*>(&v), 2); };
        put16(rootLength);
        put16(0);
        put16(1);
        for (char16_t c : std::u16string(u"VS_VERSION_INFO"))
            put16(c);
        put16(0);
        while (b.size() % 4)
            b.push_back('\0');
        return b + std::string(64, 'x');
    };
    const struct {
        WORD rootLength;
        bool read;
    } cases[] = {{0, false}, {4, false}, {6, true}, {0xFFFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rootLength);
        const std::string file = dir.file("ResEN" + std::to_string(c.rootLength) + ".dll");
        WriteModule(file,
                    ResWriter().Add(ResWriter::Id(16), ResWriter::Id(1), 0, block(c.rootLength)).Bytes());
        const DWORD size = GetFileVersionInfoSizeA(file.c_str(), nullptr);
        ASSERT_GT(size, 0u);
        std::vector<BYTE> buffer(size);
        EXPECT_EQ(c.read, GetFileVersionInfoA(file.c_str(), 0, size, buffer.data()) != FALSE);
        LPVOID value = nullptr;
        UINT length = 0;
        // Whatever was or was not filled in, queries stay inside the buffer.
        VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904b0\\ProductVersion", &value, &length);
        VerQueryValueA(buffer.data(), "\\", &value, &length);
        if (value) EXPECT_LE(static_cast<const BYTE*>(value) + length, buffer.data() + buffer.size());
    }
}

// A record whose header length is not a multiple of 32 bits would put its data, and the texts
// of a string table, at an odd address.
TEST(ResourceSet, AMisalignedRecordIsRefused) {
    std::string record;
    auto put32 = [&record](DWORD v) { record.append(reinterpret_cast<const char*>(&v), 4); };
    const std::string data("\x02\x00h\x00i\x00", 6);
    put32(static_cast<DWORD>(data.size()));
    put32(33);
    put32(0x0006FFFF); // type RT_STRING
    put32(0x0001FFFF); // name 1: strings 0 to 15
    record += std::string(17, '\0');
    record += data;
    QnResourceSet set;
    EXPECT_FALSE(set.AddResCopy(std::vector<BYTE>(record.begin(), record.end())));
    EXPECT_EQ(StringOf(set, 0), u"<none>");
}
