// Outlook's stand-in for the add-in's tests on Windows (under Wine): the program that the Linux
// qnoutlook is, over the real ole32, oleaut32, user32 and registry. It opens a mailbox through the
// in-memory MAPI provider, offers Outlook's objects (their type libraries registered with the
// system's oleaut32 while it runs), loads the add-ins registered under Outlook's Addins keys as
// Outlook does, shows an Explorer window on a folder and runs a qnoutlook script against it: the
// add-in's button pressed, its dialogs driven by their controls' messages. At the end the add-ins
// are disconnected and released and their libraries unloaded.
//
//   qnoutlook.exe --store MAILBOX.json [--version 16.0.0.0] [--folder PATH] --script FILE
//
// Exit status: 0 when the script ran to its end (or quit) and every add-in was unloaded; 1 when
// a command failed, an add-in reported a failure or stayed loaded; 2 for a run that could not
// start.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AddinHost.h"
#include "ExplorerCommands.h"
#include "MailStore.h"
#include "ScriptDriver.h"
#include "platform/outlook/QnOfficeTypeLibs.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "platform/win/WinNls.h"

namespace {

using namespace qnoutlook;

constexpr UINT kRunLater = WM_APP + 1;

int g_reported = 0;

void Report(const std::string& text) {
    ++g_reported;
    std::fprintf(stderr, "qnoutlook: %s\n", text.c_str());
    std::fflush(stderr);
}

// The Explorer: its window (what the add-ins' dialogs are owned by), its folder and selection,
// and the add-ins' buttons on it.
class Explorer final : public qnwin::ScriptHost {
public:
    Explorer(MailStore& store, Outlook::_Application* application, AddinHost& addins, bool ribbon)
        : store_(store), application_(application), addins_(addins), ribbon_(ribbon) {}

    bool Open(const std::string& folderPath, std::string& error) {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = &Explorer::WindowProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        cls.lpszClassName = L"rctrl_renwnd32"; // the class of Outlook's Explorer windows
        RegisterClassExW(&cls);
        window_ = CreateWindowExW(0, cls.lpszClassName, L"Outlook", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  1000, 700, nullptr, nullptr, cls.hInstance, this);
        if (!window_) return (error = "the Explorer's window cannot be made", false);
        current_ = store_.FindPath(folderPath);
        if (!current_) return (error = "no folder \"" + folderPath + "\"", false);
        QnComPtr<IMAPIFolder> folder;
        HRESULT hr = store_.OpenFolder(*current_, folder.Receive());
        if (SUCCEEDED(hr))
            hr = QnOpenExplorer(application_, folder.Get(), QnExplorerBars{}, explorer_.Receive());
        if (SUCCEEDED(hr)) hr = QnExplorerSetWindow(explorer_.Get(), window_);
        if (SUCCEEDED(hr)) hr = store_.ListItems(*current_, items_);
        if (FAILED(hr)) return (error = "The Explorer cannot be opened: " + DescribeFailure(hr), false);
        return true;
    }

    void Close() {
        if (explorer_) {
            QnComPtr<Outlook::_Explorer> closing = std::move(explorer_);
            closing->raw_Close();
        }
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }

    bool SelectFolder(const std::string& path, std::string& error) override {
        const FolderNode* node = store_.FindPath(path);
        if (!node) return (error = "no folder \"" + path + "\"", false);
        if (node == current_) return true;
        QnComPtr<IMAPIFolder> folder;
        HRESULT hr = store_.OpenFolder(*node, folder.Receive());
        if (SUCCEEDED(hr)) hr = QnExplorerSetFolder(explorer_.Get(), folder.Get());
        if (hr != S_OK)
            return (error =
                        "the folder \"" + path + "\" did not become current (" + DescribeFailure(hr) + ")",
                    false);
        current_ = node;
        items_.clear();
        hr = store_.ListItems(*current_, items_);
        return SUCCEEDED(hr) || (error = "the items cannot be listed: " + DescribeFailure(hr), false);
    }

    bool SelectItems(const std::vector<int>& rows, std::string& error) override {
        std::vector<SBinary> ids;
        for (int r : rows) {
            if (r < 0 || size_t(r) >= items_.size())
                return (error = "no item " + std::to_string(r + 1) + " (the list holds " +
                                std::to_string(items_.size()) + ")",
                        false);
            ids.push_back(SBinary{ULONG(items_[size_t(r)].entryId.size()), items_[size_t(r)].entryId.data()});
        }
        const HRESULT hr = QnExplorerSelectIds(explorer_.Get(), ids);
        return SUCCEEDED(hr) || (error = "The selection cannot be made: " + DescribeFailure(hr), false);
    }

    bool HasButton(const std::string& place) override {
        if (!explorer_) return false;
        if (place == "ribbon") return ribbon_ && FindRibbonButton(addins_.Addins(), Tab(), nullptr, nullptr);
        if (ribbon_) return false; // the command bars are not shown beside a ribbon
        try {
            return static_cast<bool>(AddinButton(explorer_.Get(), place));
        } catch (const QnComError&) {
            return false;
        }
    }

