// qnregsvr32 as a user runs it: registering and unregistering a server library into the machine
// hives of its own root folder, and each failure with its message and exit status.
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class RegSvrTest : public ::testing::Test {
protected:
    // Runs the tool with the machine hives under the test's folder; `prefix` goes before it in the
    // shell (a change of folder, more environment).
    Outcome Tool(const std::vector<std::string>& args, const std::string& prefix = "") {
        std::string errFile = dir_.file("stderr.txt");
        std::string command = prefix + "QNPLATFORM_ROOT=" + Quote(dir_.str()) + " " + Quote(QN_REGSVR_TOOL);
        for (const auto& a : args)
            command += " " + Quote(a);
        command += " 2>" + Quote(errFile);
        Outcome r{-1, {}, {}};
        FILE* p = popen(command.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = qntest::ReadFileBytes(errFile);
        return r;
    }

    // The server's InprocServer32 path as the tool left it in the classes hive; empty when none.
    std::string RegisteredPath() {
        QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, dir_.file("classes.reg"));
        std::string path;
        QnRegistryReadStoredText(HKEY_CLASSES_ROOT,
                                 "CLSID\\{5E0C2A61-7B1D-4C4E-9A7F-2F6B1C3D4E11}\\InprocServer32", "", path);
        QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, "");
        return path;
    }

    qntest::TempDir dir_;
};

TEST_F(RegSvrTest, RegistersAndUnregistersAServer) {
    Outcome r = Tool({QN_TEST_SERVER});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DllRegisterServer in " + std::string(QN_TEST_SERVER) + " succeeded.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RegisteredPath(), QN_TEST_SERVER);

    r = Tool({"-U", QN_TEST_SERVER});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DllUnregisterServer in " + std::string(QN_TEST_SERVER) + " succeeded.\n");
    EXPECT_EQ(RegisteredPath(), "");

    // A name relative to the current folder registers the full path; /s says nothing.
    std::string server = QN_TEST_SERVER;
    std::string folder = server.substr(0, server.rfind('/'));
    r = Tool({"/s", "./" + server.substr(server.rfind('/') + 1)}, "cd " + Quote(folder) + " && ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(RegisteredPath(), QN_TEST_SERVER);
}

TEST_F(RegSvrTest, FailuresGiveTheirMessageAndStatus) {
    qntest::WriteFileBytes(dir_.file("text.dll"), "not a library\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string prefix;
        int status;
        std::vector<std::string> says;
    } cases[] = {
        {"no module", {}, "", 1, {"No module name was given.", "Usage: qnregsvr32 [/u] [/s] MODULE..."}},
        {"unknown flag", {"-x", QN_TEST_SERVER}, "", 1, {"Unrecognized flag: -x", "Usage:"}},
        {"missing file",
         {dir_.file("missing.dll")},
         "",
         3,
         {"The module \"" + dir_.file("missing.dll") + "\" failed to load.",
          "The specified module could not be found."}},
        {"file that is no library",
         {dir_.file("text.dll")},
         "",
         3,
         {"failed to load", dir_.file("text.dll") + " is not a valid Win32 application."}},
        {"library that serves nothing",
         {QN_NOT_SERVER},
         "",
         4,
         {"was loaded but the entry-point DllRegisterServer was not found."}},
        {"machine hive without write access",
         {QN_TEST_SERVER},
         "QNPLATFORM_READONLY=HKLM ",
         5,
         {"the call to DllRegisterServer failed with error code 0x80070005.", "Access is denied."}},
        {"unregistration without write access",
         {"/u", QN_TEST_SERVER},
         "QNPLATFORM_READONLY=HKLM,HKCR ",
         5,
         {"the call to DllUnregisterServer failed with error code 0x80070005."}},
        // (last: it leaves) a folder in the classes hive's place, which cannot be read, so it
        // takes nothing and is not written over; the message names it.
        {"classes hive that cannot be read",
         {QN_TEST_SERVER},
         "rm -f " + Quote(dir_.file("classes.reg")) + " 2>/dev/null; mkdir -p " +
             Quote(dir_.file("classes.reg")) + "; ",
         5,
         {"the call to DllRegisterServer failed with error code 0x80070005.",
          "The registry hive HKCR (" + dir_.file("classes.reg") + ") cannot be read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = Tool(c.args, c.prefix);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        for (const std::string& text : c.says)
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        // Silent, the status alone tells.
        if (!c.args.empty()) {
            std::vector<std::string> silent = c.args;
            silent.insert(silent.begin(), "/S");
            Outcome quiet = Tool(silent, c.prefix);
            EXPECT_EQ(quiet.status, c.status);
            if (c.status != 1) {
                EXPECT_EQ(quiet.out + quiet.err, "");
            }
        }
    }
    // Nothing was registered by the failed runs.
    EXPECT_EQ(RegisteredPath(), "");
}

} // namespace
