// Bodies kept as compressed RTF: the decompression (both forms, with the examples the format's
// description works through), the text and the encapsulated HTML taken out of the RTF, and the
// bodies the in-memory provider answers for such an item.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/mapi/RtfCompressed.h"
#include "platform/mapi/RtfText.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"

namespace {

using namespace qnmapi;

// Takes ints because values such as 0xf1 do not fit a signed char and would be refused as
// narrowing in a braced list of char.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Overwrites four bytes in place, lowest first, so the string must already reach at + 4. For
// example, 0x2c at offset 4 becomes 2C 00 00 00.
void PutU32(std::string& s, size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The two compressed examples of the format's description.
const std::string kHelloCompressed = Bytes(
    {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7, 0x03,
     0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65,
     0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0});
// These are 43 characters with the closing line end, which is the 0x2b in the second header field
// above. The first field, 0x2d, is 45: the 49 bytes of the value less the four of the field
// itself.
const std::string kHello = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
// A reference that runs past the write position, copying what it writes as it goes.
const std::string kRunCompressed =
    Bytes({0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b,
           0x51, 0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0});

// The stored (uncompressed) form of `rtf`.
std::string Stored(const std::string& rtf) {
    // The header takes 16 bytes: the size of all that follows the first field, the size of the
    // RTF, the mark of the form, and the CRC, which stays zero in this form. For the 13 characters
    // of "{\rtf1 plain}" the two sizes are 25 and 13.
    std::string v(16, '\0');
    PutU32(v, 0, static_cast<std::uint32_t>(rtf.size() + 12));
    PutU32(v, 4, static_cast<std::uint32_t>(rtf.size()));
    PutU32(v, 8, 0x414C454D);
    return v + rtf;
}

// `value` with its CRC made right again for its (changed) contents.
std::string WithCrc(std::string value) {
    // The CRC is taken over what follows the 16-byte header, so the value must be at least that
    // long. Damaged values go through here so that they are refused for the damage meant, not
    // already for a CRC that no longer fits.
    PutU32(value, 12, static_cast<std::uint32_t>(CompressedRtfCrc(std::string_view(value).substr(16))));
    return value;
}

TEST(CompressedRtf, DecompressesBothFormsAndRefusesDamage) {
    std::string truncated = kHelloCompressed.substr(0, kHelloCompressed.size() - 3);
    // The header's size is made to agree with the cut value, 46 - 4 = 42, which leaves the lost
    // end mark as the only thing wrong once the CRC is renewed.
    PutU32(truncated, 0, static_cast<std::uint32_t>(truncated.size() - 4));
    std::string badCrc = kHelloCompressed;
    // Byte 20 lies in the compressed data, past the header, so the stored CRC stays as it was and
    // no longer matches.
    badCrc[20] ^= 0x01;
    std::string storedWithCrc = Stored("{\\rtf1 x}");
    PutU32(storedWithCrc, 12, 1);
    std::string longer = kHelloCompressed;
    PutU32(longer, 4, 0x2c); // announces one byte more than the data holds
    std::string storedLonger = Stored("{\\rtf1 plain}");
    PutU32(storedLonger, 4, static_cast<std::uint32_t>(storedLonger.size() - 4)); // as sample.pst has it
    std::string unknown = Stored("{\\rtf1 x}");
    PutU32(unknown, 8, 0x12345678);
    // Sizes are not judged alike in both directions. Seven bytes more than the header announces
    // are accepted as padding, while a value cut to 40 bytes, whose header promises 45 after the
    // first field, is refused.
    struct Case {
        const char* what;
        std::string value;
        bool ok;
        std::string rtf;
    } cases[] = {
        {"the description's first example", kHelloCompressed, true, kHello},
        {"a reference across the write position", kRunCompressed, true, "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}"},
        {"the stored form", Stored("{\\rtf1 plain}"), true, "{\\rtf1 plain}"},
        {"the stored form whose raw size counts the header too", storedLonger, true, "{\\rtf1 plain}"},
        {"padding after the data", kHelloCompressed + std::string(7, '\0'), true, kHello},
        {"a CRC that does not match", badCrc, false, ""},
        {"the stored form with a CRC", storedWithCrc, false, ""},
        {"a cut value whose header says more", kHelloCompressed.substr(0, 40), false, ""},
        {"data cut before its end mark", WithCrc(truncated), false, ""},
        {"a size other than the header's", WithCrc(longer), false, ""},
        {"an unknown form", unknown, false, ""},
        {"a header alone, cut", kHelloCompressed.substr(0, 15), false, ""},
        {"nothing", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand, so the cases that expect "" show that a refusal empties the output
        // instead of leaving the old text.
        std::string rtf = "left over";
        EXPECT_EQ(DecompressRtf(c.value, rtf), c.ok);
        EXPECT_EQ(rtf, c.rtf);
    }
}

std::string Utf8(const QnWideString& w) {
    return QnWideToUtf8(w);
}

TEST(RtfText, TakesTheTextTheDocumentShows) {
    struct Case {
        const char* what;
        std::string rtf;
        std::string text; // UTF-8
    } cases[] = {
        {"the first example", kHello, "hello world"},
        {"paragraphs, lines and tabs; line ends of the source are no text",
         "{\\rtf1 one\\par\r\ntwo\\line three\\tab four\n\\par}", "one\r\ntwo\r\nthree\tfour\r\n"},
        {"\\'hh in the document's code page",
         "{\\rtf1\\ansi\\ansicpg1250 Za\\'bf\\'f3\\'b3\\'e6 g\\'ea\\'9cl\\'b9 ja\\'9f\\'f1}",
         "Zażółć gęślą jaźń"},
        {"\\'hh in the code page of the font's character set",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset238 Arial CE;}}"
         "\\f1 \\'b9{\\f0 \\'b9}\\'b9}",
         "ą¹ą"},
        {"a double-byte character in two escapes", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", "あ"},
        {"\\u with the one character that stands in for it", "{\\rtf1 caf\\u233?s}", "cafés"},
        {"\\uc2 skips two escapes", "{\\rtf1\\uc2\\u8364\\'80\\'80x}", "€x"},
        {"\\uc0 skips nothing", "{\\rtf1\\uc0\\u8364 x}", "€x"},
        {"a negative \\u", "{\\rtf1\\u-4064?}", "\xEF\x80\xA0"},
        {"a brace ends the skipping", "{\\rtf1\\uc3\\u233{x}y}", "éxy"},
        {"a surrogate pair", "{\\rtf1\\u-10179?\\u-8704?}", "😀"},
        {"\\uc is the group's", "{\\rtf1{\\uc2 a}\\u233?b}", "aéb"},
        {"escaped braces and backslashes", "{\\rtf1 \\{a\\}\\\\}", "{a}\\"},
        {"destinations that show nothing",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\title T}}{\\*\\generator Riched20;}{\\*\\unknown x}Hello}",
         "Hello"},
        {"a field shows its result, not its instruction",
         "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", "link"},
        {"binary data may hold braces", "{\\rtf1 a{\\pict\\bin4 {}}x}b}", "ab"},
        {"special characters",
         "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~\\-x}",
         "—–•‘’“”\xC2\xA0x"},
        {"hidden text", "{\\rtf1 a{\\v b}c\\v d\\v0 e}", "ace"},
        {"text after the document's group is no part of it", "{\\rtf1 a}b", "a"},
        {"zero bytes are no text", std::string("{\\rtf1 a\0b}", 10), "ab"},
        {"a cut document keeps what it had", "{\\rtf1 abc\\par de\\'4", "abc\r\nde"},
        {"a control word at the very end", "{\\rtf1 abc\\u", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtfContent content;
        // True is expected for the cut documents as well: they yield what was read up to the cut.
        // False is for input that does not begin as RTF, as the two checks after the loop show.
        ASSERT_TRUE(ReadRtf(c.rtf, content));
        EXPECT_EQ(Utf8(content.text), c.text);
        EXPECT_FALSE(content.fromHtml);
    }
    RtfContent content;
    EXPECT_FALSE(ReadRtf("plain text", content));
    EXPECT_FALSE(ReadRtf("", content));
}

