// A sound Outlook data file read whole through the file's own index: the store, the name map,
// the folder tree with its lists, each item with its recipients, attachment rows and
// attachments, and libpff never opened (its open alone grows with the square of the items).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PstWriter.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/PstStore.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"

namespace {

using namespace qntest::pstw;
using qnmapi::PropBag;
using qnmapi::PstFile;
using qnmapi::PstFolder;
using qnmapi::StoredProp;

constexpr int kMails = 700; // the contents table and its heap over several blocks

// Absent and non-text properties come back as markers rather than as a null pointer, so a failed
// comparison shows what was found. Binary values are returned byte for byte, which lets attachment
// data go through the same check as names.
std::string Text(const PropBag& bag, ULONG id) {
    const StoredProp* p = bag.Find(id);
    if (!p) return "(none)";
    if (PROP_TYPE(p->tag) == PT_UNICODE) return QnWideToUtf8(p->value.wide);
    if (PROP_TYPE(p->tag) == PT_BINARY || PROP_TYPE(p->tag) == PT_STRING8)
        return std::string(reinterpret_cast<const char*>(p->value.bytes.data()), p->value.bytes.size());
    return "(not text)";
}

// Inbox with kMails mails (a recipient each, an attachment on every third) and a folder below it,
// and an empty Contacts folder beside it.
std::string Write(const qntest::TempDir& dir) {
    const std::string path = dir.file("sound.pst");
    Writer w;
    std::string why;
    EXPECT_TRUE(w.Create(path, Writer::Encoding::Permute, why)) << why;
    // The id given back for the name serves below as an ordinary property id, so each mail carries
    // its number k under it.
    const std::uint16_t amount = w.Named({kPsPublicStrings, 0, "Kwota"});
    const std::uint32_t inbox = w.AddFolder(0, "Inbox", "IPF.Note");
    const std::uint32_t below = w.AddFolder(inbox, "Archiwum", "IPF.Note");
    w.AddFolder(0, "Contacts", "IPF.Contact");
    // Messages go into the folder opened last, so this has to come before the loop and the second
    // OpenFolder before the message for Archiwum.
    w.OpenFolder(inbox);
    for (int k = 0; k < kMails; ++k) {
        Message m;
        m.props.Str(0x001A, "IPM.Note").Str(0x0037, "Temat " + std::to_string(k)).I4(amount, k);
        Props to;
        to.I4(0x0C15, 1).Str(0x3001, "Adresat " + std::to_string(k)).Str(0x3003, "a@example.pl");
        m.recipients.push_back(to);
        if (k % 3 == 0) {
            Props a;
            // Length and fill letter both depend on k, so data taken from another item's
            // attachment would show: k = 3 gives 3003 bytes of 'd', k = 27 gives 3027 bytes of
            // 'b'.
            a.I4(0x3705, 1) // by value
                .Str(0x3704, "ZAL~1.TXT")
                .Str(0x3707, "załącznik " + std::to_string(k) + ".txt")
                .Bin(0x3701, std::string(3000 + k, static_cast<char>('a' + k % 26)));
            m.attachments.push_back(a);
        }
        w.AddMessage(m);
    }
    w.OpenFolder(below);
    Message last;
    last.props.Str(0x001A, "IPM.Note").Str(0x0037, "Na dole");
    w.AddMessage(last);
    EXPECT_TRUE(w.Finish(why)) << why;
    return path;
}

// Finds the first folder with that display name. The position is handed back too, because parents
// and children are given as positions in the vector. Without a match the result is null and index
// equals folders.size(). The pointer leads into the vector, so it holds only while the vector is
// left alone.
const PstFolder* Named(const std::vector<PstFolder>& folders, const std::string& name, size_t& index) {
    for (index = 0; index < folders.size(); ++index)
        if (Text(folders[index].props, PROP_ID(PR_DISPLAY_NAME)) == name) return &folders[index];
    return nullptr;
}

TEST(PstIndex, ASoundFileIsReadWholeWithoutLibpff) {
    qntest::TempDir dir;
    const std::string path = Write(dir);
    std::unique_ptr<PstFile> file;
    std::string error;
    ASSERT_EQ(PstFile::Open(path, file, error), S_OK) << error;

    PropBag store;
    ASSERT_EQ(file->ReadStore(store, error), S_OK) << error;
    EXPECT_TRUE(store.Has(PROP_ID(PR_DISPLAY_NAME)) || store.Has(PROP_ID(PR_IPM_SUBTREE_ENTRYID)));
    std::string guids, entries, names;
    ASSERT_EQ(file->ReadNameMap(guids, entries, names, error), S_OK) << error;
    // The names are kept as UTF-16, so the search is for the encoded bytes, wherever in the stream
    // they stand.
    EXPECT_NE(names.find(Utf16("Kwota")), std::string::npos);

    std::vector<PstFolder> folders;
    ASSERT_EQ(file->ReadFolders(folders, error), S_OK) << error;
    size_t inboxAt = 0, belowAt = 0, contactsAt = 0;
    const PstFolder* inbox = Named(folders, "Inbox", inboxAt);
    const PstFolder* below = Named(folders, "Archiwum", belowAt);
    const PstFolder* contacts = Named(folders, "Contacts", contactsAt);
    ASSERT_TRUE(inbox && below && contacts);
    EXPECT_EQ(below->parent, static_cast<long>(inboxAt));
    EXPECT_EQ(inbox->children, std::vector<size_t>{belowAt});
    EXPECT_EQ(below->path, inbox->path + "/Archiwum");
    ASSERT_EQ(inbox->messages.size(), static_cast<size_t>(kMails));
    EXPECT_EQ(below->messages.size(), 1u);
    EXPECT_TRUE(contacts->messages.empty());
    // Errors are recorded folder by folder, so the S_OK from ReadFolders is not taken as enough.
    // This goes through the whole list, not just the three folders looked up by name.
    for (const PstFolder& f : folders) {
        EXPECT_TRUE(f.damage.empty()) << f.damage;
        EXPECT_EQ(f.listError, S_OK) << f.listErrorText;
        EXPECT_EQ(f.childError, S_OK) << f.childErrorText;
    }

    for (int k = 0; k < kMails; ++k) {
        SCOPED_TRACE(k);
        // An item is addressed twice over: by its folder's position and its own place there, and
        // by the node number listed for it.
        const qnmapi::PstItemRef ref{inboxAt, k};
        const ULONG node = inbox->messages[static_cast<size_t>(k)];
        PropBag item;
        ASSERT_EQ(file->ReadItem(ref, node, item, error), S_OK) << error;
        EXPECT_EQ(Text(item, PROP_ID(PR_SUBJECT)), "Temat " + std::to_string(k));
        std::vector<PropBag> rows;
        ASSERT_EQ(file->ReadRecipients(ref, node, rows, error), S_OK) << error;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(Text(rows[0], PROP_ID(PR_DISPLAY_NAME)), "Adresat " + std::to_string(k));
        // The vector still holds the recipient row read just before. Expecting 0 rows for k = 1
        // and 1 row, not 2, for k = 3 therefore also checks that the call empties what it is
        // given.
        ASSERT_EQ(file->ReadAttachmentRows(ref, node, rows, error), S_OK) << error;
        ASSERT_EQ(rows.size(), k % 3 == 0 ? 1u : 0u);
        PropBag attachment;
        // With no attachments, index 0 is already past the end and has to be answered as not
        // found.
        if (k % 3 != 0) {
            EXPECT_EQ(file->ReadAttachment(ref, node, 0, attachment, error), MAPI_E_NOT_FOUND);
            continue;
        }
        // The long name is kept on the attachment, not in the table.
        EXPECT_EQ(Text(rows[0], PROP_ID(PR_ATTACH_LONG_FILENAME)), "załącznik " + std::to_string(k) + ".txt");
        ASSERT_EQ(file->ReadAttachment(ref, node, 0, attachment, error), S_OK) << error;
        EXPECT_EQ(Text(attachment, PROP_ID(PR_ATTACH_DATA_BIN)),
                  std::string(3000 + k, static_cast<char>('a' + k % 26)));
        EXPECT_EQ(file->ReadAttachment(ref, node, 1, attachment, error), MAPI_E_NOT_FOUND);
    }
    // Checked last, so that it covers all the reads made above.
    EXPECT_FALSE(file->LibraryOpened());
}

} // namespace
