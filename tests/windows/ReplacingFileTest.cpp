// Writing a file beside its target and renaming it over it, on the real system (under Wine): the
// earlier file replaced only at the end and kept on failure, a file held by another program
// refused at the start, leftovers of dead runs removed and live ones kept, what a path names
// (NUL is a device), one file under two spellings, and the store's own file as it answers it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "persist/QnReplacingFile.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/win/WinBase.h"

namespace {

class WindowsReplacingFile : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        dir_ = std::string(temp) + "qnreplace" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
        target_ = dir_ + "\\out.csv";
    }
    void TearDown() override {
        WIN32_FIND_DATAA found{};
        HANDLE find = FindFirstFileA((dir_ + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((dir_ + "\\" + found.cFileName).c_str());
            while (FindNextFileA(find, &found));
            FindClose(find);
        }
        RemoveDirectoryA(dir_.c_str());
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int FilesInDir() const {
        int n = 0;
        WIN32_FIND_DATAA found{};
        HANDLE find = FindFirstFileA((dir_ + "\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return 0;
        do
            n += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileA(find, &found));
        FindClose(find);
        return n;
    }

    std::string dir_, target_;
};

TEST_F(WindowsReplacingFile, TheEarlierFileGoesOnlyAtTheEnd) {
    Write(target_, "earlier");
    {
        QnReplacingFile file;
        ASSERT_TRUE(file.Create(target_)) << GetLastError();
        EXPECT_FALSE(file.InPlace());
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_EQ(Read(target_), "earlier");
        file.Abandon();
    }
    EXPECT_EQ(Read(target_), "earlier");
    EXPECT_EQ(FilesInDir(), 1);
    QnReplacingFile file;
    ASSERT_TRUE(file.Create(target_));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << GetLastError();
    EXPECT_EQ(Read(target_), "new");
    EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(WindowsReplacingFile, AFileHeldWithoutSharingIsRefusedAtTheStart) {
    Write(target_, "earlier");
    HANDLE held = CreateFileA(target_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    QnReplacingFile file;
    EXPECT_FALSE(file.Create(target_));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(held);
    EXPECT_EQ(Read(target_), "earlier");
    EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(WindowsReplacingFile, LeftoversOfDeadRunsGoAndThoseOfLiveRunsStay) {
    const std::string dead = QnReplacingFile::TempPathFor(target_, 4242);
    const std::string live = QnReplacingFile::TempPathFor(target_, 4243);
    Write(dead, "dead");
    HANDLE held = CreateFileA(live.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    QnReplacingFile::RemoveLeftovers(target_);
    EXPECT_EQ(GetFileAttributesA(dead.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(live.c_str()), INVALID_FILE_ATTRIBUTES);
    CloseHandle(held);
}

TEST_F(WindowsReplacingFile, WhatAPathNamesAndOneFileUnderTwoSpellings) {
    Write(target_, "x");
    EXPECT_EQ(QnFileKindOf(target_.c_str()), QnFileKind::Regular);
    EXPECT_EQ(QnFileKindOf(dir_.c_str()), QnFileKind::Folder);
    EXPECT_EQ(QnFileKindOf((dir_ + "\\none.csv").c_str()), QnFileKind::Absent);
    EXPECT_EQ(QnFileKindOf("NUL"), QnFileKind::Other);
    const std::string detour = dir_ + "\\..\\" + dir_.substr(dir_.find_last_of('\\') + 1) + "\\OUT.CSV";
    EXPECT_TRUE(QnSameFile(target_.c_str(), detour.c_str()));
    Write(dir_ + "\\other.csv", "x");
    EXPECT_FALSE(QnSameFile(target_.c_str(), (dir_ + "\\other.csv").c_str()));
    // The device is written in place, never renamed over.
    QnReplacingFile file;
    ASSERT_TRUE(file.Create("NUL"));
    EXPECT_TRUE(file.InPlace());
    EXPECT_TRUE(file.Commit());
}

// The store answers the file it was opened from, so that the export dialog can refuse it.
TEST(WindowsStoreFile, TheMailboxAnswersItsOwnFile) {
    const char* path = std::getenv("QN_SAMPLE_MAILBOX");
    ASSERT_NE(path, nullptr) << "QN_SAMPLE_MAILBOX names the sample mailbox";
    IMsgStore* store = nullptr;
    std::string error;
    ASSERT_EQ(QnOpenMailboxFile(path, &store, &error), S_OK) << error;
    // (HrGetOneProp's work: Wine's mapi32 lacks it.)
    SizedSPropTagArray(1, tags) = {1, {PR_PST_PATH}};
    ULONG count = 0;
    LPSPropValue value = nullptr;
    ASSERT_EQ(store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value), S_OK);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(value->ulPropTag, PR_PST_PATH);
    EXPECT_TRUE(QnSameFile(value->Value.lpszA, path)) << value->Value.lpszA;
    MAPIFreeBuffer(value);
    store->Release();
}

} // namespace
