// fernwick-export as a user runs it: listing, exporting every folder of the sample mailbox and of
// the Outlook data files, and its errors, each with its exit status and nothing half-written.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/PstDamage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string out; // standard output and standard error together
};

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; its standard output and standard error together.
Result Shell(const std::string& command) {
    Result r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Command(const std::string& tool, const std::vector<std::string>& args) {
    std::string command = Quote(tool);
    for (const auto& a : args)
        command += " " + Quote(a);
    return command;
}

// Runs the exporter; `config` (when given) is its own application-data folder.
Result Tool(const std::vector<std::string>& args, const std::string& config = "",
            const std::string& shell = "") {
    std::string command = shell + "LANG=C.UTF-8 ";
    if (!config.empty()) command += "XDG_CONFIG_HOME=" + Quote(config) + " ";
    return Shell(command + Command(QN_EXPORT_TOOL, args));
}

std::string Sample() {
    return qntest::SourceDir() + "/examples/sample-mailbox.json";
}

size_t Lines(const std::string& text) {
    size_t n = 0;
    for (size_t k = 0; k + 1 < text.size(); ++k)
        if (text[k] == '\r' && text[k + 1] == '\n') ++n;
    return n;
}

std::vector<std::pair<std::string, int>> Folders(const std::string& store) {
    Result r = Tool({"--store", store, "--list"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::pair<std::string, int>> out;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        std::string line = r.out.substr(start, end - start);
        size_t tab = line.find('\t');
        size_t last = line.rfind('\t');
        if (tab != std::string::npos) out.emplace_back(line.substr(0, tab), std::stoi(line.substr(last + 1)));
        start = end == std::string::npos ? r.out.size() : end + 1;
    }
    return out;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExportCli, ListsTheSampleMailbox) {
    Result r = Tool({"--store", Sample(), "--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Inbox\tIPF.Note\tMail\t6\n"
                     "Inbox/Projekty\tIPF.Note.Custom\tMail\t3\n"
                     "Calendar\tIPF.Appointment\tCalendar\t5\n"
                     "Contacts\tIPF.Contact\tContacts\t5\n"
                     "Tasks\tIPF.Task\tTasks\t4\n"
                     "Journal\tIPF.Journal\tJournal\t3\n"
                     "Notes\tIPF.StickyNote\tStickyNotes\t3\n"
                     "Archiwum\tIPF.Note\tMail\t0\n");
}

TEST(ExportCli, ExportsEveryFolderOfTheSampleWithItsDefaultColumns) {
    qntest::TempDir dir;
    for (auto& [folder, count] : Folders(Sample())) {
        if (count == 0) continue;
        std::string csv = dir.file("out.csv");
        fs::remove(csv); // each run writes its own file
        Result r = Tool({"--store", Sample(), "--folder", folder, "--out", csv});
        EXPECT_EQ(r.status, 0) << folder << ": " << r.out;
        std::string text = qntest::ReadFileBytes(csv);
        EXPECT_EQ(Lines(text), static_cast<size_t>(count) + 1) << folder; // the header and one line per item
        EXPECT_NE(r.out.find("wyeksportowano do pliku"), std::string::npos) << r.out;
    }
}

TEST(ExportCli, ColumnsSelectionDefinitionsAndRememberedSettings) {
    qntest::TempDir dir, config;
    std::string csv = dir.file("a.csv"), def = dir.file("mail.dat");
    Result r = Tool({"--store", Sample(), "--folder", "Inbox", "--out", csv, "--columns",
                     "49=Temat,54,Projekt=P", "--separator", "tab", "--qualifier", "'", "--selected", "2,1",
                     "--save-definition", def, "--remember"},
                    config.str());
    ASSERT_EQ(r.status, 0) << r.out;
    std::string text = qntest::ReadFileBytes(csv);
    // The second item of the folder, then the first: the order the positions were given in.
    EXPECT_EQ(text, qntest::Cp1250("'Temat'\t'Do (nazwy)'\t'P'\r\n"
                                   "'Newsletter „Łąka” – marzec 2026'\t'Jan Kowalski'\t\r\n"
                                   "'Zażółć gęślą jaźń – ZAŻÓŁĆ GĘŚLĄ JAŹŃ: dokumenty do umowy'\t"
                                   "'Jan Kowalski;Żaneta Ćwikła;Grzegorz Brzęczyszczykiewicz'\t\r\n"));
    EXPECT_NE(r.out.find("2 elementy wyeksportowano"), std::string::npos) << r.out;
    // The definition and the remembered settings give the same export again.
    std::string again = dir.file("b.csv");
    r = Tool({"--store", Sample(), "--folder", "Inbox", "--definition", def, "--out", again, "--selected",
              "2,1", "--separator", "tab", "--qualifier", "'"},
             config.str());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(again), text);
    fs::remove(csv); // the remembered path: the run must write it again
    r = Tool({"--store", Sample(), "--folder", "Inbox", "--selected", "2,1"}, config.str());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(csv), text); // path, columns and options came from the settings file
    // A definition made for mail folders is refused in a contacts folder.
    r = Tool({"--store", Sample(), "--folder", "Contacts", "--definition", def, "--out", dir.file("c.csv")},
             config.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Zapisane ustawienia"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.file("c.csv")));
}

// SampleContacts.pst keeps its six contacts in a folder of class IPF.Note, which makes it a mail
// folder. With --kind contacts its contact fields are offered, exported (as pffexport lists them),
// kept in a definition file of contacts and remembered for contacts.
TEST(ExportCli, KindNamesTheKindOfAFolderWhoseClassSaysOtherwise) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::TempDir dir, config;
    const std::string store = data + "/pst/SampleContacts.pst";
    const std::string csv = dir.file("c.csv"), def = dir.file("contacts.dat");

    Result r =
        Tool({"--store", store, "--folder", "Contacts", "--out", csv, "--columns", "118"}, config.str());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("118 nie jest standardowym polem folderów typu Mail"), std::string::npos) << r.out;

    r = Tool({"--store", store, "--folder", "Contacts", "--kind", "contacts", "--fields"}, config.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n186\t"), std::string::npos) << r.out; // E-mail 1 Address
    EXPECT_EQ(r.out.find("\n64\t"), std::string::npos) << r.out;  // no mail field

    r = Tool({"--store", store, "--folder", "Contacts", "--kind", "Contacts", "--columns",
              "118=Name,108=Company,186=Mail", "--out", csv, "--save-definition", def, "--remember"},
             config.str());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string expected = "\"Name\",\"Company\",\"Mail\"\r\n"
                                 "\"Sebastian Wright\",,\"SebastianWright@dayrep.com\"\r\n"
                                 "\"Wichert Kroos\",\"Grade A Investment\",\"WichertKroos@teleworm.us\"\r\n"
                                 "\"Christoffer van de Meeberg\",\"Krauses Sofa Factory\","
                                 "\"ChristoffervandeMeeberg@teleworm.us\"\r\n"
                                 "\"Margaret J. Tolle\",\"Adaptaz\",\"MargaretJTolle@dayrep.com\"\r\n"
                                 "\"Matthew R. Wilcox\",\"Briazz\",\r\n"
                                 "\"Bertha A. Buell\",\"Awthentikz\",\"BerthaABuell@armyspy.com\"\r\n";
    EXPECT_EQ(qntest::ReadFileBytes(csv), expected);

    // The definition is one of contacts: it loads with --kind, and not in the mail folder it is
    // without it.
    r = Tool({"--store", store, "--folder", "Contacts", "--kind", "contacts", "--definition", def, "--out",
              dir.file("d.csv")},
             config.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("d.csv")), expected);
    r = Tool({"--store", store, "--folder", "Contacts", "--definition", def, "--out", dir.file("e.csv")},
             config.str());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Zapisane ustawienia"), std::string::npos) << r.out;

    // The remembered path and columns are those of contacts.
    fs::remove(csv);
    r = Tool({"--store", store, "--folder", "Contacts", "--kind", "contacts"}, config.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(csv), expected);
}

