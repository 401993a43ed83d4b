// Files, folders, the last error, shell folders and file times as the add-in uses them.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/ShlObj.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinTime.h"
#include "support/TestSupport.h"

namespace {

std::string ToWin(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

HANDLE Open(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(Files, DispositionsAndBackslashes) {
    qntest::TempDir dir;
    std::string path = ToWin(dir.file("a.txt")); // the system combines paths with "\"

    EXPECT_EQ(Open(path, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(path, GENERIC_WRITE, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE h = Open(path, GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(Open(path, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    // OPEN_ALWAYS keeps the content and says the file was there.
    h = Open(path, GENERIC_READ, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 11);
    char buf[32] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));
    EXPECT_EQ(std::string(buf, read), "hello world");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr)); // at the end: success, 0 bytes
    EXPECT_EQ(read, 0u);
    CloseHandle(h);

    // CREATE_ALWAYS replaces; TRUNCATE_EXISTING empties.
    h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    WriteFile(h, "xy", 2, &written, nullptr);
    CloseHandle(h);
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("a.txt")), "xy");
    h = Open(path, GENERIC_WRITE, TRUNCATE_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("a.txt")), "");

    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Files, ErrorsMapToWindowsCodes) {
    qntest::TempDir dir;
    // A missing folder on the way is a missing path, not a missing file.
    EXPECT_EQ(Open(dir.file("nowhere/a.txt"), GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A folder cannot be opened as a file.
    EXPECT_EQ(Open(dir.str(), GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open("", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // A read-only file refuses writers and deletion, also when the process runs as root.
    std::string readOnly = dir.file("ro.txt");
    qntest::WriteFileBytes(readOnly, "keep");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(readOnly, GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(DeleteFileA(readOnly.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE reader = Open(readOnly, GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(qntest::ReadFileBytes(readOnly), "keep");

    // A full disk: the write fails with ERROR_DISK_FULL.
    HANDLE full = Open("/dev/full", GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(full, "abc", 3, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    CloseHandle(full);

    struct Case {
        int err;
        bool pathFault;
        DWORD code;
    };
    for (Case c :
         {Case{ENOENT, false, 2}, Case{ENOENT, true, 3}, Case{ENOTDIR, false, 3}, Case{EACCES, false, 5},
          Case{EPERM, false, 5}, Case{ENOSPC, false, 112}, Case{EDQUOT, false, 112}, Case{EEXIST, false, 80},
          Case{EROFS, false, 19}, Case{ENAMETOOLONG, false, 206}, Case{EMFILE, false, 4},
          Case{EIO, false, 1117}, Case{0, false, 0}})
        EXPECT_EQ(QnWin32ErrorFromErrno(c.err, c.pathFault), c.code) << c.err;
}

TEST(Files, FoldersListMoveAndDelete) {
    qntest::TempDir dir;
    std::string sub = ToWin(dir.file("sub"));
    EXPECT_EQ(GetFileAttributesA(sub.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA(ToWin(dir.file("x/y")).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

    WIN32_FIND_DATAA data{};
    // An empty folder still lists "." and "..", so "folder\*.*" finds entries: the folder exists.
    HANDLE f = FindFirstFileA((sub + "\\*.*").c_str(), &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FindClose(f);
    EXPECT_EQ(FindFirstFileA(ToWin(dir.file("missing\\*.*")).c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    qntest::WriteFileBytes(dir.file("sub/one.dat"), "1");
    qntest::WriteFileBytes(dir.file("sub/two"), "22");
    std::set<std::string> names;
    f = FindFirstFileA((sub + "\\*.*").c_str(), &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    do
        names.insert(data.cFileName);
    while (FindNextFileA(f, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(f);
    EXPECT_EQ(names,
              (std::set<std::string>{".", "..", "one.dat", "two"})); // "*.*" matches names without a dot
    f = FindFirstFileA((sub + "\\*.dat").c_str(), &data);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "one.dat");
    EXPECT_EQ(data.nFileSizeLow, 1u);
    EXPECT_FALSE(FindNextFileA(f, &data));
    FindClose(f);

    EXPECT_FALSE(MoveFileExA((sub + "\\two").c_str(), (sub + "\\one.dat").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MoveFileExA((sub + "\\two").c_str(), (sub + "\\one.dat").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("sub/one.dat")), "22");
    // Replacing deletes the old file: a read-only one stays, and so does a folder.
    qntest::WriteFileBytes(dir.file("sub/two"), "33");
    ASSERT_TRUE(SetFileAttributesA((sub + "\\one.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(
        MoveFileExA((sub + "\\two").c_str(), (sub + "\\one.dat").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(qntest::ReadFileBytes(dir.file("sub/one.dat")), "22");
    ASSERT_TRUE(SetFileAttributesA((sub + "\\one.dat").c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(CreateDirectoryA((sub + "\\folder").c_str(), nullptr));
    EXPECT_FALSE(MoveFileExA((sub + "\\two").c_str(), (sub + "\\folder").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(RemoveDirectoryA((sub + "\\folder").c_str()));
    EXPECT_TRUE(DeleteFileA((sub + "\\two").c_str()));
    EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(DeleteFileA((sub + "\\one.dat").c_str()));
    EXPECT_FALSE(DeleteFileA((sub + "\\one.dat").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
}

TEST(Files, ShareModesOfOpenHandlesAreHonoured) {
    qntest::TempDir dir;
    const std::string path = dir.file("held.dat");
    const std::string symlink = dir.file("sym.dat"), hardlink = dir.file("hard.dat");
    qntest::WriteFileBytes(path, "keep");
    std::filesystem::create_symlink(path, symlink);
    std::filesystem::create_hard_link(path, hardlink);

    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
    struct Case {
        DWORD heldAccess, heldShare;
        std::string name; // opened by this name
        DWORD access, share, disposition;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{
             // A reader that denies writers: further readers may come, no writer, by no name.
             {R, SR, path, R, SR | SW, OPEN_EXISTING, true},
             {R, SR, path, W, SR, CREATE_ALWAYS, false},
             {R, SR, ToWin(path), W, SR | SW | SD, OPEN_EXISTING, false},
             {R, SR, symlink, W, SR, CREATE_ALWAYS, false},
             {R, SR, hardlink, W, SR, TRUNCATE_EXISTING, false},
             // A reader that shares writing lets a writer in, if the writer shares reading.
             {R, SR | SW, path, W, SR, OPEN_EXISTING, true},
             {R, SR | SW, path, W, SW, OPEN_EXISTING, false},
             // A writer that shares reading: a reader must share writing in turn.
             {W, SR, path, R, SR | SW, OPEN_EXISTING, true},
             {W, SR, path, R, SR, OPEN_EXISTING, false},
             {W, SR, path, W, SR | SW, OPEN_EXISTING, false},
         }) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.access) + "/" + std::to_string(c.share));
        HANDLE held = CreateFileA(path.c_str(), c.heldAccess, c.heldShare, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        HANDLE second = CreateFileA(c.name.c_str(), c.access, c.share, nullptr, c.disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (c.allowed) {
            EXPECT_NE(second, INVALID_HANDLE_VALUE);
            CloseHandle(second);
        } else {
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        CloseHandle(held);
        EXPECT_EQ(qntest::ReadFileBytes(path), "keep") << "a refused writer truncates nothing";
    }

    // Deleting or replacing a held file needs FILE_SHARE_DELETE of every handle; a symbolic link
    // is a name of its own and goes.
    const std::string other = dir.file("other.dat");
    qntest::WriteFileBytes(other, "new");
    HANDLE held = CreateFileA(path.c_str(), R, SR, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA(hardlink.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileExA(path.c_str(), dir.file("moved.dat").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(DeleteFileA(symlink.c_str()));
    EXPECT_EQ(qntest::ReadFileBytes(path), "keep");
    CloseHandle(held);
    // A handle does only what it was opened for.
    HANDLE writer = CreateFileA(other.c_str(), W, SR, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char byte = 0;
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE reader =
        CreateFileA(other.c_str(), R, SR | SW, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
    CloseHandle(writer);
    // Closed, the file is free again.
    held = CreateFileA(path.c_str(), R, SR | SD, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    CloseHandle(held);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

// Another process holding the file denies as a handle of this one does, and frees the file when
// it ends.
TEST(Files, ShareModesHoldAcrossProcesses) {
    qntest::TempDir dir;
    const std::string path = dir.file("held.dat");
    qntest::WriteFileBytes(path, "keep");
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        char c = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
        if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(2);
        _exit(0); // the process ends with the handle open
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(Open(path, GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(qntest::ReadFileBytes(path), "keep");
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
    HANDLE writer = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "free once the other process has ended";
    CloseHandle(writer);
}

TEST(ShellFolders, AppDataFollowsXdgConfigHomeAndIsCreated) {
    qntest::TempDir dir;
    std::string before = std::getenv("XDG_CONFIG_HOME");
    std::string wanted = dir.file("cfg/deeper");
    setenv("XDG_CONFIG_HOME", wanted.c_str(), 1);
    char path[4096] = {};
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_DEFAULT, path),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_DEFAULT, path),
              S_OK);
    EXPECT_EQ(std::string(path), wanted);
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
}

TEST(FileTimes, RoundTripAndLimits) {
    struct Case {
        SYSTEMTIME st;
        ULONGLONG ticks;
    };
    // 1601-01-01 is tick 0; 1970-01-01 is 116444736000000000; 2026-03-29 00:30 UTC a Sunday.
    for (Case c :
         {Case{{1601, 1, 1, 1, 0, 0, 0, 0}, 0ULL}, Case{{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
          Case{{2026, 3, 0, 29, 0, 30, 0, 0}, 134192178000000000ULL},
          Case{{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ULL}}) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ(QnFileTimeToTicks(ft), c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wDayOfWeek, c.st.wDayOfWeek);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    }
    SYSTEMTIME bad{1900, 2, 0, 29, 0, 0, 0, 0}; // 1900 is not a leap year
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    FILETIME tooLarge = QnTicksToFileTime(0x8000000000000000ULL);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Modules, FileNameOfTheProgramAndOfALibrary) {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_NE(std::string(path).find("test_platform_win"), std::string::npos);
    HMODULE lib = QnModuleFromAddress(reinterpret_cast<const void*>(&CreateFileA));
    ASSERT_NE(lib, nullptr);
    n = GetModuleFileNameA(lib, path, sizeof path);
    EXPECT_NE(std::string(path, n).find("libqnwin"), std::string::npos);
    char tiny[4] = {};
    EXPECT_EQ(GetModuleFileNameA(lib, tiny, sizeof tiny), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(tiny[3], '\0');
    EXPECT_EQ(LoadLibraryA("/nonexistent/QnNothing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

} // namespace

namespace {

// A pipe in a file's place is refused at once to a reader (its open would wait for a writer, for
// ever when none comes); a writer may still have one, as an output.
TEST(Files, APipeIsNoFileToRead) {
    qntest::TempDir dir;
    const std::string fifo = dir.file("settings.dat");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Run in a child, so that an open that waits ends with the child instead of hanging the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        HANDLE h = Open(fifo, GENERIC_READ, OPEN_EXISTING);
        const bool refused = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    HANDLE writer = Open(fifo, GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(writer));
}

} // namespace
