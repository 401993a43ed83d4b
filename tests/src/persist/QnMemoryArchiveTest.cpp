#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "persist/QnFile.h"
#include "persist/QnMemoryArchive.h"
#include "platform/win/WinBase.h"
#include "support/TestSupport.h"

namespace {

// Little-endian bytes of a 32-bit value.
std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::string Bytes(const QnMemoryBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Used());
}

// An archive holding `bytes`, its cursor at the start.
struct Parsed {
    explicit Parsed(const std::string& bytes) {
        archive.Append(bytes.data(), static_cast<DWORD>(bytes.size()));
        archive.Seek(0);
    }
    QnMemoryArchive archive;
};

} // namespace

TEST(QnMemoryArchive, WritesItemsAsLengthPrefixedLittleEndian) {
    QnMemoryArchive archive;
    archive.WriteInt(-2);
    archive.WriteByte(0xAB);
    archive.WriteString("");
    archive.WriteString("Ab");
    EXPECT_EQ(Bytes(archive), Le32(4) + Le32(0xFFFFFFFE) + Le32(1) + "\xAB" + std::string("\x01\0\0\0\0", 5) +
                                  "\x01" + Le32(2) + "Ab");
}

TEST(QnMemoryArchive, WorkedMappingListExampleIs49Bytes) {
    QnMemoryArchive archive;
    archive.WriteInt(1);  // mapping list version
    archive.WriteInt(1);  // one mapping
    archive.WriteInt(1);  // descriptor version
    archive.WriteInt(49); // field id
    archive.WriteString("");
    archive.WriteString("Subject");
    const unsigned char expected[] = {0x04, 0, 0,    0,    0x01, 0,    0,    0,    0x04, 0,   0, 0,    0x01,
                                      0,    0, 0,    0x04, 0,    0,    0,    0x01, 0,    0,   0, 0x04, 0,
                                      0,    0, 0x31, 0,    0,    0,    0x01, 0,    0,    0,   0, 0x01, 0x07,
                                      0,    0, 0,    0x53, 0x75, 0x62, 0x6A, 0x65, 0x63, 0x74};
    ASSERT_EQ(sizeof(expected), 49u);
    EXPECT_EQ(Bytes(archive), std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
}

TEST(QnMemoryArchive, GrowsInStepsAndKeepsEverythingAcrossReallocation) {
    QnMemoryArchive archive;
    archive.WriteInt(7);
    EXPECT_EQ(archive.Capacity(), 256u);
    const std::string big(1000, 'x');
    archive.WriteString(big);
    EXPECT_GE(archive.Capacity(), archive.Used());
    for (int i = 0; i < 500; ++i)
        archive.WriteString("item " + std::to_string(i));

    archive.Seek(0);
    LONG first = 0;
    std::string text;
    EXPECT_TRUE(archive.ReadInt(first));
    EXPECT_EQ(first, 7);
    EXPECT_TRUE(archive.ReadString(text));
    EXPECT_EQ(text, big);
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(archive.ReadString(text));
        ASSERT_EQ(text, "item " + std::to_string(i));
    }
    EXPECT_EQ(archive.Remaining(), 0u);
}

TEST(QnMemoryArchive, RoundTripsEveryItemKind) {
    QnMemoryArchive archive;
    archive.WriteInt(0x7FFFFFFF);
    archive.WriteInt(-1);
    archive.WriteByte(0);
    archive.WriteByte(0xFF);
    archive.WriteString(qntest::Cp1250("Zażółć gęślą jaźń"));
    archive.Seek(0);
    LONG a = 0;
    ULONG b = 0;
    BYTE c = 9;
    char d = 0;
    std::string e;
    EXPECT_TRUE(archive.ReadInt(a) && archive.ReadInt(b) && archive.ReadByte(c) && archive.ReadByte(d) &&
                archive.ReadString(e));
    EXPECT_EQ(a, 0x7FFFFFFF);
    EXPECT_EQ(b, 0xFFFFFFFFu);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(static_cast<unsigned char>(d), 0xFF);
    EXPECT_EQ(e, qntest::Cp1250("Zażółć gęślą jaźń"));
}

