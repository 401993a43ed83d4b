// fernwick-export over bodies and attachment names as Outlook's store answers them: items of a
// real offline file kept only as compressed RTF, the long names of attachments of a real personal
// file, and HTML written in the file's code page with what it cannot hold counted.
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
    int status;
    std::string out; // standard output and standard error together
};

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the exporter in the C locale (its texts in English) with its own settings folder.
Ran Export(const std::vector<std::string>& args, const std::string& config) {
    std::string command = "LANG=C.UTF-8 XDG_CONFIG_HOME=" + Quote(config) + " " + Quote(QN_EXPORT_TOOL);
    for (const auto& a : args)
        command += " " + Quote(a);
    Ran r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The lines of a CSV file (line breaks inside values replaced, as by default), each split into
// its fields with the qualifiers taken off.
std::vector<std::vector<std::string>> Rows(const std::string& csv) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t k = 0; k < csv.size(); ++k) {
        const char c = csv[k];
        if (quoted) {
            if (c == '"' && k + 1 < csv.size() && csv[k + 1] == '"') {
                field += '"';
                ++k;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && k + 1 < csv.size() && csv[k + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++k;
        } else {
            field += c;
        }
    }
    rows.pop_back(); // after the last line break
    return rows;
}

std::string DataFile(const std::string& name) {
    const std::string dir = qntest::SharedDataDir();
    return dir.empty() || !fs::exists(dir + "/" + name) ? "" : dir + "/" + name;
}

TEST(ExportCliBodies, ItemsKeptAsCompressedRtfHaveBodiesAndHtml) {
    const std::string ost = DataFile("ost/SampleOstFile.ost");
    if (ost.empty()) GTEST_SKIP() << "../shared/data/ost/SampleOstFile.ost is absent";
    qntest::TempDir dir;
    // Subject, body, HTML body.
    Ran r = Export(
        {"--store", ost, "--folder", "Sync Issues", "--columns", "49,80,82", "--out", dir.file("s.csv")},
        dir.str());
    ASSERT_EQ(r.status, 0) << r.out;
    auto rows = Rows(qntest::ReadFileBytes(dir.file("s.csv")));
    ASSERT_EQ(rows.size(), 10u);
    for (size_t k = 1; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k][0]);
        ASSERT_EQ(rows[k].size(), 3u);
        EXPECT_GT(rows[k][1].size(), 100u); // every sync log has its text (pffexport: Message.rtf)
        EXPECT_EQ(rows[k][1].find("\\par"), std::string::npos);
        EXPECT_EQ(rows[k][2], "");
    }

    r = Export({"--store", ost, "--folder", "Inbox", "--columns", "49,80,82", "--out", dir.file("i.csv")},
               dir.str());
    ASSERT_EQ(r.status, 0) << r.out;
    rows = Rows(qntest::ReadFileBytes(dir.file("i.csv")));
    const std::vector<std::string>* bonus = nullptr;
    for (auto& row : rows)
        if (row[0] == "Bonusspelet") bonus = &row;
    ASSERT_NE(bonus, nullptr);
    // Line breaks inside values become spaces; "ä" is the same byte in Windows-1250.
    EXPECT_EQ((*bonus)[1], "Hej!bonusspelet. Jag har koder. Kundnummer; 213570739 Kod Bonusspelet; OSU-19208 "
                           "Hur r\xE4ttar jag detta MVH Rolf ");
    EXPECT_NE((*bonus)[2].find("<DIV>Hur r\xE4ttar jag detta</DIV>"), std::string::npos) << (*bonus)[2];
}

TEST(ExportCliBodies, AttachmentsAreNamedByTheirLongNames) {
    const std::string pst = DataFile("pst-hard/Test_part1.pst");
    if (pst.empty()) GTEST_SKIP() << "../shared/data/pst-hard/Test_part1.pst is absent";
    qntest::TempDir dir;
    // Subject, attachment count, names, names and sizes.
    Ran r = Export(
        {"--store", pst, "--folder", "Sent Items", "--columns", "49,86,87,88", "--out", dir.file("a.csv")},
        dir.str());
    ASSERT_EQ(r.status, 0) << r.out;
    auto rows = Rows(qntest::ReadFileBytes(dir.file("a.csv")));
    ASSERT_EQ(rows.size(), 32u);
    size_t seen = 0;
    for (size_t k = 1; k < rows.size(); ++k) {
        const auto& row = rows[k];
        SCOPED_TRACE(row[0]);
        if (row[0] == "Multiple attachments") {
            // readpst and pffexport name them so; the file's table holds TEXTFI~1.TXT and BLUEHI~1.JPG.
            EXPECT_EQ(row[2], "text file.txt;Sunset.jpg;Blue hills.jpg");
            EXPECT_EQ(row[3], "text file.txt (4KB);Sunset.jpg (73KB);Blue hills.jpg (31KB)");
            ++seen;
        } else if (row[0] == "this message contains embedded MSG") {
            EXPECT_EQ(row[1], "2");
            EXPECT_EQ(row[2], "message 1;message 2");
            ++seen;
        } else if (row[0] == "HTML body") {
            // Its three pictures are inline (each has a content id): no attachment to list.
            EXPECT_EQ(row[1], "0");
            ++seen;
        }
    }
    EXPECT_EQ(seen, 16u); // 6, 5 and 5 of the 31 mails
}

TEST(ExportCliBodies, HtmlIsWrittenInTheFilesCodePage) {
    qntest::TempDir dir;
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes)
            out += std::string{digits[c >> 4], digits[c & 15]};
        return out;
    };
    const std::string html = "<p>W załączeniu 日本</p>";
    qntest::WriteFileBytes(dir.file("box.json"),
                           R"({ "folders": [ { "name": "Inbox", "class": "IPF.Note", "items": [ { "props": {)"
                           R"( "PR_SUBJECT": "a", "PR_INTERNET_CPID": 65001, "PR_HTML": { "hex": ")" +
                               hex(html) + R"(" } } } ] } ] })");
    Ran r = Export({"--store", dir.file("box.json"), "--folder", "Inbox", "--language", "pl", "--columns",
                    "82", "--out", dir.file("h.csv")},
                   dir.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("h.csv")), "\"" + qntest::Cp1250("Treść HTML") + "\"\r\n\"" +
                                                            qntest::Cp1250("<p>W załączeniu ") +
                                                            "?\?</p>\"\r\n");
    EXPECT_NE(r.out.find("2 znaków nie można zapisać w stronie kodowej 1250"), std::string::npos) << r.out;
    // With UTF-8 the HTML reaches the file whole.
    r = Export({"--store", dir.file("box.json"), "--folder", "Inbox", "--language", "pl", "--columns", "82",
                "--out", dir.file("u.csv"), "--encoding", "utf-8"},
               dir.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("u.csv")), "\"Treść HTML\"\r\n\"" + html + "\"\r\n");
}

} // namespace
