// The CSV file of a run replaces the earlier one only when the run ends: a process killed at any
// point, a file another program holds, or a device as the target never cost the earlier file.
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "persist/QnReplacingFile.h"
#include "src/engine/ExportTestSupport.h"
#include "src/engine/ItemStoreFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kMailbox = R"({ "folders": [ { "name": "F", "items": [
  { "props": { "PR_SUBJECT": "one" } }, { "props": { "PR_SUBJECT": "two" } }, { "props": { "PR_SUBJECT": "three" } }
] } ] })";
const char kEarlier[] = "last week's export\r\n";
const char kNew[] = "\"S\"\r\n\"one\"\r\n\"two\"\r\n\"three\"\r\n";

// A progress window that calls back at each item's position.
class StepProgress : public qntest::FakeProgress {
public:
    std::function<void(int)> atItem;
    void SetPos(int position) override {
        if (atItem) atItem(position);
    }
};

class ExportFile : public ::testing::Test {
protected:
    ExportFile() : store_(kMailbox) {
        settings_.csvPath = dir_.file("out.csv");
        CExportedPropsMappings list;
        list.emplace_back(CPropertyDesc(static_cast<Props::_PropTagsTag>(49)), "S");
        settings_.SetKindMappings(FolderKind::Mail, list);
    }

    void Export(IQnProgress& progress) {
        CMessagesEnumAll messages(store_.Folder("F"));
        CExporter exporter(&messages, settings_, &progress, static_cast<ULONG>(FolderKind::Mail));
        outcome_ = CExporter::FileOutcome::Untouched;
        try {
            exporter.Proceed();
        } catch (...) {
            outcome_ = exporter.GetFileOutcome();
            throw;
        }
        outcome_ = exporter.GetFileOutcome();
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    qntest::TempDir dir_;
    qntest::ItemStore store_;
    CSettings settings_;
    CExporter::FileOutcome outcome_ = CExporter::FileOutcome::Untouched;
};

// A child process exports over the earlier file and is killed (SIGKILL, nothing cleaned up) at
// one point of the run: before the rename the earlier file is whole, after it the new one. The
// next run removes what the killed one left beside the file.
TEST_F(ExportFile, AKilledRunLeavesTheEarlierFileOrTheNewOneWhole) {
    using Step = QnReplacingFile::Step;
    struct Case {
        const char* when;
        Step step; // killed at this step, or at item `item` when it is 0
        int item;
        bool renamed;
    };
    for (const Case& c : std::vector<Case>{{"file created", Step::Created, 0, false},
                                           {"half-way", Step::Created, 2, false},
                                           {"written, not renamed", Step::Written, 0, false},
                                           {"renamed", Step::Renamed, 0, true}}) {
        SCOPED_TRACE(c.when);
        qntest::WriteFileBytes(settings_.csvPath, kEarlier);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StepProgress progress;
            if (c.item)
                progress.atItem = [&](int n) {
                    if (n == c.item) raise(SIGKILL);
                };
            else
                QnReplacingFile::StepHook() = [&](Step step) {
                    if (step == c.step) raise(SIGKILL);
                };
            try {
                Export(progress);
            } catch (...) {
            }
            _exit(3); // not reached
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath), c.renamed ? kNew : kEarlier);
        const std::string leftover =
            QnReplacingFile::TempPathFor(settings_.csvPath, static_cast<DWORD>(child));
        EXPECT_EQ(fs::exists(leftover), !c.renamed);

        // The next run replaces the file and takes the leftover away.
        qntest::FakeProgress progress;
        Export(progress);
        EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath), kNew);
        EXPECT_EQ(outcome_, CExporter::FileOutcome::Replaced);
        EXPECT_EQ(Names(), std::vector<std::string>{"out.csv"});
    }
}

// The new file of a live run is never another run's leftover, and what only looks like one
// (another name, a number that is no number) is not touched.
TEST_F(ExportFile, OnlyLeftoversOfTheSameTargetAreRemoved) {
    const std::string live = QnReplacingFile::TempPathFor(settings_.csvPath, 999999);
    QnFileWrite held;
    ASSERT_TRUE(held.Create(live.c_str())); // a live run's: its handle does not share deletion
    for (const char* name : {"~out.csv.12x.tmp", "~other.csv.12.tmp", "~out.csv..tmp", "out.csv.12.tmp"})
        qntest::WriteFileBytes(dir_.file(name), "x");
    qntest::WriteFileBytes(dir_.file("~out.csv.4242.tmp"), "dead run");
    qntest::FakeProgress progress;
    Export(progress);
    EXPECT_EQ(outcome_, CExporter::FileOutcome::Created);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"out.csv", "out.csv.12.tmp", "~other.csv.12.tmp", "~out.csv..tmp",
                                        "~out.csv.12x.tmp", "~out.csv.999999.tmp"}));
}

