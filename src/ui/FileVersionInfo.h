// The version resource of a module file: the fixed version block and the product version.
#pragma once

#include <string>

#include "platform/win/WinResource.h"

class CFileVersionInfo {
public:
    CFileVersionInfo() { Reset(); }
    virtual ~CFileVersionInfo() = default;
    virtual void Reset();

    // Reads the version resource of `path` (wide text, or in the ANSI code page); true when its
    // fixed version block was read.
    bool Open(const QnWideString& path);
    bool Open(const std::string& path);

    const VS_FIXEDFILEINFO& FixedInfo() const { return fixed_; }
    WORD ProductVersion(int part) const { return part >= 0 && part < 4 ? product_[part] : 0; }
    WORD FileVersionMajor() const { return HIWORD_(fixed_.dwFileVersionMS); }
    WORD FileVersionMinor() const { return LOWORD_(fixed_.dwFileVersionMS); }
    WORD FileVersionBuild() const { return HIWORD_(fixed_.dwFileVersionLS); }
    WORD FileVersionRevision() const { return LOWORD_(fixed_.dwFileVersionLS); }
    // Appends the file version with `parts` numbers (1 to 4) joined by dots.
    void AppendFileVersion(std::string& out, int parts) const;

private:
    static WORD HIWORD_(DWORD v) { return WORD(v >> 16); }
    static WORD LOWORD_(DWORD v) { return WORD(v & 0xFFFF); }

    VS_FIXEDFILEINFO fixed_;
    WORD product_[4];
};

// The file version of the file that holds the add-in's code (ResourceLanguage::CodeFilePathW, its
// path as wide text, whatever letters its folder has), `parts` numbers joined by dots; zeros for
// a file without a version.
std::string QnCodeFileVersion(int parts);
