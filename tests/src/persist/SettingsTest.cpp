#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalogue/PropTagsContainer.h"
#include "persist/PropertyDescArchive.h"
#include "persist/QnMemoryArchive.h"
#include "persist/Settings.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr ULONG Mail = static_cast<ULONG>(FolderKind::Mail);
constexpr ULONG Contacts = static_cast<ULONG>(FolderKind::Contacts);
constexpr ULONG Calendar = static_cast<ULONG>(FolderKind::Calendar);
constexpr ULONG Foreign = 64; // a kind outside the six

std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
std::string IntItem(std::int32_t v) {
    return Le32(4) + Le32(static_cast<std::uint32_t>(v));
}
std::string ByteItem(unsigned char v) {
    return Le32(1) + std::string(1, static_cast<char>(v));
}
std::string StringItem(const std::string& text) {
    return "\x01" + Le32(static_cast<std::uint32_t>(text.size())) + text;
}

std::string Bytes(const QnMemoryBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Used());
}

std::string WrittenBytes(const CSettings& settings) {
    QnMemoryArchive archive;
    EXPECT_TRUE(settings.Write(archive));
    return Bytes(archive);
}

void ReadBytes(CSettings& settings, const std::string& bytes) {
    QnMemoryArchive archive;
    archive.Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    archive.Seek(0);
    settings.Read(archive);
}

CExportedPropsMappings Mappings(std::initializer_list<std::pair<CPropertyDesc, std::string>> pairs) {
    CExportedPropsMappings list;
    for (const auto& pair : pairs)
        list.push_back(pair);
    return list;
}

// Settings that use every part of the file: three kinds (one outside the six), user-defined
// fields, Polish text, options away from their defaults.
CSettings RichSettings() {
    CSettings settings;
    settings.SetKindMappings(
        Mail, Mappings({{CPropertyDesc(Props::MailSubject), "Subject"},
                        {CPropertyDesc(Props::UserDefined, "Projekt"), "Projekt"},
                        {CPropertyDesc(Props::MailDateSent), qntest::Cp1250("Data wysłania")}}));
    CAvailPropertiesContainer mailFields(Mail);
    mailFields.insert(CPropertyDesc(Props::UserDefined, "Projekt"));
    mailFields.insert(CPropertyDesc(Props::UserDefined, qntest::Cp1250("Źródło")));
    settings.SetKindFields(Mail, mailFields);
    settings.SetKindMappings(Calendar, Mappings({{CPropertyDesc(Props::CalendarSubject), "Subject"}}));
    CAvailPropertiesContainer foreign(Foreign);
    foreign.insert(CPropertyDesc(Props::UserDefined, "Odd"));
    settings.SetKindFields(Foreign, foreign);
    settings.SetKindMappings(Foreign, Mappings({{CPropertyDesc(Props::UserDefined, "Odd"), "Odd column"}}));
    settings.csvPath = qntest::Cp1250("C:\\Eksport\\wiadomości.csv");
    settings.qualifier = '\'';
    settings.separator = ';';
    settings.onlySelected = 1;
    settings.replaceLineBreaks = 0;
    settings.lineBreakReplacement = " | ";
    return settings;
}

void ExpectSameState(const CSettings& a, const CSettings& b) {
    ASSERT_EQ(a.kinds.size(), b.kinds.size());
    for (const auto& [kind, record] : a.kinds) {
        ASSERT_TRUE(b.kinds.count(kind)) << kind;
        const FolderKindSettings& other = b.kinds.at(kind);
        EXPECT_EQ(record.mappings, other.mappings) << kind;
        EXPECT_EQ(static_cast<const std::set<CPropertyDesc>&>(record.fields),
                  static_cast<const std::set<CPropertyDesc>&>(other.fields))
            << kind;
        EXPECT_EQ(record.fields.GetFolderKind(), other.fields.GetFolderKind()) << kind;
    }
    EXPECT_EQ(a.csvPath, b.csvPath);
    EXPECT_EQ(a.qualifier, b.qualifier);
    EXPECT_EQ(a.separator, b.separator);
    EXPECT_EQ(a.onlySelected, b.onlySelected);
    EXPECT_EQ(a.replaceLineBreaks, b.replaceLineBreaks);
    EXPECT_EQ(a.lineBreakReplacement, b.lineBreakReplacement);
}

