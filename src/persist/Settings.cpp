#include "persist/Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mapi/QnFsPath.h"
#include "persist/PropertyDescArchive.h"
#include "persist/QnMemoryArchive.h"
#include "platform/win/ShlObj.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"

// ---- the settings file ------------------------------------------------------------------------

void CSettings::Load() {
    LoadFrom(SettingsFilePath());
}

bool CSettings::Save() const {
    return SaveTo(SettingsFilePath());
}

bool CSettings::LoadFrom(const std::string& path) {
    QnMemoryArchive archive;
    if (!archive.LoadFromFile(path.c_str())) {
        if (GetLastError() == ERROR_FILE_TOO_LARGE) refusedFile_ = path;
        return false;
    }
    Read(archive);
    return true;
}

bool CSettings::SaveTo(const std::string& path) const {
    if (!refusedFile_.empty() && refusedFile_ == path) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    QnMemoryArchive archive;
    if (!Write(archive)) return false;
    // Written beside and renamed over the old file: a failed or interrupted save never leaves
    // a cut settings file behind.
    return archive.SaveToFileAtomic(path.c_str());
}

namespace {

// The lists as a file can hold them: without the fields whose names the ANSI code page lacks.
CExportedPropsMappings Storable(const CExportedPropsMappings& mappings) {
    CExportedPropsMappings out;
    for (const auto& mapping : mappings)
        if (mapping.first.NameFitsCodePage()) out.push_back(mapping);
    return out;
}
CAvailPropertiesContainer Storable(const CAvailPropertiesContainer& fields) {
    CAvailPropertiesContainer out(fields);
    for (auto it = out.begin(); it != out.end();)
        it = it->NameFitsCodePage() ? std::next(it) : out.erase(it);
    return out;
}

// Each field once, by the store's name ("??????" in the code page may stand for several).
void AddUnstorable(std::vector<QnWideString>& names, const CPropertyDesc& field) {
    if (field.NameFitsCodePage()) return;
    if (std::find(names.begin(), names.end(), field.wideName) != names.end()) return;
    names.push_back(field.wideName);
}

} // namespace

std::vector<QnWideString> CSettings::UnstorableFieldNames(const CExportedPropsMappings& mappings) {
    std::vector<QnWideString> names;
    for (const auto& mapping : mappings)
        AddUnstorable(names, mapping.first);
    return names;
}

std::vector<QnWideString> CSettings::UnstorableFieldNames() const {
    std::vector<QnWideString> names;
    for (const auto& [kind, record] : kinds) {
        for (const auto& mapping : record.mappings)
            AddUnstorable(names, mapping.first);
        for (const CPropertyDesc& field : record.fields)
            AddUnstorable(names, field);
    }
    return names;
}

bool CSettings::Write(QnMemoryArchive& archive) const {
    if (!archive.WriteInt(FileVersion) || !archive.WriteInt(static_cast<LONG>(kinds.size()))) return false;
    for (const auto& [kind, record] : kinds) {
        if (!archive.WriteInt(static_cast<LONG>(kind)) || !Storable(record.mappings).Write(archive) ||
            !Storable(record.fields).Write(archive))
            return false;
    }
    return archive.WriteString(csvPath) && archive.WriteByte(static_cast<BYTE>(qualifier)) &&
           archive.WriteByte(static_cast<BYTE>(separator)) && archive.WriteByte(onlySelected) &&
           archive.WriteByte(replaceLineBreaks) && archive.WriteString(lineBreakReplacement);
}