TEST(RtfText, TakesOutTheHtmlItEncapsulates) {
    // The html takes the contents of the htmltag groups and the text between them, but not what
    // stands between \htmlrtf and \htmlrtf0. Line ends of the source count for nothing; the one
    // before </body> comes from the \par in htmltag0. The mhtmltag84 image replaces the htmltag84
    // that follows it, so the cid: address appears and logo.png does not. Escaped braces lose
    // their backslashes.
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1250\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss\\fcharset238 Arial;}}\r\n"
        "{\\*\\htmltag19 <html>}{\\*\\htmltag34 <head><meta charset=\"windows-1250\">}{\\*\\htmltag41 "
        "</head>}\r\n"
        "{\\*\\htmltag50 <body>}\\htmlrtf \\ltrpar\\htmlrtf0 \r\n"
        "{\\*\\htmltag96 <div class=\"a\\{b\\}\">}\\htmlrtf {\\htmlrtf0 Za\\'bf\\'f3\\'b3\\'e6 \\u8364?"
        "{\\*\\htmltag84 &lt;}\\htmlrtf <\\htmlrtf0 \r\n"
        "{\\*\\mhtmltag84 <img src=\"cid:logo@x\">}{\\*\\htmltag84 <img src=\"logo.png\">}"
        "{\\*\\htmltag104 </div>}\\htmlrtf\\par}\\htmlrtf0 \r\n"
        "{\\*\\htmltag0 \\par }{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}";
    RtfContent content;
    ASSERT_TRUE(ReadRtf(rtf, content));
    EXPECT_TRUE(content.fromHtml);
    EXPECT_EQ(content.codePage, 1250u);
    EXPECT_EQ(Utf8(content.html),
              "<html><head><meta charset=\"windows-1250\"></head><body><div class=\"a{b}\">"
              "Zażółć €&lt;<img src=\"cid:logo@x\"></div>\r\n</body></html>");
    // The text is the RTF's own rendering: tags left out, what stands between \htmlrtf and
    // \htmlrtf0 kept.
    EXPECT_EQ(Utf8(content.text), "Zażółć €<\r\n");
}

