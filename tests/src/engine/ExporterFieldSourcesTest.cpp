// Where a column's value comes from when the item holds it more than one way: the SMTP address of
// an Exchange sender or recipient beside its X.500 name, and the recurrence pattern's text beside
// the recurrence type. Checked on small mailboxes and on real Outlook data files.
#include <string>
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

// Exports a folder of `store` with the given columns (each headed by its id); the file's bytes.
std::string ExportColumns(const qntest::ItemStore& store, const std::string& folder, FolderKind kind,
                          const std::vector<_PropTagsTag>& ids) {
    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings list;
    for (_PropTagsTag id : ids)
        list.emplace_back(CPropertyDesc(id), std::to_string(id));
    settings.SetKindMappings(kind, list);
    qntest::FakeProgress progress;
    CMessagesEnumAll messages(store.Folder(folder));
    CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(kind));
    exporter.Proceed();
    return qntest::ReadFileBytes(settings.csvPath);
}

// The lines of a CSV file after its header.
std::vector<std::string> ItemLines(const std::string& csv) {
    std::vector<std::string> lines;
    size_t start = csv.find("\r\n");
    while (start != std::string::npos && start + 2 < csv.size()) {
        const size_t end = csv.find("\r\n", start + 2);
        lines.push_back(csv.substr(start + 2, end - start - 2));
        start = end;
    }
    return lines;
}

IMsgStore* OpenDataFile(const std::string& path) {
    IMsgStore* opened = nullptr;
    std::string error;
    EXPECT_EQ(QnOpenPstFile(path, &opened, &error), S_OK) << error;
    return opened;
}

const std::vector<_PropTagsTag> kAddressColumns = {
    MailToAddress,       MailToAddressType,        MailCcAddress, MailCcAddressType, MailFromAddress,
    MailFromAddressType, MailSentOnBehalfOfAddress};

} // namespace

TEST(FieldSources, ExchangeAddressesGiveWayToTheirSmtpAddresses) {
    // First item: an Exchange sender and sender-on-behalf with SMTP addresses; To: an Exchange
    // recipient with one ("EX") and one without ("ex"); Cc: an SMTP recipient whose SMTP address
    // property says something else. Second item: an Exchange sender whose SMTP address is empty,
    // and an SMTP sender-on-behalf whose SMTP address property differs.
    qntest::ItemStore store(R"({ "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [
      { "props": { "PR_SUBJECT": "one",
                   "PR_SENDER_ADDRTYPE": "EX", "PR_SENDER_EMAIL_ADDRESS": "/O=ORG/CN=ANN",
                   "PR_SENDER_SMTP_ADDRESS": "ann@example.com",
                   "PR_SENT_REPRESENTING_ADDRTYPE": "EX", "PR_SENT_REPRESENTING_EMAIL_ADDRESS": "/O=ORG/CN=BOSS",
                   "PR_SENT_REPRESENTING_SMTP_ADDRESS": "boss@example.com" },
        "recipients": [
          { "type": "To", "name": "Bob", "address": "/O=ORG/CN=BOB", "addrtype": "EX",
            "PR_SMTP_ADDRESS": "bob@example.com" },
          { "type": "To", "name": "Cid", "address": "/O=ORG/CN=CID", "addrtype": "ex" },
          { "type": "Cc", "name": "Dan", "address": "dan@example.com", "addrtype": "SMTP",
            "PR_SMTP_ADDRESS": "other@example.com" } ] },
      { "props": { "PR_SUBJECT": "two",
                   "PR_SENDER_ADDRTYPE": "EX", "PR_SENDER_EMAIL_ADDRESS": "/O=ORG/CN=EVE",
                   "PR_SENDER_SMTP_ADDRESS": "",
                   "PR_SENT_REPRESENTING_ADDRTYPE": "SMTP", "PR_SENT_REPRESENTING_EMAIL_ADDRESS": "eve@example.com",
                   "PR_SENT_REPRESENTING_SMTP_ADDRESS": "x@example.com" } } ] } ] })");
    EXPECT_EQ(ItemLines(ExportColumns(store, "Inbox", FolderKind::Mail, kAddressColumns)),
              (std::vector<std::string>{
                  R"("bob@example.com;/O=ORG/CN=CID","SMTP;ex","dan@example.com","SMTP",)"
                  R"("ann@example.com","SMTP","boss@example.com")",
                  R"(,,,,"/O=ORG/CN=EVE","EX","eve@example.com")",
              }));
}

// SampleOstFile.ost, an Exchange mailbox: its Inbox items name senders and recipients by X.500
// names and keep their SMTP addresses beside them (PR_SENDER_SMTP_ADDRESS and PR_SMTP_ADDRESS, as
// python3-pypff reads the file); of its Sent Items, "first email" has no SMTP address for its
// sender, and keeps the X.500 name.
TEST(FieldSources, SmtpAddressesOfAnExchangeOfflineFile) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::ItemStore store(OpenDataFile(data + "/ost/SampleOstFile.ost"));

    const std::vector<std::string> inbox =
        ItemLines(ExportColumns(store, "Inbox", FolderKind::Mail,
                                {MailSubject, MailToAddress, MailToAddressType, MailFromAddress,
                                 MailFromAddressType, MailSentOnBehalfOfAddress}));
    ASSERT_EQ(inbox.size(), 12u);
    EXPECT_EQ(inbox[0], R"("first email to saqib","saqib.razzaq@ex2010.local","SMTP",)"
                        R"("saqib.razzaq@ex2010.local","SMTP","saqib.razzaq@ex2010.local")");
    EXPECT_EQ(inbox[3], R"("hello to saqib","saqib.razzaq@ex2010.local","SMTP",)"
                        R"("Administrator@ex2010.local","SMTP","Administrator@ex2010.local")");
    for (const std::string& line : inbox) {
        EXPECT_EQ(line.find("/O="), std::string::npos) << line;
        EXPECT_EQ(line.find(",\"EX\""), std::string::npos) << line;
    }

    const std::vector<std::string> sent = ItemLines(ExportColumns(
        store, "Sent Items", FolderKind::Mail, {MailSubject, MailFromAddress, MailFromAddressType}));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], R"("first email","/O=HOME ORGANIZATION/OU=EXCHANGE ADMINISTRATIVE GROUP )"
                       R"((FYDIBOHF23SPDLT)/CN=RECIPIENTS/CN=SAQIB RAZZAQ2EE05199","EX")");
}

// dist-list.pst: its one appointment recurs; pffexport shows the pattern "every Tuesday from
// 8:00 AM to 8:30 AM", which is PidLidRecurrencePattern, not the recurrence type beside it.
TEST(FieldSources, RecurrencePatternOfARealAppointment) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::ItemStore store(OpenDataFile(data + "/pst/dist-list.pst"));
    EXPECT_EQ(ItemLines(ExportColumns(store, "Calendar", FolderKind::Calendar,
                                      {CalendarSubject, CalendarRecurrencePattern, CalendarRecurring})),
              std::vector<std::string>{R"("Test appointment","every Tuesday from 8:00 AM to 8:30 AM","1")"});
}