// Points the application-data folder at a folder of the test's own for the test's life.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        oldConfig_ = old ? old : "";
        appData_ = (root_.path() / "appdata").string();
        setenv("XDG_CONFIG_HOME", appData_.c_str(), 1);
    }
    void TearDown() override { setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1); }

    fs::path SettingsFolder() const { return fs::path(appData_) / "QnFernwick"; }
    fs::path SettingsFile() const { return SettingsFolder() / "settings.dat"; }

    qntest::TempDir root_;
    std::string appData_;
    std::string oldConfig_;
};

} // namespace

// ---- state in memory --------------------------------------------------------------------------

TEST(Settings, DefaultsAndTheirFileImage) {
    CSettings settings;
    EXPECT_TRUE(settings.kinds.empty());
    EXPECT_EQ(settings.csvPath, "");
    EXPECT_EQ(settings.qualifier, '"');
    EXPECT_EQ(settings.separator, ',');
    EXPECT_EQ(settings.onlySelected, 0);
    EXPECT_EQ(settings.replaceLineBreaks, 1);
    EXPECT_EQ(settings.lineBreakReplacement, " ");
    EXPECT_EQ(WrittenBytes(settings), IntItem(9) + IntItem(0) + StringItem("") + ByteItem('"') +
                                          ByteItem(',') + ByteItem(0) + ByteItem(1) + StringItem(" "));
}

TEST(Settings, KindWithoutRecordGivesStandardFieldsAndEmptyList) {
    const CSettings settings;
    EXPECT_TRUE(settings.GetKindMappings(FolderKind::Mail).empty());
    const CAvailPropertiesContainer fields = settings.GetKindFields(FolderKind::Contacts);
    EXPECT_EQ(fields.GetFolderKind(), Contacts);
    EXPECT_EQ(fields.size(), 110u); // the contact fields, 91 to 203 without 101, 111 and 140
    EXPECT_TRUE(settings.GetKindFields(Foreign).empty());
    EXPECT_TRUE(settings.kinds.empty()) << "reading must not create records";
}

TEST(Settings, SettingOnePartOfANewRecordGivesTheOtherItsDefault) {
    CSettings settings;
    settings.SetKindMappings(Mail, Mappings({{CPropertyDesc(Props::MailSubject), "S"}}));
    EXPECT_EQ(settings.GetKindFields(Mail).size(), 42u); // the mail fields, 49 to 90

    // The stored set keeps its own folder kind, whatever record it is stored under.
    CAvailPropertiesContainer mailSet(Mail);
    mailSet.insert(CPropertyDesc(Props::UserDefined, "X"));
    settings.SetKindFields(Contacts, mailSet);
    EXPECT_TRUE(settings.GetKindMappings(Contacts).empty());
    EXPECT_EQ(settings.GetKindFields(Contacts).GetFolderKind(), Mail);
    EXPECT_TRUE(settings.GetKindFields(Contacts).count(CPropertyDesc(Props::UserDefined, "X")));

    // Copies are independent, both ways.
    CSettings copy = settings;
    copy.SetKindMappings(Mail, {});
    auto list = settings.GetKindMappings(Mail);
    list.clear();
    EXPECT_EQ(settings.GetKindMappings(Mail).size(), 1u);
}

TEST(Settings, WriteThenReadGivesTheSameStateAndTheSameBytes) {
    const CSettings original = RichSettings();
    const std::string bytes = WrittenBytes(original);
    CSettings read;
    ReadBytes(read, bytes);
    ExpectSameState(original, read);
    EXPECT_EQ(WrittenBytes(read), bytes);
}

TEST(Settings, RecordsAreWrittenInAscendingKindWithTheirLayout) {
    CSettings settings;
    settings.SetKindMappings(Calendar, Mappings({{CPropertyDesc(Props::CalendarSubject), "S"}}));
    CAvailPropertiesContainer two(Foreign);
    two.insert(CPropertyDesc(Props::UserDefined, "B"));
    two.insert(CPropertyDesc(Props::UserDefined, "A"));
    settings.SetKindFields(Foreign, two);
    settings.SetKindFields(Mail, CAvailPropertiesContainer(Foreign)); // an empty set under Mail

    const std::string desc246 = IntItem(1) + IntItem(246) + StringItem("");
    const std::string calendarFields = [] {
        QnMemoryArchive archive;
        CAvailPropertiesContainer(Calendar).Write(archive);
        return Bytes(archive);
    }();
    const std::string expected =
        IntItem(9) + IntItem(3) +
        // Mail: empty list, empty set
        IntItem(1) + IntItem(1) + IntItem(0) + IntItem(1) + IntItem(0) +
        // Calendar: one mapping, the calendar's standard fields
        IntItem(16) + IntItem(1) + IntItem(1) + desc246 + StringItem("S") + calendarFields +
        // 64: empty list, "A" before "B"
        IntItem(64) + IntItem(1) + IntItem(0) + IntItem(1) + IntItem(2) + IntItem(1) + IntItem(0) +
        StringItem("A") + IntItem(1) + IntItem(0) + StringItem("B") + StringItem("") + ByteItem('"') +
        ByteItem(',') + ByteItem(0) + ByteItem(1) + StringItem(" ");
    EXPECT_EQ(WrittenBytes(settings), expected);
}

