#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

using qntest::Cp1250;
namespace fs = std::filesystem;

// Every hive in a folder of its own, dropped again afterwards.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        for (HKEY hive : Hives())
            QnRegistrySetHiveFile(hive, dir_.file(FileName(hive)));
    }
    void TearDown() override {
        for (HKEY hive : Hives()) {
            QnRegistrySetReadOnly(hive, false);
            QnRegistrySetHiveFile(hive, "");
        }
    }
    static std::vector<HKEY> Hives() { return {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}; }
    static std::string FileName(HKEY hive) {
        return hive == HKEY_CURRENT_USER    ? "user.reg"
               : hive == HKEY_LOCAL_MACHINE ? "machine.reg"
                                            : "classes.reg";
    }

    static HKEY Create(HKEY parent, const std::string& path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, &key, disposition));
        return key;
    }
    static LSTATUS SetBytes(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
        return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }
    static LSTATUS SetText(HKEY key, const std::string& name, const std::string& text) {
        return SetBytes(key, name, REG_SZ, text + '\0');
    }
    static LSTATUS SetDword(HKEY key, const std::string& name, DWORD value) {
        return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
    // The value's data and type; the status when the query fails.
    static LSTATUS Query(HKEY key, const std::string& name, std::string& data, DWORD* type = nullptr) {
        DWORD size = 0;
        LSTATUS rc = RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return rc;
        data.assign(size, '\0');
        rc = RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
        data.resize(size);
        return rc;
    }
    static std::string QueryData(HKEY key, const std::string& name, DWORD* type = nullptr) {
        std::string data;
        EXPECT_EQ(ERROR_SUCCESS, Query(key, name, data, type)) << name;
        return data;
    }

    qntest::TempDir dir_;
};

TEST_F(Registry, CreatesSetsAndQueriesValues) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Brantwell\\QnFernwick", &disposition);
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    RegCloseKey(Create(HKEY_CURRENT_USER, "SOFTWARE\\brantwell\\qnfernwick", &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "MainWndPos", "10;20"));
    DWORD type = 0, size = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "mainwndpos", nullptr, &type, nullptr, &size));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(6u, size); // the terminating zero counts

    char small[4];
    size = sizeof small;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
              RegQueryValueExA(key, "MainWndPos", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(6u, size);
    char buffer[16];
    size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "MainWndPos", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size));
    EXPECT_EQ(std::string("10;20", 6), std::string(buffer, size));

    // A text set without its zero comes back with one; the default value has no name.
    ASSERT_EQ(ERROR_SUCCESS, SetBytes(key, "", REG_SZ, "bare"));
    EXPECT_EQ(std::string("bare", 5), QueryData(key, ""));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "Count", 42));
    DWORD count = 0;
    size = sizeof count;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(42u, count);

    std::string data;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Query(key, "Missing", data));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "COUNT"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Query(key, "Count", data));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), RegDeleteValueA(key, "Count"));
    RegCloseKey(key);

    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_HANDLE), RegCloseKey(reinterpret_cast<HKEY>(&missing)));
}

TEST_F(Registry, PolishTextIsAnsiOutsideAndUtf8InTheFile) {
    HKEY key = Create(HKEY_CURRENT_USER, Cp1250("Software\\Gęś"));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, Cp1250("Źródło"), Cp1250("Zażółć gęślą jaźń")));
    EXPECT_EQ(Cp1250("Zażółć gęślą jaźń") + '\0', QueryData(key, Cp1250("ŹRÓDŁO")));
    RegCloseKey(key);
    std::string file = qntest::ReadFileBytes(dir_.file("user.reg"));
    EXPECT_NE(std::string::npos,
              file.find("[HKEY_CURRENT_USER\\Software\\Gęś]\n\"Źródło\"=\"Zażółć gęślą jaźń\"\n"));
}