TEST(RtfText, HtmlKeepsInAReferenceWhatTheCodePageLacks) {
    // One character for each situation: € is 0x80 in both code pages, ż is 0xBF in 1250 but
    // missing from 1252, and the emoji is in neither. The emoji takes two UTF-16 units yet must
    // give one reference, 128512, not one for each half.
    const QnWideString html = QnUtf8ToWide("<p>€ż😀</p>");
    EXPECT_EQ(HtmlInCodePage(html, 1252), "<p>\x80&#380;&#128512;</p>");
    EXPECT_EQ(HtmlInCodePage(html, 1250), "<p>\x80\xBF&#128512;</p>");
    EXPECT_EQ(HtmlInCodePage(html, CP_UTF8), "<p>€ż😀</p>");
    // Such characters are kept, not lost: the count of replaced characters does not grow.
    const unsigned long long before = QnUnmappedCharacterCount();
    // Code page 1252 is used because two characters need a reference there. The counter runs on
    // across conversions, so just the difference tells anything.
    HtmlInCodePage(html, 1252);
    EXPECT_EQ(QnUnmappedCharacterCount(), before);
}

// ---- the in-memory provider ----------------------------------------------------------------

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned: a negative char would give a negative index into the digits.
    // 0xF1 becomes "F1".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Holds the store and the opened items for one test, so they are released even when an assertion
// ends the test early.
class RtfBodies : public ::testing::Test {
protected:
    // Items go before the store they were opened from. The store is still null if the mailbox
    // could not be opened.
    void TearDown() override {
        for (IMessage* m : items_)
            m->Release();
        if (store_) store_->Release();
    }

    // Opens a mailbox whose one folder holds items with these property texts (JSON members).
    void Open(const std::vector<std::string>& items) {
        // The property texts are pasted in as they are, so each must be valid JSON members without
        // the outer braces.
        std::string json = R"({"folders": [{"name": "Inbox", "class": "IPF.Note", "items": [)";
        for (size_t k = 0; k < items.size(); ++k)
            json += (k ? "," : "") + std::string("{\"props\": {") + items[k] + "}}";
        json += "]}]}";
        std::string error;
        ASSERT_EQ(QnOpenMailboxText(json, "rtf.json", &store_, &error), S_OK) << error;
        ULONG type = 0;
        IMAPIFolder* top = nullptr;
        // An entry id of length zero asks for the root folder, whose hierarchy table then leads to
        // the Inbox.
        ASSERT_EQ(store_->OpenEntry(0, nullptr, nullptr, 0, &type, reinterpret_cast<LPUNKNOWN*>(&top)), S_OK);
        IMAPITable* table = nullptr;
        ASSERT_EQ(top->GetHierarchyTable(0, &table), S_OK);
        LPSRowSet rows = nullptr;
        // Laid out like an SPropTagArray, the count first and then the tags. With one column asked
        // for, lpProps[0] is the entry id in each row read below.
        ULONG entry[2] = {1, PR_ENTRYID};
        ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(entry), nullptr, nullptr, 0, &rows),
                  S_OK);
        table->Release();
        IMAPIFolder* inbox = nullptr;
        ASSERT_EQ(rows->cRows, 1u);
        ASSERT_EQ(top->OpenEntry(rows->aRow[0].lpProps[0].Value.bin.cb,
                                 reinterpret_cast<LPENTRYID>(rows->aRow[0].lpProps[0].Value.bin.lpb), nullptr,
                                 0, &type, reinterpret_cast<LPUNKNOWN*>(&inbox)),
                  S_OK);
        FreeProws(rows);
        top->Release();
        ASSERT_EQ(inbox->GetContentsTable(0, &table), S_OK);
        ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(entry), nullptr, nullptr, 0, &rows),
                  S_OK);
        table->Release();
        // Items are kept in the order of the contents table, and the tests count on items_[k]
        // being the k-th text they passed.
        for (ULONG r = 0; r < rows->cRows; ++r) {
            IMessage* m = nullptr;
            ASSERT_EQ(inbox->OpenEntry(rows->aRow[r].lpProps[0].Value.bin.cb,
                                       reinterpret_cast<LPENTRYID>(rows->aRow[r].lpProps[0].Value.bin.lpb),
                                       nullptr, 0, &type, reinterpret_cast<LPUNKNOWN*>(&m)),
                      S_OK);
            items_.push_back(m);
        }
        FreeProws(rows);
        inbox->Release();
    }

    // The property read through a stream, as the export reads bodies; "(none)" when absent.
    static std::string Stream(IMessage* m, ULONG tag) {
        IUnknown* unknown = nullptr;
        if (FAILED(m->OpenProperty(tag, &IID_IStream, STGM_SHARE_EXCLUSIVE, 0, &unknown))) return "(none)";
        auto* stream = static_cast<IStream*>(unknown);
        std::string out;
        char buffer[512];
        ULONG got = 0;
        // A read that succeeds with zero bytes marks the end. Longer values arrive in pieces of up
        // to 512 bytes and are joined.
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got)
            out.append(buffer, got);
        stream->Release();
        return out;
    }

    IMsgStore* store_ = nullptr;
    std::vector<IMessage*> items_;
};

