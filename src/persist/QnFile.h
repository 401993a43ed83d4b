// Owners of one file handle each: the handle starts invalid and is closed when the owner goes,
// if it is valid (neither null nor INVALID_HANDLE_VALUE).
#pragma once

#include <utility>

#include "platform/win/WinBase.h"

class QnFileHandle {
public:
    QnFileHandle() = default;
    explicit QnFileHandle(HANDLE handle) : handle_(handle) {}
    virtual ~QnFileHandle() { Close(); }

    QnFileHandle(const QnFileHandle&) = delete;
    QnFileHandle& operator=(const QnFileHandle&) = delete;
    QnFileHandle(QnFileHandle&& other) noexcept : handle_(other.Detach()) {}
    QnFileHandle& operator=(QnFileHandle&& other) noexcept {
        if (this != &other) Attach(other.Detach());
        return *this;
    }

    static bool IsValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    bool IsValid() const { return IsValidHandle(handle_); }
    HANDLE Get() const { return handle_; }

    // Closes the handle held, if valid, and takes `handle`.
    void Attach(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    HANDLE Detach() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // Returns whether closing succeeded; an invalid handle counts as closed.
    bool Close() {
        HANDLE handle = Detach();
        return IsValidHandle(handle) ? CloseHandle(handle) != FALSE : true;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class QnFileRead : public QnFileHandle {
public:
    QnFileRead() = default;
    using QnFileHandle::QnFileHandle;
    ~QnFileRead() override = default;
    QnFileRead(QnFileRead&&) noexcept = default;
    QnFileRead& operator=(QnFileRead&&) noexcept = default;

    // Opens an existing file for reading; others may read and write it meanwhile.
    bool Open(LPCSTR path) {
        Attach(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
        return IsValid();
    }
    // Reads up to `size` bytes in one call; `read` receives the count.
    bool Read(void* buffer, DWORD size, DWORD& read) {
        read = 0;
        return ReadFile(Get(), buffer, size, &read, nullptr) != FALSE;
    }
};

class QnFileWrite : public QnFileHandle {
public:
    QnFileWrite() = default;
    using QnFileHandle::QnFileHandle;
    ~QnFileWrite() override = default;
    QnFileWrite(QnFileWrite&&) noexcept = default;
    QnFileWrite& operator=(QnFileWrite&&) noexcept = default;

    // Creates the file for writing, replacing any file of that name; others may read it meanwhile.
    // On failure GetLastError tells why.
    bool Create(LPCSTR path) {
        Attach(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
        return IsValid();
    }
    // Writes the bytes in one call; true only when the call succeeded and wrote all of them.
    bool Write(const void* bytes, DWORD size) {
        static const char none = 0;
        DWORD written = 0;
        BOOL ok = WriteFile(Get(), size ? bytes : &none, size, &written, nullptr);
        return ok != FALSE && written == size;
    }
    bool Flush() { return FlushFileBuffers(Get()) != FALSE; }
};