TEST(Settings, VersionBelowNineIsIgnoredAndAboveNineReadAlike) {
    const std::string body = WrittenBytes(RichSettings()).substr(8); // after the version item
    for (std::int32_t version : {0, 8, -9}) {
        CSettings settings = RichSettings();
        settings.csvPath = "kept";
        settings.separator = 'X';
        ReadBytes(settings, IntItem(version) + body);
        EXPECT_TRUE(settings.kinds.empty()) << version;
        EXPECT_EQ(settings.csvPath, "kept") << version;
        EXPECT_EQ(settings.separator, 'X') << version;
    }
    CSettings ten;
    ReadBytes(ten, IntItem(10) + body);
    ExpectSameState(ten, RichSettings());
}

// A stored pair that cannot make a readable file is not taken: the qualifier and the separator
// keep their values, and what follows them is read.
TEST(Settings, AQualifierThatIsAlsoTheSeparatorIsNotTaken) {
    const struct {
        char qualifier, separator;
        bool taken;
    } cases[] = {
        {';', ';', false}, {'"', '"', false}, {'\n', ';', false}, {'\'', '\r', false}, {'\'', ';', true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.qualifier) + c.separator);
        CSettings settings;
        ReadBytes(settings, IntItem(9) + IntItem(0) + StringItem("C:\\x.csv") + ByteItem(c.qualifier) +
                                ByteItem(c.separator) + ByteItem(1) + ByteItem(0) + StringItem(" | "));
        EXPECT_EQ(settings.qualifier, c.taken ? c.qualifier : CSettings().qualifier);
        EXPECT_EQ(settings.separator, c.taken ? c.separator : CSettings().separator);
        EXPECT_EQ(settings.csvPath, "C:\\x.csv");
        EXPECT_EQ(settings.onlySelected, 1);
        EXPECT_EQ(settings.lineBreakReplacement, " | ");
    }
}

TEST(Settings, KindsOutsideTheSixAreKeptAndWrittenBack) {
    CSettings read;
    ReadBytes(read, WrittenBytes(RichSettings()));
    ASSERT_TRUE(read.kinds.count(Foreign));
    EXPECT_EQ(read.GetKindMappings(Foreign).front().second, "Odd column");
    EXPECT_EQ(read.GetKindFields(Foreign).size(), 1u);
    const std::string again = WrittenBytes(read);
    EXPECT_NE(again.find(StringItem("Odd column")), std::string::npos);
}

TEST(Settings, ALaterRecordOfTheSameKindReplacesTheEarlier) {
    // Two Mail records, each with one mapping (the subject) and an empty field set.
    auto record = [](const std::string& column) {
        return IntItem(1) + IntItem(1) + IntItem(1) + IntItem(1) + IntItem(Props::MailSubject) +
               StringItem("") + StringItem(column) + IntItem(1) + IntItem(0);
    };
    const std::string tail =
        StringItem("") + ByteItem('"') + ByteItem(',') + ByteItem(0) + ByteItem(1) + StringItem(" ");
    CSettings read;
    ReadBytes(read, IntItem(9) + IntItem(2) + record("first") + record("second") + tail);
    ASSERT_EQ(read.kinds.size(), 1u);
    EXPECT_EQ(read.GetKindMappings(Mail).front().second, "second");
}

// A settings file written out item by item, and the offsets at which each of its parts ends.
struct Layout {
    std::string bytes;
    std::vector<std::pair<ULONG, std::pair<size_t, size_t>>> records; // kind, [start, end)
    size_t pathEnd, qualifierEnd, separatorEnd, onlySelectedEnd, replaceEnd, replacementEnd;
};

