// Outlook data files from the generator (tests/support/pst) read by three independent readers
// (libpff through pffexport, pffinfo and pypff; readpst; npm's pst-extractor) and by our own
// provider through fernwick-export, each compared with the items the generator meant to write.
// The comparison of each reader is in pst-readers/compare.py; a reader missing on the machine
// is skipped with the reason.
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <tuple>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunCommand(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One generated file per encoding for the whole program: a few hundred items of every kind,
// attachments in one block, in several (an XBLOCK) and one past an XBLOCK's reach (an XXBLOCK).
class GeneratedFiles {
public:
    static GeneratedFiles& Get() {
        static GeneratedFiles files;
        return files;
    }
    std::string Pst(bool encoded) const { return dir_.file(encoded ? "encoded.pst" : "plain.pst"); }
    std::string Manifest(bool encoded) const { return dir_.file(encoded ? "encoded.jsonl" : "plain.jsonl"); }
    const std::string& error() const { return error_; }

private:
    GeneratedFiles() {
        for (bool encoded : {true, false}) {
            std::string out;
            const std::string command = Quote(QN_PST_GENERATE) + " --items 300 --seed 7 --big-attachment" +
                                        (encoded ? "" : " --no-encoding") + " --manifest " +
                                        Quote(Manifest(encoded)) + " " + Quote(Pst(encoded));
            if (RunCommand(command, out) != 0) error_ += command + ": " + out;
        }
    }
    qntest::TempDir dir_;
    std::string error_;
};

class PstReaders : public testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(PstReaders, ReadWhatTheWriterMeant) {
    const auto [reader, encoded] = GetParam();
    GeneratedFiles& files = GeneratedFiles::Get();
    ASSERT_EQ(files.error(), "");
    qntest::TempDir work;
    std::string out;
    const int status = RunCommand(
        std::string("/usr/bin/python3 ") + Quote(QN_SOURCE_DIR "/tests/host/pst-readers/compare.py") +
            " --reader " + reader + " --pst " + Quote(files.Pst(encoded)) + " --manifest " +
            Quote(files.Manifest(encoded)) + " --work " + Quote(work.str()) + " --node-modules " +
            Quote(QN_NODE_MODULES) + " --export-tool " + Quote(QN_EXPORT_TOOL),
        out);
    if (status == 77) GTEST_SKIP() << out;
    EXPECT_EQ(status, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Readers, PstReaders,
                         testing::Combine(testing::Values("pypff", "pffexport", "readpst", "pst-extractor",
                                                          "fernwick"),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                             std::string name = std::get<0>(info.param);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + (std::get<1>(info.param) ? "_encoded" : "_plain");
                         });

} // namespace
