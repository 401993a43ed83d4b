// Inside the dialog framework: the window records behind HWND and the Qt objects they hold.
// Private to platform/gui: only its own sources and tests include this file.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/CommCtrl.h"
#include "platform/gui/CommDlg.h"
#include "platform/gui/WinGdi.h"
#include "platform/gui/WinUser.h"
#include "platform/gui/DialogTemplate.h"

struct _IMAGELIST {
    int cx = 16, cy = 16;
    std::vector<QPixmap> images;
};

struct HBITMAP__ {
    QImage image;
};
struct HICON__ {
    QIcon icon;
    QSize size;
    int cursorShape = -1; // a system cursor, for cursors
};
struct HFONT__ {
    QFont font;
    LOGFONTA log;
};
struct HBRUSH__ {
    QColor colour;
    bool hollow = false;
};
class QPainter;
struct HDC__ {
    QPainter* painter = nullptr;
    QWidget* widget = nullptr;
    QFont font;
    HFONT selected = nullptr;
    COLORREF textColour = 0;
    COLORREF bkColour = 0xFFFFFF;
    int bkMode = OPAQUE;
    QPoint origin; // of the window's client area in widget coordinates
    bool ownsPainter = false;
};
struct HMENU__ {
    struct Item {
        UINT flags = 0;
        UINT_PTR id = 0;
        std::string text;
    };
    std::vector<Item> items;
};

enum class QnWindowKind {
    Dialog,
    Button,
    CheckBox,
    GroupBox,
    Edit,
    Static,
    ComboBox,
    ListView,
    Progress,
    ToolTip,
    Host, // a top-level window of the host program, made with Qt (QnHostWindow)
    Other
};

struct HWND__ {
    std::string className;
    QnWindowKind kind = QnWindowKind::Other;
    QPointer<QWidget> widget;
    HWND parent = nullptr; // the parent of a child window, the owner of a top-level one
    std::vector<HWND> children;
    int id = 0;
    DWORD style = 0, exStyle = 0;
    WNDPROC proc = nullptr;      // current window procedure
    WNDPROC classProc = nullptr; // the class's own
    LONG_PTR userData = 0;
    LONG_PTR msgResult = 0;
    DLGPROC dlgProc = nullptr; // a dialog's procedure, called by DefDlgProcA
    LONG_PTR dlgUser = 0;
    bool destroyed = false;
    bool destroying = false;
    unsigned long long activated = 0; // when it was last shown or activated, in the thread's order
    // dialogs
    UINT templateId = 0;
    bool ended = false;
    INT_PTR result = 0;
    std::unique_ptr<HMENU__> systemMenu;
    HICON bigIcon = nullptr, smallIcon = nullptr;
    HFONT font = nullptr;
    std::unique_ptr<HFONT__> templateFont;
    std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;
    // controls
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
    bool ownsPicture = false; // made from the template: freed with the window
    DWORD listExStyle = 0;
    HIMAGELIST smallImages = nullptr;
    std::vector<int> columnFormats;
    QString rawText;     // a static's text as given, with its "&" marks; a tooltip's tip
    HWND tool = nullptr; // a tooltip's tool
    bool tipActive = true;
    HINSTANCE resources = nullptr; // the module the window's template came from
    bool paintingDefault = false;
    bool painting = false;
    bool inBeginPaint = false;
};

// PeekMessageA without letting Qt deliver its pending events first.
constexpr UINT PM_QN_NOEVENTS = 0x8000;

namespace qngui {
QApplication* App();
// Runs Qt's event loop until at least one event was handled (input becomes queued messages).
void WaitForEvents();
// The record of a live window; nullptr for a destroyed or unknown handle.
HWND Live(HWND window);
HWND FromWidget(const QWidget* widget);
// The nearest window of a widget or its ancestors.
HWND WindowOf(const QWidget* widget);
// The origin of a window's client area in its widget's coordinates.
QPoint ClientOrigin(HWND window);
QWidget* ChildParentWidget(HWND window);
QString ToQt(const std::string& ansi);
std::string FromQt(const QString& text);
// Qt's own texts (buttons of message boxes, file dialogs) in the thread's UI language.
void FollowUiLanguage();
// Whether PostQuitMessage was called on this thread and its WM_QUIT not yet taken: the program is
// ending, and a message box, as Windows' does, shows nothing.
bool QuitPending();
// Whether a loop of ours (a modal dialog's, a message pump) runs below the caller.
bool InOwnLoop();
QColor ToColour(COLORREF colour);
// The messages of a control class (BM_*, STM_*, EM_*, CB_*, PBM_*, LVM_*, TTM_*): true when
// `message` is one of the class's own, its result in *result.
bool ButtonMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool StaticMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool EditMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ComboBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ProgressMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ListViewMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ToolTipMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Creates the widget of a child window of `kind` on `parent`.
HWND CreateControl(const std::string& className, const QString& text, DWORD style, DWORD exStyle,
                   const QRect& rect, HWND parent, int id);
HWND CreateTopLevel(const std::string& className, const QString& title, DWORD style, DWORD exStyle,
                    HWND owner);
void InstallRouter(QWidget* widget);
// Sends WM_NOTIFY from control `from` to its parent.
LRESULT Notify(HWND from, NMHDR& header);
LRESULT Command(HWND from, UINT code);
// Delivers the Qt input event of the message being dispatched to its widget (default handling).
bool DeliverCurrentInput(HWND window, UINT message);
// The dialog-unit conversion of a template font.
QFont TemplateFont(const QnDialogTemplate& tpl);
QSize BaseUnits(const QFont& font);
HICON IconFromResource(HINSTANCE module, LPCSTR name, int wantSize);
HBITMAP BitmapFromResource(HINSTANCE module, LPCSTR name);
// Builds a dialog's window and controls from its template (pictures from `module`).
HWND CreateDialogWindow(const QnDialogTemplate& tpl, HINSTANCE module, HWND owner, UINT templateId);
void SetControlFont(HWND window, const QFont& font);
void ApplyPicture(HWND window);
QString WindowTextQt(HWND window);
void SetWindowTextQt(HWND window, const QString& text);
QPixmap PixmapOf(HBITMAP bitmap, bool maskTransparent, COLORREF transparent);
// Screenshot of a window into a PNG file.
bool SaveScreenshot(HWND window, const std::string& path);
// The window of a dialog template id that is live and visible (the most recent).
HWND FindDialog(UINT templateId);
// The visible dialogs, the one shown or activated last at the end.
std::vector<HWND> ShownDialogs();
std::vector<HWND> TopLevels();
void EnableTopLevels(HWND except, bool enable);
} // namespace qngui
