// A file written beside its target and renamed over it when the writing is done, so that a failed
// write, a full disk, a kill or a crash leaves the earlier file as it was. The new file is
// "~<name>.<process id>.tmp" in the target's folder (the same volume, so the rename replaces the
// target in one step); a run that died leaves it behind, and the next run for the same target
// removes it. A handle holds the new file without sharing its deletion, so a run never removes
// another live run's file. A target that is no regular file (a device such as NUL or /dev/full,
// a pipe) cannot be replaced and is written in place, as is "/dev/stdout", the process's standard
// output, even where the shell bound it to a regular file.
#pragma once

#include <functional>
#include <string>

#include "persist/QnFile.h"

class QnReplacingFile {
public:
    enum class Step { Created, Written, Renamed };

    QnReplacingFile() = default;
    QnReplacingFile(const QnReplacingFile&) = delete;
    QnReplacingFile& operator=(const QnReplacingFile&) = delete;
    // Abandons what was not committed.
    ~QnReplacingFile() { Abandon(); }

    // Opens the new file for `path` (ANSI). A target that exists is first opened for writing and
    // closed again, so that a read-only file or one that another program holds without sharing
    // is refused now rather than after the whole export. False with GetLastError on failure.
    bool Create(const std::string& path);
    // Writes the bytes in one call; true only when all of them were written.
    bool Write(const void* bytes, DWORD size);
    // Flushes and closes the new file and renames it over the target; in place, flushes and
    // closes. False with GetLastError when that fails: the new file is then removed and the
    // target stays as it was.
    bool Commit();
    // Closes and removes the new file; the target stays as it was. Written in place, the file
    // keeps what was written.
    void Abandon();

    bool IsOpen() const { return file_.IsValid(); }
    HANDLE Handle() const { return file_.Get(); }
    // Written in place: the target is no regular file.
    bool InPlace() const { return inPlace_; }
    // Whether a file stood at the target when Create was called.
    bool TargetExisted() const { return existed_; }
    const std::string& TempPath() const { return temp_; }

    static std::string TempPathFor(const std::string& path, DWORD processId);
    // Whether `path` names the process's standard output.
    static bool IsStandardOutput(const std::string& path);
    // Removes the new files that runs which ended without committing left for `path`.
    static void RemoveLeftovers(const std::string& path);

    // Called at each step of a replacing write, for tests that stop a process there.
    static std::function<void(Step)>& StepHook();

private:
    QnFileWrite file_;
    std::string path_, temp_;
    bool inPlace_ = false;
    bool existed_ = false;
};
