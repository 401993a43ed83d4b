// A process killed while it saves the settings file leaves the old file or the new one, whole.
#include <algorithm>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "persist/QnMemoryArchive.h"
#include "persist/Settings.h"
#include "support/TestSupport.h"

namespace {

// A state whose file is large enough that a save takes a while.
CSettings BigState(char mark) {
    CSettings s;
    s.csvPath = std::string(200, mark);
    CExportedPropsMappings list;
    for (int k = 0; k < 3000; ++k)
        list.emplace_back(CPropertyDesc(Props::UserDefined, "field " + std::to_string(k) + mark),
                          std::string(20, mark));
    s.SetKindMappings(FolderKind::Mail, list);
    return s;
}

std::string Bytes(const CSettings& s) {
    QnMemoryArchive archive;
    s.Write(archive);
    return std::string(reinterpret_cast<const char*>(archive.Data()), archive.Used());
}

TEST(SettingsSave, AKilledSaveLeavesTheOldOrTheNewFileWhole) {
    qntest::TempDir dir;
    const std::string path = dir.file("settings.dat");
    const CSettings a = BigState('a'), b = BigState('b');
    const std::string bytesA = Bytes(a), bytesB = Bytes(b);
    ASSERT_TRUE(a.SaveTo(path));
    std::mt19937 random(12345);
    int sawA = 0, sawB = 0;
    // Each round a child saves b, a, b, ... and tells of every save it finished through a pipe;
    // it is killed once it has told of 0, 1 or 2 saves, at once or a moment later, so that kills
    // land before, between and inside saves whatever the machine's speed.
    for (int round = 0; round < 60; ++round) {
        int told[2];
        ASSERT_EQ(pipe(told), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(told[0]);
            for (int k = 0;; ++k) {
                (k % 2 ? a : b).SaveTo(path);
                const char done = 1;
                if (write(told[1], &done, 1) != 1) _exit(0);
            }
        }
        close(told[1]);
        const int wanted = round % 3;
        for (int k = 0; k < wanted; ++k) {
            char done = 0;
            ASSERT_EQ(read(told[0], &done, 1), 1) << "the saving child ended";
        }
        if (round >= 30) usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(told[0]);
        std::string now = qntest::ReadFileBytes(path);
        ASSERT_TRUE(now == bytesA || now == bytesB)
            << "round " << round << ": a file of " << now.size() << " bytes";
        (now == bytesA ? sawA : sawB)++;
    }
    // The child started with state b: kills after its first save found the file replaced.
    EXPECT_GT(sawB, 0) << "no save ever replaced the file";
    EXPECT_GT(sawA, 0);
    // The file reads back as one of the two states.
    CSettings loaded;
    ASSERT_TRUE(loaded.LoadFrom(path));
    std::string back = Bytes(loaded);
    EXPECT_TRUE(back == bytesA || back == bytesB);
}

} // namespace

namespace {

// An empty line-break replacement (line breaks removed) survives a save and a load; other
// members keep their value when their item is damaged.
TEST(SettingsSave, AnEmptyReplacementIsKept) {
    CSettings s;
    s.lineBreakReplacement = "";
    s.csvPath = "x.csv";
    QnMemoryArchive archive;
    ASSERT_TRUE(s.Write(archive));
    archive.Seek(0);
    CSettings back;
    back.Read(archive);
    EXPECT_EQ(back.lineBreakReplacement, "");
    EXPECT_EQ(back.csvPath, "x.csv");
    // Cut inside the last item: the default stays.
    std::string bytes(reinterpret_cast<const char*>(archive.Data()), archive.Used() - 2);
    QnMemoryArchive cut;
    cut.Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    cut.Seek(0);
    CSettings damaged;
    damaged.Read(cut);
    EXPECT_EQ(damaged.lineBreakReplacement, " ");
}

} // namespace
