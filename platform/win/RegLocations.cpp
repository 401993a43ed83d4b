// Where the hives live: the file of each hive, by the caller's choice or by default under the
// user's folders, and whether a hive refuses writes.
#include "platform/win/RegInternal.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string EnvDir(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string DefaultHivePath(int index) {
    if (index == 1) {
        std::string config = EnvDir("XDG_CONFIG_HOME");
        if (config.empty()) config = HomeDir() + "/.config";
        return config + "/qnplatform/user.reg";
    }
    std::string machine = EnvDir("QNPLATFORM_ROOT");
    if (machine.empty()) {
        std::string data = EnvDir("XDG_DATA_HOME");
        if (data.empty()) data = HomeDir() + "/.local/share";
        machine = data + "/qnplatform";
    }
    return machine + (index == 0 ? "/classes.reg" : "/machine.reg");
}

} // namespace

namespace qnreg {

// Whether writes to a hive are refused: marked by the caller, or named in the environment
// variable QNPLATFORM_READONLY (for example "HKLM,HKCR"), which a process started by a test or a
// script inherits.
bool ReadOnly(int index) {
    const Hive& h = g_hives[index];
    if (h.readOnly || h.unreadable || h.fileReadOnly) return true;
    const char* env = std::getenv("QNPLATFORM_READONLY");
    if (!env || !*env) return false;
    std::string list(env);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(", ", start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        if (!name.empty() &&
            (Fold(name) == g_hives[index].shortName || Fold(name) == g_hives[index].rootName))
            return true;
        start = end + 1;
    }
    return false;
}

std::string HivePath(int index) {
    const Hive& h = g_hives[index];
    return h.customPath.empty() ? DefaultHivePath(index) : h.customPath;
}

} // namespace qnreg