TEST(QnMemoryArchive, StringEdgeCases) {
    {
        SCOPED_TRACE("empty string reads back empty");
        Parsed p(std::string("\x01\0\0\0\0", 5));
        std::string s;
        p.archive.ReadString(s);
        EXPECT_EQ(s, "");
        EXPECT_EQ(p.archive.Remaining(), 0u);
    }
    {
        SCOPED_TRACE("zero length keeps the destination");
        Parsed p(std::string("\x01\0\0\0\0", 5));
        std::string s = "keep";
        EXPECT_FALSE(p.archive.ReadString(s));
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(p.archive.Remaining(), 0u);
    }
    {
        SCOPED_TRACE("a zero byte cuts the text, the cursor passes the whole item");
        Parsed p("\x01" + Le32(5) + std::string("ab\0cd", 5) + "\x01" + Le32(1) + "z");
        std::string s, next;
        EXPECT_TRUE(p.archive.ReadString(s));
        EXPECT_EQ(s, "ab");
        EXPECT_TRUE(p.archive.ReadString(next));
        EXPECT_EQ(next, "z");
    }
    {
        SCOPED_TRACE("marker 0: unchanged, the next read starts after the marker");
        Parsed p(std::string(1, '\0') + Le32(4) + Le32(42));
        std::string s = "keep";
        LONG value = 0;
        EXPECT_FALSE(p.archive.ReadString(s));
        EXPECT_EQ(s, "keep");
        EXPECT_TRUE(p.archive.ReadInt(value));
        EXPECT_EQ(value, 42);
    }
    {
        SCOPED_TRACE("no byte left: nothing happens");
        Parsed p("");
        std::string s = "keep";
        EXPECT_FALSE(p.archive.ReadString(s));
        EXPECT_EQ(s, "keep");
    }
    {
        SCOPED_TRACE("marker without a whole length: the cursor stays after the marker");
        Parsed p(std::string("\x01\x05\x00", 3));
        std::string s = "keep";
        EXPECT_FALSE(p.archive.ReadString(s));
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(p.archive.Position(), 1u);
    }
}

TEST(QnMemoryArchive, DamagedStringLengthsStopAfterTheLength) {
    const std::uint32_t lengths[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 4};
    for (std::uint32_t length : lengths) {
        SCOPED_TRACE(length);
        Parsed p("\x01" + Le32(length) + "abc");
        std::string s = "keep";
        EXPECT_FALSE(p.archive.ReadString(s));
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(p.archive.Position(), 5u);
    }
}

TEST(QnMemoryArchive, FixedItemReadingRules) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t expected; // the destination starts as 0xAAAAAAAA
        bool copied;
        DWORD position; // where the cursor ends
    };
    const Case cases[] = {
        {"whole item", Le32(4) + Le32(0x12345678), 0x12345678u, true, 8},
        {"length 2 copies two bytes", Le32(2) + "\x34\x12" + "rest", 0xAAAA1234u, true, 6},
        {"length 6 copies four, steps over six", Le32(6) + "\x01\x02\x03\x04\x05\x06", 0x04030201u, true, 10},
        {"length 6 cut short", Le32(6) + "\x01\x02\x03", 0xAAAAAAAAu, false, 4},
        {"zero length", Le32(0) + Le32(1), 0xAAAAAAAAu, false, 4},
        {"negative length", Le32(0xFFFFFFFCu) + Le32(1), 0xAAAAAAAAu, false, 4},
        {"huge length", Le32(0x7FFFFFFFu) + Le32(1), 0xAAAAAAAAu, false, 4},
        {"length 0x80000000", Le32(0x80000000u) + Le32(1), 0xAAAAAAAAu, false, 4},
        {"value cut short", Le32(4) + "\x01\x02", 0xAAAAAAAAu, false, 4},
        {"fewer than four bytes", std::string("\x04\x00\x00", 3), 0xAAAAAAAAu, false, 0},
        {"empty", "", 0xAAAAAAAAu, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p(c.bytes);
        ULONG value = 0xAAAAAAAAu;
        EXPECT_EQ(p.archive.ReadInt(value), c.copied);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(p.archive.Position(), c.position);
    }
}

TEST(QnMemoryArchive, ByteItemsNeverWriteBeyondTheByte) {
    struct Guarded {
        BYTE value = 0x11;
        BYTE guard[3] = {0xEE, 0xEE, 0xEE};
    };
    Parsed p(Le32(4) + "\x01\x02\x03\x04" + Le32(1) + "\x7F");
    Guarded g;
    EXPECT_TRUE(p.archive.ReadByte(g.value));
    EXPECT_EQ(g.value, 0x01);
    EXPECT_EQ(g.guard[0], 0xEE);
    EXPECT_EQ(g.guard[2], 0xEE);
    EXPECT_TRUE(p.archive.ReadByte(g.value));
    EXPECT_EQ(g.value, 0x7F);
}