TEST_F(Registry, EnumeratesKeysInNameOrderAndValuesInInsertionOrder) {
    HKEY root = Create(HKEY_CURRENT_USER, "Software\\Enum");
    for (const char* name : {"beta", "Alpha", "gamma"})
        RegCloseKey(Create(root, name));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(root, "z", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetText(root, "a", "text"));

    std::vector<std::string> keys;
    char name[64];
    DWORD index = 0;
    for (;; ++index) {
        DWORD size = sizeof name;
        LSTATUS rc = RegEnumKeyExA(root, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(ERROR_SUCCESS, rc);
        EXPECT_EQ(std::strlen(name), size);
        keys.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"Alpha", "beta", "gamma"}), keys);
    DWORD tiny = 5; // "Alpha" needs 6 with its zero
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
              RegEnumKeyExA(root, 0, name, &tiny, nullptr, nullptr, nullptr, nullptr));

    std::vector<std::pair<std::string, DWORD>> values;
    for (index = 0;; ++index) {
        DWORD size = sizeof name, type = 0, dataSize = 0;
        LSTATUS rc = RegEnumValueA(root, index, name, &size, nullptr, &type, nullptr, &dataSize);
        if (rc == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(ERROR_SUCCESS, rc);
        values.emplace_back(name, type);
        EXPECT_EQ(type == REG_SZ ? 5u : 4u, dataSize);
    }
    EXPECT_EQ((std::vector<std::pair<std::string, DWORD>>{{"z", REG_DWORD}, {"a", REG_SZ}}), values);
    BYTE data[2];
    DWORD size = sizeof name, dataSize = sizeof data;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
              RegEnumValueA(root, 1, name, &size, nullptr, nullptr, data, &dataSize));
    EXPECT_EQ(5u, dataSize);
    RegCloseKey(root);
}

TEST_F(Registry, DeletesKeysAndTrees) {
    HKEY leaf = Create(HKEY_CURRENT_USER, "Software\\Tree\\Branch\\Leaf");
    ASSERT_EQ(ERROR_SUCCESS, SetText(leaf, "v", "x"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tree"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Nope"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, "software\\TREE"));
    std::string data;
    // The handle outlives its key.
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_KEY_DELETED), Query(leaf, "v", data));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_KEY_DELETED), SetText(leaf, "v", "y"));
    RegCloseKey(leaf);

    HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Parent");
    RegCloseKey(Create(parent, "Child"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent, "Child"));
    ASSERT_EQ(ERROR_SUCCESS, SetText(parent, "keep", "no"));
    RegCloseKey(Create(parent, "Child2"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(parent, nullptr)); // empties the key, keeps it
    char name[16];
    DWORD size = sizeof name;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS),
              RegEnumValueA(parent, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS),
              RegEnumKeyExA(parent, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(parent);
    HKEY again = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Parent", 0, KEY_READ, &again));
    RegCloseKey(again);
}

TEST_F(Registry, KeyOpenedForReadingCannotWrite) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Rights"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_READ, &key));
    SetLastError(0);
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), SetText(key, "v", "x"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    RegCloseKey(key);
}

TEST_F(Registry, WritesTheRegeditTextFormatAndReadsItBack) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Brantwell\\QnFernwick");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "", Cp1250("Domyślna")));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "MainWndPos", "10;20"));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Path", "C:\\Temp\\\"x\""));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "Count", 10));
    ULONGLONG big = 0x0102030405060708ULL;
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8));
    std::string blob;
    for (int i = 0; i < 40; ++i)
        blob += static_cast<char>(i);
    ASSERT_EQ(ERROR_SUCCESS, SetBytes(key, "Blob", REG_BINARY, blob));
    ASSERT_EQ(ERROR_SUCCESS, SetBytes(key, "Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x", 9)));
    ASSERT_EQ(ERROR_SUCCESS, SetBytes(key, "Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Lines", "a\r\nb"));
    RegCloseKey(Create(key, "Empty"));
    RegCloseKey(key);

    const std::string expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Brantwell]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Brantwell\\QnFernwick]\n"
        "@=\"Domyślna\"\n"
        "\"MainWndPos\"=\"10;20\"\n"
        "\"Path\"=\"C:\\\\Temp\\\\\\\"x\\\"\"\n"
        "\"Count\"=dword:0000000a\n"
        "\"Big\"=hex(b):08,07,06,05,04,03,02,01\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\n"
        "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,78,00,00,00\n"
        "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\n"
        "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Brantwell\\QnFernwick\\Empty]\n"
        "\n";
    EXPECT_EQ(expected, qntest::ReadFileBytes(dir_.file("user.reg")));

    QnRegistryReset();
    key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Brantwell\\QnFernwick", 0, KEY_READ, &key));
    DWORD type = 0;
    EXPECT_EQ(Cp1250("Domyślna") + '\0', QueryData(key, "", &type));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(std::string("C:\\Temp\\\"x\"", 12), QueryData(key, "Path"));
    EXPECT_EQ(std::string("\x0a\0\0\0", 4), QueryData(key, "Count", &type));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), QueryData(key, "Big", &type));
    EXPECT_EQ(REG_QWORD, type);
    EXPECT_EQ(blob, QueryData(key, "Blob", &type));
    EXPECT_EQ(REG_BINARY, type);
    EXPECT_EQ(std::string("%TEMP%\\x", 9), QueryData(key, "Expand", &type));
    EXPECT_EQ(REG_EXPAND_SZ, type);
    EXPECT_EQ(std::string("a\0bc\0\0", 6), QueryData(key, "Multi", &type));
    EXPECT_EQ(REG_MULTI_SZ, type);
    EXPECT_EQ(std::string("a\r\nb", 5), QueryData(key, "Lines", &type));
    EXPECT_EQ(REG_SZ, type);
    HKEY empty = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(key, "Empty", 0, KEY_READ, &empty));
    RegCloseKey(empty);
    RegCloseKey(key);
    // Reading changes nothing; the same tree writes the same text.
    EXPECT_EQ(expected, qntest::ReadFileBytes(dir_.file("user.reg")));
}

