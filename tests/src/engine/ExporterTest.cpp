// The export run, byte for byte: quoting, line breaks, every formatter row, recipient and
// attachment columns, bodies, dates on both sides of a daylight-saving change, empty lines,
// cancel, and each failure of the run.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/CsvLineWriter.h"
#include "engine/CsvText.h"
#include "engine/Exporter.h"
#include "src/engine/ExportTestSupport.h"
#include "src/engine/ItemStoreFixture.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"
#include "ui/IQnProgress.h"

namespace {

using qntest::Cp1250;
using qntest::FakeProgress;
using qntest::RegionalFormats;

const char* const kMailbox = R"({ "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [
  { "props": { "PR_SUBJECT": "Zażółć \"gęślą\" jaźń", "PR_IMPORTANCE": 2, "0x3A4D0002": -3,
               "PR_CLIENT_SUBMIT_TIME": "2026-03-29T00:30:00Z", "PR_MESSAGE_DELIVERY_TIME": "2026-03-29T01:30:00Z",
               "PR_LAST_MODIFICATION_TIME": "2026-10-25T00:30:00Z", "PR_SEARCH_KEY": { "hex": "00ABFF" },
               "PR_BODY": "line one\r\nline two", "PR_HTML": { "hex": "3C623E68693C2F623E" } },
    "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Keywords", "type": "PT_MV_STRING8", "value": ["A", "B"] },
               { "set": "PSETID_Common", "id": "0x8535", "type": "PT_STRING8", "value": "billing" },
               { "set": "PS_PUBLIC_STRINGS", "name": "Waga", "type": "PT_DOUBLE", "value": 2.5 },
               { "set": "PS_PUBLIC_STRINGS", "name": "Pilne", "type": "PT_BOOLEAN", "value": true },
               { "set": "PS_PUBLIC_STRINGS", "name": "Kwota", "type": "PT_CURRENCY", "value": "12.3456" },
               { "set": "PS_PUBLIC_STRINGS", "name": "Uwagi", "type": "PT_UNICODE", "value": "x → y" },
               { "set": "PS_PUBLIC_STRINGS", "name": "Bin", "type": "PT_BINARY", "value": { "hex": "00abff" } },
               { "set": "PS_PUBLIC_STRINGS", "name": "R4", "type": "PT_R4", "value": 1.5 },
               { "set": "PS_PUBLIC_STRINGS", "name": "I8", "type": "PT_I8", "value": 5000000042 },
               { "set": "PS_PUBLIC_STRINGS", "name": "MVW", "type": "PT_MV_UNICODE", "value": ["a", "b"] } ],
    "recipients": [ { "type": "To", "name": "Ann", "address": "ann@example.com", "addrtype": "SMTP" },
                    { "type": "Cc", "name": "Cid", "address": "cid@example.com", "addrtype": "SMTP" },
                    { "type": "To", "name": "Bob", "address": "", "addrtype": "EX" },
                    { "type": 9, "name": "Ignored" } ],
    "attachments": [ { "method": 1, "size": 1535, "PR_ATTACH_LONG_FILENAME": "a.txt" },
                     { "method": 1, "size": 1536, "PR_DISPLAY_NAME": "b.txt", "PR_ATTACH_FILENAME": "B~1.TXT" },
                     { "method": 1, "size": 0, "PR_ATTACH_LONG_PATHNAME": "C:\\dir\\c.txt" },
                     { "method": 1, "size": 10 },
                     { "method": 1, "size": 20, "PR_ATTACH_LONG_FILENAME": "logo.png", "PR_ATTACH_CONTENT_ID": "logo@x" },
                     { "method": 1, "size": 30, "PR_ATTACH_LONG_FILENAME": "h.txt", "PR_ATTACHMENT_HIDDEN": true },
                     { "method": 5, "size": 4096, "PR_DISPLAY_NAME": "Forwarded" },
                     { "method": 6, "size": 40, "PR_DISPLAY_NAME": "ole" },
                     { "method": 0, "size": 50, "PR_DISPLAY_NAME": "none" } ] },
  { "props": { "PR_SUBJECT": "second", "PR_HASATTACH": false, "PR_CLIENT_SUBMIT_TIME": { "filetime": "0x0CB34557A3DD4000" } },
    "attachments": [ { "method": 1, "size": 5, "PR_ATTACH_LONG_FILENAME": "hidden-by-flag.txt" } ] },
  { "props": { "PR_SUBJECT": "", "PR_CLIENT_SUBMIT_TIME": { "filetime": "0xFFFFFFFFFFFFFFFF" } } }
] }, { "name": "Empty", "class": "IPF.Note" } ] })";

