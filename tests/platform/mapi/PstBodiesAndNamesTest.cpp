// What the Outlook data file provider answers as Outlook's store does, on real files: the plain
// body and the HTML of items kept only as compressed RTF, and the long names of attachments that
// the file's attachment table holds as 8.3 names (values checked against pffexport and readpst).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A file of the shared data folder ("ost/SampleOstFile.ost"), "" when it is absent.
std::string DataFile(const std::string& name) {
    const std::string dir = qntest::SharedDataDir();
    if (dir.empty() || !fs::exists(fs::path(dir) / name)) return "";
    return (fs::path(dir) / name).string();
}

#define REQUIRE_FILE(name)                                                                                   \
    if (DataFile(name).empty()) GTEST_SKIP() << "the shared data file ../shared/data/" name " is absent"

// Owns what it opened: a store, the items of one of its folders.
class OpenedFile {
public:
    explicit OpenedFile(const std::string& name) {
        std::string error;
        EXPECT_EQ(QnOpenPstFile(DataFile(name), &store_, &error), S_OK) << error;
    }
    ~OpenedFile() {
        for (IUnknown* u : keep_)
            u->Release();
        if (store_) store_->Release();
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // The items of the folder at `path` under the store's top (names joined by "/").
    std::vector<IMessage*> Items(const std::string& path) {
        std::vector<IMessage*> out;
        if (!store_) return out;
        IMAPIFolder* folder = Open<IMAPIFolder>(store_, Binary(store_, PR_IPM_SUBTREE_ENTRYID));
        for (size_t start = 0; folder && start <= path.size();) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            const std::string name = path.substr(start, end - start);
            IMAPIFolder* child = nullptr;
            IMAPITable* table = nullptr;
            if (SUCCEEDED(folder->GetHierarchyTable(0, &table))) {
                for (auto& [id, text] : Rows(table, PR_DISPLAY_NAME))
                    if (!child && text == name) child = Open<IMAPIFolder>(folder, id);
                table->Release();
            }
            folder = child;
            start = end + 1;
        }
        EXPECT_NE(folder, nullptr) << path;
        IMAPITable* table = nullptr;
        if (!folder || FAILED(folder->GetContentsTable(0, &table))) return out;
        for (auto& [id, subject] : Rows(table, PR_SUBJECT))
            out.push_back(Open<IMessage>(folder, id));
        table->Release();
        return out;
    }

    // The first item of `path` with this subject, or nullptr.
    IMessage* Item(const std::string& path, const std::string& subject) {
        for (IMessage* m : Items(path))
            if (m && Text(m, PR_SUBJECT) == subject) return m;
        return nullptr;
    }

    static std::string Binary(IMAPIProp* prop, ULONG tag) {
        LPSPropValue v = nullptr;
        std::string out;
        if (SUCCEEDED(HrGetOneProp(prop, tag, &v)) && PROP_TYPE(v->ulPropTag) == PT_BINARY)
            out.assign(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb);
        MAPIFreeBuffer(v);
        return out;
    }
    static std::string Text(IMAPIProp* prop, ULONG tag) {
        LPSPropValue v = nullptr;
        std::string out = "(none)";
        if (SUCCEEDED(HrGetOneProp(prop, tag, &v)) && PROP_TYPE(v->ulPropTag) == PT_STRING8)
            out = v->Value.lpszA;
        MAPIFreeBuffer(v);
        return out;
    }
    // A property read through a stream, as the export reads bodies; "(none)" when it is absent.
    static std::string Stream(IMAPIProp* prop, ULONG tag) {
        IUnknown* unknown = nullptr;
        if (FAILED(prop->OpenProperty(tag, &IID_IStream, STGM_SHARE_EXCLUSIVE, 0, &unknown))) return "(none)";
        auto* stream = static_cast<IStream*>(unknown);
        std::string out;
        char buffer[4096];
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got)
            out.append(buffer, got);
        stream->Release();
        return out;
    }
    // The rows of a table: the columns' texts (8-bit text, numbers, booleans) joined by "|".
    static std::vector<std::string> Table(IMAPITable* table, std::vector<ULONG> columns) {
        columns.insert(columns.begin(), static_cast<ULONG>(columns.size()));
        LPSRowSet rows = nullptr;
        std::vector<std::string> out;
        if (FAILED(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(columns.data()), nullptr, nullptr,
                                  0, &rows)))
            return out;
        for (ULONG r = 0; r < rows->cRows; ++r) {
            std::string line;
            for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
                const SPropValue& v = rows->aRow[r].lpProps[c];
                line += c ? "|" : "";
                if (PROP_TYPE(v.ulPropTag) == PT_STRING8) line += v.Value.lpszA;
                if (PROP_TYPE(v.ulPropTag) == PT_LONG) line += std::to_string(v.Value.l);
                if (PROP_TYPE(v.ulPropTag) == PT_BOOLEAN) line += v.Value.b ? "true" : "false";
            }
            out.push_back(line);
        }
        FreeProws(rows);
        return out;
    }