TEST_F(Registry, DamagedFileLoadsWhatItCan) {
    qntest::WriteFileBytes(dir_.file("user.reg"), "Windows Registry Editor Version 5.00\r\n"
                                                  "\r\n"
                                                  "; a comment\r\n"
                                                  "\"Orphan\"=\"before any section\"\r\n"
                                                  "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
                                                  "\"Good\"=\"yes\"\r\n"
                                                  "\"Broken=\"no\r\n"
                                                  "\"BadHex\"=hex:01,zz\r\n"
                                                  "\"BadDword\"=dword:xyz\r\n"
                                                  "\"TooLong\"=dword:123456789\r\n"
                                                  "\"NoEquals\" \"x\"\r\n"
                                                  "garbage line \x01\xFF\xFE\r\n"
                                                  "\"Count\"=dword:0000002A\r\n"
                                                  "@=\"default\"\r\n"
                                                  "\"Wrapped\"=hex(2):25,00,41,00,\\\r\n"
                                                  "  42,00,25,00,00,00\r\n"
                                                  "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
                                                  "\"Foreign\"=\"skipped\"\r\n"
                                                  "[HKEY_CURRENT_USER\\Software\\Test\\Sub\r\n"
                                                  "\"Lost\"=\"x\"\r\n"
                                                  "[HKEY_CURRENT_USER\\Software\\Test2]\r\n"
                                                  "\"Unterminated\"=\"abc\r\n"
                                                  "\"Last\"=hex:01,02\r\n"
                                                  "\"Cut\"=hex:01,\\");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_READ, &key));
    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{"Good", "Count", "", "Wrapped"}), names);
    DWORD type = 0;
    EXPECT_EQ(std::string("%AB%", 5), QueryData(key, "Wrapped", &type));
    EXPECT_EQ(REG_EXPAND_SZ, type);
    EXPECT_EQ(std::string("\x2A\0\0\0", 4), QueryData(key, "Count"));
    HKEY sub = nullptr;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), RegOpenKeyExA(key, "Sub", 0, KEY_READ, &sub));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test2", 0, KEY_READ, &key));
    EXPECT_EQ("\x01\x02", QueryData(key, "Last"));
    std::string data;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Query(key, "Unterminated", data));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &key));
}