class Export : public ::testing::Test {
protected:
    Export() : store_(kMailbox), formats_("dd.MM.yyyy", "HH:mm:ss", ",") {
        settings_.csvPath = dir_.file("out.csv");
    }

    void Columns(std::vector<std::pair<CPropertyDesc, std::string>> columns) {
        CExportedPropsMappings list;
        for (auto& c : columns)
            list.push_back(c);
        settings_.SetKindMappings(FolderKind::Mail, list);
    }

    // Runs an export of the folder; returns the file's bytes.
    std::string Run(const std::string& folder = "Inbox") {
        CMessagesEnumAll messages(store_.Folder(folder));
        CExporter exporter(&messages, settings_, &progress_, static_cast<ULONG>(FolderKind::Mail));
        count_ = -1;
        try {
            exporter.Proceed();
        } catch (...) {
            count_ = exporter.GetExportedCount();
            throw;
        }
        count_ = exporter.GetExportedCount();
        empty_ = exporter.GetEmptyCount();
        valueCounts_ = exporter.GetColumnValueCounts();
        return qntest::ReadFileBytes(settings_.csvPath);
    }

    static CPropertyDesc Std(int id) { return CPropertyDesc(static_cast<Props::_PropTagsTag>(id)); }
    static CPropertyDesc User(const std::string& name) { return CPropertyDesc(Props::UserDefined, name); }

    qntest::TempDir dir_;
    qntest::ItemStore store_;
    RegionalFormats formats_;
    CSettings settings_;
    FakeProgress progress_;
    int count_ = -1;
    LONG empty_ = -1;
    std::vector<LONG> valueCounts_;
    std::string folder_ = "Inbox";
};

