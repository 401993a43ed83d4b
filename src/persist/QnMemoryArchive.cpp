#include "persist/QnMemoryArchive.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "persist/QnFile.h"
#include "platform/win/WinBase.h"

// Items are little-endian and are copied to and from memory as they stand.
static_assert(std::endian::native == std::endian::little,
              "the archive layout assumes a little-endian machine");

// ---- QnMemoryBuffer --------------------------------------------------------------------------

QnMemoryBuffer::QnMemoryBuffer(DWORD growStep) : growStep_(growStep) {}

QnMemoryBuffer::~QnMemoryBuffer() {
    Free();
}

void QnMemoryBuffer::Free() {
    std::free(data_);
    data_ = nullptr;
    cursor_ = nullptr;
    capacity_ = 0;
    used_ = 0;
}

void QnMemoryBuffer::Seek(DWORD offset) {
    cursor_ = data_ + std::min(offset, used_);
}

bool QnMemoryBuffer::Reserve(DWORD count) {
    const std::uint64_t offset = Position();
    if (offset + count < capacity_) return true;
    const std::uint64_t grown = std::uint64_t(capacity_) + std::max(count, growStep_);
    if (grown > std::numeric_limits<DWORD>::max()) return false;
    auto* bigger = static_cast<BYTE*>(std::realloc(data_, static_cast<size_t>(grown)));
    if (!bigger) return false;
    data_ = bigger;
    cursor_ = bigger + offset;
    capacity_ = static_cast<DWORD>(grown);
    return true;
}

bool QnMemoryBuffer::Append(const void* bytes, DWORD count) {
    if (count == 0) return true;
    if (!Reserve(count)) return false;
    std::memcpy(cursor_, bytes, count);
    cursor_ += count;
    used_ = std::max(used_, Position());
    return true;
}

bool QnMemoryBuffer::Take(void* out, DWORD count) {
    if (count > Remaining()) return false;
    if (count) std::memcpy(out, cursor_, count);
    cursor_ += count;
    return true;
}

bool QnMemoryBuffer::Step(DWORD count) {
    if (count > Remaining()) return false;
    cursor_ += count;
    return true;
}

bool QnMemoryBuffer::LoadFromFile(LPCSTR path) {
    Free();
    QnFileRead file;
    if (!file.Open(path)) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return false;
    if (static_cast<ULONGLONG>(size.QuadPart) > LargestFile) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    const DWORD bytes = static_cast<DWORD>(size.QuadPart);
    data_ = static_cast<BYTE*>(std::malloc(bytes));
    if (!data_) return false;
    capacity_ = bytes;
    used_ = bytes;
    cursor_ = data_;
    DWORD read = 0;
    if (!file.Read(data_, bytes, read)) {
        Free();
        return false;
    }
    // The file may have shrunk since its size was taken: only what arrived can be parsed.
    used_ = read;
    return true;
}

bool QnMemoryBuffer::WriteTo(LPCSTR path, bool flush) const {
    QnFileWrite file;
    if (!file.Create(path)) return false;
    if (!file.Write(data_, used_)) return false;
    if (flush && !file.Flush()) return false;
    return file.Close();
}

bool QnMemoryBuffer::SaveToFile(LPCSTR path) const {
    return WriteTo(path, false);
}

std::string QnMemoryBuffer::TempPathFor(const std::string& path) {
    return path + ".tmp" + std::to_string(GetCurrentProcessId());
}

std::function<void(QnMemoryBuffer::SaveStep)>& QnMemoryBuffer::SaveStepHook() {
    static std::function<void(SaveStep)> hook;
    return hook;
}