// --fields offers a user-defined field by the name the items store, and the export writes what
// it offers: a name with blanks around it, a 64-bit number, a list of texts; no warning that no
// item has them.
TEST(ExportCli, EveryUserDefinedFieldThatFieldsOffersIsExported) {
    qntest::TempDir dir;
    const std::string store = dir.file("box.json"), csv = dir.file("u.csv");
    qntest::WriteFileBytes(store, R"({ "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [
      { "props": { "PR_SUBJECT": "a" }, "named": [
        { "set": "PS_PUBLIC_STRINGS", "name": " Klient ", "type": "PT_UNICODE", "value": "ACME" },
        { "set": "PS_PUBLIC_STRINGS", "name": "Licznik", "type": "PT_I8", "value": 5000000042 },
        { "set": "PS_PUBLIC_STRINGS", "name": "Tagi", "type": "PT_MV_UNICODE", "value": ["x", "y"] } ] } ] } ] })");
    Result r = Tool({"--store", store, "--folder", "Inbox", "--fields"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line : {"\n0\t Klient \n", "\n0\tLicznik\n", "\n0\tTagi\n"})
        EXPECT_NE(("\n" + r.out).find(line), std::string::npos) << line << r.out;
    r = Tool(
        {"--store", store, "--folder", "Inbox", "--columns", " Klient =K,Licznik=L,Tagi=T", "--out", csv});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("no item has"), std::string::npos) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(csv), "\"K\",\"L\",\"T\"\r\n\"ACME\",\"5000000042\",\"x;y\"\r\n");
}

TEST(ExportCli, ErrorsAreClearAndLeaveNothingBehind) {
    qntest::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    std::string csv = dir.file("x.csv");
    qntest::WriteFileBytes(dir.file("text.pst"), "Subject: not a mailbox\r\n");
    qntest::WriteFileBytes(dir.file("short.dat"), "abc");
    const std::string store = Sample();
    for (const Case& c : std::vector<Case>{
             // Errors of the run.
             {{"--store", store, "--folder", "Archiwum", "--out", csv}, 1, "Nie wybrano żadnych elementów"},
             {{"--store", store, "--folder", "Nowhere", "--out", csv},
              1,
              "w magazynie nie ma folderu „Nowhere”"},
             {{"--store", store, "--folder", "Inbox", "--out", dir.file("no/such/x.csv")},
              1,
              "Nie można odnaleźć określonej ścieżki. (0x3)"}, // system texts follow the run's language
             {{"--store", store, "--folder", "Inbox", "--out", "/dev/full"},
              1,
              "Za mało miejsca na dysku. (0x70)"},
             {{"--store", dir.file("missing.json"), "--list"}, 1, "missing.json: nie można odczytać pliku ("},
             {{"--store", dir.file("text.pst"), "--list"},
              1,
              "text.pst nie jest ani skrzynką pocztową JSON, ani plikiem danych programu Outlook"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--definition", dir.file("missing.dat")},
              1,
              "--definition " + dir.file("missing.dat") + ": nie ma takiego pliku"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--definition", dir.file("short.dat")},
              1,
              "--definition " + dir.file("short.dat") + ": Wybrany plik jest nieprawidłowy."},
             // Usage errors: one line naming the option.
             {{"--store", store, "--folder", "Inbox", "--out", dir.str()},
              2,
              "--out " + dir.str() + " jest folderem"},
             {{"--store", dir.str(), "--list"}, 2, "--store " + dir.str() + " jest folderem"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--definition", dir.str()},
              2,
              "--definition " + dir.str() + " jest folderem"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--columns", "999"},
              2,
              "--columns: 999 nie jest standardowym polem"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--columns", "4294967345"},
              2,
              "--columns: 4294967345 nie jest standardowym polem"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--columns", "49=A,50=A"},
              2,
              "występuje dwa razy"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--encoding", "utf-8", "--remember"},
              2,
              "--remember nie może być użyte z --encoding utf-8: plik ustawień przechowuje teksty w stronie "
              "kodowej 1250"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--separator", "ab"},
              2,
              "przyjmuje jeden znak, który w stronie kodowej 1250 zajmuje jeden bajt"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--separator", "\""},
              2,
              "--separator „\"” jest obowiązującym kwalifikatorem tekstu"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--separator", ";", "--qualifier=;"},
              2,
              "--separator „;” jest obowiązującym kwalifikatorem tekstu"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--qualifier", ","},
              2,
              "--qualifier „,” jest obowiązującym separatorem"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--separator", "\n"},
              2,
              "--separator nie może być znakiem nowej linii"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--qualifier", "\r"},
              2,
              "--qualifier nie może być znakiem nowej linii"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--selected", "0"}, 2, "--selected"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--selected", "1,2,1"},
              2,
              "--selected podaje numer 1 dwa razy"},
             {{"--store", store, "--folder", "Inbox", "--out", csv, "--kind", "people"},
              2,
              "--kind przyjmuje mail, tasks, journal, contacts, calendar lub notes, a nie „people”"},
             {{"--store", store, "--list", "--kind", "contacts"},
              2,
              "--kind podaje rodzaj folderu wskazanego przez --folder"},
             {{"--store", store, "--all", dir.file("all"), "--kind", "contacts"},
              2,
              "--all nie może być użyte z --kind"},
             {{"--store", store, "--folder", "Inbox", "--frobnicate"}, 2, "nieznana opcja --frobnicate"},
             {{"--store", store, "--list=yes"}, 2, "--list nie przyjmuje wartości"},
             {{"--store", store, "--folder"}, 2, "--folder wymaga wartości"},
             {{"--folder", "Inbox"}, 2, "opcja --store jest wymagana"},
         }) {
        Result r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(csv)) << c.args.back();
        if (c.status == 2) { // one line and the way to the help, not the whole help
            EXPECT_EQ(r.out, "fernwick-export: " + r.out.substr(17, r.out.find('\n') - 17) +
                                 "\nPolecenie „fernwick-export --help” wyświetli więcej informacji.\n");
        }
    }
    // No path given and none remembered.
    qntest::TempDir fresh;
    Result r = Tool({"--store", Sample(), "--folder", "Inbox"}, fresh.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Proszę podać scieżkę"), std::string::npos) << r.out;
}

// Options take "--option=value" as well; a mailbox with a byte-order mark reads; --version and
// --help answer on standard output.
TEST(ExportCli, OptionFormsVersionAndByteOrderMark) {
    qntest::TempDir dir;
    qntest::WriteFileBytes(dir.file("bom.json"), "\xEF\xBB\xBF" + qntest::ReadFileBytes(Sample()));
    Result r = Tool({"--store=" + dir.file("bom.json"), "--folder=Inbox", "--columns=49=S",
                     "--out=" + dir.file("a.csv"), "--separator=tab"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = Tool({"--store", Sample(), "--folder", "Inbox", "--columns", "49=S", "--out", dir.file("b.csv"),
              "--separator", "tab"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("a.csv")), qntest::ReadFileBytes(dir.file("b.csv")));
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("a.csv"))), 7u);

    r = Tool({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("fernwick-export 1.", 0), 0u) << r.out;
    r = Tool({"--store", "x", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--store PLIK"), std::string::npos) << r.out; // in the run's language
}

// An output naming the store, by its own name or through a link, is refused before anything is
// written, and the store keeps every byte: for data files and JSON mailboxes alike.
TEST(ExportCli, TheStoreIsNeverOverwritten) {
    qntest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> stores; // store, a folder with items
    fs::copy_file(Sample(), dir.file("box.json"));
    stores.emplace_back(dir.file("box.json"), "Inbox");
    std::string data = qntest::SharedDataDir();
    if (!data.empty()) {
        fs::copy_file(data + "/pst/PersonalStorage.pst", dir.file("box.pst"));
        fs::permissions(dir.file("box.pst"), fs::perms::owner_write, fs::perm_options::add);
        stores.emplace_back(dir.file("box.pst"), "myInbox");
    }
    for (const auto& [store, folder] : stores) {
        const std::string before = qntest::ReadFileBytes(store);
        const std::string symlink = store + ".sym", hardlink = store + ".hard";
        fs::create_symlink(store, symlink);
        fs::create_hard_link(store, hardlink);
        for (const std::string& name : {store, symlink, hardlink}) {
            for (const char* option : {"--out", "--save-definition"}) {
                std::vector<std::string> args = {"--store", store, "--folder", folder, option, name};
                if (std::string(option) != "--out") args.insert(args.end(), {"--out", dir.file("x.csv")});
                Result r = Tool(args);
                EXPECT_EQ(r.status, 1) << name << " " << option << ": " << r.out;
                EXPECT_NE(r.out.find(" to czytany magazyn wiadomości; eksport by go zniszczył"),
                          std::string::npos)
                    << r.out;
                EXPECT_EQ(qntest::ReadFileBytes(store), before) << name << " " << option;
                EXPECT_FALSE(fs::exists(dir.file("x.csv")));
            }
        }
    }
}

// The end of a run tells what the file lacks: items left out because all their columns were
// empty, and user-defined fields that no item has.
TEST(ExportCli, TheEndOfARunTellsWhatWasLeftOut) {
    qntest::TempDir dir;
    Result r = Tool({"--store", Sample(), "--folder", "Inbox", "--columns", "84,Projekt,Nieznane=N", "--out",
                     dir.file("a.csv")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ostrzeżenie: żaden element nie ma pola użytkownika „Nieznane”"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\"Projekt\""), std::string::npos) << "items of the folder have it";
    r = Tool({"--store", Sample(), "--folder", "Inbox", "--columns", "84", "--out", dir.file("b.csv")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ostrzeżenie: pominięto 4 elementy, bo wszystkie ich kolumny były puste"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("b.csv"))), 3u);
}

// A damaged data file: what could be read is written, the items that could not are counted and
// named with the reason, and the status says the file lacks them.
TEST(ExportCli, ADamagedDataFileSaysWhichItemsCouldNotBeRead) {
    std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::TempDir dir;
    std::string bytes = qntest::ReadFileBytes(data + "/pst/PersonalStorage.pst");
    ASSERT_GT(bytes.size(), 34816u + 64u);
    bytes.replace(34816, 64, std::string(64, '\xFF')); // the data of one message
    qntest::WriteFileBytes(dir.file("damaged.pst"), bytes);
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"--folder", "myInbox", "--out", dir.file("one.csv")},
          std::vector<std::string>{"--all", dir.file("all")}}) {
        std::vector<std::string> args = {"--store", dir.file("damaged.pst"), "--columns", "49"};
        if (how[0] == "--all") args.resize(2);
        args.insert(args.end(), how.begin(), how.end());
        Result r = Tool(args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("1 elementu nie można było odczytać; nie ma go w pliku:\n  " +
                             dir.file("damaged.pst") + ": item 0x200044: its properties cannot be read"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("one.csv"))), 6u); // the header and 5 of the 6 items
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("all/myInbox.csv"))), 6u);
}