TEST_F(Export, EveryFormatterRowByteForByte) {
    Columns({{Std(49), "Subject"},     {Std(77), "Importance"},  {User("0x3A4D"), "missing user field"},
             {Std(50), "Categories"},  {Std(76), "Billing"},     {User("Waga"), "Waga"},
             {User("Pilne"), "Pilne"}, {User("Kwota"), "Kwota"}, {User("Uwagi"), "Uwagi"},
             {Std(54), "To"},          {Std(55), "To addr"},     {Std(56), "To type"},
             {Std(57), "Cc"},          {Std(60), "Bcc"},         {Std(86), "Count"},
             {Std(87), "Names"},       {Std(88), "Sizes"},       {Std(72), "Sent"},
             {Std(73), "Sent day"},    {Std(74), "Sent time"},   {Std(66), "Received"},
             {Std(69), "Modified"},    {Std(80), "Body"},        {Std(82), "Html"},
             {User("Bin"), "Bin"},     {User("R4"), "R4"},       {User("I8"), "I8"},
             {User("MVW"), "MVW"}});
    std::string csv = Run();
    std::string expected =
        "\"Subject\",\"Importance\",\"missing user "
        "field\",\"Categories\",\"Billing\",\"Waga\",\"Pilne\",\"Kwota\","
        "\"Uwagi\",\"To\",\"To addr\",\"To "
        "type\",\"Cc\",\"Bcc\",\"Count\",\"Names\",\"Sizes\",\"Sent\",\"Sent "
        "day\",\"Sent time\",\"Received\",\"Modified\",\"Body\",\"Html\",\"Bin\",\"R4\",\"I8\",\"MVW\"\r\n" +
        Cp1250(
            "\"Zażółć \"\"gęślą\"\" jaźń\",\"2\",,\"A;B\",\"billing\",\"2.5000\",\"1\",\"12,3456\",\"x ? y\","
            // An attached item (method 5) is named by its display name.
            "\"Ann;Bob\",\"ann@example.com;\",\"SMTP;EX\",\"Cid\",,\"5\",\"a.txt;b.txt;c.txt;Forwarded\","
            "\"a.txt (1KB);b.txt (2KB);c.txt (1KB); (1KB);Forwarded (4KB)\","
            // 00:30 UTC is 01:30 winter time; 01:30 UTC is 03:30 summer time; 00:30 UTC on the
            // last Sunday of October is 02:30 summer time.
            "\"29.03.2026 01:30:00\",\"29.03.2026\",\"01:30:00\",\"29.03.2026 03:30:00\","
            "\"25.10.2026 02:30:00\",\"line one line two\",\"<b>hi</b>\","
            // PT_BINARY as upper-case hexadecimal, PT_R4 as %.4f, PT_I8 as digits; wide
            // multi-valued text arrives as 8-bit (no MAPI_UNICODE) and is joined.
            "\"00ABFF\",\"1.5000\",\"5000000042\",\"a;b\"\r\n") +
        // PR_HASATTACH false: no attachments, whatever the table holds; the 4501 placeholder is a
        // real date; an empty subject writes nothing.
        "\"second\",,,,,,,,,,,,,,\"0\",,,\"01.01.4501 01:00:00\",\"01.01.4501\",\"01:00:00\",,,,,,,,\r\n"
        ",,,,,,,,,,,,,,\"0\",,,\"Invalid DateTime\",\"Invalid DateTime\",\"Invalid DateTime\",,,,,,,,\r\n";
    EXPECT_EQ(csv, expected);
    EXPECT_EQ(count_, 3);
}

struct QuoteCase {
    char qualifier;
    bool replace;
    std::string replacement;
    std::string value;
    std::string quoted;
};

TEST(QuoteField, QualifiersAndLineBreaks) {
    for (const QuoteCase& c : std::vector<QuoteCase>{
             {'"', true, " ", "a\"b", "\"a\"\"b\""},
             {'\'', true, " ", "it's", "'it''s'"},
             {'"', true, " ", "x;y", "\"x;y\""},
             {'"', true, " ", "a\r\nb", "\"a b\""},
             {'"', true, "", "a\r\nb", "\"ab\""},
             {'"', true, " | ", "a\nb\rc", "\"a | bc\""},
             {'"', false, " ", "a\r\nb", "\"a\r\nb\""},
             {'"', true, " ", "\r\r\r", "\"\""},
             {'"', true, " ", "", ""},
             // Qualifiers that a replacement brings are doubled like the value's own.
             {'"', true, "\"", "a\nb", "\"a\"\"b\""},
             // A line break as qualifier: replaced first, so only what the replacement brings is
             // doubled; a carriage return as qualifier is gone before any doubling.
             {'\n', true, "-\n", "a\nb", "\na-\n\nb\n"},
             {'\r', true, " ", "a\r\nb\r", "\ra b\r"},
             {'\n', false, " ", "a\nb", "\na\n\nb\n"},
         }) {
        CSettings s;
        s.qualifier = c.qualifier;
        s.replaceLineBreaks = c.replace;
        s.lineBreakReplacement = c.replacement;
        EXPECT_EQ(CCsvLineWriter(s).Quote(c.value), c.quoted) << c.value;
    }
}