// Two records: Mail with the subject column and the user-defined field "Projekt" in its set, and
// the kind 64 with the column "Odd column" of the user-defined field "Odd" and an empty set.
Layout LayOut() {
    Layout layout;
    auto add = [&](const std::string& item) {
        layout.bytes += item;
        return layout.bytes.size();
    };
    add(IntItem(9) + IntItem(2));
    size_t start = layout.bytes.size();
    size_t end = add(IntItem(1) + IntItem(1) + IntItem(1) + IntItem(1) + IntItem(Props::MailSubject) +
                     StringItem("") + StringItem("Subject") + IntItem(1) + IntItem(1) + IntItem(1) +
                     IntItem(0) + StringItem("Projekt"));
    layout.records.push_back({Mail, {start, end}});
    start = end;
    end = add(IntItem(64) + IntItem(1) + IntItem(1) + IntItem(1) + IntItem(0) + StringItem("Odd") +
              StringItem("Odd column") + IntItem(1) + IntItem(0));
    layout.records.push_back({Foreign, {start, end}});
    layout.pathEnd = add(StringItem("C:\\x.csv"));
    layout.qualifierEnd = add(ByteItem('\''));
    layout.separatorEnd = add(ByteItem(';'));
    layout.onlySelectedEnd = add(ByteItem(1));
    layout.replaceEnd = add(ByteItem(0));
    layout.replacementEnd = add(StringItem(" | "));
    return layout;
}

TEST_F(SettingsFiles, DamagedFileKeepsWhatWasReadBeforeTheDamage) {
    const Layout layout = LayOut();
    // What the whole file holds.
    CSettings full;
    full.SetKindMappings(Mail, Mappings({{CPropertyDesc(Props::MailSubject), "Subject"}}));
    CAvailPropertiesContainer projekt(Mail); // the standard fields come with every set read
    projekt.insert(CPropertyDesc(Props::UserDefined, "Projekt"));
    full.SetKindFields(Mail, projekt);
    full.SetKindMappings(Foreign, Mappings({{CPropertyDesc(Props::UserDefined, "Odd"), "Odd column"}}));
    full.SetKindFields(Foreign, CAvailPropertiesContainer(Foreign));
    full.csvPath = "C:\\x.csv";
    full.qualifier = '\'';
    full.separator = ';';
    full.onlySelected = 1;
    full.replaceLineBreaks = 0;
    full.lineBreakReplacement = " | ";
    const std::string file = (root_.path() / "cut.dat").string();

    // Members hold values that no file item carries, so that "kept" is visible.
    CSettings before;
    before.SetKindFields(Contacts, CAvailPropertiesContainer(Foreign));
    before.csvPath = "old path";
    before.qualifier = 'q';
    before.separator = 's';
    before.onlySelected = 7;
    before.replaceLineBreaks = 7;
    before.lineBreakReplacement = "old";

    for (size_t cut = 0; cut < layout.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        qntest::WriteFileBytes(file, layout.bytes.substr(0, cut));
        CSettings settings = before;
        const bool loaded = settings.LoadFrom(file);
        EXPECT_EQ(loaded, cut > 0) << "an empty file is no settings file";
        // Records are dropped as soon as a file is read, whatever its version.
        EXPECT_EQ(settings.kinds.count(Contacts), cut == 0 ? 1u : 0u);
        for (const auto& [kind, range] : layout.records) {
            if (range.second <= cut) {
                ASSERT_TRUE(settings.kinds.count(kind)) << kind;
                EXPECT_EQ(settings.kinds.at(kind).mappings, full.kinds.at(kind).mappings) << kind;
                EXPECT_EQ(settings.kinds.at(kind).fields.size(), full.kinds.at(kind).fields.size()) << kind;
            } else if (range.first >= cut) {
                EXPECT_FALSE(settings.kinds.count(kind)) << kind;
            }
        }
        EXPECT_EQ(settings.csvPath, cut >= layout.pathEnd ? full.csvPath : "old path");
        EXPECT_EQ(settings.qualifier, cut >= layout.qualifierEnd ? full.qualifier : 'q');
        EXPECT_EQ(settings.separator, cut >= layout.separatorEnd ? full.separator : 's');
        EXPECT_EQ(settings.onlySelected, cut >= layout.onlySelectedEnd ? full.onlySelected : 7);
        EXPECT_EQ(settings.replaceLineBreaks, cut >= layout.replaceEnd ? full.replaceLineBreaks : 7);
        EXPECT_EQ(settings.lineBreakReplacement, "old");
    }
}