    bool PressButton(const std::string& place, std::string& error) override {
        if (!HasButton(place)) return (error = "no Export button on the " + place, false);
        if (place == "ribbon") {
            size_t index = 0;
            const QnRibbonButton* b = nullptr;
            FindRibbonButton(addins_.Addins(), Tab(), &index, &b);
            QnComPtr<Outlook::_Explorer> context = explorer_;
            return addins_.CallAction(index, b->onAction, b->id, b->tag, context.Get(), error);
        }
        const HRESULT hr = QnClickControl(AddinButton(explorer_.Get(), place).Get());
        return SUCCEEDED(hr) || (error = "the click failed: " + DescribeFailure(hr), false);
    }

    HMODULE DialogModule() override {
        for (const LoadedAddin& a : addins_.Addins())
            if (HMODULE m = GetModuleHandleA(QnUtf8ToAnsi(a.module).c_str())) return m;
        return nullptr;
    }
    HWND MainWindow() override { return window_; }
    void Finish(int status) override {
        status_ = status;
        PostQuitMessage(status);
    }
    int Status() const { return status_; }

private:
    std::string Tab() const {
        return KindTab(FolderKindOf(current_ ? current_->containerClass : std::string()));
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == kRunLater) {
            auto* call = reinterpret_cast<std::function<void()>*>(l);
            (*call)();
            delete call;
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    MailStore& store_;
    Outlook::_Application* application_;
    AddinHost& addins_;
    bool ribbon_;
    QnComPtr<Outlook::_Explorer> explorer_;
    HWND window_ = nullptr;
    const FolderNode* current_ = nullptr;
    std::vector<ItemRow> items_;
    int status_ = 0;
};

struct Options {
    std::string store, version = "16.0.0.0", folder = "Inbox", script;
};

bool ReadOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--store" && more)
            o.store = QnAnsiToUtf8(argv[++i]);
        else if (a == "--version" && more)
            o.version = argv[++i];
        else if (a == "--folder" && more)
            o.folder = QnAnsiToUtf8(argv[++i]);
        else if (a == "--script" && more)
            o.script = QnAnsiToUtf8(argv[++i]);
        else
            return false;
    }
    return !o.store.empty() && !o.script.empty();
}

int Run(const Options& o) {
    std::ifstream in(QnUtf8ToAnsi(o.script), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<ScriptCommand> commands;
    std::string error;
    if (!in || !ParseScript(text.str(), commands, error)) {
        std::fprintf(stderr, "qnoutlook: %s: %s\n", o.script.c_str(), in ? error.c_str() : "cannot be read");
        return 2;
    }
    MailStore store;
    if (!store.Open(o.store, nullptr, error)) {
        std::fprintf(stderr, "qnoutlook: %s\n", error.c_str());
        return 2;
    }
    QnComPtr<Outlook::_Application> application;
    const QnWideString version = QnUtf8ToWide(o.version);
    HRESULT hr = QnCreateApplication(store.Session(), version.c_str(), application.Receive());
    if (FAILED(hr)) {
        std::fprintf(stderr, "qnoutlook: the application cannot be created: %s\n",
                     DescribeFailure(hr).c_str());
        return 2;
    }
    const bool ribbon = std::atoi(o.version.c_str()) >= 14;
    int status = 0;
    std::vector<std::string> modules;
    {
        Explorer* explorer = nullptr;
        AddinHost addins(
            Report, [] {},
            [&explorer](std::function<void()> call) {
                if (explorer && explorer->MainWindow())
                    PostMessageW(explorer->MainWindow(), kRunLater, 0,
                                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(call))));
            });
        Explorer main(store, application.Get(), addins, ribbon);
        explorer = &main;
        if (!main.Open(o.folder, error)) {
            std::fprintf(stderr, "qnoutlook: %s\n", error.c_str());
            return 2;
        }
        addins.LoadAll(application.Get(), ribbon);
        for (const LoadedAddin& a : addins.Addins())
            modules.push_back(a.module);
        qnwin::ScriptDriver driver(o.script, std::move(commands), main);
        driver.Start();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        status = main.Status();
        // The end as Outlook's: the add-ins hear of it and are released, then the Explorer closes
        // and the application ends.
        addins.UnloadAll();
        main.Close();
        explorer = nullptr;
    }
    QnApplicationShutdown(application.Get());
    application = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    for (const std::string& m : modules)
        if (GetModuleHandleA(QnUtf8ToAnsi(m).c_str())) {
            std::fprintf(stderr, "qnoutlook: %s is still loaded after the add-ins were released\n",
                         m.c_str());
            status = status ? status : 1;
        }
    return status ? status : (g_reported ? 1 : 0);
}

} // namespace

int main(int argc, char** argv) {
    // What the script prints, byte for byte as on Linux (no CR added).
    _setmode(_fileno(stdout), _O_BINARY);
    Options o;
    if (!ReadOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: qnoutlook --store MAILBOX.json [--version V] [--folder PATH] --script FILE\n");
        return 2;
    }
    if (FAILED(OleInitialize(nullptr))) return 2;
    HRESULT hr = QnRegisterOfficeTypeLibraries(true);
    int status = 2;
    if (FAILED(hr))
        std::fprintf(stderr, "qnoutlook: Outlook's type libraries cannot be registered: %s\n",
                     DescribeFailure(hr).c_str());
    else
        status = Run(o);
    QnRegisterOfficeTypeLibraries(false);
    OleUninitialize();
    return status;
}
