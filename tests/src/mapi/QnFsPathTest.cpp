#include <gtest/gtest.h>

#include <string>

#include "mapi/QnFsPath.h"
#include "platform/win/WinBase.h"

TEST(QnFsPath, FileNameAndDirectory) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* directory;
    };
    const Case cases[] = {
        {"C:\\a\\b.txt", "b.txt", "C:\\a\\"},
        {"a/b", "b", "a/"},
        {"name.dat", "name.dat", "name.dat"},
        {"", "", ""},
        {"\\only", "only", "\\only"},
        {"/only", "only", "/only"},
        {"C:\\a\\", "", "C:\\a\\"},
        {"\\\\server\\share\\f.csv", "f.csv", "\\\\server\\share\\"},
        // A backslash is looked for first: a later slash does not count then.
        {"C:\\a/b.txt", "a/b.txt", "C:\\"},
        {"/home/u/.config/QnFernwick\\settings.dat", "settings.dat", "/home/u/.config/QnFernwick\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QnFsPath path(c.path);
        EXPECT_EQ(path.GetFileName().Str(), c.fileName);
        EXPECT_EQ(path.GetDirectory().Str(), c.directory);
    }
}

TEST(QnFsPath, Combine) {
    struct Case {
        const char* base;
        const char* name;
        const char* combined;
    };
    const Case cases[] = {
        {"C:\\a", "b", "C:\\a\\b"},
        {"C:\\a\\", "b", "C:\\a\\b"},
        {"/home/u/", "b", "/home/u/b"},
        {"", "b", "b"},
        {"/home/u/.config", "QnFernwick", "/home/u/.config\\QnFernwick"},
        {"C:\\a", "", "C:\\a\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(QnFsPath::Combine(c.base, c.name).Str(), c.combined);
    }
}

TEST(QnFsPath, CopiesShareTheTextAndNullIsEmpty) {
    QnFsPath a("C:\\x.csv");
    QnFsPath b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_TRUE(QnFsPath(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_TRUE(QnFsPath().IsEmpty());
    EXPECT_TRUE(a == QnFsPath(std::string("C:\\x.csv")));
}

TEST(QnFsPath, FromModuleHandle) {
    const QnFsPath program(QnModuleFromAddress(nullptr));
    EXPECT_EQ(program.GetFileName().Str(), "test_mapi");
    EXPECT_LE(program.Length(), static_cast<size_t>(MAX_PATH));
    // A module other than the program: the platform library that holds CreateFileA.
    const QnFsPath library(QnModuleFromAddress(reinterpret_cast<const void*>(&CreateFileA)));
    EXPECT_NE(library.GetFileName().Str().find("qnwin"), std::string::npos) << library.Str();
}
