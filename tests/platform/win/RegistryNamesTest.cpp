// Key and value names with the characters a ".reg" line can trip over: every name the calls take
// must read back the same after the hive is loaded again from its file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

class RegistryNames : public ::testing::Test {
protected:
    void SetUp() override { QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, dir_.file("machine.reg")); }
    void TearDown() override { QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, ""); }

    static LSTATUS CreateKey(const std::string& path, HKEY* key) {
        return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, key, nullptr);
    }
    static LSTATUS OpenKey(const std::string& path, HKEY* key) {
        return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key);
    }
    static LSTATUS SetText(HKEY key, const std::string& name, const std::string& text) {
        return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }
    static std::string QueryText(HKEY key, const std::string& name) {
        char buf[256] = {};
        DWORD size = sizeof buf, type = 0;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
            ERROR_SUCCESS)
            return "<missing>";
        return buf;
    }
    // The names of a key's values, in order.
    static std::vector<std::string> ValueNames(HKEY key) {
        std::vector<std::string> names;
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD size = sizeof name;
            if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name, size);
        }
        return names;
    }

    qntest::TempDir dir_;
};

// Brackets, quotes, the comment and default-value marks, spaces and tabs are printable name
// characters: a key named so and a value named so (a value name may also hold backslashes) come
// back from the file as they were, with the values beside them untouched.
TEST_F(RegistryNames, PrintableNamesSurviveAReload) {
    const std::vector<std::string> names = {"]",     "[a]",   "a]b",    ";x",        "-x", "@",   "=",
                                            "\"q\"", " lead", "trail ", "tab\there", "\t", "a=b", "%TEMP%"};
    for (const std::string& name : names) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, CreateKey("Names\\" + name, &key)) << name;
        ASSERT_EQ(ERROR_SUCCESS, SetText(key, "k", name)) << name;
        RegCloseKey(key);
    }
    HKEY values = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey("Values", &values));
    std::vector<std::string> valueNames = names;
    valueNames.insert(valueNames.end(), {"C:\\Temp\\", "\\", "\\\"", "a\\nb", "end\\"});
    for (const std::string& name : valueNames)
        ASSERT_EQ(ERROR_SUCCESS, SetText(values, name, "v:" + name)) << name;
    RegCloseKey(values);

    QnRegistryReset();
    for (const std::string& name : names) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, OpenKey("Names\\" + name, &key)) << name;
        EXPECT_EQ(name, QueryText(key, "k"));
        RegCloseKey(key);
    }
    ASSERT_EQ(ERROR_SUCCESS, OpenKey("Values", &values));
    EXPECT_EQ(valueNames, ValueNames(values));
    for (const std::string& name : valueNames)
        EXPECT_EQ("v:" + name, QueryText(values, name)) << name;
    RegCloseKey(values);
}

// A value name may hold any character: line ends in it are written escaped ("\n", "\r"), so the
// file keeps one value a line, and read back as they were; a backslash followed by "n" stays that.
TEST_F(RegistryNames, ValueNamesWithLineEndsSurviveAReload) {
    const std::vector<std::string> names = {"a\nb", "a\rb", "a\r\nb", "\n", "\nlead", "trail\r", "a\\nb"};
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey("Values", &key));
    for (const std::string& name : names)
        ASSERT_EQ(ERROR_SUCCESS, SetText(key, name, "v:" + name));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "after", "still here"));
    RegCloseKey(key);

    const std::string file = qntest::ReadFileBytes(dir_.file("machine.reg"));
    EXPECT_NE(std::string::npos, file.find("\n\"a\\nb\"=")) << file;
    EXPECT_NE(std::string::npos, file.find("\n\"a\\r\\nb\"=")) << file;
    EXPECT_EQ(std::string::npos, file.find('\r')) << file;

    QnRegistryReset();
    ASSERT_EQ(ERROR_SUCCESS, OpenKey("Values", &key));
    std::vector<std::string> expected = names;
    expected.push_back("after");
    EXPECT_EQ(expected, ValueNames(key));
    for (const std::string& name : names)
        EXPECT_EQ("v:" + name, QueryText(key, name));
    EXPECT_EQ("still here", QueryText(key, "after"));
    RegCloseKey(key);
}

// A key name is printable characters: one with a line end cannot be written as a section of the
// file, so it is refused when created (ERROR_INVALID_NAME, at any depth of the path), and nothing
// of the path is created; the hive's other keys are untouched.
TEST_F(RegistryNames, KeyNamesWithLineEndsAreRefused) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey("Kept", &key));
    RegCloseKey(key);
    for (const std::string& path : {"a\nb", "a\rb", "\n", "Parent\\child\r\n", "New\\a\nb\\c"}) {
        key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_NAME), CreateKey(path, &key)) << path;
        EXPECT_EQ(nullptr, key);
    }
    for (const std::string& path : {"a\nb", "a", "Parent", "New"}) {
        EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), OpenKey(path, &key)) << path;
    }
    QnRegistryReset();
    ASSERT_EQ(ERROR_SUCCESS, OpenKey("Kept", &key));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), OpenKey("a\nb", &key));
}

} // namespace