// Under a double-byte code page a trail byte that equals the qualifier belongs to its character
// and is not doubled; under a single-byte code page the same byte is a qualifier of its own.
TEST(QuoteField, TrailBytesAreNoQualifiers) {
    struct ResetAfter {
        ~ResetAfter() { QnResetCodePage(); }
    } reset;
    CSettings s;
    s.qualifier = '\\';
    const std::string text = "\x81\x5C"
                             "a\\b"; // a GBK character whose trail byte is 0x5C, then a\b
    ASSERT_TRUE(QnSetAnsiCodePage(936));
    EXPECT_EQ(CCsvLineWriter(s).Quote(text), "\\\x81\x5C"
                                             "a\\\\b\\");
    ASSERT_TRUE(QnSetAnsiCodePage(1250));
    EXPECT_EQ(CCsvLineWriter(s).Quote(text), "\\\x81\x5C\x5C"
                                             "a\\\\b\\");
}

TEST_F(Export, SeparatorHeaderAndTheCountOfLines) {
    settings_.separator = ';';
    Columns({{Std(49), "Subject"}, {Std(63), "From"}});
    // Line 3 has both columns empty: only the separator, written and counted.
    EXPECT_EQ(Run(), "\"Subject\";\"From\"\r\n" + Cp1250("\"Zażółć \"\"gęślą\"\" jaźń\";\r\n") +
                         "\"second\";\r\n;\r\n");
    EXPECT_EQ(count_, 3);
    EXPECT_EQ(empty_, 0);
    EXPECT_EQ(valueCounts_, (std::vector<LONG>{2, 0}));
    // One column empty for an item: an empty line, not written and not counted, but told apart.
    Columns({{Std(49), "Subject"}, {User("Nowhere"), "N"}});
    settings_.separator = ',';
    Run();
    EXPECT_EQ(valueCounts_, (std::vector<LONG>{2, 0})) << "no item has the user-defined field";
    Columns({{Std(49), "Subject"}});
    EXPECT_EQ(Run(), "\"Subject\"\r\n" + Cp1250("\"Zażółć \"\"gęślą\"\" jaźń\"\r\n") + "\"second\"\r\n");
    EXPECT_EQ(count_, 2);
    EXPECT_EQ(empty_, 1);
    EXPECT_EQ(valueCounts_, (std::vector<LONG>{2}));
    EXPECT_EQ(progress_.calls.back(), "text 3/3");
}

TEST_F(Export, BodiesWholeAndCutAt256) {
    std::string body(300, 'x');
    body[299] = 'z';
    qntest::ItemStore store(R"({ "folders": [ { "name": "F", "items": [ { "props": { "PR_BODY": ")" + body +
                            R"(" } } ] } ] })");
    QnStoreSetPropSizeLimit(store.Store(), 100); // the body is read through a stream
    Columns({{Std(80), "Body"}, {Std(81), "Body 256"}});
    CMessagesEnumAll messages(store.Folder("F"));
    CExporter exporter(&messages, settings_, &progress_, 1);
    exporter.Proceed();
    EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath),
              "\"Body\",\"Body 256\"\r\n\"" + body + "\",\"" + body.substr(0, 256) + "\"\r\n");
}