// Copies of data files damaged where libpff gives up a whole folder or item: the command line
// exports what the file's own index still reaches, names on standard error each folder, item and
// field it could not read whole, with the file, and exits 1; --list marks the folder in a fifth
// column and leaves the other four as they are.
TEST(ExportCli, DamagedFoldersAndValuesAreNamedAndTheRunSaysSo) {
    std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::TempDir dir;
    const std::string inbox = "\"Top of Personal Folders/myInbox\": ";
    struct Case {
        const char* what;
        const char* file;
        bool (*damage)(std::string&);
        std::vector<std::string> export_; // after --store
        std::string csv;                  // under the folder
        size_t lines;                     // header included
        std::vector<std::string> said;    // on standard error, after "ostrzeżenie: " and the file's path
        std::string listed;               // the line of --list for the folder, after the file's path
    };
    const std::vector<Case> cases = {
        {"one bit of myInbox's contents table",
         "pst/PersonalStorage.pst",
         [](std::string& f) { return qntest::pst::BreakNode(f, 0x808E); },
         {"--all", "all"},
         "all/myInbox.csv",
         7,
         {": folder " + inbox + "the list of its items cannot be read ("},
         ""},
        {"the same, and an item moved elsewhere in the file's index",
         "pst/PersonalStorage.pst",
         [](std::string& f) {
             return qntest::pst::BreakNode(f, 0x808E) && qntest::pst::Reparent(f, 0x2000A4, 0x8062);
         },
         {"--folder", "myInbox", "--columns", "49", "--out", "one.csv"},
         "one.csv",
         6,
         {": folder " + inbox + "the list of its items cannot be read (",
          "it holds 6 items by its own count, 5 could be listed",
          "folder liczy o 1 element więcej, niż ma na liście elementów; nie można go odczytać i nie ma go "
          "w pliku"},
         ""},
        {"the subject of the second contact",
         "pst/SampleContacts.pst",
         [](std::string& f) { return qntest::pst::BreakRecord(f, 0x200044, 0x0037, 0x001F); },
         {"--folder", "Contacts", "--columns", "49,79", "--out", "c.csv"},
         "c.csv",
         7,
         {"element 2: nie można odczytać pola „Temat” (MAPI_E_CORRUPT_DATA (0x8004011b)); jego komórka jest "
          "pusta"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = qntest::ReadFileBytes(data + "/" + c.file);
        ASSERT_TRUE(c.damage(bytes));
        const std::string store = dir.file("damaged.pst");
        qntest::WriteFileBytes(store, bytes);
        fs::remove_all(dir.file("all"));
        std::vector<std::string> args = {"--store", store};
        for (const std::string& a : c.export_)
            args.push_back(a == "all" || a.find(".csv") != std::string::npos ? dir.file(a) : a);
        Result r = Tool(args);
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& said : c.said) {
            const bool named = said.rfind(": folder", 0) == 0;
            EXPECT_NE(r.out.find(named ? "ostrzeżenie: " + store + said : said), std::string::npos) << r.out;
        }
        EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file(c.csv))), c.lines) << r.out;
    }
    // --list: the damaged folder's line has a fifth column; the others are as before.
    std::string bytes = qntest::ReadFileBytes(data + "/pst/PersonalStorage.pst");
    ASSERT_TRUE(qntest::pst::BreakNode(bytes, 0x808E));
    qntest::WriteFileBytes(dir.file("damaged.pst"), bytes);
    Result r = Tool({"--store", dir.file("damaged.pst"), "--list"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.rfind("Deleted Items\t\tMail\t0\nmyInbox\tIPF.Note\tMail\t6\tuszkodzony: " +
                              dir.file("damaged.pst") + ": folder " + inbox +
                              "the list of its items cannot be read (",
                          0),
              0u)
        << r.out;
    // The root folder's list of folders: the store opens, Inbox is reached, the damage is told.
    bytes = qntest::ReadFileBytes(data + "/pst/PersonalStorage.pst");
    ASSERT_TRUE(qntest::pst::BreakNode(bytes, 0x12D));
    qntest::WriteFileBytes(dir.file("damaged.pst"), bytes);
    r = Tool({"--store", dir.file("damaged.pst"), "--all", dir.file("root")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ostrzeżenie: " + dir.file("damaged.pst") +
                         ": folder \"(root)\": the list of its folders cannot be read ("),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("root/myInbox.csv"))), 7u);
}

// Ctrl-C stops the run after the item at hand: the lines written stay whole, the run says how
// far it came, and the status is a shell's for an interrupted program. The Ctrl-C comes from the
// run itself as it begins a known item (FERNWICK_INTERRUPT_AFTER), through the program's handler.
TEST(ExportCli, CtrlCStopsAfterTheCurrentItemAndSaysHowFar) {
    qntest::TempDir dir;
    std::string items;
    for (int k = 1; k <= 10; ++k)
        items +=
            std::string(k > 1 ? "," : "") + R"({ "props": { "PR_SUBJECT": "s)" + std::to_string(k) + "\" } }";
    qntest::WriteFileBytes(dir.file("box.json"),
                           R"({ "folders": [ { "name": "F", "items": [)" + items + "] } ] }");
    for (int after : {0, 3, 9}) {
        SCOPED_TRACE(after);
        const std::string csv = dir.file("f" + std::to_string(after) + ".csv");
        Result r = Tool({"--store", dir.file("box.json"), "--folder", "F", "--columns", "49=S", "--out", csv},
                        "", "FERNWICK_INTERRUPT_AFTER=" + std::to_string(after) + " ");
        EXPECT_EQ(r.status, 130) << r.out;
        EXPECT_EQ(r.out, "fernwick-export: przerwano: zapisano " + std::to_string(after) +
                             " z 10 elementów do " + csv + " (tylko całe wiersze)\n");
        std::string lines = "\"S\"\r\n";
        for (int k = 1; k <= after; ++k)
            lines += "\"s" + std::to_string(k) + "\"\r\n";
        EXPECT_EQ(qntest::ReadFileBytes(csv), lines);
    }
    // Past the last item, or not a count: the run is not touched.
    for (const char* value : {"10", "3x", "-1", ""}) {
        const std::string csv = dir.file("whole.csv");
        fs::remove(csv);
        Result r = Tool({"--store", dir.file("box.json"), "--folder", "F", "--columns", "49=S", "--out", csv},
                        "", std::string("FERNWICK_INTERRUPT_AFTER=") + Quote(value) + " ");
        EXPECT_EQ(r.status, 0) << value << ": " << r.out;
        EXPECT_EQ(Lines(qntest::ReadFileBytes(csv)), 11u) << value;
    }
    // --all: the count runs over the folders; the run stops inside the second one and tells of
    // both. Inbox holds 6 items, Inbox/Projekty 3: item 9 is the third of Inbox/Projekty.
    Result r = Tool({"--store", Sample(), "--all", dir.file("all")}, "", "FERNWICK_INTERRUPT_AFTER=8 ");
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_EQ(r.out, "Inbox\t6 z 6 elementów\t" + dir.file("all/Inbox.csv") +
                         "\nInbox/Projekty\t2 z 3 elementów\t" + dir.file("all/Inbox_Projekty.csv") +
                         "\nfernwick-export: przerwano: w folderze „Inbox/Projekty” zapisano 2 z 3 elementów "
                         "(tylko całe wiersze); razem: 8 elementów, 2 pliki\n");
    EXPECT_EQ(FilesIn(dir.file("all")), (std::vector<std::string>{"Inbox.csv", "Inbox_Projekty.csv"}));
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("all/Inbox.csv"))), 7u);
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("all/Inbox_Projekty.csv"))), 3u);
}

