// The shell's calls: opening files and addresses with the desktop's handler, and starting command
// lines; tests may put their own in place of either (SetShellOpen, SetCommandStart).
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/Automation.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/ShellApi.h"
#include "platform/win/WinBase.h"

namespace {
std::function<INT_PTR(const std::string&, const std::string&)> g_shellOpen;
std::function<UINT(const std::string&)> g_commandStart;
std::vector<std::string> g_opened;
} // namespace

namespace QnAuto {

void SetShellOpen(std::function<INT_PTR(const std::string&, const std::string&)> open) {
    g_shellOpen = std::move(open);
}
std::vector<std::string> ShellOpened() {
    return g_opened;
}
void SetCommandStart(std::function<UINT(const std::string&)> start) {
    g_commandStart = std::move(start);
}

} // namespace QnAuto

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
    std::string v = verb ? verb : "open";
    std::string f = file ? file : "";
    g_opened.push_back(f);
    INT_PTR code;
    if (g_shellOpen) {
        code = g_shellOpen(v, f);
    } else if (f.empty()) {
        code = 2; // ERROR_FILE_NOT_FOUND
    } else {
        // As Windows' shell: the desktop's handler is started and left to itself; only what can be
        // told before it starts (no such file, no handler at all) is an error.
        const QString target = qngui::ToQt(f);
        const bool address = QUrl(target).scheme().size() > 1; // "https:", "mailto:"; not "C:"
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        const QString local = QString::fromStdString(QnNativePath(f.c_str()));
        if (!address && !QFileInfo::exists(local))
            code = 2; // ERROR_FILE_NOT_FOUND
        else if (opener.isEmpty() || !QProcess::startDetached(opener, {address ? target : local}))
            code = 31; // SE_ERR_NOASSOC: no handler at all
        else
            code = 42;
    }
    return reinterpret_cast<HINSTANCE>(code);
}

UINT WinExec(LPCSTR commandLine, UINT) {
    std::string line = commandLine ? commandLine : "";
    if (g_commandStart) return g_commandStart(line);
    // The line is split into a program and its arguments; no shell sees it.
    QStringList parts = QProcess::splitCommand(qngui::ToQt(line));
    if (parts.isEmpty()) return 2;
    QString program = parts.takeFirst();
    return QProcess::startDetached(program, parts) ? 33 : 2;
}
