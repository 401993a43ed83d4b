// The HTML columns in the file's code page: HTML read in its own code page (PR_INTERNET_CPID,
// else its meta tag, else the ANSI code page) and written in the ANSI code page, with the
// characters that page lacks counted among those not written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "platform/win/WinNls.h"
#include "src/engine/ExportTestSupport.h"
#include "src/engine/ItemStoreFixture.h"
#include "support/TestSupport.h"

namespace {

using qntest::Cp1250;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct HtmlItem {
    std::string html; // the stored bytes
    long cpid;        // PR_INTERNET_CPID, 0 for none
};

// Exports the HTML columns (whole, 256) of one item per entry of `items`; returns the lines after
// the header and how many characters the run could not write.
std::vector<std::string> ExportHtml(const std::vector<HtmlItem>& items, unsigned long long& unmapped) {
    std::string json = R"({ "folders": [ { "name": "F", "class": "IPF.Note", "items": [)";
    for (size_t k = 0; k < items.size(); ++k) {
        json += k ? "," : "";
        json += R"({ "props": { "PR_HTML": { "hex": ")" + Hex(items[k].html) + R"(" })";
        if (items[k].cpid) json += R"(, "PR_INTERNET_CPID": )" + std::to_string(items[k].cpid);
        json += "} }";
    }
    json += "] } ] }";
    qntest::ItemStore store(json);
    qntest::TempDir dir;
    CSettings settings;
    settings.csvPath = dir.file("out.csv");
    CExportedPropsMappings columns;
    columns.push_back({CPropertyDesc(static_cast<Props::_PropTagsTag>(82)), "Html"});
    columns.push_back({CPropertyDesc(static_cast<Props::_PropTagsTag>(83)), "Html 256"});
    settings.SetKindMappings(FolderKind::Mail, columns);
    qntest::FakeProgress progress;
    CMessagesEnumAll messages(store.Folder("F"));
    CExporter exporter(&messages, settings, &progress, static_cast<ULONG>(FolderKind::Mail));
    exporter.Proceed();
    unmapped = exporter.GetUnwritableCount();
    std::string csv = qntest::ReadFileBytes(settings.csvPath);
    std::vector<std::string> lines;
    for (size_t at = csv.find("\r\n") + 2; at < csv.size();) {
        size_t end = csv.find("\r\n", at);
        lines.push_back(csv.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(HtmlColumns, AreWrittenInTheFilesCodePage) {
    const std::string polish = "zażółć €";
    const std::string iso2 = "\xBF\xB1\xB6"; // "żąś" in ISO-8859-2
    struct Case {
        const char* what;
        HtmlItem item;
        std::string column; // the HTML as the file holds it (Windows-1250)
    } cases[] = {
        {"UTF-8 named by PR_INTERNET_CPID",
         {"<p>" + polish + "</p>", 65001},
         Cp1250("<p>" + polish + "</p>")},
        {"UTF-8 named by a meta charset",
         {"<meta charset=\"utf-8\"><p>" + polish, 0},
         Cp1250("<meta charset=\"\"utf-8\"\"><p>" + polish)},
        {"a byte-order mark", {"\xEF\xBB\xBF<p>" + polish, 0}, Cp1250("<p>" + polish)},
        {"ISO-8859-2 named by http-equiv",
         {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-2\">" + iso2, 0},
         Cp1250("<META HTTP-EQUIV=\"\"Content-Type\"\" CONTENT=\"\"text/html; charset=iso-8859-2\"\">żąś")},
        {"PR_INTERNET_CPID goes before the meta tag",
         {"<meta charset=\"utf-8\">" + iso2, 28592},
         Cp1250("<meta charset=\"\"utf-8\"\">żąś")},
        {"a PR_INTERNET_CPID that names no code page",
         {"<meta charset=utf-8>" + polish, 12345},
         Cp1250("<meta charset=utf-8>" + polish)},
        {"nothing named: the ANSI code page", {Cp1250("<p>" + polish), 0}, Cp1250("<p>" + polish)},
        {"a meta tag in the body names nothing",
         {"<body><meta charset=\"utf-8\">" + Cp1250("ż"), 0},
         "<body><meta charset=\"\"utf-8\"\">" + Cp1250("ż")},
    };
    std::vector<HtmlItem> items;
    for (const Case& c : cases)
        items.push_back(c.item);
    unsigned long long unmapped = 0;
    std::vector<std::string> lines = ExportHtml(items, unmapped);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(lines[k], "\"" + cases[k].column + "\",\"" + cases[k].column + "\"");
    }
    EXPECT_EQ(unmapped, 0u);
}

TEST(HtmlColumns, CharactersThePageLacksAreCountedAndTheCutFollowsTheConversion) {
    // 300 two-byte UTF-8 characters: 300 bytes in Windows-1250, cut at 256 characters, not at
    // 256 UTF-8 bytes.
    std::string many;
    for (int k = 0; k < 300; ++k)
        many += "ż";
    unsigned long long unmapped = 0;
    std::vector<std::string> lines = ExportHtml({{"<p>日本</p>", 65001}, {many, 65001}}, unmapped);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\"<p>?\?</p>\",\"<p>?\?</p>\"");
    EXPECT_EQ(lines[1], "\"" + std::string(300, '\xBF') + "\",\"" + std::string(256, '\xBF') + "\"");
    // Both columns write the two characters as "?"; they are the item's two characters lost.
    EXPECT_EQ(unmapped, 2u);
}

} // namespace
