// Helpers shared by the test programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/WinMessage.h"

namespace qntest {

// A fresh folder under the test sandbox, removed with its content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Captures every message box shown while it lives; answers each with `answer`.
class MessageBoxCapture {
public:
    struct Box {
        std::string text;
        std::string caption;
        UINT style;
    };
    explicit MessageBoxCapture(int answer = IDOK);
    ~MessageBoxCapture();
    const std::vector<Box>& boxes() const { return boxes_; }

private:
    std::vector<Box> boxes_;
    QnMessageBoxHandler previous_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Windows-1250 bytes of a UTF-8 text (test sources are UTF-8).
std::string Cp1250(const std::string& utf8);
// The folder that holds the project's sources.
std::string SourceDir();
// The shared data folder beside the project, or empty when it is absent.
std::string SharedDataDir();

} // namespace qntest
