// qnregsvr32: registers or unregisters an in-process server, as regsvr32 does on Windows.
//
//   qnregsvr32 [/u] [/s] MODULE...
//
// Loads each module, calls its DllRegisterServer (DllUnregisterServer with /u) and says how it
// went: success on standard output, failure on standard error, nothing with /s. Options may also
// be written with "-" and in either case. Exit status, as regsvr32 gives it: 0 success, 1 wrong
// arguments, 2 COM could not start, 3 the module does not load, 4 it lacks the entry point, 5 the
// entry point failed (the result code is in the message: an exit status holds only 8 bits).
// Machine-wide keys go where the registry stand-in keeps them ($QNPLATFORM_ROOT).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/ComModule.h"
#include "platform/com/ObjBase.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinReg.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitArgs = 1;
constexpr int kExitOle = 2;
constexpr int kExitLoad = 3;
constexpr int kExitEntry = 4;
constexpr int kExitCall = 5;

const char* const kUsage = "Usage: qnregsvr32 [/u] [/s] MODULE...\n"
                           "  /u  unregister the server (calls DllUnregisterServer)\n"
                           "  /s  silent: show no message\n";

struct Options {
    bool unregister = false;
    bool silent = false;
    std::vector<std::string> modules;
};

void Say(const Options& options, bool failure, const std::string& text) {
    if (options.silent) return;
    std::FILE* out = failure ? stderr : stdout;
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
}

// The system's text for a code, without its line end; empty when there is none.
std::string CodeText(DWORD code) {
    std::string text = QnSystemMessageText(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(hr));
    return text;
}

int Process(const Options& options, const std::string& argument) {
    const char* entry = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // The module is named by its full path, so that what it registers about itself names it so.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(argument, ec);
    std::string shown = ec ? argument : path.lexically_normal().string();
    std::string ansi = QnUtf8ToAnsi(shown);

    HMODULE module = LoadLibraryA(ansi.c_str());
    if (!module) {
        DWORD error = GetLastError();
        std::string reason = CodeText(error);
        if (auto at = reason.find("%1"); at != std::string::npos) reason.replace(at, 2, shown);
        Say(options, true,
            "The module \"" + shown + "\" failed to load.\n\n" +
                "Make sure the file is stored at the given path and is a library of this system.\n\n" +
                (reason.empty() ? "Error " + std::to_string(error) + "." : reason));
        return kExitLoad;
    }
    auto function = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, entry));
    if (!function) {
        Say(options, true,
            "The module \"" + shown + "\" was loaded but the entry-point " + entry +
                " was not found.\n\nMake sure that \"" + shown +
                "\" is a valid server library and then try again.");
        FreeLibrary(module);
        return kExitEntry;
    }
    HRESULT hr;
    try {
        hr = function();
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    FreeLibrary(module);
    if (FAILED(hr)) {
        std::string reason = CodeText(static_cast<DWORD>(hr));
        // A hive that could not be read took no change: the reason to look at, named by its file.
        for (HKEY hive : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            if (const std::string fault = QnRegistryHiveFault(hive); !fault.empty()) reason += "\n\n" + fault;
        Say(options, true,
            "The module \"" + shown + "\" was loaded but the call to " + entry + " failed with error code " +
                Hex(hr) + "." + (reason.empty() ? std::string() : "\n\n" + reason));
        return kExitCall;
    }
    Say(options, false, std::string(entry) + " in " + shown + " succeeded.");
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && arg.size() == 2) {
            char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
            if (letter == 'u') {
                options.unregister = true;
                continue;
            }
            if (letter == 's') {
                options.silent = true;
                continue;
            }
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "Unrecognized flag: %s\n%s", arg.c_str(), kUsage);
            return kExitArgs;
        }
        options.modules.push_back(arg);
    }
    if (options.modules.empty()) {
        std::fprintf(stderr, "No module name was given.\n%s", kUsage);
        return kExitArgs;
    }

    if (FAILED(CoInitialize(nullptr))) {
        Say(options, true, "COM could not be started.");
        return kExitOle;
    }
    int status = kExitOk;
    for (const std::string& module : options.modules) {
        int rc = Process(options, module);
        if (status == kExitOk) status = rc;
    }
    CoUninitialize();
    return status;
}
