// Every computed column of every folder kind, byte for byte: date only and time only beside the
// whole date, bodies and HTML (whole and cut), attachment count, names and sizes. One item that
// carries all of them is exported from a folder of each kind with that kind's columns, so a field
// id that lands in the wrong role shows as a wrong column. Also the recipient columns of a real
// Outlook data file.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/PropTagsIds.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "platform/mapi/QnPstProvider.h"
#include "src/engine/ExportTestSupport.h"
#include "src/engine/ItemStoreFixture.h"
#include "support/TestSupport.h"

namespace {

using namespace Props;

// A body of 1,301 characters with a zero one at 1,000: the text ends there, as GetProps hands it
// out (a zero-terminated string).
const std::string kBodyText = std::string(1000, 'a');
// HTML of 1,201 bytes with a zero byte at 300: taken as a stream's reads of 1,023 bytes take it,
// each up to its first zero byte, whether it comes from GetProps or from a stream.
const std::string kHtml =
    "<p>" + std::string(297, 'h') + '\0' + std::string(800, 'i') + std::string(100, 'j');
const std::string kHtmlText = "<p>" + std::string(297, 'h') + std::string(78, 'i') + std::string(100, 'j');

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Named(const char* set, const char* id, const char* when) {
    return std::string(R"({ "set": ")") + set + R"(", "id": ")" + id +
           R"(", "type": "PT_SYSTIME", "value": ")" + when + R"(" })";
}

// One item with every date of every kind (each at its own day and hour), a body, HTML and two
// attachments; the same item in a folder of each kind.
std::string KindsStore() {
    const std::string item =
        R"({ "props": { "PR_SUBJECT": "all", "PR_HASATTACH": true,
             "PR_CREATION_TIME": "2026-07-01T06:01:00Z", "PR_LAST_MODIFICATION_TIME": "2026-07-02T07:02:00Z",
             "PR_MESSAGE_DELIVERY_TIME": "2026-07-03T08:03:00Z", "PR_CLIENT_SUBMIT_TIME": "2026-07-04T09:04:00Z",
             "PR_BIRTHDAY": "2026-12-05T10:05:00Z",
             "PR_BODY": ")" +
        std::string(1000, 'a') + "\\u0000" + std::string(100, 'b') + std::string(200, 'c') +
        R"(", "PR_HTML": { "hex": ")" + Hex(kHtml) + R"(" } },
           "named": [ )" +
        Named("PSETID_Task", "0x8104", "2026-07-06T11:06:00Z") + ", " +
        Named("PSETID_Task", "0x8105", "2026-07-07T12:07:00Z") + ", " +
        Named("PSETID_Task", "0x810F", "2026-07-08T13:08:00Z") + ", " +
        Named("PSETID_Common", "0x8502", "2026-07-09T14:09:00Z") + ", " +
        Named("PSETID_Appointment", "0x820D", "2026-07-10T15:10:00Z") + ", " +
        Named("PSETID_Appointment", "0x820E", "2026-07-11T16:11:00Z") + ", " +
        Named("PSETID_Log", "0x8708", "2026-12-12T17:12:00Z") + R"( ],
           "attachments": [ { "method": 1, "size": 2048, "PR_ATTACH_LONG_FILENAME": "a.txt" },
                            { "method": 1, "size": 100, "PR_DISPLAY_NAME": "b.doc" } ] })";
    std::string folders;
    for (const char* cls :
         {"IPF.Note", "IPF.Task", "IPF.Journal", "IPF.Contact", "IPF.Appointment", "IPF.StickyNote"})
        folders += std::string(folders.empty() ? "" : ", ") + R"({ "name": ")" + cls + R"(", "class": ")" +
                   cls + R"(", "items": [ )" + item + " ] }";
    return R"({ "folders": [ )" + folders + " ] }";
}

struct KindCase {
    FolderKind kind;
    const char* folder;
    // Each column and the text that the item gives it, qualifiers included.
    std::vector<std::pair<_PropTagsTag, std::string>> columns;
};

const std::string kBodyColumn = "\"" + kBodyText + "\"";
const std::string kBody256Column = "\"" + std::string(256, 'a') + "\"";
const std::string kHtmlColumn = "\"" + kHtmlText + "\"";
const std::string kHtml256Column = "\"<p>" + std::string(253, 'h') + "\"";

