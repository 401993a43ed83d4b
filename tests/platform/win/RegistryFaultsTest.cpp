// The hives under faults: a file that cannot be read, damaged lines, a read-only file, and two
// processes writing one hive at once.
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/RegInternal.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

class RegistryFaults : public ::testing::Test {
protected:
    void SetUp() override {
        QnRegistrySetHiveFile(HKEY_CURRENT_USER, dir_.file("user.reg"));
        QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, dir_.file("machine.reg"));
    }
    void TearDown() override {
        qnreg::SetReadFailure(0);
        QnRegistrySetHiveFile(HKEY_CURRENT_USER, "");
        QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, "");
    }
    static LSTATUS SetText(HKEY key, const char* name, const std::string& text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }
    static std::string Text(HKEY root, const char* path, const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
        char data[256] = {};
        DWORD size = sizeof data;
        const LSTATUS rc =
            RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? std::string(data) : "(no value)";
    }
    static LSTATUS CreateKey(HKEY root, const char* path) {
        HKEY key = nullptr;
        const LSTATUS rc = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc == ERROR_SUCCESS) RegCloseKey(key);
        return rc;
    }

    qntest::TempDir dir_;
};

// A hive file that is there but cannot be read loads empty and takes no change: the change would
// write the empty tree over everything the file holds. Reads go on; nothing throws.
TEST_F(RegistryFaults, AnUnreadableHiveIsNeverWrittenOver) {
    const std::string path = dir_.file("machine.reg");
    const char* nls = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
    const std::string stored = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\" + nls + "]\n\"ACP\"=\"1252\"\n";
    struct Case {
        const char* what;
        bool folder; // a folder in the file's place, else a read error of the file
    };
    for (const Case& c : {Case{"read error", false}, Case{"folder", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        if (c.folder)
            fs::create_directory(path);
        else
            qntest::WriteFileBytes(path, stored);
        qnreg::SetReadFailure(c.folder ? 0 : EIO);

        EXPECT_EQ("(no key)", Text(HKEY_LOCAL_MACHINE, nls, "ACP"));
        EXPECT_EQ(1250u, GetACP()); // as when the machine names no code page
        EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), SetText(HKEY_LOCAL_MACHINE, "v", "1"));
        EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), CreateKey(HKEY_LOCAL_MACHINE, "Software\\New"));
        EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), RegDeleteValueA(HKEY_LOCAL_MACHINE, "v"));
        EXPECT_NE(std::string::npos, QnRegistryHiveFault(HKEY_LOCAL_MACHINE).find(path));
        // Other hives take writes.
        EXPECT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "v", "x"));

        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(path));
        } else {
            EXPECT_EQ(stored, qntest::ReadFileBytes(path));
            // Once the file reads, what it holds is there and takes changes again.
            qnreg::SetReadFailure(0);
            EXPECT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, "v", "1"));
            EXPECT_EQ("1252", Text(HKEY_LOCAL_MACHINE, nls, "ACP"));
            EXPECT_EQ("", QnRegistryHiveFault(HKEY_LOCAL_MACHINE));
        }
    }
}

