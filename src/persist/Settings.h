// What the add-in remembers from one use to the next: per folder kind the field list last
// exported and the fields made available, and globally the CSV path and the CSV options. Kept in
// "settings.dat" in the folder "QnFernwick" under the user's application-data folder. The same
// layer writes and reads definition files (one field list), and keeps the two dialogs' window
// positions in the registry.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "catalogue/AvailPropertiesContainer.h"
#include "catalogue/ExportedPropsMappings.h"
#include "catalogue/FolderKind.h"
#include "platform/win/WinTypes.h"

class QnMemoryArchive;

// The remembered state of one folder kind.
struct FolderKindSettings {
    FolderKindSettings() = default;
    explicit FolderKindSettings(ULONG kind) : fields(kind) {}

    CAvailPropertiesContainer fields;
    CExportedPropsMappings mappings;
};

class CSettings {
public:
    static constexpr LONG FileVersion = 9;
    static constexpr const char* FolderName = "QnFernwick";
    static constexpr const char* FileName = "settings.dat";

    // Window positions: HKEY_CURRENT_USER\<RegistryKey>, string values "%d;%d" (left;top).
    static constexpr const char* RegistryKey = "Software\\Brantwell\\QnFernwick";
    static constexpr const char* MainWndPosValue = "MainWndPos";
    static constexpr const char* FieldChooserPosValue = "FieldChooserPos";
    // The code page of the files the export dialog writes, beside the window positions (never in
    // the settings file, whose layout other versions read): a DWORD, 0 for the ANSI code page,
    // 65001 for UTF-8.
    static constexpr const char* FileEncodingValue = "FileEncoding";

    enum DefinitionResult {
        DefinitionLoaded,
        DefinitionInvalid,    // no marker, or a marker of 0 (also an empty or unreadable file)
        DefinitionWrongKind,  // saved for another folder kind, or no kind stored
        DefinitionIncomplete, // the mapping list does not read whole (a file cut short or damaged)
    };

    CSettings() = default;
    CSettings(const CSettings&) = default;
    CSettings& operator=(const CSettings&) = default;
    CSettings(CSettings&&) = default;
    CSettings& operator=(CSettings&&) = default;
    virtual ~CSettings() = default;

    // Replaces the state by the settings file's content when the file can be read; otherwise
    // the state stays as it is.
    void Load();
    // Writes the whole state to the settings file, replacing it atomically (a failure leaves
    // the old file whole). Returns whether it was written (GetLastError tells why not); the
    // user's choices are lost when it was not, so callers say so.
    bool Save() const;
    // The same with a file of the caller's choosing. A file larger than any settings file
    // (QnMemoryBuffer::LargestFile) is not read, and is then never replaced by this object: the
    // save fails with ERROR_FILE_TOO_LARGE.
    bool LoadFrom(const std::string& path);
    bool SaveTo(const std::string& path) const;
    // The file that Load or LoadFrom refused as too large; empty when none was.
    const std::string& RefusedFile() const { return refusedFile_; }

    // The settings file layout: version 9, the per-kind records in ascending kind, the path and
    // the CSV options. Read drops every per-kind record first and ignores a version below 9;
    // what a damaged file holds before the damage stays read, the rest keeps its value. A stored
    // qualifier equal to the separator (or a line break in either) is not taken: both keep theirs.
    bool Write(QnMemoryArchive& archive) const;
    void Read(QnMemoryArchive& archive);

    // A copy of the kind's mapping list; empty when the kind has no record.
    CExportedPropsMappings GetKindMappings(ULONG kind) const;
    CExportedPropsMappings GetKindMappings(FolderKind kind) const {
        return GetKindMappings(static_cast<ULONG>(kind));
    }
    // A new record gets the kind's standard fields as its available fields.
    void SetKindMappings(ULONG kind, const CExportedPropsMappings& mappings);
    void SetKindMappings(FolderKind kind, const CExportedPropsMappings& mappings) {
        SetKindMappings(static_cast<ULONG>(kind), mappings);
    }
    // A copy of the kind's available fields; the kind's standard fields when it has no record.
    CAvailPropertiesContainer GetKindFields(ULONG kind) const;
    CAvailPropertiesContainer GetKindFields(FolderKind kind) const {
        return GetKindFields(static_cast<ULONG>(kind));
    }
    // The set keeps its own folder kind; a new record gets an empty mapping list.
    void SetKindFields(ULONG kind, const CAvailPropertiesContainer& fields);
    void SetKindFields(FolderKind kind, const CAvailPropertiesContainer& fields) {
        SetKindFields(static_cast<ULONG>(kind), fields);
    }

    // "<application data>\QnFernwick\settings.dat", the folder created when missing; the bare
    // "settings.dat" (relative to the current folder) when the folder cannot be had.
    static std::string SettingsFilePath();
    // Whether a listing of the folder finds at least one entry.
    static bool FolderExists(const std::string& folder);
    // Creates every missing folder along the path. A path beginning with two backslashes is a
    // network path whose server part is taken as it stands; a relative path's first part (a
    // drive) is taken as it stands; an absolute path ("/" or "\" first) keeps its root and every
    // part after it is tested and created. False at the first folder that cannot be created.
    static bool CreateFolder(const std::string& folder);

    // A field found in the store whose name the ANSI code page cannot hold (CPropertyDesc::
    // NameFitsCodePage) is never written to a file, where its name would be "?" marks that find
    // nothing: Write and WriteDefinitionFile leave such fields out. Their names as the store gives
    // them, each once, in the whole state or in one list.
    std::vector<QnWideString> UnstorableFieldNames() const;
    static std::vector<QnWideString> UnstorableFieldNames(const CExportedPropsMappings& mappings);

    // Definition files: integer 1 (marker), integer: folder kind, the mapping list record.
    static bool WriteDefinitionFile(const std::string& path, ULONG kind,
                                    const CExportedPropsMappings& mappings);
    // Only DefinitionLoaded changes `mappings`: a list whose items do not all read whole (its
    // version, its count and that many mappings) is refused, never loaded in part.
    static DefinitionResult ReadDefinitionFile(const std::string& path, ULONG currentKind,
                                               CExportedPropsMappings& mappings);

    // Window positions in the registry. Write creates the key; failures are ignored but
    // reported. Read takes at most 127 bytes of the value and gives true only when both
    // numbers parse; the screen-size test is the caller's.
    static bool WriteWindowPos(const char* valueName, int x, int y);
    static bool ReadWindowPos(const char* valueName, int& x, int& y);
    // The export dialog's file code page: CP_ACP (0) or CP_UTF8. Read gives CP_ACP when the value
    // is absent or holds anything else; Write creates the key.
    static bool WriteFileEncoding(UINT codePage);
    static UINT ReadFileEncoding();

    std::map<ULONG, FolderKindSettings> kinds;
    std::string csvPath;
    char qualifier = '"';
    char separator = ',';
    BYTE onlySelected = 0;
    BYTE replaceLineBreaks = 1;
    std::string lineBreakReplacement = " ";

private:
    std::string refusedFile_;
};
