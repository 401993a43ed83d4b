// A process killed while it saves the settings file leaves the old file or the new one, whole.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "persist/QnMemoryArchive.h"
#include "persist/Settings.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

CSettings State(char mark) {
    CSettings s;
    s.csvPath = std::string(200, mark);
    CExportedPropsMappings list;
    for (int k = 0; k < 30; ++k)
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

using Step = QnMemoryBuffer::SaveStep;

// A child process saves state b over the file of state a and is killed (SIGKILL, nothing cleaned
// up) as the save reaches each of its points in turn: before the rename the file is a, whole;
// after it, b. The file beside it holds what the save had written when it was killed.
TEST(SettingsSave, AKilledSaveLeavesTheOldOrTheNewFileWhole) {
    qntest::TempDir dir;
    const std::string path = dir.file("settings.dat");
    const CSettings a = State('a'), b = State('b');
    const std::string bytesA = Bytes(a), bytesB = Bytes(b);
    struct Case {
        Step killedAt;
        const std::string& file;
        size_t besideBytes; // what the killed save left beside the file
    };
    const size_t all = bytesB.size(), half = bytesB.size() / 2;
    for (const Case& c : std::vector<Case>{{Step::TempCreated, bytesA, 0},
                                           {Step::HalfWritten, bytesA, half},
                                           {Step::Written, bytesA, all},
                                           {Step::Renamed, bytesB, std::string::npos}}) {
        SCOPED_TRACE(static_cast<int>(c.killedAt));
        ASSERT_TRUE(a.SaveTo(path));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            QnMemoryBuffer::SaveStepHook() = [&c](Step step) {
                if (step == c.killedAt) raise(SIGKILL);
            };
            b.SaveTo(path);
            _exit(0); // the point was never reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached its point";
        EXPECT_EQ(qntest::ReadFileBytes(path), c.file);
        const std::string beside = QnMemoryBuffer::TempPathFor(path).substr(0, path.size() + 4) +
                                   std::to_string(child);
        if (c.besideBytes == std::string::npos) {
            EXPECT_FALSE(fs::exists(beside));
        } else {
            ASSERT_TRUE(fs::exists(beside));
            EXPECT_EQ(qntest::ReadFileBytes(beside), bytesB.substr(0, c.besideBytes));
            fs::remove(beside);
        }
        // The file reads back as its state, and the next save replaces it.
        CSettings loaded;
        ASSERT_TRUE(loaded.LoadFrom(path));
        EXPECT_EQ(Bytes(loaded), c.file);
        ASSERT_TRUE(b.SaveTo(path));
        EXPECT_EQ(qntest::ReadFileBytes(path), bytesB);
    }
    // A save that is not stopped passes every point, in order.
    std::vector<Step> passed;
    QnMemoryBuffer::SaveStepHook() = [&passed](Step step) { passed.push_back(step); };
    EXPECT_TRUE(a.SaveTo(path));
    QnMemoryBuffer::SaveStepHook() = nullptr;
    EXPECT_EQ(passed, (std::vector<Step>{Step::TempCreated, Step::HalfWritten, Step::Written, Step::Renamed}));
    EXPECT_EQ(qntest::ReadFileBytes(path), bytesA);
}

// A definition file saved over an earlier one by a process killed half-way: the earlier
// definition still loads whole; a save that runs to its end replaces it.
TEST(SettingsSave, AKilledDefinitionSaveKeepsTheEarlierDefinition) {
    qntest::TempDir dir;
    const std::string path = dir.file("fields.dat");
    const ULONG mail = static_cast<ULONG>(FolderKind::Mail);
    CExportedPropsMappings before, after;
    for (int k = 0; k < 30; ++k) {
        before.emplace_back(CPropertyDesc(Props::UserDefined, "before " + std::to_string(k)), "a");
        after.emplace_back(CPropertyDesc(Props::UserDefined, "after " + std::to_string(k)), "b");
    }
    ASSERT_TRUE(CSettings::WriteDefinitionFile(path, mail, before));
    const std::string bytesBefore = qntest::ReadFileBytes(path);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QnMemoryBuffer::SaveStepHook() = [](Step step) {
            if (step == Step::HalfWritten) raise(SIGKILL);
        };
        CSettings::WriteDefinitionFile(path, mail, after);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached its point";
    EXPECT_EQ(qntest::ReadFileBytes(path), bytesBefore);
    CExportedPropsMappings loaded;
    ASSERT_EQ(CSettings::ReadDefinitionFile(path, mail, loaded), CSettings::DefinitionLoaded);
    EXPECT_EQ(loaded, before);
    ASSERT_TRUE(CSettings::WriteDefinitionFile(path, mail, after));
    ASSERT_EQ(CSettings::ReadDefinitionFile(path, mail, loaded), CSettings::DefinitionLoaded);
    EXPECT_EQ(loaded, after);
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