// A data file protected by a password opens only with it, from a file or the environment, never
// from the command line; its recipients then come out as pffexport lists them.
TEST(ExportCli, APasswordProtectedDataFileOpensOnlyWithItsPassword) {
    std::string data = qntest::SharedDataDir();
    if (data.empty() || !fs::exists(data + "/pst-password/passwordprotectedPST.pst"))
        GTEST_SKIP() << "../shared/data/pst-password is absent";
    const std::string store = data + "/pst-password/passwordprotectedPST.pst";
    qntest::TempDir dir;
    const std::string csv = dir.file("inbox.csv");
    qntest::WriteFileBytes(dir.file("right"), "Password1\r\n");
    qntest::WriteFileBytes(dir.file("wrong"), "password1\n");
    const std::vector<std::string> exportArgs = {
        "--store", store, "--folder", "Inbox", "--columns", "49,54,55,56,57,58,59,60,61,62", "--out", csv};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = exportArgs;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string env;
        int status;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {exportArgs, "", 1, "protected by a password; none was given"},
             {with({"--password-file", dir.file("wrong")}), "", 1, "the password does not match"},
             {exportArgs, "export FERNWICK_PST_PASSWORD=Password2; ", 1, "the password does not match"},
             {with({"--password", "Password1"}), "", 2, "hasła nie przyjmuje się w wierszu poleceń"},
             {with({"--password-file", dir.file("none")}), "", 2, "--password-file " + dir.file("none")},
         }) {
        Result r = Tool(c.args, "", c.env + "exec </dev/null; ");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(csv));
    }
    // The recipients of the Inbox as pffexport lists them (To, Cc and Bcc of the third message).
    const std::string expected =
        "\"S\",\"To\",\"To@\",\"To type\",\"Cc\",\"Cc@\",\"Cc type\",\"Bcc\",\"Bcc@\",\"Bcc type\"\r\n"
        "\"creating an outlook message file\",\"to@domain.com\",\"to@domain.com\",\"SMTP\",,,,,,\r\n"
        "\"creating an outlook message file\",\"to@domain.com\",\"to@domain.com\",\"SMTP\",,,,,,\r\n"
        "\"test mail(Aspose.Email "
        "Evaluation)\",\"receiver1@receiver.com\",\"receiver1@receiver.com\",\"SMTP\","
        "\"receiver2@receiver.com\",\"receiver2@receiver.com\",\"SMTP\",\"receiver3@receiver.com\","
        "\"receiver3@receiver.com\",\"SMTP\"\r\n"
        "\"Message with Attachments\",\"receiver@receiver.com\",\"receiver@receiver.com\",\"SMTP\",,,,,,\r\n";
    const std::string named =
        "--columns=49=S,54=To,55=To@,56=To type,57=Cc,58=Cc@,59=Cc type,60=Bcc,61=Bcc@,62=Bcc type";
    Result r = Tool(with({named, "--password-file", dir.file("right")}));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(csv), expected);
    fs::remove(csv);
    r = Tool(with({named}), "", "FERNWICK_PST_PASSWORD=Password1 ");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(csv), expected);
    EXPECT_EQ(r.out.find("Password1"), std::string::npos) << "the password is never shown";
    // A file without a password takes no notice of one.
    r = Tool({"--store", data + "/pst/sample.pst", "--list", "--password-file", dir.file("right")});
    EXPECT_EQ(r.status, 0) << r.out;
}

