#include "ui/ResourceLanguage.h"

#include "platform/win/ModuleFiles.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"

namespace {

constexpr char kEnglishModule[] = "ResEN.dll";

QnWideString& CodeFileOverride() {
    static QnWideString path;
    return path;
}

// The full path of the file that holds this code (the add-in, or a program built with it), as
// wide text: the add-in's folder may have letters that the ANSI code page lacks.
QnWideString CodeFile() {
    if (!CodeFileOverride().empty()) return CodeFileOverride();
    return QnModuleFileNameW(ResourceLanguage::CodeModule());
}

} // namespace

HMODULE ResourceLanguage::CodeModule() {
    HMODULE module = QnModuleFromAddress(reinterpret_cast<const void*>(&CodeFile));
    return module ? module : GetModuleHandleA(nullptr);
}

std::string ResourceLanguage::CodeFilePath() {
    return QnWideToAnsi(CodeFile());
}

QnWideString ResourceLanguage::CodeFilePathW() {
    return CodeFile();
}

void ResourceLanguage::SetCodeFileForTesting(std::string path) {
    CodeFileOverride() = QnAnsiToWide(path);
}

void ResourceLanguage::SetCodeFileForTesting(QnWideString path) {
    CodeFileOverride() = std::move(path);
}

HMODULE ResourceLanguage::LoadBesideCode(const std::string& name) {
    const QnWideString folder = QnFolderOfPath(CodeFile());
    if (folder.empty() || name.empty()) return nullptr;
    const QnWideString path = folder + QnAnsiToWide(name);
    return QnIsFileW(path) ? QnLoadModuleByFullPath(path) : nullptr;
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
    return EnglishModulePath(CodeFilePath());
}

void ResourceLanguage::Install() {
    Install(CodeFile());
}

void ResourceLanguage::Install(const std::string& codeFile) {
    Install(QnAnsiToWide(codeFile));
}

void ResourceLanguage::Install(const QnWideString& codeFile) {
    language_ = Polish;
    const QnWideString folder = QnFolderOfPath(codeFile);
    if (folder.empty()) return; // no folder to look in
    // Only a file in that very folder counts, never one the loader would find elsewhere.
    const QnWideString path = folder + QnAnsiToWide(kEnglishModule);
    if (!QnIsFileW(path)) return;
    HMODULE english = QnLoadModuleByFullPath(path);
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