TEST(QnMemoryArchive, SkipItemStepsOverWholeItemsOnly) {
    {
        Parsed p(Le32(4) + Le32(9) + Le32(4) + Le32(5));
        LONG value = 0;
        EXPECT_TRUE(p.archive.SkipItem());
        EXPECT_TRUE(p.archive.ReadInt(value));
        EXPECT_EQ(value, 5);
    }
    {
        Parsed p(Le32(100) + "abc");
        EXPECT_FALSE(p.archive.SkipItem());
        EXPECT_EQ(p.archive.Position(), 4u);
    }
    {
        Parsed p(Le32(0xFFFFFFFFu) + "abc");
        EXPECT_FALSE(p.archive.SkipItem());
        EXPECT_EQ(p.archive.Position(), 4u);
    }
    {
        Parsed p("ab");
        EXPECT_FALSE(p.archive.SkipItem());
        EXPECT_EQ(p.archive.Position(), 0u);
    }
}

// Every cut of a valid item sequence parses without reading past the data, and what lies before
// the cut reads back whole.
TEST(QnMemoryArchive, TruncatedSequencesReadSafely) {
    QnMemoryArchive source;
    source.WriteInt(1); // record version, skipped
    source.WriteInt(9);
    source.WriteString("path");
    source.WriteByte('"');
    source.WriteString("tail");
    const std::string all = Bytes(source);
    const size_t afterPath = 8 + 8 + 9;
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A buffer of exactly the cut size, so that the sanitizer sees any read beyond it.
        QnMemoryArchive archive;
        archive.Append(all.data(), static_cast<DWORD>(cut));
        archive.Seek(0);
        LONG version = 0;
        std::string path = "-", tail = "-";
        char qualifier = '?';
        archive.SkipItem();
        archive.ReadInt(version);
        archive.ReadString(path);
        archive.ReadByte(qualifier);
        archive.ReadString(tail);
        EXPECT_EQ(version, cut >= 16 ? 9 : 0);
        EXPECT_EQ(path, cut >= afterPath ? "path" : "-");
        EXPECT_EQ(qualifier, cut >= afterPath + 5 ? '"' : '?');
        EXPECT_EQ(tail, cut == all.size() ? "tail" : "-");
        EXPECT_LE(archive.Position(), cut);
    }
}

class QnMemoryArchiveFiles : public ::testing::Test {
protected:
    qntest::TempDir dir;
};

TEST_F(QnMemoryArchiveFiles, SaveAndLoadRoundTrip) {
    const std::string path = dir.file("settings.dat");
    QnMemoryArchive out;
    out.WriteInt(9);
    out.WriteString("C:\\exports\\a.csv");
    ASSERT_TRUE(out.SaveToFile(path.c_str()));
    EXPECT_EQ(qntest::ReadFileBytes(path), Bytes(out));

    QnMemoryArchive in;
    in.WriteString("discarded by the load");
    ASSERT_TRUE(in.LoadFromFile(path.c_str()));
    EXPECT_EQ(in.Position(), 0u);
    EXPECT_EQ(in.Used(), out.Used());
    EXPECT_EQ(in.Capacity(), out.Used());
    LONG version = 0;
    std::string csv;
    in.ReadInt(version);
    in.ReadString(csv);
    EXPECT_EQ(version, 9);
    EXPECT_EQ(csv, "C:\\exports\\a.csv");
}

TEST_F(QnMemoryArchiveFiles, SavingAnEmptyArchiveCreatesAnEmptyFile) {
    const std::string path = dir.file("empty.dat");
    qntest::WriteFileBytes(path, "old content");
    QnMemoryArchive archive;
    ASSERT_TRUE(archive.SaveToFile(path.c_str()));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES, true);
    EXPECT_EQ(qntest::ReadFileBytes(path), "");
}

TEST_F(QnMemoryArchiveFiles, FailedLoadsLeaveAnEmptyBufferAndDefaults) {
    const std::string empty = dir.file("empty.dat");
    qntest::WriteFileBytes(empty, "");
    const std::string missing = dir.file("missing.dat");
    for (const std::string& path : {empty, missing, dir.str()}) {
        SCOPED_TRACE(path);
        QnMemoryArchive archive;
        archive.WriteInt(5);
        EXPECT_FALSE(archive.LoadFromFile(path.c_str()));
        EXPECT_EQ(archive.Used(), 0u);
        EXPECT_EQ(archive.Data(), nullptr);
        LONG value = 123;
        std::string text = "default";
        archive.ReadInt(value);
        archive.ReadString(text);
        EXPECT_EQ(value, 123);
        EXPECT_EQ(text, "default");
    }
}

