#include "ui/ResourceLanguage.h"

#include "platform/win/WinBase.h"
#include "platform/win/WinResource.h"

namespace {

constexpr char kEnglishModule[] = "ResEN.dll";

std::string& CodeFileOverride() {
    static std::string path;
    return path;
}

// The full path of the file that holds this code: the add-in, or a program built with it.
std::string CodeFile() {
    if (!CodeFileOverride().empty()) return CodeFileOverride();
    HMODULE module = ResourceLanguage::CodeModule();
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

} // namespace

HMODULE ResourceLanguage::CodeModule() {
    HMODULE module = QnModuleFromAddress(reinterpret_cast<const void*>(&CodeFile));
    return module ? module : GetModuleHandleA(nullptr);
}

std::string ResourceLanguage::CodeFilePath() {
    return CodeFile();
}

void ResourceLanguage::SetCodeFileForTesting(std::string path) {
    CodeFileOverride() = std::move(path);
}

ResourceLanguage& ResourceLanguage::Instance() {
    static ResourceLanguage instance;
    return instance;
}

std::string ResourceLanguage::EnglishModulePath(const std::string& codeFile) {
    const size_t separator = codeFile.find_last_of("\\/");
    return (separator == std::string::npos ? std::string() : codeFile.substr(0, separator + 1)) +
           kEnglishModule;
}

std::string ResourceLanguage::EnglishModulePath() {
    return EnglishModulePath(CodeFile());
}

void ResourceLanguage::Install() {
    Install(CodeFile());
}

void ResourceLanguage::Install(const std::string& codeFile) {
    language_ = Polish;
    if (codeFile.find_last_of("\\/") == std::string::npos) return; // no folder to look in
    const std::string path = EnglishModulePath(codeFile);
    // Only a file in that very folder counts, not one the loader would find elsewhere.
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    FindClose(find);
    HMODULE english = LoadLibraryA(path.c_str());
    if (!english) return;
    english_ = english;
    previous_ = AfxGetResourceHandle();
    AfxSetResourceHandle(english_);
    language_ = English;
}

void ResourceLanguage::Remove() {
    if (previous_) {
        AfxSetResourceHandle(previous_);
        previous_ = nullptr;
    }
    if (english_) {
        FreeLibrary(english_);
        english_ = nullptr;
    }
    language_ = Polish; // the add-in's own resources again
}
