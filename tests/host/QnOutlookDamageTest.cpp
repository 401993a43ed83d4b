// qnoutlook's folder tree over a damaged copy of a data file: the folder whose list of items
// could not be read is marked, with what could not be read, and the others are as before.
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/PstDamage.h"
#include "support/TestSupport.h"

namespace {

TEST(QnOutlookTree, ADamagedFolderIsMarked) {
    const std::string data = qntest::SharedDataDir();
    if (data.empty()) GTEST_SKIP() << "../shared/data is absent: no Outlook data files to read";
    qntest::TempDir dir;
    std::string bytes = qntest::ReadFileBytes(data + "/pst/PersonalStorage.pst");
    ASSERT_TRUE(qntest::pst::BreakNode(bytes, 0x808E)); // myInbox's contents table
    const std::string store = dir.file("damaged.pst");
    qntest::WriteFileBytes(store, bytes);
    qntest::WriteFileBytes(dir.file("tree.txt"), "print-folders\nquit\n");
    const std::string note = store +
                             ": folder \"Top of Personal Folders/myInbox\": the list of its items cannot "
                             "be read (libpff_folder_get_number_of_sub_messages: unable to determine sub "
                             "messages.); 6 were found through the file's index";
    qntest::WriteFileBytes(dir.file("tree.out"), "Deleted Items\nmyInbox (6) \u26A0 damaged\t" + note + "\n");
    const std::string command =
        "QT_QPA_PLATFORM=offscreen bash '" + qntest::SourceDir() +
        "/tests/host/qnoutlook/run-script.sh' --qnoutlook '" QN_QNOUTLOOK "' --script '" +
        dir.file("tree.txt") + "' --stdout '" + dir.file("tree.out") + "' -- --store '" + store + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
}

} // namespace