void CSettings::Read(QnMemoryArchive& archive) {
    kinds.clear();
    LONG version = 0;
    archive.ReadInt(version);
    // Older layouts are not read at all; newer ones are read as this one.
    if (version < FileVersion) return;

    LONG count = 0;
    archive.ReadInt(count);
    for (LONG step = 0; step < count; ++step) {
        const DWORD before = archive.Position();
        ULONG kind = 0;
        archive.ReadInt(kind);
        FolderKindSettings record(kind);
        record.mappings.Read(archive);
        record.fields.Read(archive);
        kinds.insert_or_assign(kind, std::move(record));
        // A step that took no byte stored the record of defaults that every further step would
        // store again over itself (see QnMaxStepsPastData).
        if (archive.Position() == before) break;
    }

    archive.ReadString(csvPath);
    const char keptQualifier = qualifier, keptSeparator = separator;
    archive.ReadByte(qualifier);
    archive.ReadByte(separator);
    // A pair that cannot make a readable file (a qualifier that is also the separator, or a line
    // break in either) is no choice of the user's, whom the options dialog never offers one: both
    // keep their values, as the command line refuses such a pair.
    auto lineBreak = [](char c) { return c == '\r' || c == '\n'; };
    if (qualifier == separator || lineBreak(qualifier) || lineBreak(separator)) {
        qualifier = keptQualifier;
        separator = keptSeparator;
    }
    archive.ReadByte(onlySelected);
    archive.ReadByte(replaceLineBreaks);
    // An empty replacement is a choice of the user's (line breaks removed): a well-formed empty
    // string item (marker 1, length 0: five bytes) stands for it, although an empty string item
    // leaves other destinations as they were.
    const DWORD before = archive.Position();
    if (!archive.ReadString(lineBreakReplacement) && archive.Position() == before + 5) {
        const BYTE* item = archive.Data() + before;
        if (item[0] == 1 && item[1] == 0 && item[2] == 0 && item[3] == 0 && item[4] == 0)
            lineBreakReplacement.clear();
    }
}

// ---- per-kind records -------------------------------------------------------------------------

CExportedPropsMappings CSettings::GetKindMappings(ULONG kind) const {
    const auto found = kinds.find(kind);
    return found != kinds.end() ? found->second.mappings : CExportedPropsMappings();
}

void CSettings::SetKindMappings(ULONG kind, const CExportedPropsMappings& mappings) {
    auto found = kinds.find(kind);
    if (found == kinds.end()) found = kinds.emplace(kind, FolderKindSettings(kind)).first;
    found->second.mappings = mappings;
}

CAvailPropertiesContainer CSettings::GetKindFields(ULONG kind) const {
    const auto found = kinds.find(kind);
    return found != kinds.end() ? found->second.fields : CAvailPropertiesContainer(kind);
}

void CSettings::SetKindFields(ULONG kind, const CAvailPropertiesContainer& fields) {
    auto found = kinds.find(kind);
    if (found == kinds.end()) found = kinds.emplace(kind, FolderKindSettings(kind)).first;
    found->second.fields = fields;
}

// ---- where the file lives ---------------------------------------------------------------------

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The user's roaming application-data folder, created when missing; empty when it cannot be had.
// The platform's shell-folder service answers directly (on Windows it sits in "SHFolder.dll").
std::string ApplicationDataPath() {
    std::vector<char> buffer(4096, '\0');
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_DEFAULT,
                                buffer.data())))
        return {};
    buffer.back() = '\0';
    return std::string(buffer.data());
}

} // namespace

