#include "persist/QnReplacingFile.h"

#include <cctype>

namespace {

constexpr size_t kLongestName = 240; // bytes of a file name that every file system here takes

size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The prefix and suffix of the new files for `path`: "~<name>." and ".tmp"; a name too long
// for the file system to take with them gives "~fernwick.".
std::string TempPrefix(const std::string& path) {
    const size_t start = NameStart(path);
    const std::string name = path.substr(start);
    std::string prefix = path.substr(0, start) + "~";
    prefix += name.size() + 16 > kLongestName ? std::string("fernwick") : name;
    return prefix + ".";
}

void Reached(QnReplacingFile::Step step) {
    if (const auto& hook = QnReplacingFile::StepHook()) hook(step);
}

} // namespace

std::function<void(QnReplacingFile::Step)>& QnReplacingFile::StepHook() {
    static std::function<void(Step)> hook;
    return hook;
}

std::string QnReplacingFile::TempPathFor(const std::string& path, DWORD processId) {
    return TempPrefix(path) + std::to_string(processId) + ".tmp";
}

void QnReplacingFile::RemoveLeftovers(const std::string& path) {
    const std::string prefix = TempPrefix(path);
    const std::string folder = path.substr(0, NameStart(path));
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((prefix + "*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    const std::string namePrefix = prefix.substr(folder.size());
    do {
        const std::string name = found.cFileName;
        if (name.size() <= namePrefix.size() + 4 || name.compare(0, namePrefix.size(), namePrefix) != 0)
            continue;
        const std::string digits = name.substr(namePrefix.size(), name.size() - namePrefix.size() - 4);
        bool number = !digits.empty();
        for (char c : digits)
            number = number && std::isdigit(static_cast<unsigned char>(c));
        // A live run's file refuses to go (its handle does not share deletion).
        if (number && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileA((folder + name).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

bool QnReplacingFile::IsStandardOutput(const std::string& path) {
    return QnNativePath(path.c_str()) == "/dev/stdout";
}

bool QnReplacingFile::Create(const std::string& path) {
    Abandon();
    path_ = path;
    temp_.clear();
    inPlace_ = false;
    existed_ = false;
    const QnFileKind kind = QnFileKindOf(path.c_str());
    if (kind == QnFileKind::Folder) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    existed_ = kind == QnFileKind::Regular || kind == QnFileKind::Other;
    if (kind == QnFileKind::Other) {
        inPlace_ = true;
        return file_.Create(path.c_str());
    }
    if (IsStandardOutput(path)) {
        // The process's standard output, whatever it is bound to (a file the shell opened, with
        // ">>" too): written where it stands, nothing renamed over the name or cut.
        inPlace_ = true;
        file_.Attach(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_.IsValid()) return false;
        SetFilePointer(file_.Get(), 0, nullptr, FILE_END); // a pipe or a terminal has no end to seek
        return true;
    }
    if (kind == QnFileKind::Regular) {
        // Refused now if it will be refused at the end: read-only, or held by another program.
        QnFileHandle probe(CreateFileA(path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.IsValid()) return false;
    }
    RemoveLeftovers(path);
    const std::string temp = TempPathFor(path, GetCurrentProcessId());
    file_.Attach(CreateFileA(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_.IsValid()) return false;
    temp_ = temp;
    Reached(Step::Created);
    return true;
}

bool QnReplacingFile::Write(const void* bytes, DWORD size) {
    return file_.Write(bytes, size);
}

bool QnReplacingFile::Commit() {
    if (!file_.IsValid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (inPlace_) {
        // A device may refuse to flush; what it took is what it took.
        file_.Flush();
        return file_.Close();
    }
    bool done = file_.Flush() && file_.Close();
    if (done) Reached(Step::Written);
    // MoveFileEx replaces the target in one step on the same volume; ReplaceFile would keep the
    // old file's attributes and security but needs a target and can fail half-way.
    done =
        done && MoveFileExA(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done) {
        const DWORD error = GetLastError();
        Abandon();
        SetLastError(error);
        return false;
    }
    temp_.clear();
    Reached(Step::Renamed);
    return true;
}

void QnReplacingFile::Abandon() {
    file_.Close();
    if (!temp_.empty()) {
        DeleteFileA(temp_.c_str());
        temp_.clear();
    }
}