std::vector<KindCase> Cases() {
    return {
        {FolderKind::Mail,
         "IPF.Note",
         {{MailSubject, "\"all\""},
          {MailDateReceived, "\"03.07.2026 10:03:00\""},
          {MailDateReceivedDateOnly, "\"03.07.2026\""},
          {MailDateReceivedTimeOnly, "\"10:03:00\""},
          {MailDateLastModified, "\"02.07.2026 09:02:00\""},
          {MailDateLastModifiedDateOnly, "\"02.07.2026\""},
          {MailDateLastModifiedTimeOnly, "\"09:02:00\""},
          {MailDateSent, "\"04.07.2026 11:04:00\""},
          {MailDateSentDateOnly, "\"04.07.2026\""},
          {MailDateSentTimeOnly, "\"11:04:00\""},
          {MailBody, kBodyColumn},
          {MailBody256, kBody256Column},
          {MailBodyHtml, kHtmlColumn},
          {MailBodyHtml256, kHtml256Column},
          {MailAttachmentCount, "\"2\""},
          {MailAttachmentNames, "\"a.txt;b.doc\""},
          {MailAttachmentNamesAndSize, "\"a.txt (2KB);b.doc (1KB)\""}}},
        {FolderKind::Tasks,
         "IPF.Task",
         {{TaskSubject, "\"all\""},
          {TaskDateCreated, "\"01.07.2026 08:01:00\""},
          {TaskDateCreatedDateOnly, "\"01.07.2026\""},
          {TaskDateCreatedTimeOnly, "\"08:01:00\""},
          {TaskDateLastModified, "\"02.07.2026 09:02:00\""},
          {TaskDateLastModifiedDateOnly, "\"02.07.2026\""},
          {TaskDateLastModifiedTimeOnly, "\"09:02:00\""},
          {TaskReminderTime, "\"09.07.2026 16:09:00\""},
          {TaskReminderTimeDateOnly, "\"09.07.2026\""},
          {TaskReminderTimeTimeOnly, "\"16:09:00\""},
          {TaskDateStarted, "\"06.07.2026 13:06:00\""},
          {TaskDateStartedDateOnly, "\"06.07.2026\""},
          {TaskDateStartedTimeOnly, "\"13:06:00\""},
          {TaskDateDue, "\"07.07.2026 14:07:00\""},
          {TaskDateDueDateOnly, "\"07.07.2026\""},
          {TaskDateDueTimeOnly, "\"14:07:00\""},
          {TaskDateCompleted, "\"08.07.2026 15:08:00\""},
          {TaskDateCompletedDateOnly, "\"08.07.2026\""},
          {TaskDateCompletedTimeOnly, "\"15:08:00\""},
          {TaskBody, kBodyColumn},
          {TaskBody256, kBody256Column},
          {TaskBodyHtml, kHtmlColumn},
          {TaskBodyHtml256, kHtml256Column},
          {TaskAttachmentCount, "\"2\""},
          {TaskAttachmentNames, "\"a.txt;b.doc\""},
          {TaskAttachmentNamesAndSize, "\"a.txt (2KB);b.doc (1KB)\""}}},
        {FolderKind::Journal,
         "IPF.Journal",
         {{JournalSubject, "\"all\""},
          {JournalDateCreated, "\"01.07.2026 08:01:00\""},
          {JournalDateCreatedDateOnly, "\"01.07.2026\""},
          {JournalDateCreatedTimeOnly, "\"08:01:00\""},
          {JournalDateLastModified, "\"02.07.2026 09:02:00\""},
          {JournalDateLastModifiedDateOnly, "\"02.07.2026\""},
          {JournalDateLastModifiedTimeOnly, "\"09:02:00\""},
          // Winter time: one hour ahead of UTC.
          {JournalDateEnd, "\"12.12.2026 18:12:00\""},
          {JournalDateEndDateOnly, "\"12.12.2026\""},
          {JournalDateEndTimeOnly, "\"18:12:00\""},
          {JournalBody, kBodyColumn},
          {JournalBody256, kBody256Column},
          {JournalBodyHtml, kHtmlColumn},
          {JournalBodyHtml256, kHtml256Column},
          {JournalAttachmentCount, "\"2\""},
          {JournalAttachmentNames, "\"a.txt;b.doc\""},
          {JournalAttachmentNamesAndSize, "\"a.txt (2KB);b.doc (1KB)\""}}},
        {FolderKind::Contacts,
         "IPF.Contact",
         {{ContactSubject, "\"all\""},
          // A date in neither row: date and time.
          {ContactBirthday, "\"05.12.2026 11:05:00\""},
          // The plain flag, not a computed attachment column.
          {ContactAttachments, "\"1\""},
          {ContactDateCreated, "\"03.07.2026 10:03:00\""},
          {ContactDateCreatedDateOnly, "\"03.07.2026\""},
          {ContactDateCreatedTimeOnly, "\"10:03:00\""},
          {ContactDateLastModified, "\"02.07.2026 09:02:00\""},
          {ContactDateLastModifiedDateOnly, "\"02.07.2026\""},
          {ContactDateLastModifiedTimeOnly, "\"09:02:00\""},
          {ContactBody, kBodyColumn},
          {ContactBody256, kBody256Column},
          {ContactBodyHtml, kHtmlColumn},
          {ContactBodyHtml256, kHtml256Column},
          {ContactAttachmentCount, "\"2\""},
          {ContactAttachmentNames, "\"a.txt;b.doc\""},
          {ContactAttachmentNamesAndSize, "\"a.txt (2KB);b.doc (1KB)\""}}},
        {FolderKind::Calendar,
         "IPF.Appointment",
         {{CalendarSubject, "\"all\""},
          {CalendarDateCreated, "\"01.07.2026 08:01:00\""},
          {CalendarDateCreatedDateOnly, "\"01.07.2026\""},
          {CalendarDateCreatedTimeOnly, "\"08:01:00\""},
          {CalendarDateEnd, "\"11.07.2026 18:11:00\""},
          {CalendarDateEndDateOnly, "\"11.07.2026\""},
          {CalendarDateEndTimeOnly, "\"18:11:00\""},
          {CalendarDateLastModified, "\"02.07.2026 09:02:00\""},
          {CalendarDateLastModifiedDateOnly, "\"02.07.2026\""},
          {CalendarDateLastModifiedTimeOnly, "\"09:02:00\""},
          {CalendarDateReminder, "\"09.07.2026 16:09:00\""},
          {CalendarDateReminderDateOnly, "\"09.07.2026\""},
          {CalendarDateReminderTimeOnly, "\"16:09:00\""},
          {CalendarDateStart, "\"10.07.2026 17:10:00\""},
          {CalendarDateStartDateOnly, "\"10.07.2026\""},
          {CalendarDateStartTimeOnly, "\"17:10:00\""},
          {CalendarBody, kBodyColumn},
          {CalendarBody256, kBody256Column},
          {CalendarBodyHtml, kHtmlColumn},
          {CalendarBodyHtml256, kHtml256Column},
          {CalendarAttachmentCount, "\"2\""},
          {CalendarAttachmentNames, "\"a.txt;b.doc\""},
          {CalendarAttachmentNamesAndSize, "\"a.txt (2KB);b.doc (1KB)\""}}},
        {FolderKind::StickyNotes,
         "IPF.StickyNote",
         {{NoteSubject, "\"all\""},
          {NoteDateCreated, "\"01.07.2026 08:01:00\""},
          {NoteDateCreatedDateOnly, "\"01.07.2026\""},
          {NoteDateCreatedTimeOnly, "\"08:01:00\""},
          {NoteDateLastModified, "\"02.07.2026 09:02:00\""},
          {NoteDateLastModifiedDateOnly, "\"02.07.2026\""},
          {NoteDateLastModifiedTimeOnly, "\"09:02:00\""},
          {NoteBody, kBodyColumn},
          {NoteBody256, kBody256Column}}},
    };
}

