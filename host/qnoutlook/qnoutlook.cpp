// qnoutlook: the Outlook stand-in. It opens one message store through a provider of the platform,
// shows it in an Explorer window, loads the registered add-ins as Outlook does and shows their
// ribbon or command-bar buttons. With --script it plays a user from a file of commands.
#include <QApplication>
#include <QIcon>
#include <QInputDialog>
#include <QPainter>
#include <QPixmap>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "AddinHost.h"
#include "ExplorerWindow.h"
#include "MailStore.h"
#include "ScriptRunner.h"
#include "platform/com/ComModule.h"
#include "platform/com/ObjBase.h"
#include "platform/gui/WinUser.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#if __has_include("platform/outlook/QnOfficeTypeLibs.h")
#include "platform/outlook/QnOfficeTypeLibs.h"
#define QN_HAVE_OFFICE_TYPELIBS 1
#endif

namespace fs = std::filesystem;
using namespace qnoutlook;

namespace {

// An envelope on a blue square, in the sizes a window manager asks for.
QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x10, 0x5C, 0xB8));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        const QRectF letter(size * 0.18, size * 0.3, size * 0.64, size * 0.42);
        p.setBrush(Qt::white);
        p.drawRect(letter);
        p.setPen(QPen(QColor(0x10, 0x5C, 0xB8), std::max(1.0, size / 16.0)));
        p.drawLine(letter.topLeft(), QPointF(letter.center().x(), letter.center().y() + size * 0.05));
        p.drawLine(letter.topRight(), QPointF(letter.center().x(), letter.center().y() + size * 0.05));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// SIGTERM and SIGINT end the program as Windows' end of a session ends Outlook: the thread's
// modal loops see WM_QUIT (a running export stops as a cancelled run and closes its file), the
// add-ins are disconnected, and the status is the shell's for the signal.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void CatchEndSignals(QObject* context) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char number = 0;
        if (::read(g_signalPipe[0], &number, 1) != 1) return;
        std::fprintf(stderr, "qnoutlook: ended by %s\n", number == SIGINT ? "SIGINT" : "SIGTERM");
        PostQuitMessage(0);
        QApplication::exit(128 + number);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

constexpr char kUsage[] =
    "Usage: qnoutlook --store FILE [--version TEXT] [--no-window] [--fast-shutdown] [--register]\n"
    "                 [--script FILE.txt]\n"
    "\n"
    "Opens FILE (a JSON mailbox or an Outlook data file, .pst/.ost) in an Outlook window and loads\n"
    "the add-ins registered under HKCU and HKLM Software\\Microsoft\\Office\\Outlook\\AddIns.\n"
    "\n"
    "  --store FILE        the message store to show\n"
    "  --version TEXT      what Application.Version answers (default 16.0.0.0); below 14 the\n"
    "                      window has no ribbon but the \"Standard\" toolbar and the \"Menu Bar\"\n"
    "  --no-window         start without an Explorer and open one once the add-ins are connected\n"
    "  --fast-shutdown     end as Outlook 2010 and later do by default: the add-ins are told\n"
    "                      nothing (no OnBeginShutdown, no OnDisconnection) and end with the process\n"
    "  --register          register the add-in built beside this program first\n"
    "  --script FILE.txt   run the commands of FILE.txt and end (exit status 0, or 1 when one fails)\n"
    "\n"
    "A protected data file asks for its password; FERNWICK_PST_PASSWORD gives it beforehand.\n";

struct Options {
    std::string store;
    std::string version = "16.0.0.0";
    bool noWindow = false;
    bool fastShutdown = false;
    bool registerAddin = false;
    std::optional<std::string> script;
};