// The 256 column keeps 256 characters, whatever the bytes each takes in the file's code page: a
// character beyond the first 65,535 (a UTF-16 pair) counts as one and is never cut in two.
TEST_F(Export, TheCutAt256CountsCharactersUnderEveryCodePage) {
    std::string polish, chinese, emoji;
    for (int k = 0; k < 300; ++k) {
        polish += "ż";   // 2 bytes in UTF-8
        chinese += "中"; // 3 bytes in UTF-8, 2 in code page 936
        emoji += "😀";    // 4 bytes in UTF-8, two UTF-16 units
    }
    struct Case {
        UINT codePage;
        std::string bodyUtf8;
        std::string keptUtf8; // the 256 characters of the column
    };
    auto first = [](const std::string& utf8, size_t n) {
        const QnWideString wide = QnUtf8ToWide(utf8);
        return QnWideToUtf8(wide.substr(0, QnFirstCharacters(wide, n)));
    };
    struct ResetAfter {
        ~ResetAfter() { QnResetCodePage(); }
    } reset; // also when an assertion ends the test early
    for (const Case& c : {Case{65001, "x" + polish, "x" + first(polish, 255)},
                          Case{65001, "xx" + chinese, "xx" + first(chinese, 254)},
                          Case{65001, "x" + emoji, "x" + first(emoji, 255)},
                          Case{936, "x" + chinese, "x" + first(chinese, 255)},
                          Case{1250, "x" + polish, "x" + first(polish, 255)}}) {
        SCOPED_TRACE(c.codePage);
        ASSERT_TRUE(QnSetAnsiCodePage(c.codePage));
        qntest::ItemStore store(R"({ "folders": [ { "name": "F", "items": [ { "props": { "PR_BODY": ")" +
                                c.bodyUtf8 + R"(" } } ] } ] })");
        Columns({{Std(81), "B"}});
        CMessagesEnumAll messages(store.Folder("F"));
        CExporter exporter(&messages, settings_, &progress_, 1);
        exporter.Proceed();
        EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath),
                  "\"B\"\r\n\"" + QnUtf8ToAnsi(c.keptUtf8) + "\"\r\n");
        EXPECT_EQ(QnCharacterCount(QnUtf8ToWide(c.keptUtf8)), 256u);
    }
    QnResetCodePage();
}

TEST_F(Export, CancelBeforeTheFirstItemLeavesTheHeader) {
    qntest::WriteFileBytes(settings_.csvPath, "old content that must go\r\n");
    progress_.cancelAfter = 0;
    Columns({{Std(49), "Subject"}});
    EXPECT_EQ(Run(), "\"Subject\"\r\n");
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(progress_.calls,
              (std::vector<std::string>{"range 0-3", "title " + Cp1250("Eksportowanie danych..."), "text 1/3",
                                        "pos 1", "text 1/3"}));
}

TEST_F(Export, ItemsBeyondTheAnnouncedCountAreWritten) {
    // The folder says it holds one item; all three are exported, the counter runs past the total.
    qntest::ItemStore store(R"({ "folders": [ { "name": "F", "props": { "PR_CONTENT_COUNT": 1 }, "items": [
        { "props": { "PR_SUBJECT": "a" } }, { "props": { "PR_SUBJECT": "b" } }, { "props": { "PR_SUBJECT": "c" } } ] } ] })");
    Columns({{Std(49), "S"}});
    CMessagesEnumAll messages(store.Folder("F"));
    CExporter exporter(&messages, settings_, &progress_, 1);
    exporter.Proceed();
    EXPECT_EQ(exporter.GetExportedCount(), 3);
    EXPECT_EQ(progress_.calls.back(), "text 3/1");
}