TEST(ExportKinds, EveryComputedColumnOfEveryKindByteForByte) {
    qntest::TempDir dir;
    qntest::ItemStore store(KindsStore());
    qntest::RegionalFormats formats("dd.MM.yyyy", "HH:mm:ss", ",");
    for (const KindCase& c : Cases()) {
        SCOPED_TRACE(c.folder);
        CSettings settings;
        settings.csvPath = dir.file("out.csv");
        CExportedPropsMappings list;
        std::string header, line;
        for (const auto& [id, text] : c.columns) {
            const std::string name = std::to_string(id);
            list.emplace_back(CPropertyDesc(id), name);
            header += (header.empty() ? "\"" : ",\"") + name + "\"";
            line += (line.empty() ? "" : ",") + text;
        }
        settings.SetKindMappings(c.kind, list);
        qntest::FakeProgress progress;
        CMessagesEnumAll messages(store.Folder(c.folder));
        CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(c.kind));
        exporter.Proceed();
        const std::string csv = qntest::ReadFileBytes(settings.csvPath);
        EXPECT_EQ(csv, header + "\r\n" + line + "\r\n");
        // Column by column, so that a failure names the column.
        const size_t start = csv.find("\r\n") + 2;
        size_t at = start;
        for (const auto& [id, text] : c.columns) {
            EXPECT_EQ(csv.compare(at, text.size(), text), 0) << "column " << id;
            at += text.size() + 1;
        }
        EXPECT_EQ(exporter.GetExportedCount(), 1);
    }
}