private:
    template <class T> T* Open(IMAPIProp* from, const std::string& id) {
        IUnknown* object = nullptr;
        ULONG type = 0;
        HRESULT hr = E_FAIL;
        if (auto* c = dynamic_cast<IMAPIContainer*>(from))
            hr =
                c->OpenEntry(static_cast<ULONG>(id.size()), (LPENTRYID)id.data(), nullptr, 0, &type, &object);
        else if (auto* s = dynamic_cast<IMsgStore*>(from))
            hr =
                s->OpenEntry(static_cast<ULONG>(id.size()), (LPENTRYID)id.data(), nullptr, 0, &type, &object);
        if (FAILED(hr) || !object) return nullptr;
        keep_.push_back(object);
        return static_cast<T*>(object);
    }
    static std::vector<std::pair<std::string, std::string>> Rows(IMAPITable* table, ULONG textTag) {
        ULONG columns[] = {2, PR_ENTRYID, textTag};
        LPSRowSet rows = nullptr;
        std::vector<std::pair<std::string, std::string>> out;
        if (FAILED(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(columns), nullptr, nullptr, 0,
                                  &rows)))
            return out;
        for (ULONG r = 0; r < rows->cRows; ++r) {
            const SPropValue* p = rows->aRow[r].lpProps;
            out.emplace_back(std::string(reinterpret_cast<char*>(p[0].Value.bin.lpb), p[0].Value.bin.cb),
                             PROP_TYPE(p[1].ulPropTag) == PT_STRING8 ? p[1].Value.lpszA : "");
        }
        FreeProws(rows);
        return out;
    }

    IMsgStore* store_ = nullptr;
    std::vector<IUnknown*> keep_;
};