// --all: every folder that holds items, one file each, named after its path, safe and unique,
// with the columns of its kind; one line per folder and a total.
TEST(ExportCli, AllExportsEveryFolderThatHoldsItems) {
    qntest::TempDir dir;
    Result r = Tool({"--store", Sample(), "--all", dir.file("out")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(FilesIn(dir.file("out")),
              (std::vector<std::string>{"Calendar.csv", "Contacts.csv", "Inbox.csv", "Inbox_Projekty.csv",
                                        "Journal.csv", "Notes.csv", "Tasks.csv"}));
    for (auto& [folder, count] : Folders(Sample())) {
        if (count == 0) continue;
        std::string file = folder;
        std::replace(file.begin(), file.end(), '/', '_');
        const std::string csv = dir.file("out/" + file + ".csv");
        EXPECT_NE(r.out.find(folder + "\t" + std::to_string(count) + " z " + std::to_string(count) +
                             (count == 1 ? " elementu\t" : " elementów\t") + csv),
                  std::string::npos)
            << r.out;
        // The same file as an export of that folder alone.
        fs::remove(dir.file("one.csv"));
        Result one = Tool({"--store", Sample(), "--folder", folder, "--out", dir.file("one.csv")});
        ASSERT_EQ(one.status, 0) << one.out;
        EXPECT_EQ(qntest::ReadFileBytes(csv), qntest::ReadFileBytes(dir.file("one.csv"))) << folder;
    }
    EXPECT_NE(r.out.find("7 folderów, 29 elementów zapisano w " + dir.file("out")), std::string::npos)
        << r.out;

    // Names that would clash, or that a file system refuses.
    std::string item = R"({ "props": { "PR_SUBJECT": "s" } })";
    qntest::WriteFileBytes(dir.file("names.json"), R"({ "folders": [ { "name": "A", "items": [)" + item +
                                                       R"(], "folders": [ { "name": "B", "items": [)" + item +
                                                       R"(] } ] }, { "name": "a_b", "items": [)" + item +
                                                       R"(] }, { "name": "Q?*:<|>\" ", "items": [)" + item +
                                                       R"(] }, { "name": "..", "items": [)" + item +
                                                       "] } ] }");
    r = Tool({"--store", dir.file("names.json"), "--all=" + dir.file("names")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(FilesIn(dir.file("names")),
              (std::vector<std::string>{"A.csv", "A_B.csv", "Q_______.csv", "a_b (2).csv", "folder.csv"}));
    // One file, one selection or one column list cannot serve every folder.
    for (const char* option : {"--out=x.csv", "--columns=49", "--selected=1", "--folder=Inbox"}) {
        r = Tool({"--store", Sample(), "--all", dir.file("out"), option});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_NE(r.out.find("--all nie może być użyte z"), std::string::npos) << r.out;
    }
}

// Every folder of each Outlook data file in one run, the Exchange offline file too: its folders
// are those of the mailbox's IPM subtree, and it asks for no password.
TEST(ExportCli, AllOverTheOutlookDataFiles) {
    std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::TempDir dir;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data + "/pst"))
        files.push_back(entry.path());
    const fs::path ost = data + "/ost/SampleOstFile.ost";
    if (fs::exists(ost)) {
        files.push_back(ost);
        const std::vector<std::pair<std::string, int>> withItems = {
            {"Deleted Items", 10}, {"Inbox", 12},   {"Inbox/sub1", 25}, {"Inbox/sub2", 29},
            {"Sent Items", 6},     {"Calendar", 1}, {"Sync Issues", 9}};
        std::vector<std::pair<std::string, int>> seen;
        for (auto& [folder, count] : Folders(ost.string()))
            if (count > 0) seen.emplace_back(folder, count);
        EXPECT_EQ(seen, withItems);
    }
    for (const fs::path& entry : files) {
        const std::string store = entry.string(), out = dir.file(entry.stem().string());
        Result r = Tool({"--store", store, "--all", out});
        ASSERT_EQ(r.status, 0) << store << ": " << r.out;
        size_t folders = 0;
        for (auto& [folder, count] : Folders(store)) {
            if (count == 0) continue;
            ++folders;
            std::string file = folder;
            std::replace(file.begin(), file.end(), '/', '_');
            EXPECT_EQ(Lines(qntest::ReadFileBytes(out + "/" + file + ".csv")), static_cast<size_t>(count) + 1)
                << store << " " << folder;
        }
        EXPECT_GT(folders, 0u) << store;
        EXPECT_EQ(FilesIn(out).size(), folders) << store;
    }
}

// Text of many scripts: under UTF-8 every character reaches the CSV, the column names and the
// file names; under Windows-1250 the run counts what it could not write and refuses a path it
// cannot hold rather than writing another file's name.
TEST(ExportCli, EncodingsKeepOrCountEveryCharacter) {
    qntest::TempDir dir;
    auto item = [](const std::string& subject, const std::string& attachment) {
        return R"({ "props": { "PR_SUBJECT": ")" + subject +
               R"(" }, "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Проект", "type": "PT_UNICODE", "value": "Альфа" } ],)"
               R"( "attachments": [ { "method": 1, "size": 10, "PR_DISPLAY_NAME": ")" +
               attachment + R"(" } ] })";
    };
    qntest::WriteFileBytes(
        dir.file("box.json"),
        R"({ "folders": [ { "name": "Отчёты", "class": "IPF.Note", "items": [)" +
            item("Привет мир", "отчёт.pdf") + "," + item("Γειά σου", "a.txt") + "," +
            item("中文主题", "b.txt") + "," + item("emoji 😀", "c.txt") + "," + item("Zażółć", "d.txt") +
            R"(] }, { "name": "Inbox", "items": [ { "props": { "PR_SUBJECT": "x" } } ] } ] })");
    const std::string store = dir.file("box.json");

    // UTF-8: names, values, column names and file names whole.
    Result r = Tool({"--store", store, "--encoding", "utf-8", "--list"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Отчёты\tIPF.Note\tMail\t5\n", 0), 0u) << r.out;
    r = Tool({"--store", store, "--encoding=utf-8", "--folder", "Отчёты", "--columns", "49,87,Проект",
              "--out", dir.file("отчёт.csv")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("5 elementów wyeksportowano do pliku:    \n" + dir.file("отчёт.csv")),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("nie można zapisać"), std::string::npos) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("отчёт.csv")), "\"Temat\",\"Załączniki - Nazwy\",\"Проект\"\r\n"
                                                            "\"Привет мир\",\"отчёт.pdf\",\"Альфа\"\r\n"
                                                            "\"Γειά σου\",\"a.txt\",\"Альфа\"\r\n"
                                                            "\"中文主题\",\"b.txt\",\"Альфа\"\r\n"
                                                            "\"emoji 😀\",\"c.txt\",\"Альфа\"\r\n"
                                                            "\"Zażółć\",\"d.txt\",\"Альфа\"\r\n");
    // --bom puts UTF-8's mark before the same bytes; it is the mark of UTF-8 only.
    r = Tool({"--store", store, "--encoding=utf-8", "--bom", "--folder", "Отчёты", "--columns",
              "49,87,Проект", "--out", dir.file("bom.csv")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("bom.csv")),
              "\xEF\xBB\xBF" + qntest::ReadFileBytes(dir.file("отчёт.csv")));
    r = Tool(
        {"--store", store, "--bom", "--folder", "Inbox", "--columns", "49", "--out", dir.file("no.csv")});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("--bom to znacznik UTF-8: idzie w parze z --encoding utf-8"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir.file("no.csv")));
    // Another name is another file.
    r = Tool({"--store", store, "--encoding", "utf-8", "--folder", "Inbox", "--columns", "49", "--out",
              dir.file("доход.csv")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("доход.csv")), "\"Temat\"\r\n\"x\"\r\n");
    EXPECT_EQ(Lines(qntest::ReadFileBytes(dir.file("отчёт.csv"))), 6u);
    r = Tool({"--store", store, "--encoding", "utf-8", "--all", dir.file("Все")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(FilesIn(dir.file("Все")), (std::vector<std::string>{"Inbox.csv", "Отчёты.csv"}));

    // Windows-1250, the default: what the page lacks is counted, one per character (the emoji too).
    r = Tool({"--store", store, "--folder", "Отчёты", "--columns", "49,87", "--out", dir.file("a.csv")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(
        r.out.find("ostrzeżenie: 26 znaków nie można zapisać w stronie kodowej 1250; użyj --encoding utf-8"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("a.csv")).substr(0, 33),
              qntest::Cp1250("\"Temat\",\"Załączniki - Nazwy\"\r\n\"??"));
    // A path, or a name, that the page cannot hold is refused, and nothing is written.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--folder", "Отчёты", "--out", dir.file("отчёт2.csv")},
             {"--folder", "Отчёты", "--out", dir.file("b.csv"), "--columns", "Проект"}}) {
        std::vector<std::string> all = {"--store", store};
        all.insert(all.end(), args.begin(), args.end());
        r = Tool(all);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find("nie da się zapisać w stronie kodowej 1250; użyj --encoding utf-8"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_FALSE(fs::exists(dir.file("отчёт2.csv")));
    EXPECT_FALSE(fs::exists(dir.file("b.csv")));
    r = Tool({"--store", store, "--all", dir.file("cp1250")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("nazwy pliku „Отчёты.csv” nie da się zapisać w stronie kodowej 1250"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(FilesIn(dir.file("cp1250")), (std::vector<std::string>{"Inbox.csv"}));
    // The registry's ANSI code page serves as well as --encoding: values and Polish column names
    // in one code page.
    fs::create_directories(dir.file("machine"));
    qntest::WriteFileBytes(dir.file("machine/machine.reg"),
                           "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n"
                           "\"ACP\"=\"65001\"\r\n");
    r = Tool({"--store", store, "--folder", "Отчёты", "--columns", "49,87", "--out", dir.file("reg.csv")}, "",
             "QNPLATFORM_ROOT=" + Quote(dir.file("machine")) + " ");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string head = "\"Temat\",\"Załączniki - Nazwy\"\r\n\"Привет мир\",\"отчёт.pdf\"\r\n";
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("reg.csv")).substr(0, head.size()), head);
    r = Tool({"--store", store, "--encoding", "klingon", "--list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--encoding klingon nie jest znaną tu stroną kodową"), std::string::npos) << r.out;
}

// The language follows LC_ALL, LC_MESSAGES and LANG, or --language, when the English module lies
// beside the program: texts, field names and system texts alike.
TEST(ExportCli, LanguageFollowsTheLocaleOrTheOption) {
    qntest::TempDir dir;
    fs::copy_file(QN_EXPORT_TOOL, dir.file("fernwick-export"));
    fs::copy_file(QN_RESEN_DLL, dir.file("ResEN.dll"));
    const std::string tool = dir.file("fernwick-export"), csv = dir.file("a.csv");
    struct Case {
        std::string env;
        std::vector<std::string> extra;
        bool english;
    };
    for (const Case& c : std::vector<Case>{
             {"LANG=pl_PL.UTF-8", {}, false},
             {"LANG=en_US.UTF-8", {}, true},
             {"LANG=C.UTF-8", {}, true},
             {"LANG=en_US.UTF-8 LC_MESSAGES=pl_PL.UTF-8", {}, false},
             {"LANG=pl_PL.UTF-8 LC_ALL=C.UTF-8", {}, true},
             {"LANG=en_US.UTF-8", {"--language=pl"}, false},
             {"LANG=pl_PL.UTF-8", {"--language", "en"}, true},
         }) {
        std::vector<std::string> args = {"--store",   Sample(), "--folder", "Inbox",
                                         "--columns", "49,72",  "--out",    csv};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const std::string env = "env -u LC_ALL -u LC_MESSAGES " + c.env + " ";
        fs::remove(csv);
        Result r = Shell(env + Command(tool, args));
        EXPECT_EQ(r.status, 0) << c.env << ": " << r.out;
        const std::string text = qntest::ReadFileBytes(csv);
        EXPECT_EQ(text.substr(0, text.find("\r\n")),
                  c.english ? "\"Subject\",\"Date Sent\"" : qntest::Cp1250("\"Temat\",\"Data wysłania\""))
            << c.env;
        EXPECT_NE(r.out.find(c.english ? "6 items exported" : "6 elementów wyeksportowano"),
                  std::string::npos)
            << c.env << ": " << r.out;
        // A system text in the same language.
        args[7] = dir.file("no/such.csv");
        r = Shell(env + Command(tool, args));
        EXPECT_NE(r.out.find(c.english ? "The system cannot find the path specified."
                                       : "Nie można odnaleźć określonej ścieżki."),
                  std::string::npos)
            << c.env << ": " << r.out;
    }
    // English asked for where the module is missing.
    Result r = Tool({"--store", Sample(), "--list", "--language", "en"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--language en: angielski moduł zasobów nie jest zainstalowany"), std::string::npos)
        << r.out;
}

// A full disk (a file-size limit here) ends the run with an error that says what became of the
// file: the earlier one is as it was, or there is none; nothing is left beside it.
TEST(ExportCli, AFullDiskKeepsTheEarlierFile) {
    qntest::TempDir dir;
    std::string csv = dir.file("big.csv");
    // Every item line of this export is 38 bytes; a limit of 1 KB stops the run half-way.
    std::string items;
    for (int k = 0; k < 100; ++k)
        items += std::string(k ? "," : "") +
                 R"({ "props": { "PR_SUBJECT": "a subject of thirty-six characters" } })";
    qntest::WriteFileBytes(dir.file("box.json"),
                           R"({ "folders": [ { "name": "F", "items": [)" + items + "] } ] }");
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier);
        if (earlier) qntest::WriteFileBytes(csv, "last week's export\r\n");
        Result r =
            Tool({"--store", dir.file("box.json"), "--folder", "F", "--out", csv, "--columns", "49=S"}, "",
                 "ulimit -f 2; "); // 2 blocks of 512 bytes
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Za mało miejsca na dysku. (0x70)"), std::string::npos) << r.out;
        EXPECT_NE(
            r.out.find(earlier ? "Wcześniejszy plik pozostał bez zmian." : "Plik nie został utworzony."),
            std::string::npos)
            << r.out;
        if (earlier) EXPECT_EQ(qntest::ReadFileBytes(csv), "last week's export\r\n");
        EXPECT_EQ(FilesIn(dir.str()), earlier ? (std::vector<std::string>{"big.csv", "box.json"})
                                              : std::vector<std::string>{"box.json"});
        fs::remove(csv);
    }

    // --all: a folder whose file does not fit leaves none; those that fit are written, each
    // named on its own line of the output.
    qntest::WriteFileBytes(
        dir.file("two.json"),
        R"({ "folders": [ { "name": "F", "items": [)" + items +
            R"(] }, { "name": "G", "items": [ { "props": { "PR_SUBJECT": "small" } } ] } ] })");
    Result all = Tool({"--store", dir.file("two.json"), "--all", dir.file("all")}, "", "ulimit -f 2; ");
    EXPECT_EQ(all.status, 1) << all.out;
    EXPECT_NE(all.out.find("folder „F”: "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("Plik nie został utworzony."), std::string::npos) << all.out;
    EXPECT_EQ(FilesIn(dir.file("all")), std::vector<std::string>{"G.csv"});

    // A read-only file is refused, and kept as it was.
    std::string readOnly = dir.file("ro.csv");
    qntest::WriteFileBytes(readOnly, "keep");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Result r = Tool({"--store", Sample(), "--folder", "Inbox", "--out", readOnly});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Odmowa dostępu. (0x5)"), std::string::npos) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(readOnly), "keep");
}

// A file is replaced only where the command line names it: the remembered path of the last
// export (which may be another folder's file) is refused unless --overwrite says so.
TEST(ExportCli, ARememberedPathIsNeverReplacedUnasked) {
    qntest::TempDir dir, config;
    const std::string csv = dir.file("inbox.csv");
    Result r = Tool({"--store", Sample(), "--folder", "Inbox", "--out", csv, "--remember"}, config.str());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string inbox = qntest::ReadFileBytes(csv);
    r = Tool({"--store", Sample(), "--folder", "Contacts"}, config.str());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("zapamiętana ścieżka " + csv + " (ostatniego eksportu) wskazuje istniejący plik"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(csv), inbox);
    r = Tool({"--store", Sample(), "--folder", "Contacts", "--overwrite"}, config.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(qntest::ReadFileBytes(csv), inbox);
    r = Tool({"--store", Sample(), "--folder", "Inbox", "--out", csv}, config.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(csv), inbox);
    // --all names its folder: the files inside are replaced run after run.
    for (int run = 0; run < 2; ++run) {
        r = Tool({"--store", Sample(), "--all", dir.file("all")}, config.str());
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

// The files a run reads are never its output, however they are named: the settings file, the
// definition being read, and the CSV file is never the definition saved.
TEST(ExportCli, WhatTheRunReadsIsNeverWhatItWrites) {
    qntest::TempDir dir, config;
    const std::string def = dir.file("mail.dat");
    Result r = Tool({"--store", Sample(), "--folder", "Inbox", "--out", dir.file("a.csv"),
                     "--save-definition", def, "--remember"},
                    config.str());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string settings = config.str() + "/QnFernwick/settings.dat";
    ASSERT_TRUE(fs::exists(settings));
    fs::create_symlink(settings, dir.file("settings-link.dat"));
    const std::string settingsBytes = qntest::ReadFileBytes(settings), defBytes = qntest::ReadFileBytes(def);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::string base = "fernwick-export: ";
    for (const Case& c : std::vector<Case>{
             {{"--out", settings}, " to plik ustawień; zapis by go zniszczył"},
             {{"--out", dir.file("settings-link.dat")}, " to plik ustawień;"},
             {{"--out", config.str() + "/QnFernwick/../QnFernwick/settings.dat"}, " to plik ustawień;"},
             {{"--definition", def, "--out", def}, " to czytany plik definicji;"},
             {{"--out", dir.file("x.csv"), "--save-definition", settings}, " to plik ustawień;"},
             {{"--out", dir.file("same.dat"), "--save-definition", dir.file("same.dat")},
              " to plik CSV tego eksportu;"},
         }) {
        std::vector<std::string> args = {"--store", Sample(), "--folder", "Inbox"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = Tool(args, config.str());
        EXPECT_EQ(r.status, 1) << c.args[1] << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    EXPECT_EQ(qntest::ReadFileBytes(settings), settingsBytes);
    EXPECT_EQ(qntest::ReadFileBytes(def), defBytes);
    EXPECT_FALSE(fs::exists(dir.file("x.csv")));
    EXPECT_FALSE(fs::exists(dir.file("same.dat")));
}

// A save that fails is told and ends the run with status 1: the settings (a read-only settings
// file), and a definition file cut short is refused by its name, never half loaded.
TEST(ExportCli, FailedSavesAndCutDefinitionsAreTold) {
    qntest::TempDir dir, config;
    const std::string def = dir.file("mail.dat");
    Result r = Tool({"--store", Sample(), "--folder", "Inbox", "--out", dir.file("a.csv"),
                     "--save-definition", def, "--remember"},
                    config.str());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string settings = config.str() + "/QnFernwick/settings.dat";
    fs::permissions(settings, fs::perms::owner_read);
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"--out", dir.file("b.csv"), "--remember"},
          std::vector<std::string>{"--fields", "--remember"}}) {
        std::vector<std::string> args = {"--store", Sample(), "--folder", "Inbox"};
        args.insert(args.end(), how.begin(), how.end());
        r = Tool(args, config.str());
        EXPECT_EQ(r.status, 1) << how[0] << ": " << r.out;
        // The path as the add-in names it.
        EXPECT_NE(
            r.out.find("Nie można zapisać ustawień w pliku:\n" + config.str() + "\\QnFernwick\\settings.dat"),
            std::string::npos)
            << r.out;
    }
    EXPECT_FALSE(fs::exists(dir.file("b.csv")));
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);

    const std::string bytes = qntest::ReadFileBytes(def);
    ASSERT_GT(bytes.size(), 32u);
    qntest::WriteFileBytes(def, bytes.substr(0, 32));
    r = Tool({"--store", Sample(), "--folder", "Inbox", "--definition", def, "--out", dir.file("c.csv")},
             config.str());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Plik definicji jest niekompletny lub uszkodzony:\n" + def), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir.file("c.csv")));
}

TEST(ExportCli, OutlookDataFilesListAndExport) {
    std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::TempDir dir;
    int exported = 0;
    for (const char* file :
         {"dist-list.pst", "PersonalStorage.pst", "SampleContacts.pst", "MapiNoteToPST_out.pst"}) {
        std::string store = data + "/pst/" + file;
        for (auto& [folder, count] : Folders(store)) {
            if (count == 0) continue;
            std::string csv = dir.file("out.csv");
            fs::remove(csv);
            Result r = Tool({"--store", store, "--folder", folder, "--out", csv});
            EXPECT_EQ(r.status, 0) << file << " " << folder << ": " << r.out;
            EXPECT_EQ(Lines(qntest::ReadFileBytes(csv)), static_cast<size_t>(count) + 1)
                << file << " " << folder;
            ++exported;
        }
    }
    EXPECT_GE(exported, 4);
}

} // namespace

// Folder names as Outlook reads them: without letter case; the second of two folders of one path
// is "PATH[2]" (the JSON mailbox refuses such twins, a real data file has them); a tab in a name is written
// "\t" by --list and taken back so. A field id with blanks around it is that id.
TEST(ExportCli, FoldersAreNamedAsOutlookReadsThemAndIdsMayHaveBlanks) {
    qntest::TempDir dir;
    auto folder = [](const std::string& name, int items) {
        std::string json = R"({ "name": ")" + name + R"(", "class": "IPF.Note", "items": [)";
        for (int k = 0; k < items; ++k)
            json += std::string(k ? "," : "") + R"({ "class": "IPM.Note", "props": { "PR_SUBJECT": "s)" +
                    std::to_string(k) + R"(" } })";
        return json + "] }";
    };
    const std::string store = dir.file("names.json");
    qntest::WriteFileBytes(store, "{ \"folders\": [" + folder("Inbox", 1) + "," + folder("myInbox", 3) + "," +
                                      folder("Tab\\tName", 5) + "] }");
    Result list = Tool({"--store", store, "--list"});
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("Tab\\tName\tIPF.Note\tMail\t5\n"), std::string::npos) << list.out;
    struct Case {
        std::string typed;
        int status;
        size_t items; // lines after the header
        std::string said;
    } cases[] = {
        {"myInbox", 0, 3, ""},
        {"myinbox", 0, 3, ""},
        {"MYINBOX", 0, 3, ""},
        {"myInbox[1]", 0, 3, ""},
        {"inbox", 0, 1, ""},
        {"Inbox[2]", 1, 0, "magazyn ma 1 folder „Inbox”, nie 2"},
        {"Tab\\tName", 0, 5, ""},
        {"Tab\tName", 0, 5, ""},
        {"Nowhere", 1, 0, "nie ma folderu „Nowhere”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string out = dir.file("f.csv");
        fs::remove(out);
        Result r = Tool({"--store", store, "--folder", c.typed, "--columns", " 49 ", "--out", out});
        EXPECT_EQ(r.status, c.status) << r.out;
        if (!c.said.empty()) EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        if (c.status != 0) continue;
        const std::string csv = qntest::ReadFileBytes(out);
        EXPECT_EQ(Lines(csv), c.items + 1) << csv;
        EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "\"Temat\"") << "field 49, the subject";
    }
    // A real file with two folders of one path: both are reached, the first also without case.
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    const std::string pst = data + "/pst-hard/Test_part1.pst";
    for (const auto& [typed, status] :
         std::vector<std::pair<std::string, int>>{{"Inbox", 0},
                                                  {"Inbox[2]", 0},
                                                  {"INBOX[2]", 0},
                                                  {"Inbox[3]", 1},
                                                  {"deleted items/subinbox[2]", 0}}) {
        Result r = Tool({"--store", pst, "--folder", typed, "--fields"}, dir.file("config"));
        EXPECT_EQ(r.status, status) << typed << "\n" << r.out;
    }
}

