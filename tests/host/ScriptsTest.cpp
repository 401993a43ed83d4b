// The README's scripts as a user runs them, over a stand-in cmake that notes what it is asked
// to build: the first command builds only what it runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(Scripts, RunSampleBuildsOnlyTheExporter) {
    qntest::TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "examples");
    fs::create_directories(dir.path() / "bin");
    for (const char* script : {"run-sample.sh", "build.sh"})
        fs::copy_file(fs::path(qntest::SourceDir()) / "scripts" / script, root / "scripts" / script);
    qntest::WriteFileBytes((root / "scripts/setup.sh").string(), "#!/bin/sh\nexit 0\n");
    qntest::WriteFileBytes((root / "examples/sample-mailbox.json").string(), "{}");
    const std::string log = dir.file("cmake.log"), ran = dir.file("tool.log");
    // cmake notes its arguments; a build makes an exporter that notes its own.
    qntest::WriteFileBytes(dir.file("bin/cmake"),
                           "#!/bin/sh\necho \"$*\" >> '" + log +
                               "'\nif [ \"$1\" = --build ]; then mkdir -p \"$2/host\"; "
                               "printf '#!/bin/sh\\necho \"$*\" >> \"%s\"\\n' '" +
                               ran +
                               "' > \"$2/host/fernwick-export\"; chmod +x \"$2/host/"
                               "fernwick-export\"; fi\n");
    for (const char* file :
         {"bin/cmake", "root/scripts/setup.sh", "root/scripts/build.sh", "root/scripts/run-sample.sh"})
        fs::permissions(dir.file(file), fs::perms::owner_all);
    const std::string build = dir.file("build");
    const std::string command = "PATH=" + dir.file("bin") + ":/usr/bin:/bin QN_BUILD_DIR=" + build +
                                " QN_OUT_DIR=" + dir.file("out") + " bash " +
                                (root / "scripts/run-sample.sh").string() + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string calls = qntest::ReadFileBytes(log);
    const size_t at = calls.find("--build ");
    ASSERT_NE(at, std::string::npos) << calls;
    const std::string buildLine = calls.substr(at, calls.find('\n', at) - at);
    EXPECT_EQ(buildLine, "--build " + build + " -j2 --target fernwick-export");
    const std::string runs = qntest::ReadFileBytes(ran);
    EXPECT_NE(runs.find("--list"), std::string::npos) << runs;
    EXPECT_NE(runs.find("--all " + dir.file("out")), std::string::npos) << runs;
}
