// fernwick-export with its files in the wrong shape: a pipe for the settings or the definition
// file, a folder for a registry hive, a TZ that names no zone, a settings file too large to be
// one, a password file that never ends. Each run ends, with its status and its reason; none
// hangs or aborts.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    int status = -1; // 124: it did not end in time
    std::string out; // standard output and standard error together
};

class FaultsCli : public ::testing::Test {
protected:
    // The exporter over the sample's Inbox, with its own settings folder and machine hives;
    // `env` goes before it.
    Outcome Export(const std::vector<std::string>& extra, const std::string& env = "") {
        std::string command = "LANG=C.UTF-8 XDG_CONFIG_HOME=" + Quote(config_.str()) +
                              " QNPLATFORM_ROOT=" + Quote(machine_.str()) + " " + env + " timeout 60 " +
                              Quote(QN_EXPORT_TOOL) + " --store " +
                              Quote(qntest::SourceDir() + "/examples/sample-mailbox.json") +
                              " --folder Inbox --out " + Quote(Csv());
        for (const std::string& a : extra)
            command += " " + Quote(a);
        Outcome r;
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
    std::string Csv() const { return dir_.file("inbox.csv"); }
    std::string SettingsFile() const { return config_.str() + "/QnFernwick/settings.dat"; }
    // Lines of the CSV file: its header and one per item.
    size_t CsvLines() const {
        const std::string text = qntest::ReadFileBytes(Csv());
        size_t n = 0;
        for (size_t k = 0; k + 1 < text.size(); ++k)
            if (text[k] == '\r' && text[k + 1] == '\n') ++n;
        return n;
    }

    qntest::TempDir dir_, config_, machine_;
};

TEST_F(FaultsCli, FilesInTheWrongShapeNeitherHangNorAbort) {
    const std::string definition = dir_.file("mail.dat");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> args;
        std::string env;
        int status;
        std::string told; // in the output
    };
    const Case cases[] = {
        {"settings file a pipe",
         [&] {
             fs::create_directories(config_.str() + "/QnFernwick");
             ::mkfifo(SettingsFile().c_str(), 0600);
         },
         {},
         "",
         0,
         "wyeksportowano"},
        {"definition file a pipe",
         [&] { ::mkfifo(definition.c_str(), 0600); },
         {"--definition", definition},
         "",
         1,
         definition},
        {"user hive a folder",
         [&] { fs::create_directories(config_.str() + "/qnplatform/user.reg"); },
         {},
         "",
         0,
         "ostrzeżenie: nie można odczytać gałęzi rejestru HKCU (" + config_.str() + "/qnplatform/user.reg): "},
        {"machine hive a folder",
         [&] { fs::create_directories(machine_.str() + "/machine.reg"); },
         {},
         "",
         0,
         "ostrzeżenie: nie można odczytać gałęzi rejestru HKLM (" + machine_.str() + "/machine.reg): "},
        {"TZ a folder of the zone database", [] {}, {}, "TZ=Europe", 0, "TZ=Europe nie wskazuje strefy czasowej"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Csv());
        c.prepare();
        const Outcome r = Export(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(CsvLines(), 7u) << r.out;
        } else {
            EXPECT_FALSE(fs::exists(Csv()));
        }
        fs::remove_all(SettingsFile());
        fs::remove_all(definition);
        fs::remove_all(config_.str() + "/qnplatform");
        fs::remove_all(machine_.str() + "/machine.reg");
    }
}

// A settings file larger than any settings file is not read, is named, and is never replaced.
TEST_F(FaultsCli, ASettingsFileTooLargeIsToldAndKept) {
    ASSERT_EQ(Export({"--remember"}).status, 0);
    constexpr off_t kSize = (16 << 20) + 1;
    ASSERT_EQ(0, ::truncate(SettingsFile().c_str(), kSize));
    Outcome r = Export({});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("settings.dat jest większy niż jakikolwiek plik ustawień"), std::string::npos)
        << r.out;
    r = Export({"--remember"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Nie można zapisać ustawień w pliku"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(SettingsFile()), static_cast<uintmax_t>(kSize));
}

// A password is the first line of its file, and no line of 4 KB or more is one: a file that
// never ends (a device) is not read on.
TEST_F(FaultsCli, APasswordFileIsReadToItsFirstFourKilobytes) {
    const std::string data = qntest::SharedDataDir();
    const std::string store = data + "/pst-password/passwordprotectedPST.pst";
    if (data.empty() || !fs::exists(store)) GTEST_SKIP() << "../shared/data/pst-password is absent";
    qntest::WriteFileBytes(dir_.file("long"), std::string(5000, 'p'));
    for (const std::string& file : {std::string("/dev/zero"), dir_.file("long")}) {
        SCOPED_TRACE(file);
        const std::string command = "LANG=C.UTF-8 XDG_CONFIG_HOME=" + Quote(config_.str()) + " timeout 60 " +
                                    Quote(QN_EXPORT_TOOL) + " --store " + Quote(store) +
                                    " --folder Inbox --password-file " + Quote(file) + " --out " +
                                    Quote(Csv()) + " </dev/null 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << ": " << out;
        EXPECT_NE(out.find("--password-file " + file + ": pierwszy wiersz jest dłuższy niż 4 KB"),
                  std::string::npos)
            << out;
        EXPECT_FALSE(fs::exists(Csv()));
    }
}

} // namespace