// "--out -" writes the CSV to standard output as the run goes, whatever standard output is (a
// pipe, a file the shell made, one it appends to); the run's own lines go to standard error.
TEST(ExportCli, StandardOutputIsWrittenInPlace) {
    qntest::TempDir dir;
    const std::string config = dir.file("config");
    Result file = Tool({"--store", Sample(), "--folder", "Inbox", "--out", dir.file("file.csv")}, config);
    ASSERT_EQ(file.status, 0) << file.out;
    const std::string expected = qntest::ReadFileBytes(dir.file("file.csv"));
    const std::string command =
        "LANG=C.UTF-8 XDG_CONFIG_HOME=" + Quote(config) + " " +
        Command(QN_EXPORT_TOOL, {"--store", Sample(), "--folder", "Inbox", "--out", "-"});
    Result piped = Shell("{ " + command + " 2>/dev/null; } | cat");
    EXPECT_EQ(piped.out, expected);
    const std::string target = dir.file("redirected.csv");
    Result made = Shell("{ " + command + " 2>" + Quote(dir.file("err")) + "; } >" + Quote(target));
    EXPECT_EQ(made.status, 0) << qntest::ReadFileBytes(dir.file("err"));
    EXPECT_EQ(qntest::ReadFileBytes(target), expected);
    EXPECT_NE(qntest::ReadFileBytes(dir.file("err")).find("\n-\n"), std::string::npos)
        << "the count, on standard error";
    Shell("{ " + command + " 2>/dev/null; } >>" + Quote(target));
    EXPECT_EQ(qntest::ReadFileBytes(target), expected + expected);
    EXPECT_FALSE(fs::exists("-"));
    for (const auto& name : FilesIn(dir.path().string()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    Result remember = Tool({"--store", Sample(), "--folder", "Inbox", "--out", "-", "--remember"}, config);
    EXPECT_EQ(remember.status, 2) << remember.out;
}

// --all takes a definition file per kind; the other kinds keep their remembered or default
// columns. Counts of one are said in the singular.
TEST(ExportCli, AllTakesADefinitionFilePerKind) {
    qntest::TempDir dir;
    const std::string config = dir.file("config");
    const std::string definition = dir.file("kalendarz.dat");
    Result saved = Tool({"--store", Sample(), "--folder", "Calendar", "--columns", "225,204", "--out",
                         dir.file("calendar.csv"), "--save-definition", definition},
                        config);
    ASSERT_EQ(saved.status, 0) << saved.out;
    Result all = Tool(
        {"--store", Sample(), "--all", dir.file("out"), "--definition", "calendar=" + definition}, config);
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("out/Calendar.csv")),
              qntest::ReadFileBytes(dir.file("calendar.csv")));
    Result plain = Tool({"--store", Sample(), "--all", dir.file("plain")}, config);
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("out/Inbox.csv")),
              qntest::ReadFileBytes(dir.file("plain/Inbox.csv")));
    EXPECT_NE(qntest::ReadFileBytes(dir.file("out/Calendar.csv")),
              qntest::ReadFileBytes(dir.file("plain/Calendar.csv")));
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--definition", definition},
          {"--definition", "calendar=" + definition, "--definition", "Calendar=" + definition},
          {"--definition", "meetings=" + definition}}) {
        std::vector<std::string> args{"--store", Sample(), "--all", dir.file("wrong")};
        args.insert(args.end(), wrong.begin(), wrong.end());
        Result r = Tool(args, config);
        EXPECT_EQ(r.status, 2) << r.out;
    }
    // A definition of another kind is refused before anything is written.
    Result other = Tool(
        {"--store", Sample(), "--all", dir.file("other"), "--definition", "contacts=" + definition}, config);
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_TRUE(!fs::exists(dir.file("other")) || fs::is_empty(dir.file("other")));

    const std::string one = dir.file("one.json");
    qntest::WriteFileBytes(one, R"({ "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [)"
                                R"({ "class": "IPM.Note", "props": { "PR_SUBJECT": "s" } } ] } ] })");
    Result single = Tool({"--store", one, "--all", dir.file("single")}, config);
    ASSERT_EQ(single.status, 0) << single.out;
    EXPECT_NE(single.out.find("Inbox\t1 z 1 elementu\t"), std::string::npos) << single.out;
    EXPECT_NE(single.out.find("1 folder, 1 element zapisano w "), std::string::npos) << single.out;
}