namespace {

// The temporary files of earlier saves of `path` whose process is gone: "<path>.tmp<digits>".
// Those of running processes stay, as another run may be saving the same file at this moment.
void RemoveLeftovers(const std::string& path) {
    const std::string prefix = path + ".tmp";
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string namePrefix = prefix.substr(folder.size());
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((prefix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name.size() <= namePrefix.size() || name.size() > namePrefix.size() + 10 ||
            name.compare(0, namePrefix.size(), namePrefix) != 0 ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const std::string digits = name.substr(namePrefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const unsigned long long id = std::stoull(digits);
        if (id > 0xFFFFFFFFull || id == GetCurrentProcessId() || QnProcessRunning(static_cast<DWORD>(id)))
            continue;
        DeleteFileA((folder + name).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

} // namespace

bool QnMemoryBuffer::SaveToFileAtomic(LPCSTR path) const {
    if (!path || !*path) return false;
    const std::function<void(SaveStep)>& hook = SaveStepHook();
    auto reached = [&hook](SaveStep step) {
        if (hook) hook(step);
        return true;
    };
    RemoveLeftovers(path);
    const std::string temp = TempPathFor(path);
    bool written = false;
    {
        // In two halves, so that a save can be seen cut in the middle.
        QnFileWrite file;
        const DWORD half = used_ / 2;
        written = file.Create(temp.c_str()) && reached(SaveStep::TempCreated) && file.Write(data_, half) &&
                  reached(SaveStep::HalfWritten) && file.Write(data_ + half, used_ - half) && file.Flush() &&
                  file.Close() && reached(SaveStep::Written);
    }
    if (written && MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        reached(SaveStep::Renamed);
        return true;
    }
    const DWORD error = GetLastError();
    DeleteFileA(temp.c_str());
    SetLastError(error);
    return false;
}

// ---- QnMemoryArchive -------------------------------------------------------------------------

bool QnMemoryArchive::WriteInt(LONG value) {
    const DWORD length = sizeof(value);
    return Append(&length, sizeof(length)) && Append(&value, sizeof(value));
}

bool QnMemoryArchive::WriteByte(BYTE value) {
    const DWORD length = sizeof(value);
    return Append(&length, sizeof(length)) && Append(&value, sizeof(value));
}

bool QnMemoryArchive::WriteString(const std::string& text) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<LONG>::max())) return false;
    const BYTE marker = 1;
    const LONG length = static_cast<LONG>(text.size());
    return Append(&marker, sizeof(marker)) && Append(&length, sizeof(length)) &&
           Append(text.data(), static_cast<DWORD>(length));
}

bool QnMemoryArchive::ReadFixed(void* destination, DWORD size) {
    LONG length = 0;
    if (!Take(&length, sizeof(length))) return false;
    // A length of zero or below, or one beyond the data, marks a damaged item: the cursor stays
    // after the length and the destination keeps its value.
    if (length <= 0 || static_cast<DWORD>(length) > Remaining()) return false;
    // A longer item than the destination gives its first bytes only and is stepped over whole.
    const BYTE* start = Data() + Position();
    std::memcpy(destination, start, std::min(static_cast<DWORD>(length), size));
    return Step(static_cast<DWORD>(length));
}

bool QnMemoryArchive::ReadInt(LONG& value) {
    return ReadFixed(&value, sizeof(value));
}
bool QnMemoryArchive::ReadInt(ULONG& value) {
    return ReadFixed(&value, sizeof(value));
}
bool QnMemoryArchive::ReadByte(BYTE& value) {
    return ReadFixed(&value, sizeof(value));
}
bool QnMemoryArchive::ReadByte(char& value) {
    return ReadFixed(&value, sizeof(value));
}

bool QnMemoryArchive::SkipItem() {
    LONG length = 0;
    if (!Take(&length, sizeof(length))) return false;
    if (length <= 0) return false;
    return Step(static_cast<DWORD>(length));
}

bool QnMemoryArchive::ReadString(std::string& text) {
    BYTE marker = 0;
    if (!Take(&marker, sizeof(marker)) || marker != 1) return false;
    LONG length = 0;
    if (!Take(&length, sizeof(length))) return false;
    if (length <= 0 || static_cast<DWORD>(length) > Remaining()) return false;
    const char* start = reinterpret_cast<const char*>(Data() + Position());
    const void* zero = std::memchr(start, 0, static_cast<size_t>(length));
    text.assign(start, zero ? static_cast<const char*>(zero) - start : length);
    return Step(static_cast<DWORD>(length));
}