std::string Self() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// The add-in that belongs to this program: beside it (an installation or a copy), or where the
// build puts it.
std::string AddinBesideProgram() {
    const fs::path dir = fs::path(Self()).parent_path();
    for (const fs::path& candidate : {dir / "QnFernwickExt.dll", dir / "../lib/qnfernwick/QnFernwickExt.dll",
                                      dir / "../src/QnFernwickExt.dll"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(candidate, ec).string();
    }
    return {};
}

bool RegisterAddin(std::string& error) {
    const std::string path = AddinBesideProgram();
    if (path.empty()) {
        error = "QnFernwickExt.dll is not beside " + Self();
        return false;
    }
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        error = path + " cannot be loaded: " + DescribeFailure(HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    auto call = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = call ? call() : E_NOINTERFACE;
    FreeLibrary(module);
    if (FAILED(hr)) {
        error = "DllRegisterServer of " + path + " failed: " + DescribeFailure(hr);
        return false;
    }
    return true;
}

int MajorVersion(const std::string& version) {
    return std::atoi(version.c_str());
}

void Tell(const std::string& utf8, UINT icon) {
    MessageBoxA(nullptr, QnUtf8ToAnsi(utf8).c_str(), "Microsoft Outlook", MB_OK | icon);
}

// An error that ends the program: said in a message box and on standard error.
int Fatal(const std::string& utf8) {
    std::fprintf(stderr, "qnoutlook: %s\n", utf8.c_str());
    Tell(utf8, MB_ICONERROR);
    CoUninitialize();
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qnoutlook: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            out = argv[++i];
        };
        if (a == "--store")
            value(o.store);
        else if (a == "--version")
            value(o.version);
        else if (a == "--no-window")
            o.noWindow = true;
        else if (a == "--fast-shutdown")
            o.fastShutdown = true;
        else if (a == "--register")
            o.registerAddin = true;
        else if (a == "--script")
            value(o.script.emplace());
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "qnoutlook: unknown argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (o.store.empty()) {
        std::fprintf(stderr, "qnoutlook: --store FILE is needed\n%s", kUsage);
        return 2;
    }
    std::vector<ScriptCommand> commands;
    if (o.script) {
        std::ifstream in(*o.script, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qnoutlook: %s: %s\n", o.script->c_str(), std::strerror(errno));
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (!ParseScript(text, commands, error)) {
            std::fprintf(stderr, "%s: %s\n", o.script->c_str(), error.c_str());
            return 1;
        }
    }

    QApplication app(argc, argv);
    // The program's icon, which its windows and the windows of its add-ins without one of their own
    // (the progress window, message boxes) show, as Outlook's windows show Outlook's.
    app.setWindowIcon(ProgramIcon());
    QApplication::setApplicationName(QStringLiteral("qnoutlook"));
    QnEnsureGuiApplication();
    CoInitialize(nullptr);
#ifdef QN_HAVE_OFFICE_TYPELIBS
    // What Office's installation leaves in the registry: the type libraries the add-ins use.
    QnRegisterOfficeTypeLibraries(true);
#endif

    std::unique_ptr<ScriptRunner> runner;
    ExplorerWindow* window = nullptr;
    if (o.script) {
        // Message boxes answer from the script from the start, so that it sees those of loading.
        ScriptRunner::InstallMessageBoxAnswers();
    }

    if (o.registerAddin) {
        std::string error;
        if (!RegisterAddin(error)) {
            return Fatal("The add-in cannot be registered: " + error);
        }
    }

    MailStore store;
    std::string error;
    const bool scripted = o.script.has_value();
    const auto prompt = [scripted](const std::string& path, const std::string& reason,
                                   std::string& password) {
        static bool triedEnvironment = false;
        if (!triedEnvironment) {
            triedEnvironment = true;
            if (const char* env = std::getenv("FERNWICK_PST_PASSWORD"); env && *env) {
                password = env;
                return true;
            }
        }
        if (scripted) return false;
        bool ok = false;
        const QString text = QInputDialog::getText(
            nullptr, QStringLiteral("Outlook Data File Password"),
            QStringLiteral("%1\n\nPassword for %2:")
                .arg(QString::fromUtf8(reason.c_str()), QString::fromUtf8(path.c_str())),
            QLineEdit::Password, QString(), &ok);
        password = text.toUtf8().toStdString();
        return ok;
    };
    if (!store.Open(o.store, prompt, error)) {
        return Fatal("The message store " + o.store + " cannot be opened.\n" + error);
    }

    QnComPtr<Outlook::_Application> application;
    const std::u16string version = QnUtf8ToWide(o.version);
    HRESULT hr = QnCreateApplication(store.Session(), version.c_str(), application.Receive());
    if (FAILED(hr)) {
        return Fatal("The application cannot be created: " + DescribeFailure(hr));
    }
    const bool ribbon = MajorVersion(o.version) >= 14;
    int status = 0;
    {
        AddinHost addins([](const std::string& text) { Tell(text, MB_ICONWARNING); },
                         [&window] {
                             if (window)
                                 QTimer::singleShot(0, window, [&window] { window->InvalidateRibbon(); });
                         },
                         [](std::function<void()> call) {
                             QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call),
                                                       Qt::QueuedConnection);
                         });
        ExplorerWindow main(store, application.Get(), addins, ribbon);
        window = &main;
        CatchEndSignals(&main);
        if (!o.noWindow && !main.OpenExplorer(error)) Tell(error, MB_ICONERROR);
        addins.LoadAll(application.Get(), ribbon);
        if (o.noWindow && !main.OpenExplorer(error)) Tell(error, MB_ICONERROR);
        main.RefreshCommands();
        main.show();
        // QNOUTLOOK_START_TIME=1: how long the start took, from main to the shown window (the
        // benchmark of the start reads it).
        if (const char* report = std::getenv("QNOUTLOOK_START_TIME"); report && *report == '1')
            std::fprintf(stderr, "qnoutlook: first window after %.1f ms\n",
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                             .count());
        if (o.script) {
            runner = std::make_unique<ScriptRunner>(*o.script, std::move(commands), main,
                                                    [](int code) { QApplication::exit(code); });
            runner->Start();
        }
        status = app.exec();
        runner.reset();
        main.hide();
        main.ReleaseCommands();
        if (o.fastShutdown)
            addins.AbandonAll();
        else
            addins.UnloadAll();
        // What the add-ins left in the bars as they ended.
        if (!ribbon) main.SaveBars();
        QnApplicationShutdown(application.Get());
        window = nullptr;
    }
    application.Release();
    CoUninitialize();
    return status;
}