// Installed, the exporter finds the English module where the installation puts it
// (<prefix>/share/qnfernwick/english/ for <prefix>/bin/); a system text joins a run's line in
// the run's language and in the terminal's encoding.
TEST(ExportCli, TheInstalledProgramFindsItsEnglishAndSpeaksOneLanguage) {
    qntest::TempDir dir;
    fs::create_directories(dir.file("usr/bin"));
    fs::create_directories(dir.file("usr/share/qnfernwick/english"));
    const std::string tool = dir.file("usr/bin/fernwick-export");
    fs::copy_file(QN_EXPORT_TOOL, tool);
    fs::copy_file(QN_RESEN_DLL, dir.file("usr/share/qnfernwick/english/ResEN.dll"));
    const std::string csv = dir.file("a.csv");
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--language", "en"}}) {
        std::vector<std::string> args = {"--store",   Sample(), "--folder", "Inbox",
                                         "--columns", "49",     "--out",    csv};
        args.insert(args.end(), extra.begin(), extra.end());
        Result r = Shell("env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 " + Command(tool, args));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("6 items exported"), std::string::npos) << r.out;
        const std::string text = qntest::ReadFileBytes(csv);
        EXPECT_EQ(text.substr(0, text.find("\r\n")), "\"Subject\"");
    }
    qntest::WriteFileBytes(dir.file("plik"), "");
    for (const auto& [env, said] : std::vector<std::pair<std::string, std::string>>{
             {"LANG=en_US.UTF-8", "(Not a directory)"}, {"LANG=pl_PL.UTF-8", "(Nie jest katalogiem)"}}) {
        Result r = Shell("env -u LC_ALL -u LC_MESSAGES " + env + " " +
                         Command(tool, {"--store", Sample(), "--all", dir.file("plik/sub")}));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(said), std::string::npos) << env << ": " << r.out;
    }
}

