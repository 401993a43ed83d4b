// The shell's calls: opening files and addresses with the desktop's handler, and starting command
// lines; tests may put their own in place of either (SetShellOpen, SetCommandStart).
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/gui/Automation.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/ShellApi.h"
#include "platform/win/WinBase.h"

namespace {
std::function<INT_PTR(const std::string&, const std::string&)> g_shellOpen;
std::function<UINT(const std::string&)> g_commandStart;
std::vector<std::string> g_opened;

// How long the shell waits to hear whether the opener could do anything: xdg-open that finds no
// handler (no browser) ends at once with 3; one that found it hands over and ends, or goes on.
constexpr int kOpenerVerdictMs = 800;

// Starts `opener` with `argument`, detached (a grandchild that init adopts, so neither waits for
// the other), and tells its exit status when it ends within the verdict time: -1 when it still
// runs then, -2 when it could not be started.
int StartOpener(const std::string& opener, const std::string& argument) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -2;
    std::vector<char> program(opener.begin(), opener.end()), arg(argument.begin(), argument.end());
    program.push_back(0);
    arg.push_back(0);
    char* argv[] = {program.data(), arg.data(), nullptr};
    const pid_t first = ::fork();
    if (first < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return -2;
    }
    if (first == 0) {
        // The go-between: leaves at once; its child waits for the opener and writes its status.
        ::close(pipeEnds[0]);
        ::signal(SIGPIPE, SIG_IGN);
        if (::fork() != 0) ::_exit(0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[1]);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        int status = 0;
        unsigned char code = 126;
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            code = static_cast<unsigned char>(WEXITSTATUS(status));
        ssize_t written = ::write(pipeEnds[1], &code, 1);
        (void)written;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    pollfd wait{pipeEnds[0], POLLIN, 0};
    int verdict = -1;
    if (::poll(&wait, 1, kOpenerVerdictMs) == 1) {
        unsigned char code = 0;
        if (::read(pipeEnds[0], &code, 1) == 1) verdict = code;
    }
    ::close(pipeEnds[0]);
    return verdict;
}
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
        // told at once (no such file, no handler at all, an opener that found no tool) is an error.
        const QString target = qngui::ToQt(f);
        const bool address = QUrl(target).scheme().size() > 1; // "https:", "mailto:"; not "C:"
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        const QString local = QString::fromStdString(QnNativePath(f.c_str()));
        if (!address && !QFileInfo::exists(local))
            code = 2; // ERROR_FILE_NOT_FOUND
        else if (opener.isEmpty())
            code = 31; // SE_ERR_NOASSOC: no handler at all
        else {
            // The opener's own verdict when it gives one at once: 2 the file is missing, 1, 3 and
            // 4 (no tool for it, the tool failed) no application to open it with.
            const int verdict = StartOpener(opener.toStdString(), (address ? target : local).toStdString());
            if (verdict == 0 || verdict == -1)
                code = 42;
            else if (verdict == 2)
                code = 2;
            else
                code = 31;
        }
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