// A file that another program holds without sharing writes (Excel keeps its CSV files so), or a
// read-only one, is refused before the first item is read: the run fails at once, not at its end.
TEST_F(ExportFile, ATargetThatCannotBeReplacedIsRefusedAtTheStart) {
    qntest::WriteFileBytes(settings_.csvPath, kEarlier);
    struct Case {
        const char* what;
        DWORD code;
    };
    for (const Case& c :
         {Case{"held by another program", ERROR_SHARING_VIOLATION}, Case{"read-only", ERROR_ACCESS_DENIED}}) {
        SCOPED_TRACE(c.what);
        QnFileHandle held;
        if (c.code == ERROR_SHARING_VIOLATION)
            held.Attach(CreateFileA(settings_.csvPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        else
            fs::permissions(settings_.csvPath, fs::perms::owner_read);
        StepProgress progress;
        int items = 0;
        progress.atItem = [&](int) { ++items; };
        try {
            Export(progress);
            ADD_FAILURE() << "no error";
        } catch (const Error::QnExceptionCommon& e) {
            EXPECT_EQ(static_cast<DWORD>(e.GetCode()), c.code);
            EXPECT_EQ(e.GetText(), qntest::Cp1250("Nie można otworzyć pliku:\n") + settings_.csvPath);
        }
        EXPECT_EQ(items, 0);
        EXPECT_EQ(outcome_, CExporter::FileOutcome::EarlierKept) << "the message says the file is as it was";
        EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath), kEarlier);
        EXPECT_EQ(Names(), std::vector<std::string>{"out.csv"});
        fs::permissions(settings_.csvPath, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// A device is written in place: it is never renamed over, and nothing appears beside it.
TEST_F(ExportFile, ADeviceIsWrittenInPlace) {
    settings_.csvPath = "/dev/null";
    qntest::FakeProgress progress;
    Export(progress);
    EXPECT_EQ(outcome_, CExporter::FileOutcome::WrittenInPlace);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(fs::exists("/dev/~null." + std::to_string(getpid()) + ".tmp"));
}

// Asked to, a run that reads no item at all (here none can be opened) writes nothing: the
// earlier file stays. Without it, the header line replaces the file as before.
TEST_F(ExportFile, ARunThatReadsNoItemCanKeepTheEarlierFile) {
    for (const char* item : {"F#1", "F#2", "F#3"})
        store_.AddFault({QnFaultPoint::OpenMessage, item, MAPI_E_CORRUPT_DATA});
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        qntest::WriteFileBytes(settings_.csvPath, kEarlier);
        CMessagesEnumAll messages(store_.Folder("F"));
        qntest::FakeProgress progress;
        CExporter exporter(&messages, settings_, &progress, static_cast<ULONG>(FolderKind::Mail));
        exporter.KeepEarlierFileWhenNoItemIsRead(keep);
        exporter.Proceed();
        EXPECT_EQ(exporter.GetFileOutcome(),
                  keep ? CExporter::FileOutcome::EarlierKept : CExporter::FileOutcome::Replaced);
        EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath),
                  keep ? std::string(kEarlier) : std::string("\"S\"\r\n"));
        EXPECT_EQ(Names(), std::vector<std::string>{"out.csv"});
    }
}

// A cancel keeps the lines written so far: they replace the earlier file.
TEST_F(ExportFile, ACancelReplacesTheEarlierFileWithTheLinesWritten) {
    qntest::WriteFileBytes(settings_.csvPath, kEarlier);
    qntest::FakeProgress progress;
    progress.cancelAfter = 2;
    Export(progress);
    EXPECT_EQ(qntest::ReadFileBytes(settings_.csvPath), "\"S\"\r\n\"one\"\r\n\"two\"\r\n");
    EXPECT_EQ(outcome_, CExporter::FileOutcome::Replaced);
}

} // namespace
