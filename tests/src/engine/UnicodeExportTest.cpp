// Text read from the store as UTF-16 and written once into the file's code page: every
// character in a UTF-8 file, and in the ANSI code page "?" for each one it lacks, counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/FolderKind.h"
#include "engine/CsvText.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "platform/win/WinNls.h"
#include "src/engine/ExportTestSupport.h"
#include "src/engine/ItemStoreFixture.h"
#include "support/TestSupport.h"

namespace {

// Cyrillic (13 letters), Greek (8), CJK (2 + 3) and an emoji beyond the first 65,536 characters
// (1, a UTF-16 pair): 27 characters that Windows-1250 has no form for, beside Polish that it has.
const std::string kSubject = "Дмитрий Петров – zażółć";
const std::string kBody = "Καλημέρα 世界 😀";
const std::string kRecipient = "王小明";
const std::string kAttachment = "żółw.txt";
constexpr unsigned kLostIn1250 = 13 + 8 + 2 + 1 + 3;

std::string Mailbox() {
    return R"({ "folders": [ { "name": "F", "class": "IPF.Note", "items": [ {
        "props": { "PR_SUBJECT": ")" +
           kSubject + R"(", "PR_BODY": ")" + kBody + R"(" },
        "recipients": [ { "type": "To", "name": ")" +
           kRecipient + R"(", "address": "w@example.cn", "addrtype": "SMTP" } ],
        "attachments": [ { "method": 1, "size": 10, "PR_ATTACH_LONG_FILENAME": ")" +
           kAttachment + R"(" } ] } ] } ] })";
}

struct RunResult {
    std::string csv;
    unsigned long long unwritable = 0;
};

// Exports the subject, the body, its 256 characters, the To names and the attachment names.
RunResult Export(UINT codePage, bool byteOrderMark) {
    qntest::TempDir dir;
    qntest::ItemStore store(Mailbox());
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings columns;
    for (const auto& [id, name] :
         std::initializer_list<std::pair<int, const char*>>{{49, "Temat"},
                                                            {80, "Treść"},
                                                            {81, "Treść (256 znaków)"},
                                                            {54, "Do (nazwy)"},
                                                            {87, "Załączniki"}})
        columns.push_back({CPropertyDesc(static_cast<Props::_PropTagsTag>(id)), QnUtf8ToAnsi(name)});
    settings.SetKindMappings(FolderKind::Mail, columns);
    qntest::FakeProgress progress;
    CMessagesEnumAll messages(store.Folder("F"));
    CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(FolderKind::Mail));
    exporter.SetFileEncoding(codePage, byteOrderMark);
    exporter.Proceed();
    return {qntest::ReadFileBytes(settings.csvPath), exporter.GetUnwritableCount()};
}

std::string Line(const std::string& subject, const std::string& body, const std::string& to,
                 const std::string& attachment) {
    return "\"" + subject + "\",\"" + body + "\",\"" + body + "\",\"" + to + "\",\"" + attachment + "\"\r\n";
}

TEST(UnicodeExport, Utf8KeepsEveryCharacterAndTheHeaderIsConvertedFromTheCodePage) {
    ASSERT_EQ(GetACP(), 1250u);
    const std::string header = "\"Temat\",\"Treść\",\"Treść (256 znaków)\",\"Do (nazwy)\",\"Załączniki\"\r\n";
    for (bool mark : {false, true}) {
        SCOPED_TRACE(mark);
        const RunResult run = Export(CP_UTF8, mark);
        EXPECT_EQ(run.csv, std::string(mark ? "\xEF\xBB\xBF" : "") + header +
                               Line(kSubject, kBody, kRecipient, kAttachment));
        EXPECT_EQ(run.unwritable, 0u);
    }
}

