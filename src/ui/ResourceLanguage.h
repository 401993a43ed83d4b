// The language of the add-in's resources, one choice for the whole process. The add-in carries
// Polish resources; an English module "ResEN.dll" beside the add-in's file replaces them.
#pragma once

#include <string>

#include "platform/win/WinTypes.h"
#include "ui/ResourceText.h"

class ResourceLanguage {
public:
    // Windows primary language identifiers.
    static constexpr WORD Polish = 21;
    static constexpr WORD English = 9;

    // The process-wide record, created on first use.
    static ResourceLanguage& Instance();

    // At the add-in's start-up: when "ResEN.dll" lies beside the file that holds the add-in's code
    // and loads, it becomes the current resource handle and the language becomes English.
    // A missing or unloadable module is not an error: the Polish resources stay in use.
    void Install();
    // The same, looking for "ResEN.dll" in the folder of `codeFile` (a full path; ANSI text or
    // wide).
    void Install(const std::string& codeFile);
    void Install(const QnWideString& codeFile);
    // At the add-in's shut-down: the handle that was current before Install is current again,
    // and the English module is freed.
    void Remove();

    // 21 (Polish) or 9 (English).
    WORD Code() const { return language_; }
    bool IsPolish() const { return language_ == Polish; }

    // The module that holds the add-in's code (the main program when the code is built into it):
    // the module whose own resources stay reachable whatever the current resource handle is.
    static HMODULE CodeModule();
    // The full path of that module's file: as wide text, and in the ANSI code page (where a
    // letter that the code page lacks is lost; for the calls that take no other).
    static QnWideString CodeFilePathW();
    static std::string CodeFilePath();
    // Loads the module `name` from the folder of that file by its full path, never from the
    // search path; nullptr when it is not there or does not load.
    static HMODULE LoadBesideCode(const std::string& name);
    // Tests stand in another path for the code file (an empty one restores the real one), so
    // that modules "beside the add-in" can be laid out in a folder of their own.
    static void SetCodeFileForTesting(std::string path);
    static void SetCodeFileForTesting(QnWideString path);

    // The path where Install looks for the English module: the folder of the file that holds the
    // add-in's code (everything up to its last "\" or "/"), then "ResEN.dll".
    static std::string EnglishModulePath();
    static std::string EnglishModulePath(const std::string& codeFile);

private:
    ResourceLanguage() = default;
    ResourceLanguage(const ResourceLanguage&) = delete;
    ResourceLanguage& operator=(const ResourceLanguage&) = delete;

    HINSTANCE previous_ = nullptr; // current before the English module, when it was installed
    HMODULE english_ = nullptr;    // the loaded "ResEN.dll"
    WORD language_ = Polish;
};
