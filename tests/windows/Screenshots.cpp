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

#include "platform/gui/Afx.h"
#include "ui/DlgAbout.h"
#include "ui/DlgOptions.h"
#include "ui/QnDlgProgress.h"
#include "ui/ResourceLanguage.h"
#include "resources/resource.h"
#include "ui/ResourceText.h"

namespace fs = std::filesystem;

namespace {

// ---- a PNG of 8-bit RGB rows, its pixel data in stored (uncompressed) deflate blocks ----------
unsigned long Crc(const unsigned char* data, size_t size, unsigned long crc = 0xFFFFFFFFul) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
    }
    return crc;
}
void Be32(std::string& out, unsigned long v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char((v >> s) & 0xFF));
}
void Chunk(std::string& png, const char* type, const std::string& data) {
    Be32(png, data.size());
    std::string body = std::string(type, 4) + data;
    png += body;
    Be32(png, Crc(reinterpret_cast<const unsigned char*>(body.data()), body.size()) ^ 0xFFFFFFFFul);
}
bool WritePng(const std::string& path, int width, int height, const std::vector<BYTE>& rgba) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x) {
            const BYTE* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            raw.append(reinterpret_cast<const char*>(p), 3);
        }
    }
    std::string z = "\x78\x01";
    unsigned long a = 1, b = 0;
    for (unsigned char c : raw)
        a = (a + c) % 65521, b = (b + a) % 65521;
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(char(n & 0xFF));
        z.push_back(char(n >> 8));
        z.push_back(char(~n & 0xFF));
        z.push_back(char((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        if (at + n >= raw.size()) break;
    }
    Be32(z, (b << 16) | a);
    std::string header;
    Be32(header, width);
    Be32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    std::ofstream out(fs::u8path(path), std::ios::binary);
    out << png;
    return bool(out);
}

// The window as it is on the screen, frame included.
bool Shoot(HWND window, const std::string& path) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    QnRgbaPixels pixels;
    const bool ok =
        QnBitmapPixels(bitmap, &pixels) && WritePng(path, pixels.width, pixels.height, pixels.rgba);
    DeleteObject(bitmap);
    std::printf("%s %s (%dx%d)\n", ok ? "saved" : "FAILED to save", path.c_str(), width, height);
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
