// Pictures of the add-in's dialogs as Wine's user32 and comctl32 draw them, in Polish and in
// English: the about box, the options and the progress window, each saved as PNG in the folder
// given as the first argument (<name>-pl.png, <name>-en.png). A person looks at them; the program
// fails only when a dialog does not show or a picture cannot be written.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WindowPicture.h"
#include "platform/gui/Afx.h"
#include "ui/DlgAbout.h"
#include "ui/DlgOptions.h"
#include "ui/QnDlgProgress.h"
#include "ui/ResourceLanguage.h"
#include "resources/resource.h"
#include "ui/ResourceText.h"

namespace fs = std::filesystem;

namespace {

// The picture saved, and said on standard output.
bool Shoot(HWND window, const std::string& path) {
    const bool ok = qnwin::ShootWindow(window, path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED to save", path.c_str());
    return ok;
}

// Lets the window draw itself.
void Settle(int ms) {
    const DWORD end = GetTickCount() + DWORD(ms);
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(20);
    }
}

std::string g_shot;
int g_failures = 0;

// A modal dialog: shot from a thread timer once it shows, then cancelled.
void CALLBACK ShootActive(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = GetActiveWindow();
    if (!dialog) return;
    KillTimer(nullptr, timer);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Settle(300);
    if (!Shoot(dialog, g_shot)) ++g_failures;
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}
void ShootModal(CDialog& dialog, const std::string& path) {
    g_shot = path;
    SetTimer(nullptr, 0, 400, ShootActive);
    if (dialog.DoModal() == -1) {
        std::printf("FAILED: %s did not show\n", path.c_str());
        ++g_failures;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER MODULE_FOLDER\n");
        return 2;
    }
    const fs::path out = fs::u8path(argv[1]), modules = fs::u8path(argv[2]);
    fs::create_directories(out);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    for (const std::string language : {"pl", "en"}) {
        // The add-in's folder as the installer lays it out: the English module only for English.
        const fs::path folder = fs::temp_directory_path() / ("qnshots-" + language);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* m : {"QnRes.dll", "QnResEN.dll"})
            fs::copy_file(modules / m, folder / m);
        if (language == "en") fs::copy_file(modules / "ResEN.dll", folder / "ResEN.dll");
        const std::string codeFile = (folder / "QnFernwickExt.dll").string();
        ResourceLanguage::SetCodeFileForTesting(codeFile);
        ResourceLanguage::Instance().Install(codeFile);
        const std::string suffix = "-" + language + ".png";

        CDlgAbout about;
        ShootModal(about, (out / ("about" + suffix)).string());
        CDlgOptions options;
        ShootModal(options, (out / ("options" + suffix)).string());
        {
            QnDlgProgressHolder holder(nullptr);
            holder.Progress()->SetTitle(LoadStringText(IDS_EXPORTING_DATA));
            holder.Progress()->SetRange(0, 10);
            // The window shows a change at most 30 times a second: each one here is due.
            Settle(100);
            holder.Progress()->SetText("4/10");
            Settle(100);
            holder.Progress()->SetPos(4);
            Settle(500);
            if (!holder.Dialog() || !Shoot(holder.Dialog()->m_hWnd, (out / ("progress" + suffix)).string()))
                ++g_failures;
        }
        ResourceLanguage::Instance().Remove();
        ResourceLanguage::SetCodeFileForTesting("");
        fs::remove_all(folder);
    }
    return g_failures == 0 ? 0 : 1;
}
