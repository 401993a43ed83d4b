// A growable byte buffer that is loaded from and saved to a file whole, and the typed items that
// the settings file, the definition files and stored errors are made of.
//
// Items (little-endian, no gaps):
//   integer item: 32-bit length (4), then the signed 32-bit value
//   byte item:    32-bit length (1), then the byte
//   string item:  marker byte 1, signed 32-bit length n (0 allowed), n bytes of ANSI text
//
// Reads never fail loudly: a short or damaged item leaves the destination as it was, and the
// next read goes on from where the cursor stopped.
#pragma once

#include <functional>
#include <string>

#include "base/RefCounted.h"
#include "platform/win/WinTypes.h"

class QnMemoryBuffer : public CRefCountedT<FreeThreadedModel> {
public:
    static constexpr DWORD DefaultGrowStep = 256;
    // The largest file loaded: settings and definition files hold a few megabytes at most, so a
    // larger one is none of them (and is never read whole into memory).
    static constexpr DWORD LargestFile = 16u << 20;

    explicit QnMemoryBuffer(DWORD growStep = DefaultGrowStep);
    // Public: archives live on the stack for one load or save.
    ~QnMemoryBuffer() override;

    QnMemoryBuffer(const QnMemoryBuffer&) = delete;
    QnMemoryBuffer& operator=(const QnMemoryBuffer&) = delete;

    // Reads the whole file (which must exist; others may read and write it meanwhile) and puts
    // the cursor at its start. An empty or unreadable file gives false and an empty buffer, and
    // so does one larger than LargestFile (last error ERROR_FILE_TOO_LARGE).
    bool LoadFromFile(LPCSTR path);
    // Writes the used bytes to the file, replacing any file of that name.
    bool SaveToFile(LPCSTR path) const;
    // Writes the used bytes beside the file (TempPathFor(path)) and then renames that file over
    // it, so that readers see either the old content or the new one, never a part. On failure
    // the old file stays and the temporary file is removed. The temporary files of saves killed
    // before (those of processes that are gone) are removed first.
    bool SaveToFileAtomic(LPCSTR path) const;
    // The file beside `path` that an atomic save writes first: named after the process, so that two
    // processes saving at once never write into each other's file.
    static std::string TempPathFor(const std::string& path);

    // For tests: the points an atomic save passes, in order, and a hook called at each (a test
    // ends its process there to see what a save killed at that point leaves). Empty: none.
    enum class SaveStep { TempCreated, HalfWritten, Written, Renamed };
    static std::function<void(SaveStep)>& SaveStepHook();

    // Puts `count` bytes at the cursor, growing the buffer as needed, and moves the cursor past
    // them. False (nothing written) when the memory cannot be had.
    bool Append(const void* bytes, DWORD count);

    // Drops the data; the buffer becomes empty.
    void Free();

    const BYTE* Data() const { return data_; }
    DWORD Capacity() const { return capacity_; }
    DWORD Used() const { return used_; }
    DWORD GrowStep() const { return growStep_; }
    // Offset of the cursor from the start, and the used bytes after it.
    DWORD Position() const { return static_cast<DWORD>(cursor_ - data_); }
    DWORD Remaining() const { return used_ - Position(); }
    // Moves the cursor to an offset within the used bytes (clamped to them).
    void Seek(DWORD offset);

protected:
    // Takes `count` bytes at the cursor when that many remain; false otherwise (cursor stays).
    bool Take(void* out, DWORD count);
    // Moves the cursor forward when that many bytes remain; false otherwise.
    bool Step(DWORD count);

private:
    bool Reserve(DWORD count);
    bool WriteTo(LPCSTR path, bool flush) const;

    BYTE* data_ = nullptr;
    DWORD capacity_ = 0;
    DWORD used_ = 0;
    BYTE* cursor_ = nullptr;
    DWORD growStep_ = DefaultGrowStep;
};

class QnMemoryArchive : public QnMemoryBuffer {
public:
    explicit QnMemoryArchive(DWORD growStep = DefaultGrowStep) : QnMemoryBuffer(growStep) {}
    ~QnMemoryArchive() override = default;

    // One item each; false when the memory for it cannot be had.
    bool WriteInt(LONG value);
    bool WriteByte(BYTE value);
    bool WriteString(const std::string& text);

    // Each read returns whether the destination received a value; callers may ignore it, as the
    // destination keeps its default otherwise.
    bool ReadInt(LONG& value);
    bool ReadInt(ULONG& value);
    bool ReadByte(BYTE& value);
    bool ReadByte(char& value);
    bool ReadString(std::string& text);
    // Steps over one fixed item (integer or byte) without looking at its bytes.
    bool SkipItem();

private:
    bool ReadFixed(void* destination, DWORD size);
};