// A zero character ends a line, as regedit reads it: no key or value gets a name with a zero in it
// (which none of the calls could open), and the hive written after a change reads back the same.
TEST_F(Registry, AZeroCharacterEndsItsLine) {
    using namespace std::string_literals;
    qntest::WriteFileBytes(dir_.file("machine.reg"), "Windows Registry Editor Version 5.00\r\n"
                                                     "[HKEY_LOCAL_MACHINn]\r\n"
                                                     "\x01\x7F garbage\r\n"
                                                     "[HKEY_LOCAL_MACHINE\\\0]\r\n"s
                                                     "\"Orphan\"=\"x\"\r\n"
                                                     "[HKEY_LOCAL_MACHINE\\Kept\0\\Lost]\r\n"s
                                                     "\"Cut\"=\"ab\0cd\"\r\n"s
                                                     "[HKEY_LOCAL_MACHINE\\Kept]\r\n"
                                                     "\"Name\0tail\"=\"v\"\r\n"s
                                                     "\"Data\"=hex:01,02\0,03\r\n"s
                                                     "\"Good\"=\"yes\"\0\r\n"s);
    // HKLM's keys with their values, as the calls see them.
    auto listing = [] {
        std::vector<std::string> out;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name;
            if (RegEnumKeyExA(HKEY_LOCAL_MACHINE, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            const std::string keyName(name, size);
            out.push_back("[" + keyName + "]");
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
                out.push_back("(does not open)");
                continue;
            }
            for (DWORD j = 0;; ++j) {
                BYTE data[64];
                DWORD nameSize = sizeof name, dataSize = sizeof data;
                if (RegEnumValueA(key, j, name, &nameSize, nullptr, nullptr, data, &dataSize) !=
                    ERROR_SUCCESS)
                    break;
                out.push_back(std::string(name, nameSize) + "=" +
                              std::string(reinterpret_cast<const char*>(data), dataSize));
            }
            RegCloseKey(key);
        }
        return out;
    };
    const std::vector<std::string> expected{"[Kept]", "Data=\x01\x02", "Good=yes\0"s};
    EXPECT_EQ(expected, listing());

    // A change writes the hive out; read again, it holds the same plus the change.
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Kept");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Mark", "x"));
    RegCloseKey(key);
    QnRegistryReset();
    std::vector<std::string> changed = expected;
    changed.push_back("Mark=x\0"s);
    EXPECT_EQ(changed, listing());
}

TEST_F(Registry, ReadOnlyHiveRefusesWritesAndKeepsItsFile) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Existing");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "v", "1"));
    RegCloseKey(key);
    const std::string before = qntest::ReadFileBytes(dir_.file("machine.reg"));
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, true);

    auto denied = [](LSTATUS rc) {
        bool ok = rc == static_cast<LSTATUS>(ERROR_ACCESS_DENIED) && GetLastError() == ERROR_ACCESS_DENIED;
        SetLastError(0);
        return ok;
    };
    key = nullptr;
    EXPECT_TRUE(denied(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_READ, nullptr,
                                       &key, nullptr)));
    EXPECT_TRUE(denied(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Existing", 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, &key, nullptr)));
    EXPECT_TRUE(
        denied(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Existing", 0, KEY_READ | KEY_WRITE, &key)));
    EXPECT_TRUE(denied(SetText(HKEY_LOCAL_MACHINE, "root", "x")));
    EXPECT_TRUE(denied(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software")));
    EXPECT_TRUE(denied(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Existing")));

    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Existing", 0, KEY_READ, &key));
    EXPECT_EQ(std::string("1", 2), QueryData(key, "v"));
    EXPECT_TRUE(denied(SetText(key, "v", "2")));
    EXPECT_TRUE(denied(RegDeleteValueA(key, "v")));
    RegCloseKey(key);
    EXPECT_EQ(before, qntest::ReadFileBytes(dir_.file("machine.reg")));

    // Other hives are not affected, and the hive takes writes again once allowed.
    EXPECT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "v", "x"));
    QnRegistrySetReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, "root", "x"));
}

TEST_F(Registry, RewritesAtomicallyAndLeavesNoTemporaryFile) {
    const std::string path = dir_.file("deep/er/user.reg");
    QnRegistrySetHiveFile(HKEY_CURRENT_USER, path);
    EXPECT_EQ(path, QnRegistryHiveFile(HKEY_CURRENT_USER));
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Atomic");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "n" + std::to_string(i), i));
    RegCloseKey(key);
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "deep/er"))
        files.insert(entry.path().filename());
    // Beside the hive only the lock file of its writers.
    EXPECT_EQ((std::set<std::string>{"user.reg", "user.reg.lock"}), files);
    EXPECT_NE(std::string::npos, qntest::ReadFileBytes(path).find("\"n4\"=dword:00000004\n"));
}

TEST_F(Registry, AFailedWriteChangesNothing) {
    qntest::WriteFileBytes(dir_.file("plain"), "not a folder");
    QnRegistrySetHiveFile(HKEY_CURRENT_USER, dir_.file("plain/user.reg"));
    EXPECT_NE(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "v", "x"));
    std::string data;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Query(HKEY_CURRENT_USER, "v", data));
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, KEY_READ, &key));
}

// Whether `action` writes the hive's file: a write replaces the file, so that a link made to it
// before then names another file.
template <class Action> bool Rewrites(const std::string& path, Action action) {
    const std::string seen = path + ".seen";
    fs::create_hard_link(path, seen);
    action();
    const bool replaced = !fs::equivalent(path, seen);
    fs::remove(seen);
    return replaced;
}