// Every line of a run is in the run's language: the program's own lines (usage errors, warnings,
// the lines of --all, "interrupted", --help) as well as the add-in's texts and the system's, in
// Polish with its letters in the terminal's encoding, or in English.
TEST(ExportCli, EveryLineOfARunIsInItsLanguage) {
    qntest::TempDir dir;
    fs::copy_file(QN_EXPORT_TOOL, dir.file("fernwick-export"));
    fs::copy_file(QN_RESEN_DLL, dir.file("ResEN.dll"));
    const std::string tool = dir.file("fernwick-export");
    const std::vector<std::vector<std::string>> runs = {
        {"--frobnicate"},
        {"--store", Sample(), "--folder", "Inbox", "--separator", "ab"},
        {"--store", Sample(), "--folder", "Nowhere"},
        {"--store", Sample(), "--folder", "Inbox", "--columns", "49,Nieznane", "--out", dir.file("a.csv")},
        {"--store", Sample(), "--folder", "Inbox", "--columns", "49", "--encoding", "utf-8", "--out",
         dir.file("b.csv")},
        {"--store", Sample(), "--folder", "Inbox", "--out", dir.file("no/such.csv")},
        {"--store", Sample(), "--all", dir.file("all")},
        {"--store", Sample(), "--all", dir.file("cut")},
        {"--store", dir.file("missing.json"), "--list"},
        {"--help"},
    };
    struct Language {
        std::string env;
        std::vector<std::string> says;  // each said by some run
        std::vector<std::string> never; // said by none
    };
    const Language languages[] = {
        {"LANG=pl_PL.UTF-8",
         {"nieznana opcja --frobnicate\nPolecenie „fernwick-export --help” wyświetli więcej informacji.\n",
          "przyjmuje jeden znak", "w magazynie nie ma folderu „Nowhere”",
          "ostrzeżenie: żaden element nie ma pola użytkownika „Nieznane”",
          "6 elementów wyeksportowano do pliku", "Nie można odnaleźć określonej ścieżki.",
          "7 folderów, 29 elementów zapisano w " + dir.file("all"), "Inbox\t6 z 6 elementów\t",
          "przerwano: w folderze „Inbox” zapisano 2 z 6 elementów", "nie można odczytać pliku (", "użycie:\n",
          "  --store PLIK        magazyn wiadomości"},
         {"warning", "interrupted", "Try ", "item", "written", "usage", "cannot", "could not", "not a",
          "folders", "the ", "Ã", "Ä"}},
        {"LANG=en_US.UTF-8",
         {"unknown option --frobnicate\nTry 'fernwick-export --help' for more information.\n",
          "takes one character", "no folder \"Nowhere\" in the store",
          "warning: no item has the user-defined field \"Nieznane\"", "6 items exported to file",
          "The system cannot find the path specified.", "7 folders, 29 items written to " + dir.file("all"),
          "Inbox\t6 of 6 items\t", "interrupted: in folder \"Inbox\", 2 of 6 items written",
          "the file cannot be read (No such file or directory)", "usage:\n",
          "  --store FILE        the message store"},
         {"ostrzeżenie", "przerwano", "Polecenie", "element", "zapisano", "użycie", "nie ", "ą", "ę", "ł",
          "ś", "ż"}},
    };
    for (const Language& l : languages) {
        SCOPED_TRACE(l.env);
        std::string said;
        for (const std::vector<std::string>& args : runs) {
            fs::remove_all(dir.file("all"));
            fs::remove_all(dir.file("cut"));
            const bool cut = args.size() > 3 && args[3] == dir.file("cut");
            said += Shell("env -u LC_ALL -u LC_MESSAGES " + l.env +
                          (cut ? " FERNWICK_INTERRUPT_AFTER=2 " : " ") + Command(tool, args))
                        .out;
        }
        for (const std::string& text : l.says)
            EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
        for (const std::string& text : l.never)
            EXPECT_EQ(said.find(text), std::string::npos) << text << "\n" << said;
        // In the terminal's encoding: not one byte of another code page.
        for (size_t k = 0; k < said.size();) {
            const unsigned char c = static_cast<unsigned char>(said[k]);
            const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            bool whole = n > 0 && k + n <= said.size();
            for (size_t m = 1; whole && m < n; ++m)
                whole = (static_cast<unsigned char>(said[k + m]) & 0xC0) == 0x80;
            ASSERT_TRUE(whole) << "not UTF-8 at " << k << ": " << said.substr(k > 40 ? k - 40 : 0, 80);
            k += n;
        }
    }
}

// The manual describes every option that --help names, each under an entry of its own, and says
// what a user meets beyond the options. The manual is in English; --help speaks the run's
// language, with the same options in both.
TEST(ExportCli, TheManualHasAnEntryForEveryOption) {
    qntest::TempDir dir;
    fs::copy_file(QN_EXPORT_TOOL, dir.file("fernwick-export"));
    fs::copy_file(QN_RESEN_DLL, dir.file("ResEN.dll"));
    Result help = Tool({"--help"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(help.out.rfind("użycie:\n", 0), 0u) << help.out;
    Result english =
        Shell("LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 " + Command(dir.file("fernwick-export"), {"--help"}));
    ASSERT_EQ(english.status, 0);
    ASSERT_EQ(english.out.rfind("usage:\n", 0), 0u) << english.out;
    const std::string man = qntest::ReadFileBytes(qntest::SourceDir() + "/host/man/fernwick-export.1");
    ASSERT_FALSE(man.empty());
    // The entries: the first line after each ".TP".
    std::string entries;
    for (size_t at = man.find(".TP\n"); at != std::string::npos; at = man.find(".TP\n", at + 1))
        entries += man.substr(at + 4, man.find('\n', at + 4) - at - 4) + "\n";
    std::vector<std::string> options;
    for (size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < help.out.size() &&
               (std::isalnum(static_cast<unsigned char>(help.out[end])) || help.out[end] == '-'))
            ++end;
        if (end == at + 2) continue;
        const std::string option = help.out.substr(at, end - at);
        if (option == "--option") continue; // "--option VALUE", the form of them all
        if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
        at = end - 2;
    }
    EXPECT_GT(options.size(), 20u);
    // The English help names the same options, in the same order.
    std::vector<std::string> optionsEn;
    for (size_t at = english.out.find("--"); at != std::string::npos; at = english.out.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < english.out.size() &&
               (std::isalnum(static_cast<unsigned char>(english.out[end])) || english.out[end] == '-'))
            ++end;
        const std::string option = english.out.substr(at, end - at);
        if (end > at + 2 && option != "--option" &&
            std::find(optionsEn.begin(), optionsEn.end(), option) == optionsEn.end())
            optionsEn.push_back(option);
        at = end - 2;
    }
    EXPECT_EQ(optionsEn, options);
    for (const std::string& option : options) {
        std::string escaped;
        for (char c : option)
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        // The entry names the option as a word of its own (not --list inside --list-x).
        bool found = false;
        for (size_t at = entries.find(escaped); at != std::string::npos && !found;
             at = entries.find(escaped, at + 1)) {
            const char after = at + escaped.size() < entries.size() ? entries[at + escaped.size()] : '\n';
            found = !(std::isalnum(static_cast<unsigned char>(after)) || after == '\\');
        }
        EXPECT_TRUE(found) << option << " has no entry in the manual";
    }
    for (const char* topic : {".SH EXAMPLES", "remembered path", "Ctrl-C", "progress bar", "Password for",
                              "time zone", "field id", "standard output", "[2]"})
        EXPECT_NE(man.find(topic), std::string::npos) << topic;
}