// Items that come from two stores, one after the other.
class TwoStores : public IMessagesEnum {
public:
    TwoStores(QnIMessage first, QnIMessage second) : items_{std::move(first), std::move(second)} {}
    LONG GetCount() const override { return 2; }
    void GetFirst(QnIMessage& out) override {
        next_ = 0;
        GetNext(out);
    }
    void GetNext(QnIMessage& out) override { out = next_ < 2 ? items_[next_++] : QnIMessage(); }

private:
    QnIMessage items_[2];
    int next_ = 0;
};

// The names of user-defined fields are resolved again for an item of another store: one whose
// store numbers the same names otherwise shows its own values, not the ids of the item before.
TEST(ExportKinds, NamesAreResolvedAgainForAnItemOfAnotherStore) {
    qntest::ItemStore one(R"({ "folders": [ { "name": "F", "items": [ { "props": { "PR_SUBJECT": "one" },
        "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Waga", "type": "PT_STRING8", "value": "w1" },
                   { "set": "PS_PUBLIC_STRINGS", "name": "Kolor", "type": "PT_STRING8", "value": "k1" } ] } ] } ] })");
    qntest::ItemStore two(R"({ "folders": [ { "name": "F", "items": [ { "props": { "PR_SUBJECT": "two" },
        "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Kolor", "type": "PT_STRING8", "value": "k2" },
                   { "set": "PS_PUBLIC_STRINGS", "name": "Waga", "type": "PT_STRING8", "value": "w2" } ] } ] } ] })");
    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings list;
    list.emplace_back(CPropertyDesc(MailSubject), "S");
    list.emplace_back(CPropertyDesc(UserDefined, "Waga"), "W");
    list.emplace_back(CPropertyDesc(UserDefined, "Kolor"), "K");
    settings.SetKindMappings(FolderKind::Mail, list);
    qntest::FakeProgress progress;
    TwoStores messages(one.Items("F").at(0), two.Items("F").at(0));
    CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(FolderKind::Mail));
    exporter.Proceed();
    EXPECT_EQ(qntest::ReadFileBytes(settings.csvPath),
              "\"S\",\"W\",\"K\"\r\n\"one\",\"w1\",\"k1\"\r\n\"two\",\"w2\",\"k2\"\r\n");
}

// Within one store the names are resolved once, against its first item: the second item's own
// look-up is never made (here it would fail).
TEST(ExportKinds, NamesAreResolvedOncePerStore) {
    qntest::ItemStore store(R"({ "folders": [ { "name": "F", "items": [
        { "props": { "PR_SUBJECT": "one" },
          "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Waga", "type": "PT_STRING8", "value": "w1" } ] },
        { "props": { "PR_SUBJECT": "two" },
          "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Waga", "type": "PT_STRING8", "value": "w2" } ] } ] } ] })");
    store.AddFault({QnFaultPoint::GetIDsFromNames, "F#2", MAPI_E_NO_SUPPORT});
    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings list;
    list.emplace_back(CPropertyDesc(MailSubject), "S");
    list.emplace_back(CPropertyDesc(UserDefined, "Waga"), "W");
    settings.SetKindMappings(FolderKind::Mail, list);
    qntest::FakeProgress progress;
    CMessagesEnumAll messages(store.Folder("F"));
    CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(FolderKind::Mail));
    exporter.Proceed();
    EXPECT_EQ(qntest::ReadFileBytes(settings.csvPath), "\"S\",\"W\"\r\n\"one\",\"w1\"\r\n\"two\",\"w2\"\r\n");
}

// sample.pst: the one item of myInbox has two To and two Cc recipients and no Bcc.
TEST(ExportKinds, RecipientColumnsFromAnOutlookDataFile) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    IMsgStore* opened = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenPstFile(data + "/pst/sample.pst", &opened, &error), S_OK) << error;
    qntest::ItemStore store(opened);
    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings list;
    for (_PropTagsTag id : {MailToDisplay, MailToAddress, MailToAddressType, MailCcDisplay, MailCcAddress,
                            MailCcAddressType, MailBccDisplay, MailBccAddress, MailBccAddressType})
        list.emplace_back(CPropertyDesc(id), std::to_string(id));
    settings.SetKindMappings(FolderKind::Mail, list);
    qntest::FakeProgress progress;
    CMessagesEnumAll messages(store.Folder("myInbox"));
    CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(FolderKind::Mail));
    exporter.Proceed();
    EXPECT_EQ(qntest::ReadFileBytes(settings.csvPath),
              "\"54\",\"55\",\"56\",\"57\",\"58\",\"59\",\"60\",\"61\",\"62\"\r\n"
              "\"Recipient 1;Recipient 2\",\"to1@domain.com;to2@domain.com\",\"SMTP;SMTP\","
              "\"Recipient 3;Recipient 4\",\"cc1@domain.com;cc2@domain.com\",\"SMTP;SMTP\",,,\r\n");
}

} // namespace