std::string BadCrc() {
    std::string v = kHelloCompressed;
    v[20] ^= 0x01;
    return v;
}

// Gives a bare member without braces, so that a test can append further properties after a comma.
std::string RtfMember(const std::string& value) {
    return "\"PR_RTF_COMPRESSED\": {\"hex\": \"" + Hex(value) + "\"}";
}

TEST_F(RtfBodies, AnItemKeptOnlyAsRtfHasABodyAndItsHtml) {
    const std::string html =
        Stored("{\\rtf1\\ansi\\ansicpg1250\\fromhtml1 {\\*\\htmltag19 <html>}"
               "\\htmlrtf {\\htmlrtf0 Za\\'bf\\'f3\\'b3\\'e6 \\u8364?\\htmlrtf\\par}\\htmlrtf0 "
               "{\\*\\htmltag27 </html>}}");
    // Items 0 and 1 differ in having a body of their own, items 2 and 3 in naming a code page; the
    // last three hold values from which no body can come.
    Open({RtfMember(kHelloCompressed), RtfMember(kHelloCompressed) + R"(, "PR_BODY": "its own body")",
          RtfMember(html), RtfMember(html) + R"(, "PR_INTERNET_CPID": 65001)", RtfMember(BadCrc()),
          RtfMember(Stored("no RTF at all")),
          RtfMember(Stored("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\pard\\plain\\f0}"))});
    // A failed assertion inside Open ends just Open, not the test, so the count is checked before
    // the items are indexed.
    ASSERT_EQ(items_.size(), 7u);
    // Plain RTF: a body, no HTML.
    EXPECT_EQ(Stream(items_[0], PR_BODY), "hello world");
    EXPECT_EQ(Stream(items_[0], PR_HTML), "(none)");
    // A body of its own stays.
    EXPECT_EQ(Stream(items_[1], PR_BODY), "its own body");
    // Encapsulated HTML: the RTF's text as the body (8-bit in the ANSI code page, Windows-1250),
    // the HTML in the ANSI code page, or in the item's PR_INTERNET_CPID when it names one.
    EXPECT_EQ(Stream(items_[2], PR_BODY), qntest::Cp1250("Zażółć €\r\n"));
    // The \par stands between \htmlrtf and \htmlrtf0, so it ends the line in the body but leaves
    // no trace here. Windows-1250 has all these characters, so none becomes a reference.
    EXPECT_EQ(Stream(items_[2], PR_HTML), qntest::Cp1250("<html>Zażółć €</html>"));
    EXPECT_EQ(Stream(items_[3], PR_HTML), "<html>Zażółć €</html>");
    // Damage gives no body at all, never a crash.
    EXPECT_EQ(Stream(items_[4], PR_BODY), "(none)");
    // Unlike the item before it, this value decompresses without error; it is refused one step
    // later, because the result does not begin as RTF.
    EXPECT_EQ(Stream(items_[5], PR_BODY), "(none)");
    // An RTF that shows nothing gives no body either.
    EXPECT_EQ(Stream(items_[6], PR_BODY), "(none)");
}

} // namespace