TEST_F(Export, RefusesToStartWithoutPathFieldsOrItems) {
    auto textOf = [&](auto&& prepare) {
        prepare();
        try {
            Run(folder_);
        } catch (const Error::QnExceptionText& e) {
            return e.GetMessage();
        }
        return std::string("no error");
    };
    folder_ = "Inbox";
    EXPECT_EQ(textOf([&] { Columns({}); }), Cp1250("Nie wybrano żadnych pól do eksportu."));
    EXPECT_EQ(textOf([&] {
                  Columns({{Std(49), "S"}});
                  folder_ = "Empty";
              }),
              Cp1250("Nie wybrano żadnych elementów do eksportowania!"));
    EXPECT_EQ(textOf([&] { settings_.csvPath.clear(); }), Cp1250("Proszę podać scieżkę do pliku CSV!"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out.csv"))); // nothing was created
}

TEST_F(Export, AFileThatCannotBeOpenedOrWrittenIsReported) {
    Columns({{Std(49), "S"}});
    struct Case {
        std::string path;
        DWORD code;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {dir_.file("missing/out.csv"), ERROR_PATH_NOT_FOUND, "Nie można otworzyć pliku:\n"},
             {dir_.str(), ERROR_ACCESS_DENIED, "Nie można otworzyć pliku:\n"},
             {"/dev/full", ERROR_DISK_FULL, "Nie można zapisać pliku:\n"},
         }) {
        settings_.csvPath = c.path;
        try {
            Run();
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const Error::QnExceptionCommon& e) {
            EXPECT_EQ(e.GetType(), 2);
            EXPECT_EQ(static_cast<DWORD>(e.GetCode()), c.code) << c.path;
            EXPECT_EQ(e.GetText(), Cp1250(c.message) + c.path);
            EXPECT_EQ(e.GetFileName(), "Exporter");
            EXPECT_EQ(e.GetFunctionName(), "CExporter::Proceed");
        }
        EXPECT_EQ(count_, 0) << "a line that was not written is not counted";
    }
}

// A fault after some lines were written ends the run; the file is what it was before the run
// (the earlier one, or none), and the run says which.
TEST_F(Export, AProviderFaultEndsTheRunAndKeepsTheEarlierFile) {
    store_.AddFault({QnFaultPoint::GetProps, "Inbox#2", MAPI_E_DISK_ERROR});
    Columns({{Std(49), "S"}});
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier);
        std::filesystem::remove(settings_.csvPath);
        if (earlier) qntest::WriteFileBytes(settings_.csvPath, "last week's export\r\n");
        CMessagesEnumAll messages(store_.Folder("Inbox"));
        CExporter exporter(&messages, settings_, &progress_, static_cast<ULONG>(FolderKind::Mail));
        try {
            exporter.Proceed();
            ADD_FAILURE() << "no error";
        } catch (const Error::QnExceptionMAPI& e) {
            EXPECT_EQ(e.GetMessage(),
                      "Failed to get properties from item. \nFile system error or PST file size exceeded 2GB "
                      "(MAPI_E_DISK_ERROR) (0x80040116).");
        }
        EXPECT_EQ(exporter.GetExportedCount(), 1);
        EXPECT_EQ(exporter.GetFileOutcome(),
                  earlier ? CExporter::FileOutcome::EarlierKept : CExporter::FileOutcome::NoneCreated);
        EXPECT_EQ(exporter.FileOutcomeText(),
                  Cp1250(earlier ? "Wcześniejszy plik pozostał bez zmian." : "Plik nie został utworzony."));
        if (earlier)
            EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath), "last week's export\r\n");
        else
            EXPECT_FALSE(std::filesystem::exists(settings_.csvPath));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.str()), {}), earlier ? 1 : 0)
            << "nothing is left beside it";
    }
}

TEST_F(Export, UnreadableRecipientsAttachmentsAndBodiesGiveEmptyColumns) {
    for (QnFaultPoint p :
         {QnFaultPoint::GetRecipientTable, QnFaultPoint::GetAttachmentTable, QnFaultPoint::OpenProperty})
        store_.AddFault({p, "Inbox#1", MAPI_E_CALL_FAILED});
    store_.AddFault({QnFaultPoint::OpenMessage, "Inbox#2", MAPI_E_CORRUPT_DATA}); // skipped
    Columns({{Std(49), "S"}, {Std(54), "To"}, {Std(86), "N"}, {Std(80), "Body"}});
    // The body came whole with GetProps: no stream is opened for it, and the fault is not met.
    // (A body too large for GetProps and its stream failing: ExportLoss.)
    EXPECT_EQ(Run(), "\"S\",\"To\",\"N\",\"Body\"\r\n" +
                         Cp1250("\"Zażółć \"\"gęślą\"\" jaźń\",,\"0\",\"line one line two\"\r\n") +
                         ",,\"0\",\r\n");
    EXPECT_EQ(count_, 2);
}

} // namespace
