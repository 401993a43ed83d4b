#include "ui/FileVersionInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/WinNls.h"
#include "ui/ResourceLanguage.h"

void CFileVersionInfo::Reset() {
    std::memset(&fixed_, 0, sizeof fixed_);
    std::memset(product_, 0, sizeof product_);
}

bool CFileVersionInfo::Open(const std::string& path) {
    return Open(QnAnsiToWide(path));
}

bool CFileVersionInfo::Open(const QnWideString& path) {
    Reset();
    try {
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size == 0) return false;
        std::vector<BYTE> buffer(size);
        if (!GetFileVersionInfoW(path.c_str(), handle, size, buffer.data())) return false;

        LPVOID data = nullptr;
        UINT length = 0;
        if (VerQueryValueW(buffer.data(), OLESTR("\\VarFileInfo\\Translation"), &data, &length) && data &&
            length >= 4) {
            WORD pair[2];
            std::memcpy(pair, data, sizeof pair);
            char query[64];
            std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\ProductVersion", pair[0],
                          pair[1]);
            const QnWideString wideQuery = QnAnsiToWide(query);
            LPVOID text = nullptr;
            UINT textLength = 0;
            if (VerQueryValueW(buffer.data(), wideQuery.c_str(), &text, &textLength) && text) {
                // Digits, dots and commas: the same in every code page.
                const QnWideStringView wide(static_cast<const WCHAR*>(text), textLength);
                const std::string value = QnWideToAnsi(wide.substr(0, wide.find(WCHAR(0))));
                int part = 0;
                size_t start = 0;
                while (part < 4 && start <= value.size()) {
                    size_t end = value.find_first_of(".,", start);
                    std::string piece =
                        value.substr(start, end == std::string::npos ? std::string::npos : end - start);
                    product_[part++] = WORD(std::strtoul(piece.c_str(), nullptr, 10));
                    if (end == std::string::npos) break;
                    start = end + 1;
                }
            }
        }
        LPVOID root = nullptr;
        UINT rootLength = 0;
        if (VerQueryValueW(buffer.data(), OLESTR("\\"), &root, &rootLength) && root &&
            rootLength == sizeof(VS_FIXEDFILEINFO)) {
            std::memcpy(&fixed_, root, sizeof fixed_);
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

void CFileVersionInfo::AppendFileVersion(std::string& out, int parts) const {
    out += std::to_string(FileVersionMajor());
    if (parts >= 2) out += "." + std::to_string(FileVersionMinor());
    if (parts >= 3) out += "." + std::to_string(FileVersionBuild());
    if (parts >= 4) out += "." + std::to_string(FileVersionRevision());
}

std::string QnCodeFileVersion(int parts) {
    CFileVersionInfo version;
    version.Open(ResourceLanguage::CodeFilePathW());
    std::string text;
    version.AppendFileVersion(text, parts);
    return text;
}