// Whether another process could take the hive's writers' lock now.
bool AnotherWriterCouldWrite(const std::string& lockFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The changes of a batch reach the file in one write when the outermost batch ends, with the
// writers' lock held throughout; a batch that changes nothing writes nothing.
TEST_F(Registry, ABatchWritesItsChangesOnceWhenItEnds) {
    const std::string path = dir_.file("user.reg");
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "first", "1"));
    const std::string before = qntest::ReadFileBytes(path);
    EXPECT_TRUE(AnotherWriterCouldWrite(path + ".lock"));
    HKEY key = nullptr;
    EXPECT_TRUE(Rewrites(path, [&] {
        QnRegistryBatch outer(HKEY_CURRENT_USER);
        key = Create(HKEY_CURRENT_USER, "Software\\Batch");
        {
            QnRegistryBatch inner(HKEY_CURRENT_USER);
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "n" + std::to_string(i), i));
            EXPECT_EQ(ERROR_SUCCESS, inner.Commit());
        }
        // Seen inside the process at once; in the file, and by another writer, not yet.
        EXPECT_EQ(std::string("\x04\0\0\0", 4), QueryData(key, "n4"));
        EXPECT_EQ(before, qntest::ReadFileBytes(path));
        EXPECT_FALSE(AnotherWriterCouldWrite(path + ".lock"));
        EXPECT_EQ(ERROR_SUCCESS, outer.Commit());
    }));
    RegCloseKey(key);
    EXPECT_TRUE(AnotherWriterCouldWrite(path + ".lock"));
    EXPECT_NE(std::string::npos, qntest::ReadFileBytes(path).find("\"n4\"=dword:00000004\n"));
    QnRegistryReset();
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Batch", 0, KEY_ALL_ACCESS, &key));
    EXPECT_EQ(std::string("\x02\0\0\0", 4), QueryData(key, "n2"));
    // The same values set again: the hive is as it was, and its file is not written.
    EXPECT_FALSE(Rewrites(path, [&] {
        QnRegistryBatch batch(HKEY_CURRENT_USER);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "n" + std::to_string(i), i));
    }));
    // Without a batch every change is a write.
    EXPECT_TRUE(Rewrites(path, [&] { ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "n2", 2)); }));
    RegCloseKey(key);
}

// A batch whose write fails keeps nothing of its changes: the hive reads its file again, which
// is as it was before the batch.
TEST_F(Registry, ABatchWhoseWriteFailsLeavesTheHiveAsItWas) {
    const std::string path = dir_.file("sub/user.reg");
    QnRegistrySetHiveFile(HKEY_CURRENT_USER, path);
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "v", "before"));
    {
        QnRegistryBatch batch(HKEY_CURRENT_USER);
        ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "v", "after"));
        ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "w", "new"));
        // The hive's folder gives way to a file: the write cannot be made.
        fs::rename(dir_.file("sub"), dir_.file("kept"));
        qntest::WriteFileBytes(dir_.file("sub"), "a file");
        EXPECT_NE(ERROR_SUCCESS, batch.Commit());
        fs::remove(dir_.file("sub"));
        fs::rename(dir_.file("kept"), dir_.file("sub"));
    }
    EXPECT_EQ(std::string("before", 7), QueryData(HKEY_CURRENT_USER, "v"));
    std::string data;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), Query(HKEY_CURRENT_USER, "w", data));
}

TEST_F(Registry, SeesAFileThatAnotherProcessReplaced) {
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "v", "mine"));
    const std::string path = dir_.file("user.reg");
    qntest::WriteFileBytes(path + ".other",
                           "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n\"v\"=\"theirs\"\n");
    fs::rename(path + ".other", path);
    EXPECT_EQ(std::string("theirs", 7), QueryData(HKEY_CURRENT_USER, "v"));
}

TEST_F(Registry, DefaultLocationsFollowTheEnvironment) {
    for (HKEY hive : Hives())
        QnRegistrySetHiveFile(hive, "");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const std::string machine = std::getenv("QNPLATFORM_ROOT");
    EXPECT_EQ(config + "/qnplatform/user.reg", QnRegistryHiveFile(HKEY_CURRENT_USER));
    EXPECT_EQ(machine + "/machine.reg", QnRegistryHiveFile(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(machine + "/classes.reg", QnRegistryHiveFile(HKEY_CLASSES_ROOT));
}

} // namespace