TEST(Settings, HugeCountsEndWithTheData) {
    // A kinds count of 2^31-1 over one record, and inside it a mapping count of 2^31-1 over one
    // mapping: the one mapping is read, then at most QnMaxStepsPastData default pairs.
    CSettings one;
    one.SetKindMappings(Mail, Mappings({{CPropertyDesc(Props::MailSubject), "Subject"}}));
    const std::string bytes = WrittenBytes(one);
    std::string damaged = bytes;
    damaged.replace(12, 4, Le32(0x7FFFFFFF));           // kinds count
    damaged.replace(16 + 8 + 12, 4, Le32(0x7FFFFFFF));  // mapping count of the mail record
    damaged = damaged.substr(0, 16 + 8 + 16 + 21 + 12); // kind, list header, one mapping
    CSettings read;
    ReadBytes(read, damaged);
    const CExportedPropsMappings list = read.GetKindMappings(Mail);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().second, "Subject");
    EXPECT_EQ(list.size(), 1u + QnMaxStepsPastData);
    for (auto it = std::next(list.begin()); it != list.end(); ++it)
        EXPECT_EQ(*it, std::make_pair(CPropertyDesc(), std::string()));
    // The steps past the data stored one record of defaults for kind 0, as every further one would.
    EXPECT_LE(read.kinds.size(), 2u);
}

// ---- the file on disk -------------------------------------------------------------------------

TEST_F(SettingsFiles, PathIsUnderTheApplicationDataFolderWhichIsCreated) {
    ASSERT_FALSE(fs::exists(appData_));
    const std::string path = CSettings::SettingsFilePath();
    EXPECT_EQ(path, appData_ + "\\QnFernwick\\settings.dat");
    EXPECT_TRUE(fs::is_directory(SettingsFolder()));
}

TEST_F(SettingsFiles, FolderThatCannotBeCreatedGivesTheBareFileName) {
    fs::create_directories(appData_);
    qntest::WriteFileBytes(SettingsFolder().string(), "a file in the folder's place");
    EXPECT_EQ(CSettings::SettingsFilePath(), "settings.dat");
}

TEST_F(SettingsFiles, NoFileLeavesTheStateAsItWas) {
    CSettings settings = RichSettings();
    settings.Load();
    ExpectSameState(settings, RichSettings());
}