TEST(PstBodies, SyncLogsKeptAsRtfHaveTheirTextAsBody) {
    REQUIRE_FILE("ost/SampleOstFile.ost");
    OpenedFile ost("ost/SampleOstFile.ost");
    auto logs = ost.Items("Sync Issues");
    ASSERT_EQ(logs.size(), 9u);
    for (IMessage* log : logs) {
        ASSERT_NE(log, nullptr);
        SCOPED_TRACE(OpenedFile::Text(log, PR_SUBJECT));
        const std::string body = OpenedFile::Stream(log, PR_BODY);
        // Each one's RTF (as pffexport writes it) is lines of the synchronizer, each after its time.
        EXPECT_TRUE(body.size() > 9 && body.find(':') < 3) << body.substr(0, 80);
        EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
        for (const char* word : {"\\par", "\\tab", "\\f1", "\\cf2", "fonttbl", "colortbl"})
            EXPECT_EQ(body.find(word), std::string::npos) << "RTF in the text: " << body;
        EXPECT_EQ(OpenedFile::Stream(log, PR_HTML), "(none)"); // the logs carry no HTML
    }
    // One of them line by line (a log of Outlook 12): a tab stays a tab, the lines in red are
    // text too.
    std::string body;
    for (IMessage* log : logs)
        if (OpenedFile::Stream(log, PR_BODY).find("16:55:51") != std::string::npos)
            body = OpenedFile::Stream(log, PR_BODY);
    EXPECT_NE(body.find("16:55:20 Synchronizing Mailbox 'Saqib Razzaq'\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("16:55:20 \t   1 item(s) changed read-state in offline folder\r\n"),
              std::string::npos);
    EXPECT_NE(body.find("16:55:51 \t0X80190194\r\n"), std::string::npos);
}

TEST(PstBodies, AMailMadeFromHtmlHasItsHtmlBack) {
    REQUIRE_FILE("ost/SampleOstFile.ost");
    OpenedFile ost("ost/SampleOstFile.ost");
    IMessage* m = ost.Item("Inbox", "Bonusspelet");
    ASSERT_NE(m, nullptr);
    // \'e4 of the RTF's code page 1252 is "ä", which Windows-1250 (the ANSI code page) has too.
    EXPECT_EQ(OpenedFile::Stream(m, PR_BODY),
              "Hej!bonusspelet.\r\nJag har koder.\r\nKundnummer; 213570739\r\nKod Bonusspelet; OSU-19208\r\n"
              "Hur r\xE4ttar jag detta\r\nMVH\r\nRolf\r\n");
    const std::string html = OpenedFile::Stream(m, PR_HTML);
    EXPECT_EQ(html.substr(0, 35), "<HTML><HEAD></HEAD>\r\n<BODY dir=ltr>");
    EXPECT_NE(html.find("<DIV>Hur r\xE4ttar jag detta</DIV>"), std::string::npos) << html;
    EXPECT_EQ(html.substr(html.size() - 28), "</DIV></DIV></BODY></HTML>\r\n");
    // An item with a body of its own keeps it.
    IMessage* own = ost.Item("Inbox", "new added");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(OpenedFile::Stream(own, PR_BODY), "body\r\n");
}

TEST(PstAttachments, TheTableAnswersTheLongNamesKeptOnEachAttachment) {
    REQUIRE_FILE("pst-hard/Test_part1.pst");
    OpenedFile pst("pst-hard/Test_part1.pst");
    IMessage* m = pst.Item("Sent Items", "Multiple attachments");
    ASSERT_NE(m, nullptr);
    IMAPITable* table = nullptr;
    ASSERT_EQ(m->GetAttachmentTable(0, &table), S_OK);
    EXPECT_EQ(OpenedFile::Table(
                  table, {PR_ATTACH_METHOD, PR_DISPLAY_NAME, PR_ATTACH_LONG_FILENAME, PR_ATTACH_FILENAME}),
              (std::vector<std::string>{"1|text file.txt|text file.txt|TEXTFI~1.TXT",
                                        "1|Sunset.jpg|Sunset.jpg|Sunset.jpg",
                                        "1|Blue hills.jpg|Blue hills.jpg|BLUEHI~1.JPG"}));
    table->Release();
    // The attachment itself answers the same.
    IAttach* attach = nullptr;
    ASSERT_EQ(m->OpenAttach(0, nullptr, 0, &attach), S_OK);
    EXPECT_EQ(OpenedFile::Text(attach, PR_ATTACH_LONG_FILENAME), "text file.txt");
    EXPECT_EQ(OpenedFile::Text(attach, PR_DISPLAY_NAME), "text file.txt");
    attach->Release();

    // Attached items are named as Outlook shows them; inline pictures carry their content ids.
    IMessage* embedded = pst.Item("Sent Items", "this message contains embedded MSG");
    ASSERT_NE(embedded, nullptr);
    ASSERT_EQ(embedded->GetAttachmentTable(0, &table), S_OK);
    EXPECT_EQ(OpenedFile::Table(table, {PR_ATTACH_METHOD, PR_DISPLAY_NAME}),
              (std::vector<std::string>{"5|message 1", "5|message 2"}));
    table->Release();
    IMessage* html = pst.Item("Sent Items", "HTML body");
    ASSERT_NE(html, nullptr);
    ASSERT_EQ(html->GetAttachmentTable(0, &table), S_OK);
    EXPECT_EQ(OpenedFile::Table(table, {PR_ATTACH_LONG_FILENAME, PR_ATTACH_CONTENT_ID, PR_ATTACH_MIME_TAG}),
              (std::vector<std::string>{"image001.png|image001.png@01CC3097.BF0BAC70|image/png",
                                        "image002.png|image002.png@01CC3097.BF0BAC70|image/png",
                                        "image003.png|image003.png@01CC3097.BF0BAC70|image/png"}));
    table->Release();
}

} // namespace
