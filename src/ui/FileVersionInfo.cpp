#include "ui/FileVersionInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

void CFileVersionInfo::Reset() {
    std::memset(&fixed_, 0, sizeof fixed_);
    std::memset(product_, 0, sizeof product_);
}

bool CFileVersionInfo::Open(const std::string& path) {
    Reset();
    try {
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        if (size == 0) return false;
        std::vector<BYTE> buffer(size);
        if (!GetFileVersionInfoA(path.c_str(), handle, size, buffer.data())) return false;

        LPVOID data = nullptr;
        UINT length = 0;
        if (VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &data, &length) && data &&
            length >= 4) {
            WORD pair[2];
            std::memcpy(pair, data, sizeof pair);
            char query[64];
            std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\ProductVersion", pair[0],
                          pair[1]);
            LPVOID text = nullptr;
            UINT textLength = 0;
            if (VerQueryValueA(buffer.data(), query, &text, &textLength) && text) {
                std::string value(static_cast<const char*>(text),
                                  strnlen(static_cast<const char*>(text), textLength));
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
        if (VerQueryValueA(buffer.data(), "\\", &root, &rootLength) && root &&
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
