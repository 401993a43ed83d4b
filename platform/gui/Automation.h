// Driving the dialogs as a person would, for tests and for the host's scripts. Actions post real
// Qt input events (mouse, keyboard) to the controls, so they pass through the message layer like
// a user's input; reading returns what the controls show. Message boxes and file dialogs are
// answered from queues filled beforehand, and every message box is recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/WinUser.h"

namespace QnAuto {

// ---- finding windows -----------------------------------------------------------------------------
HWND ActiveWindow();
// The newest visible dialog made from template `templateId`; nullptr when none is shown.
HWND FindDialog(UINT templateId);
HWND Control(HWND dialog, int id);
// Lets Qt and the message queue run until nothing is pending (and at least `ms` milliseconds).
void Process(int ms = 0);
// Runs `action` as soon as a dialog of `templateId` is shown (within a modal loop, for example),
// once. Waits at most `timeoutMs`; a dialog that never comes leaves the action unrun and is told
// to the missed-watch handler.
void WhenShown(UINT templateId, std::function<void(HWND dialog)> action, int timeoutMs = 10000);
// Drops every WhenShown that has not run yet.
void CancelWhenShown();
// Hears of each WhenShown whose dialog did not come in time (a test fails there); none: silence.
void SetMissedWatchHandler(std::function<void(UINT templateId, int waitedMs)> handler);
// Ends every modal loop that runs now, innermost first, as a person's Cancel would: each shown
// dialog gets IDCANCEL (a test that failed inside an action gets its loops back this way).
void EndModalLoops();
// Whether the caller runs inside a message loop of the platform (a modal dialog's, a progress
// pump) rather than straight from the application's own loop.
bool InMessageLoop();
// Runs `action` from the event loop after the current work (inside a modal loop, for example).
void Later(std::function<void()> action, int delayMs = 0);
// The window records in memory now: one per live window, freed when the window is destroyed.
size_t WindowRecordCount();

// ---- acting -----------------------------------------------------------------------------------------
// Clicks the control's centre (a button, a check box, a link).
bool Click(HWND control);
// Clicks at a point of the control's client area.
bool ClickAt(HWND control, POINT point, bool doubleClick = false);
bool MoveMouse(HWND control, POINT point);
// Focuses the control and types the ANSI text character by character.
bool Type(HWND control, const std::string& text);
// Sends a key press and release to the control (virtual key, with Shift or Control held).
bool Key(HWND control, int virtualKey, bool shift = false, bool control_ = false, bool alt = false);
bool ChooseCombo(HWND combo, int index);
bool SetCheck(HWND checkBox, bool checked);
bool SelectListRows(HWND list, const std::vector<int>& rows);
bool ClickListCell(HWND list, int row, int column, bool doubleClick = false);
// Scrolls a list as its scroll bar would (vertical: rows; horizontal: pixels).
bool ScrollList(HWND list, int dx, int dyRows);
bool ChooseSystemMenu(HWND window, UINT id);
bool CloseWindow(HWND window); // the close box

// ---- reading ----------------------------------------------------------------------------------------
std::string Text(HWND control);
int ComboIndex(HWND combo);
std::vector<std::string> ComboItems(HWND combo);
bool Checked(HWND checkBox);
bool Enabled(HWND control);
bool Visible(HWND control);
struct ListRow {
    std::vector<std::string> columns;
    bool selected = false;
    bool focused = false;
    int image = -1;
};
std::vector<ListRow> ListRows(HWND list);
std::string ToolTip(HWND control);
// The colour a control's text is shown in.
COLORREF TextColour(HWND control);
bool HasPicture(HWND control);
// The controls of a window in the order they were made (a dialog's: its template's order).
std::vector<HWND> Controls(HWND window);

// ---- answers ------------------------------------------------------------------------------------------
struct MessageBoxRecord {
    std::string text; // ANSI ("?" for what the code page lacks, in a MessageBoxW box)
    std::string caption;
    UINT style = 0;
    int answer = 0;
    std::string utf8; // the whole text, as the box showed it
};
// The next message box answers `result` without showing.
void AnswerMessageBox(int result);
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
// The next file dialog answers `path` (an empty path: the user cancels).
void AnswerFileDialog(const std::string& path);
// Drops the file dialogs' answers not used yet.
void ClearFileAnswers();
// Forgets the keys pressed so far: the next dialog opens as after a click, its focus rectangle
// hidden until a key is pressed (each test starts so).
void ForgetLastInput();
struct FileDialogRecord {
    bool open = true;
    std::string filter, defaultExt, initialName;
    std::string folder; // where it opened
    DWORD flags = 0;
};
std::vector<FileDialogRecord> FileDialogs();
// Replaces the desktop's opening of addresses: returns the shell's result code.
void SetShellOpen(std::function<INT_PTR(const std::string& verb, const std::string& file)> open);
std::vector<std::string> ShellOpened();
// Replaces the starting of command lines (the browser fallback of links).
void SetCommandStart(std::function<UINT(const std::string& commandLine)> start);

// ---- pictures -------------------------------------------------------------------------------------------
// Saves the window (with its frame where the platform draws one) as PNG.
bool Screenshot(HWND window, const std::string& path);
// A rectangle of a picture where a control draws text, and which control it is (for messages).
struct TextArea {
    RECT rect{};
    std::string what;
};
// The size in pixels of what Screenshot(window) saves now.
SIZE ScreenshotSize(HWND window);
// Where the window's visible controls draw a text (static texts, buttons, check boxes, edit and
// combo boxes that hold one), in the pixels of Screenshot(window).
std::vector<TextArea> TextAreas(HWND window);
// Reads a saved picture back and tells what is wrong with it: not a PNG file, not `size`, of one
// colour, or one of `texts` without anything drawn on its background. Empty when nothing is.
std::string PictureFault(const std::string& path, SIZE size, const std::vector<TextArea>& texts);
// PictureFault of a screenshot of `window`, against the size and texts the window has now.
std::string ScreenshotFault(HWND window, const std::string& path);

} // namespace QnAuto