bool CSettings::FolderExists(const std::string& folder) {
    WIN32_FIND_DATAA data{};
    const QnFsPath pattern = QnFsPath::Combine(QnFsPath(folder), QnFsPath("*.*"));
    const HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

bool CSettings::CreateFolder(const std::string& folder) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : folder) {
        if (IsSeparator(c)) {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    if (parts.empty()) return false;

    std::string text;
    size_t first = 0;
    const bool network = folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
    if (!network && IsSeparator(folder[0])) {
        // An absolute path keeps its root, and every part below it is tested and created (taking
        // its first part as a drive would make the path relative to the current folder).
        text = "/";
    } else if (parts.size() == 1) {
        return FolderExists(folder);
    } else {
        // The server of a network path, or a drive, is taken as it stands.
        text = network ? "\\\\" + parts[0] : parts[0];
        first = 1;
    }
    for (size_t i = first; i < parts.size(); ++i) {
        if (!text.empty() && !IsSeparator(text.back())) text += '\\';
        text += parts[i];
        if (!FolderExists(text) && !CreateDirectoryA(text.c_str(), nullptr)) return false;
    }
    return true;
}

std::string CSettings::SettingsFilePath() {
    QnFsPath settingsFolder;
    const std::string appData = ApplicationDataPath();
    if (!appData.empty()) {
        const QnFsPath folder = QnFsPath::Combine(QnFsPath(appData), QnFsPath(FolderName));
        if (FolderExists(folder.Str()) || CreateFolder(folder.Str())) settingsFolder = folder;
    }
    return QnFsPath::Combine(settingsFolder, QnFsPath(FileName)).Str();
}

// ---- definition files -------------------------------------------------------------------------

bool CSettings::WriteDefinitionFile(const std::string& path, ULONG kind,
                                    const CExportedPropsMappings& mappings) {
    QnMemoryArchive archive;
    if (!archive.WriteInt(1) || !archive.WriteInt(static_cast<LONG>(kind)) ||
        !Storable(mappings).Write(archive))
        return false;
    // Replacing a definition the user saved before: a save cut short keeps the old one whole.
    return archive.SaveToFileAtomic(path.c_str());
}

namespace {

// Whether the bytes after the cursor hold a whole mapping list: its version item, its count and
// that many mappings (descriptor: version, id, name; then the column name), each item within the
// data. The cursor is left where it was.
bool WholeMappingList(const QnMemoryArchive& archive) {
    const BYTE* at = archive.Data() + archive.Position();
    DWORD left = archive.Remaining();
    auto length = [&](LONG& value) {
        if (left < sizeof(value)) return false;
        std::memcpy(&value, at, sizeof(value));
        at += sizeof(value);
        left -= sizeof(value);
        return true;
    };
    auto skip = [&](LONG bytes) {
        if (bytes < 0 || static_cast<DWORD>(bytes) > left) return false;
        at += bytes;
        left -= static_cast<DWORD>(bytes);
        return true;
    };
    auto item = [&](LONG* value) {
        LONG size = 0;
        if (!length(size) || size <= 0 || static_cast<DWORD>(size) > left) return false;
        if (value) std::memcpy(value, at, std::min<size_t>(sizeof(*value), static_cast<size_t>(size)));
        return skip(size);
    };
    auto text = [&] {
        LONG size = 0;
        if (left < 1 || *at != 1) return false;
        ++at;
        --left;
        return length(size) && skip(size);
    };
    LONG count = 0; // as the reader's: an item shorter than 4 bytes fills its first bytes only
    if (!item(nullptr) || !item(&count) || count < 0) return false;
    for (LONG k = 0; k < count; ++k)
        if (!item(nullptr) || !item(nullptr) || !text() || !text()) return false;
    return true;
}

} // namespace

CSettings::DefinitionResult CSettings::ReadDefinitionFile(const std::string& path, ULONG currentKind,
                                                          CExportedPropsMappings& mappings) {
    QnMemoryArchive archive;
    // A file that cannot be loaded leaves the archive empty, and the marker unread.
    archive.LoadFromFile(path.c_str());
    LONG marker = 0;
    archive.ReadInt(marker);
    if (marker == 0) return DefinitionInvalid;
    ULONG kind = 0xFFFFFFFFu;
    archive.ReadInt(kind);
    if (kind != currentKind) return DefinitionWrongKind;
    if (!WholeMappingList(archive)) return DefinitionIncomplete;
    mappings.Read(archive);
    return DefinitionLoaded;
}

// ---- window positions -------------------------------------------------------------------------

bool CSettings::WriteWindowPos(const char* valueName, int x, int y) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, RegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    char text[64] = {};
    std::snprintf(text, sizeof(text), "%d;%d", x, y);
    const LSTATUS status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                          static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool CSettings::ReadWindowPos(const char* valueName, int& x, int& y) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RegistryKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    char text[128] = {};
    DWORD size = sizeof(text) - 1;
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    int left = 0;
    int top = 0;
    if (std::sscanf(text, "%d;%d", &left, &top) != 2) return false;
    x = left;
    y = top;
    return true;
}

// ---- the file code page of the export dialog ----------------------------------------------------

bool CSettings::WriteFileEncoding(UINT codePage) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, RegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD value = codePage == CP_UTF8 ? CP_UTF8 : 0;
    const LSTATUS status = RegSetValueExA(key, FileEncodingValue, 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

UINT CSettings::ReadFileEncoding() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return CP_ACP;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExA(key, FileEncodingValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == CP_UTF8 ? CP_UTF8
                                                                                                    : CP_ACP;
}