TEST_F(QnMemoryArchiveFiles, SaveFailsWhereTheFileCannotBeCreated) {
    QnMemoryArchive archive;
    archive.WriteInt(1);
    EXPECT_FALSE(archive.SaveToFile(dir.file("no-such-folder/settings.dat").c_str()));
    EXPECT_FALSE(archive.SaveToFile(dir.str().c_str()));
}

TEST_F(QnMemoryArchiveFiles, AtomicSaveReplacesTheFileAndLeavesNoTemporary) {
    const std::string path = dir.file("settings.dat");
    qntest::WriteFileBytes(path, "old");
    QnMemoryArchive archive;
    archive.WriteString("new");
    ASSERT_TRUE(archive.SaveToFileAtomic(path.c_str()));
    EXPECT_EQ(qntest::ReadFileBytes(path), Bytes(archive));
    EXPECT_EQ(GetFileAttributesA(QnMemoryBuffer::TempPathFor(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(QnMemoryArchiveFiles, FailedAtomicSaveKeepsTheOldFileAndRemovesTheTemporary) {
    // The target is a folder holding a file: the rename over it fails after the temporary
    // file was written.
    const std::string target = dir.file("target");
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    qntest::WriteFileBytes(target + "/inside.txt", "old");
    QnMemoryArchive archive;
    archive.WriteString("new");
    EXPECT_FALSE(archive.SaveToFileAtomic(target.c_str()));
    EXPECT_EQ(qntest::ReadFileBytes(target + "/inside.txt"), "old");
    EXPECT_EQ(GetFileAttributesA(QnMemoryBuffer::TempPathFor(target).c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_FALSE(archive.SaveToFileAtomic(dir.file("no-such-folder/settings.dat").c_str()));
}

TEST_F(QnMemoryArchiveFiles, FileOwnersCloseTheirHandles) {
    const std::string path = dir.file("owned.txt");
    const size_t before = OpenDescriptors();
    {
        QnFileWrite file;
        EXPECT_FALSE(file.IsValid());
        ASSERT_TRUE(file.Create(path.c_str()));
        EXPECT_EQ(OpenDescriptors(), before + 1);
        EXPECT_TRUE(file.Write("abc", 3));
    }
    EXPECT_EQ(OpenDescriptors(), before);
    {
        QnFileRead file;
        ASSERT_TRUE(file.Open(path.c_str()));
        char buffer[8] = {};
        DWORD read = 0;
        EXPECT_TRUE(file.Read(buffer, sizeof(buffer), read));
        EXPECT_EQ(std::string(buffer, read), "abc");
        EXPECT_TRUE(file.Close());
        EXPECT_FALSE(file.IsValid());
        EXPECT_EQ(OpenDescriptors(), before);
    }
    QnFileRead missing;
    EXPECT_FALSE(missing.Open(dir.file("missing.txt").c_str()));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(OpenDescriptors(), before);
}

// A file larger than any settings or definition file is not read whole into memory.
namespace fs = std::filesystem;

TEST_F(QnMemoryArchiveFiles, AFileLargerThanAnyArchiveIsRefused) {
    const std::string path = dir.file("settings.dat");
    for (DWORD size : {QnMemoryBuffer::LargestFile, QnMemoryBuffer::LargestFile + 1}) {
        SCOPED_TRACE(size);
        qntest::WriteFileBytes(path, "");
        ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(size)));
        QnMemoryArchive archive;
        SetLastError(0);
        const bool loaded = archive.LoadFromFile(path.c_str());
        EXPECT_EQ(size <= QnMemoryBuffer::LargestFile, loaded);
        if (!loaded) EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    }
}

// The temporary files of saves killed before are removed by the next save, but only those whose
// process is gone: another run may be saving the same file now.
TEST_F(QnMemoryArchiveFiles, AnAtomicSaveRemovesTheLeftoversOfKilledSaves) {
    const std::string path = dir.file("settings.dat");
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = path + ".tmp" + std::to_string(gone);
    const std::string live = path + ".tmp" + std::to_string(::getppid());
    const std::string other = path + ".tmpx1"; // not a save's name
    for (const std::string& file : {dead, live, other})
        qntest::WriteFileBytes(file, "cut");
    QnMemoryArchive archive;
    archive.WriteString("new");
    ASSERT_TRUE(archive.SaveToFileAtomic(path.c_str()));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(qntest::ReadFileBytes(path), Bytes(archive));
}