TEST(UnicodeExport, TheAnsiCodePageWritesQuestionMarksAndCountsEachCharacter) {
    ASSERT_EQ(GetACP(), 1250u);
    // A mark asked for is the mark of UTF-8 only: none in an ANSI file.
    const RunResult run = Export(CP_ACP, true);
    const std::string expected =
        QnUtf8ToAnsi("\"Temat\",\"Treść\",\"Treść (256 znaków)\",\"Do (nazwy)\",\"Załączniki\"\r\n" +
                     Line("??????? ?????? – zażółć", "???????? ?? ?", "???", kAttachment));
    EXPECT_EQ(run.csv, expected);
    // The body's characters count once, though both body columns show them.
    EXPECT_EQ(run.unwritable, kLostIn1250);
}

// The first 256 characters of a body of emoji: 256 pairs of UTF-16 units, none cut in two.
TEST(UnicodeExport, TheCutAt256KeepsWholePairs) {
    std::string emoji;
    for (int k = 0; k < 300; ++k)
        emoji += "😀";
    EXPECT_EQ(QnCharacterCount(QnUtf8ToWide(emoji)), 300u);
    const QnWideString wide = QnUtf8ToWide("x" + emoji);
    const size_t units = QnFirstCharacters(wide, 256);
    EXPECT_EQ(units, 1 + 2 * 255u);
    CCsvText text(CP_UTF8);
    std::string out;
    text.AppendWide(out, wide.substr(0, units));
    EXPECT_EQ(out, "x" + emoji.substr(0, 4 * 255));
    // Half a pair is no character: "?" in UTF-8 too, counted.
    out.clear();
    text.AppendWide(out, QnWideString(1, WCHAR(0xD83D)) + u"a");
    EXPECT_EQ(out, "?a");
    EXPECT_EQ(text.Unwritable(), 1u);
}

// A qualifier that is a letter of the code page ("„" or "ł" in Windows-1250) takes two or three
// bytes in a UTF-8 file: written whole around each field and in the header, doubled where the text
// (or the line-break replacement) holds it, and never found in a character that only shares its
// first byte ("Ł" is C5 81 beside "ł", C5 82).
TEST(UnicodeExport, AQualifierOutsideAsciiIsWrittenWholeAndDoubledInUtf8) {
    ASSERT_EQ(GetACP(), 1250u);
    struct Case {
        char qualifier; // in Windows-1250
        std::string utf8;
        std::string expected; // after the byte-order mark
    };
    const std::vector<Case> cases = {
        {'\x84', "\xE2\x80\x9E", "„Temat„;„Treść„\r\n„Łódź „„ł” cud„;„ałb„\r\n"},
        {'\xB3', "\xC5\x82", "łTematł;łTreśćł\r\nłŁódź „łł” cudł;łałłbł\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(QnAnsiToUtf8(std::string(1, c.qualifier)), c.utf8);
        qntest::TempDir dir;
        qntest::ItemStore store(R"({ "folders": [ { "name": "F", "class": "IPF.Note", "items": [ {
            "props": { "PR_SUBJECT": "Łódź „ł” cud", "PR_BODY": "a\r\nb" } } ] } ] })");
        CSettings settings;
        settings.csvPath = dir.file("out.csv");
        settings.qualifier = c.qualifier;
        settings.separator = ';';
        settings.replaceLineBreaks = 1;
        settings.lineBreakReplacement = "\xB3"; // "ł"
        settings.SetKindMappings(FolderKind::Mail, {{CPropertyDesc(Props::MailSubject), "Temat"},
                                                    {CPropertyDesc(Props::MailBody), QnUtf8ToAnsi("Treść")}});
        qntest::FakeProgress progress;
        CMessagesEnumAll messages(store.Folder("F"));
        CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(FolderKind::Mail));
        exporter.SetFileEncoding(CP_UTF8, true);
        exporter.Proceed();
        EXPECT_EQ(qntest::ReadFileBytes(settings.csvPath), "\xEF\xBB\xBF" + c.expected);
        EXPECT_EQ(exporter.GetUnwritableCount(), 0u);
    }
}

} // namespace
