// Writing the key tree of a hive as ".reg" text, and that text to its file atomically.
#include "platform/win/RegInternal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/win/WinError.h"
#include "platform/win/WinNls.h"

namespace {

using namespace qnreg;

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Line ends (possible only in value names: text with them is written as hex) keep the
        // file one value a line.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The text of a REG_SZ value when it can be written in quotes (ends in exactly one zero, holds
// no line end and survives the trip through UTF-8).
bool PlainText(const std::vector<BYTE>& data, std::string& utf8) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string wide = Utf16Text(data);
    if (wide.back() != 0) return false;
    wide.pop_back();
    for (char16_t c : wide)
        if (c == 0 || c == '\r' || c == '\n') return false;
    utf8 = QnWideToUtf8(wide);
    return QnUtf8ToWide(utf8) == wide;
}

void WriteHex(std::string& out, std::string line, const std::vector<BYTE>& data) {
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        std::string token{digits[data[i] >> 4], digits[data[i] & 0xF]};
        if (i + 1 < data.size()) token += ',';
        if (line.size() + token.size() > 79 && line.size() > 2) {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        line += token;
    }
    out += line;
    out += '\n';
}

void WriteValue(std::string& out, const Value& v) {
    std::string prefix = v.name.empty() ? std::string("@=") : "\"" + Escape(v.name) + "\"=";
    std::string text;
    if (v.type == REG_SZ && PlainText(v.data, text)) {
        out += prefix + "\"" + Escape(text) + "\"\n";
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += prefix + buf + "\n";
    } else if (v.type == REG_BINARY) {
        WriteHex(out, prefix + "hex:", v.data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        WriteHex(out, prefix + buf, v.data);
    }
}

void WriteKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
    if (!isRoot || !key.values.empty() || !key.keptLines.empty()) {
        out += "[" + path + "]\n";
        for (const auto& v : key.values)
            WriteValue(out, v);
        for (const auto& line : key.keptLines)
            out += line + "\n";
        out += "\n";
    }
    for (const auto& [folded, child] : key.subkeys)
        WriteKey(out, *child, path + "\\" + child->name, false);
}

DWORD WriteError(int err) {
    return (err == EACCES || err == EPERM || err == EROFS) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

} // namespace

namespace qnreg {

std::string Serialize(int index) {
    std::string out = std::string(kHeader) + "\n\n";
    // What belongs to no section of the hive comes first, where it still belongs to none.
    for (const auto& line : g_hives[index].keptLines)
        out += line + "\n";
    if (!g_hives[index].keptLines.empty()) out += "\n";
    WriteKey(out, *g_hives[index].root, g_hives[index].rootName, true);
    return out;
}

// Writes beside the file, flushes it to disk and renames it over the old one.
DWORD WriteAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return WriteError(errno);
    // The new file keeps the permissions of the one it replaces.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return WriteError(err);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return WriteError(err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return WriteError(err);
    }
    std::string dir = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_SUCCESS;
}

} // namespace qnreg