TEST_F(SettingsFiles, SaveThenLoadRoundTripsAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(RichSettings().Save());
    ASSERT_TRUE(fs::exists(SettingsFile()));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(SettingsFolder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.dat"});

    CSettings loaded;
    loaded.Load();
    ExpectSameState(loaded, RichSettings());

    // A second save replaces the whole file.
    ASSERT_TRUE(CSettings().Save());
    EXPECT_EQ(qntest::ReadFileBytes(SettingsFile().string()),
              IntItem(9) + IntItem(0) + StringItem("") + ByteItem('"') + ByteItem(',') + ByteItem(0) +
                  ByteItem(1) + StringItem(" "));
}

TEST_F(SettingsFiles, FailedSaveLeavesTheOldFileWhole) {
    ASSERT_TRUE(RichSettings().Save());
    const std::string before = qntest::ReadFileBytes(SettingsFile().string());
    // The file written beside cannot be created: a folder stands in its place.
    const fs::path beside = QnMemoryBuffer::TempPathFor(SettingsFile().string());
    fs::create_directories(beside / "occupied");

    EXPECT_FALSE(CSettings().Save());
    EXPECT_EQ(qntest::ReadFileBytes(SettingsFile().string()), before);
    EXPECT_TRUE(fs::is_directory(beside / "occupied"));

    // A folder that is a file cannot take a settings file at all.
    const std::string blocker = (root_.path() / "blocker").string();
    qntest::WriteFileBytes(blocker, "x");
    EXPECT_FALSE(CSettings().SaveTo(blocker + "/settings.dat"));
    EXPECT_EQ(qntest::ReadFileBytes(blocker), "x");
}

TEST_F(SettingsFiles, CreateFolderTestsEveryPartOfAnAbsolutePath) {
    const fs::path deep = root_.path() / "a" / "b" / "c";
    EXPECT_TRUE(CSettings::CreateFolder(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CSettings::CreateFolder(deep.string())) << "existing folders are fine";

    // Backslashes separate parts as well.
    const std::string mixed = root_.str() + "\\x\\y";
    EXPECT_TRUE(CSettings::CreateFolder(mixed));
    EXPECT_TRUE(fs::is_directory(root_.path() / "x" / "y"));

    // A file along the way stops the walk.
    qntest::WriteFileBytes((root_.path() / "file").string(), "x");
    EXPECT_FALSE(CSettings::CreateFolder((root_.path() / "file" / "sub").string()));

    // A relative path's first part is a drive, taken as it stands and never created.
    EXPECT_FALSE(CSettings::CreateFolder("qn-no-such-drive\\sub"));
    EXPECT_FALSE(fs::exists("qn-no-such-drive"));

    EXPECT_TRUE(CSettings::FolderExists(deep.string()));
    EXPECT_FALSE(CSettings::FolderExists((root_.path() / "missing").string()));
    EXPECT_FALSE(CSettings::FolderExists((root_.path() / "file").string()));
}

// ---- definition files -------------------------------------------------------------------------

TEST_F(SettingsFiles, DefinitionFileRoundTripAndWrongKind) {
    const std::string path = (root_.path() / "def.dat").string();
    const CExportedPropsMappings saved = Mappings(
        {{CPropertyDesc(Props::MailSubject), "Temat"}, {CPropertyDesc(Props::UserDefined, "Projekt"), "P"}});
    ASSERT_TRUE(CSettings::WriteDefinitionFile(path, Mail, saved));
    EXPECT_EQ(qntest::ReadFileBytes(path).substr(0, 16), IntItem(1) + IntItem(1));

    CExportedPropsMappings list = Mappings({{CPropertyDesc(Props::MailDateSent), "old"}});
    EXPECT_EQ(CSettings::ReadDefinitionFile(path, Mail, list), CSettings::DefinitionLoaded);
    EXPECT_EQ(list, saved);

    CExportedPropsMappings contacts = Mappings({{CPropertyDesc(Props::ContactSubject), "old"}});
    const CExportedPropsMappings before = contacts;
    EXPECT_EQ(CSettings::ReadDefinitionFile(path, Contacts, contacts), CSettings::DefinitionWrongKind);
    EXPECT_EQ(contacts, before);

    EXPECT_FALSE(CSettings::WriteDefinitionFile((root_.path() / "no" / "def.dat").string(), Mail, saved));
}

TEST_F(SettingsFiles, DefinitionFileOutcomes) {
    const std::string oneMapping =
        IntItem(1) + IntItem(1) + IntItem(1) + IntItem(49) + StringItem("") + StringItem("Subject");
    struct Case {
        const char* what;
        std::string bytes;
        CSettings::DefinitionResult expected;
        size_t listSize; // after the call (the list starts with one entry)
    };
    const std::vector<Case> cases = {
        {"no file", "", CSettings::DefinitionInvalid, 1},
        {"empty file", "", CSettings::DefinitionInvalid, 1},
        {"three bytes", std::string("\x04\x00\x00", 3), CSettings::DefinitionInvalid, 1},
        {"marker 0", IntItem(0) + IntItem(1) + oneMapping, CSettings::DefinitionInvalid, 1},
        {"marker of length 0", Le32(0) + IntItem(1) + IntItem(1) + oneMapping, CSettings::DefinitionInvalid,
         1},
        {"no kind", IntItem(1), CSettings::DefinitionWrongKind, 1},
        {"kind cut short", IntItem(1) + Le32(4) + std::string("\x01\x00", 2), CSettings::DefinitionWrongKind,
         1},
        {"kind of two bytes", IntItem(1) + Le32(2) + std::string("\x01\x00", 2),
         CSettings::DefinitionWrongKind, 1},
        {"other kind", IntItem(1) + IntItem(8) + oneMapping, CSettings::DefinitionWrongKind, 1},
        {"any marker but 0", IntItem(-5) + IntItem(1) + oneMapping, CSettings::DefinitionLoaded, 1},
        // A list that does not read whole is refused, never loaded in part.
        {"no list", IntItem(1) + IntItem(1), CSettings::DefinitionIncomplete, 1},
        {"list cut short", IntItem(1) + IntItem(1) + oneMapping.substr(0, 30),
         CSettings::DefinitionIncomplete, 1},
        {"count 3, one mapping", IntItem(1) + IntItem(1) + IntItem(1) + IntItem(3) + oneMapping.substr(16),
         CSettings::DefinitionIncomplete, 1},
        {"negative count", IntItem(1) + IntItem(1) + IntItem(1) + IntItem(-1),
         CSettings::DefinitionIncomplete, 1},
        {"last byte missing", IntItem(1) + IntItem(1) + oneMapping.substr(0, oneMapping.size() - 1),
         CSettings::DefinitionIncomplete, 1},
        {"empty list", IntItem(1) + IntItem(1) + IntItem(1) + IntItem(0), CSettings::DefinitionLoaded, 0},
        {"count of one byte", IntItem(1) + IntItem(1) + IntItem(1) + Le32(1) + std::string("\x00", 1),
         CSettings::DefinitionLoaded, 0},
        {"empty column name",
         IntItem(1) + IntItem(1) + IntItem(1) + IntItem(1) + IntItem(1) + IntItem(49) + StringItem("") +
             StringItem(""),
         CSettings::DefinitionLoaded, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (root_.path() / "case.dat").string();
        fs::remove(path);
        if (std::string(c.what) != "no file") qntest::WriteFileBytes(path, c.bytes);
        CExportedPropsMappings list = Mappings({{CPropertyDesc(Props::MailDateSent), "old"}});
        EXPECT_EQ(CSettings::ReadDefinitionFile(path, Mail, list), c.expected);
        EXPECT_EQ(list.size(), c.listSize);
        if (c.expected != CSettings::DefinitionLoaded) {
            EXPECT_EQ(list.front().second, "old");
        }
    }
}

// ---- window positions -------------------------------------------------------------------------

TEST(Settings, WindowPositionsInTheRegistry) {
    ASSERT_TRUE(CSettings::WriteWindowPos(CSettings::MainWndPosValue, -20, 300));
    int x = 0, y = 0;
    ASSERT_TRUE(CSettings::ReadWindowPos(CSettings::MainWndPosValue, x, y));
    EXPECT_EQ(x, -20);
    EXPECT_EQ(y, 300);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Brantwell\\QnFernwick", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char text[64] = {};
    DWORD size = sizeof(text);
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "MainWndPos", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(text, "-20;300");

    struct Case {
        std::string text;
        bool parses;
    };
    for (const Case& c : {Case{"100;100", true}, Case{"100", false}, Case{"abc;def", false},
                          Case{"12;x", false}, Case{std::string(200, '1'), false}}) {
        SCOPED_TRACE(c.text);
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brantwell\\QnFernwick", 0, nullptr, 0,
                                  KEY_WRITE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(k, "FieldChooserPos", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.text.c_str()),
                       static_cast<DWORD>(c.text.size() + 1));
        RegCloseKey(k);
        int px = -1, py = -1;
        EXPECT_EQ(CSettings::ReadWindowPos(CSettings::FieldChooserPosValue, px, py), c.parses);
        if (c.parses) {
            EXPECT_EQ(px, 100);
            EXPECT_EQ(py, 100);
        } else {
            EXPECT_EQ(px, -1) << "a failed read leaves the position alone";
        }
    }
    int px = 0, py = 0;
    EXPECT_FALSE(CSettings::ReadWindowPos("NoSuchValue", px, py));
}

namespace {

// A settings file too large to be one is not read, and the settings that did not come from it
// never replace it; a definition file of that size is no definition.
TEST_F(SettingsFiles, AFileTooLargeIsNeitherReadNorReplaced) {
    ASSERT_TRUE(CSettings().Save());
    const std::string path = CSettings::SettingsFilePath();
    ASSERT_EQ(0, ::truncate(SettingsFile().c_str(), QnMemoryBuffer::LargestFile + 1));
    CSettings settings;
    settings.csvPath = "kept";
    settings.Load();
    EXPECT_EQ(settings.csvPath, "kept");
    EXPECT_EQ(settings.RefusedFile(), path);
    SetLastError(0);
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(fs::file_size(SettingsFile()), QnMemoryBuffer::LargestFile + 1u);
    // Another file takes the settings.
    const std::string other = (root_.path() / "other.dat").string();
    EXPECT_TRUE(settings.SaveTo(other));

    CExportedPropsMappings mappings;
    EXPECT_EQ(CSettings::ReadDefinitionFile(SettingsFile().string(), 0, mappings),
              CSettings::DefinitionInvalid);
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
}

} // namespace
