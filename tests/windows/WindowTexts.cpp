// Waits (up to 30 seconds) for a visible top-level window whose title holds the text given as the
// first argument, then writes in UTF-8 its title and the text of every window inside it, one a
// line, and ends with status 0 (1 when no such window came). With "close" as the second
// argument, the window is then sent WM_CLOSE.
//
//   window-texts.exe TITLE_PART [close]
#include <windows.h>

#include <string>

namespace {

std::wstring g_part;
HWND g_found = nullptr;
std::string g_out;

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Line(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    // A text of several lines stays on one.
    for (char& c : utf8)
        if (c == '\r' || c == '\n') c = ' ';
    g_out += utf8 + "\n";
}

BOOL CALLBACK FindTop(HWND window, LPARAM) {
    if (IsWindowVisible(window) && TextOf(window).find(g_part) != std::wstring::npos) {
        g_found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK Child(HWND window, LPARAM) {
    const std::wstring text = TextOf(window);
    if (!text.empty()) Line(text);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    g_part = argv[1];
    for (int i = 0; i < 300 && !g_found; ++i) {
        EnumWindows(FindTop, 0);
        if (!g_found) Sleep(100);
    }
    if (!g_found) return 1;
    Sleep(500); // the window's controls get their texts as it shows
    Line(TextOf(g_found));
    EnumChildWindows(g_found, Child, 0);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), g_out.data(), static_cast<DWORD>(g_out.size()), &written,
              nullptr);
    if (argc > 2 && std::wstring(argv[2]) == L"close") PostMessageW(g_found, WM_CLOSE, 0, 0);
    return 0;
}