// Lines that cannot be understood are skipped when read and written back as they were, in their
// own section or, when they belong to none, where they still belong to none.
TEST_F(RegistryFaults, DamagedLinesSurviveChanges) {
    const std::string path = dir_.file("user.reg");
    const std::vector<std::string> damaged{"\"Orphan\"=\"before any section\"",
                                           "\"Broken=\"no",
                                           "\"BadHex\"=hex:01,zz",
                                           "[HKEY_CURRENT_USER\\Software\\Test\\Sub",
                                           "\"Lost\"=\"x\"",
                                           "[HKEY_LOCAL_MACHINE\\Software\\Foreign]",
                                           "\"Foreign\"=\"y\"",
                                           "\"Wrapped\"=hex:01,\\\n  zz"};
    qntest::WriteFileBytes(path, std::string(kHeader) + damaged[0] +
                                     "\n[HKEY_CURRENT_USER\\Software\\Test]\n\"Good\"=\"yes\"\n" +
                                     // a wrap cut by a carriage return: damaged, the next line its own
                                     "\"Cr\"=hex:01,\\\r\r\n\"Next\"=\"n\"\n" + damaged[1] + "\n" +
                                     damaged[2] + "\n" + damaged[7] + "\n" + damaged[3] + "\n" + damaged[4] +
                                     "\n" + damaged[5] + "\n" + damaged[6] +
                                     "\n[HKEY_CURRENT_USER\\Software\\Next]\n\"Kept\"=\"z\"\n");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_ALL_ACCESS, &key));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Added", "1"));
    const std::string once = qntest::ReadFileBytes(path);
    for (const std::string& line : damaged)
        EXPECT_NE(std::string::npos, once.find(line + "\n")) << line;
    QnRegistryReset();
    EXPECT_EQ("yes", Text(HKEY_CURRENT_USER, "Software\\Test", "Good"));
    EXPECT_EQ("n", Text(HKEY_CURRENT_USER, "Software\\Test", "Next"));
    EXPECT_NE(std::string::npos, once.find("\"Cr\"=hex:01,\\\r\r\n"));
    EXPECT_EQ("1", Text(HKEY_CURRENT_USER, "Software\\Test", "Added"));
    EXPECT_EQ("z", Text(HKEY_CURRENT_USER, "Software\\Next", "Kept"));
    EXPECT_EQ("(no value)", Text(HKEY_CURRENT_USER, "Software\\Test", "Lost"));
    EXPECT_EQ("(no value)", Text(HKEY_CURRENT_USER, "Software\\Next", "Lost"));
    EXPECT_EQ("(no value)", Text(HKEY_CURRENT_USER, "Software\\Next", "Foreign"));
    EXPECT_EQ("(no key)", Text(HKEY_CURRENT_USER, "Software\\Test\\Sub", "Lost"));
    // Written again, the file is the same: the kept lines stay where they were put.
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_ALL_ACCESS, &key));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Added", "1"));
    RegCloseKey(key);
    EXPECT_EQ(once, qntest::ReadFileBytes(path));
}

// A hive file that no one may write stays as it is, mode and all.
TEST_F(RegistryFaults, AReadOnlyHiveFileIsNotReplaced) {
    const std::string path = dir_.file("machine.reg");
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, "v", "1"));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    const std::string bytes = qntest::ReadFileBytes(path);

    EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), SetText(HKEY_LOCAL_MACHINE, "v", "2"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), CreateKey(HKEY_LOCAL_MACHINE, "Software\\New"));
    EXPECT_EQ("1", Text(HKEY_LOCAL_MACHINE, "", "v"));
    struct stat after {};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(0444u, after.st_mode & 07777);
    EXPECT_EQ(bytes, qntest::ReadFileBytes(path));

    // Writable again, the next change goes in and the file keeps its own permissions.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
    EXPECT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, "v", "2"));
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(0600u, after.st_mode & 07777);
}

// Two processes writing one hive at once: each change lands.
TEST_F(RegistryFaults, WritersInTwoProcessesLoseNothing) {
    constexpr int kValues = 60;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, "Software\\Race"));
    std::vector<pid_t> children;
    for (char writer : {'a', 'b'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            QnRegistryReset();
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                HKEY key = nullptr;
                const std::string name = std::string(1, writer) + std::to_string(i);
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Race", 0, KEY_ALL_ACCESS, &key) !=
                        ERROR_SUCCESS ||
                    SetText(key, name.c_str(), "x") != ERROR_SUCCESS)
                    ++failures;
                RegCloseKey(key);
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    QnRegistryReset();
    std::set<std::string> names;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Race", 0, KEY_READ, &key));
    char name[32];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(name);
    }
    RegCloseKey(key);
    EXPECT_EQ(static_cast<size_t>(2 * kValues), names.size());
}

} // namespace
