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
class QKeyEvent;
class QLabel;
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
    unsigned long long created = 0; // the serial of its making, in the thread's order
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
    WORD uiState = UISF_HIDEFOCUS;    // the keyboard cues hidden (WM_QUERYUISTATE)
    unsigned long long activated = 0; // when it was last shown or activated, in the thread's order
    // dialogs
    UINT templateId = 0;
    int defId = 0; // set by DM_SETDEFID; 0: the template's default push button, else IDOK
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
// The record of a live window; nullptr for a destroyed or unknown handle (never read: a
// destroyed window's record is freed).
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
// The widgets of the control classes, each made by its class's file: `kind` tells the button
// class's three kinds apart.
QWidget* MakeButton(const QString& text, DWORD style, QWidget* parent, QnWindowKind* kind);
QWidget* MakeEdit(const QString& text, DWORD style, DWORD exStyle, QWidget* parent);
QWidget* MakeStatic(DWORD style, QWidget* parent);
QWidget* MakeComboBox(DWORD style, QWidget* parent);
QWidget* MakeListView(DWORD style, QWidget* parent);
QWidget* MakeProgressBar(QWidget* parent);
// A new control's widget signals turned into its notifications (BN_CLICKED, EN_CHANGE,
// CBN_SELCHANGE, a list's scrolling and double clicks).
void ConnectButton(HWND window);
void ConnectEdit(HWND window);
void ConnectComboBox(HWND window);
void ConnectListView(HWND window);
// A control's widget follows a change of the window's style (SetWindowLongPtrA).
void ControlStyleChanged(HWND window);
void ListViewStyleChanged(HWND window);
// The dialog manager presses buttons for Alt+letter; Qt must not do it a second time.
void NoQtShortcut(QWidget* widget);
// A static's text as shown: its mnemonic letter underlined ("&&" is an ampersand); `noPrefix`
// shows every "&".
void SetLabelText(QLabel* label, const QString& text, bool noPrefix);
// Creates the widget of a child window of `kind` on `parent`.
HWND CreateControl(const std::string& className, const QString& text, DWORD style, DWORD exStyle,
                   const QRect& rect, HWND parent, int id);
HWND CreateTopLevel(const std::string& className, const QString& title, DWORD style, DWORD exStyle,
                    HWND owner);
// A new window record for `widget` (none for a tooltip), found from it until the window goes.
HWND NewWindow(const std::string& className, QnWindowKind kind, QWidget* widget);
void BindWidget(HWND window, QWidget* widget);
// Frees the record of a host window whose widget is gone (unless the record, known by its
// serial `created`, is gone already).
void ForgetHostWindow(HWND window, unsigned long long created, QWidget* widget);
// The window records in memory: those of the live windows.
size_t RecordCount();
// The event bridge's filter on a window's widget (and a list's viewport), and its removal.
void InstallRouter(QWidget* widget);
void RemoveRouter(QWidget* widget);
// The thread's queue: a message posted with the Qt input event that caused it (delivered back to
// `target` by the default handling), the dispatcher woken for the host's own loop.
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam, QEvent* event, QWidget* target);
void WakeDispatcher();
// The modifier keys held with the input being handled.
Qt::KeyboardModifiers Modifiers();
void SetModifiers(Qt::KeyboardModifiers modifiers);
// Whether `event` is the one the default handling delivers back to its widget right now.
bool Bypassing(const QEvent* event);
// Whether mouse event `event` to `widget` is Qt's copy of the one being delivered back, passed on
// to an ancestor of its widget because the widget left it unaccepted. On Windows a click reaches
// the window under the cursor alone: such a copy is no input of its own.
bool PropagatedMouse(const QEvent* event, const QWidget* widget);
// Whether WM_TIMER of timer `id` of `window` waits in the queue.
bool TimerPending(HWND window, UINT_PTR id);
// The character of a key event as WM_CHAR gives it (0: none); whether it has a printable one.
int KeyChar(const QKeyEvent* key);
bool Printable(const QKeyEvent* key);
// The cursor's last known position, in screen coordinates.
POINT CursorPoint();
void SetCursorPoint(POINT point);
// What the user's last input was: a key (true) or a mouse button (false, also before any input).
// A dialog opened after a key shows its focus rectangle from the start, as Windows shows it.
void NoteInput(bool keyboard);
bool LastInputWasKeyboard();
// The serial of a window's newest showing or activation (HWND__::activated).
unsigned long long NextActivation();
// Brings a top-level window up.
void RaiseWindow(QWidget* window);
// The window that a click on a disabled `top` brings forward: a visible enabled window it owns,
// else the thread's last active enabled one; null when there is none.
HWND EnabledPopupOf(HWND top);
// Whether `event` to `widget` is input that its disabled top-level window refuses (a press then
// brings the window's enabled popup forward).
bool InputBlocked(QWidget* widget, QEvent* event);
// Shows a window's system menu as a popup under its caption.
void ShowSystemMenu(HWND window);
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
