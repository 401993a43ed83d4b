#include "ScriptDriver.h"

#include <commctrl.h>

#include <cstdio>
#include <map>

#include "WindowPicture.h"
#include "platform/gui/DialogTemplate.h"
#include "platform/win/WinNls.h"

namespace qnwin {

using qnoutlook::ScriptCommand;

namespace {

// A dialog or a message box may take a while to come up under Wine on a busy machine.
constexpr ULONGLONG kWaitMs = 20000;
constexpr UINT kTickMs = 20;
constexpr ULONGLONG kSettleMs = 300;
// The controls of the common file dialog that hold the file's name (cmb13, edt1) and of a
// message box that holds its text.
constexpr int kFileNameCombo = 0x47C, kFileNameEdit = 0x480, kMessageText = 0xFFFF;

ScriptDriver* g_driver = nullptr;

std::string Utf8Of(const std::wstring& wide) {
    std::string text = QnWideToUtf8(QnWideStringView(wide.data(), wide.size()));
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::wstring WideOf(const std::string& utf8) {
    const QnWideString w = QnUtf8ToWide(utf8);
    return std::wstring(w.begin(), w.end());
}

std::string TextOf(HWND window) {
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return Utf8Of(text);
}

bool IsDialogClass(HWND window) {
    return window && qnoutlook::ClassOf(window) == "#32770";
}

bool IsMessageBox(HWND window) {
    return IsDialogClass(window) && GetDlgItem(window, kMessageText);
}

HWND FileNameControl(HWND window) {
    if (!IsDialogClass(window)) return nullptr;
    if (HWND combo = GetDlgItem(window, kFileNameCombo)) return combo;
    return GetDlgItem(window, kFileNameEdit);
}

// A press of the control's own button, as a click of the mouse makes it; for controls that are
// no buttons, the mouse's press and release in the middle.
void PostClick(HWND control) {
    if (lstrcmpiA(qnoutlook::ClassOf(control).c_str(), "Button") == 0) {
        PostMessageW(control, BM_CLICK, 0, 0);
        return;
    }
    RECT r{};
    GetClientRect(control, &r);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
}

void PostKey(HWND control, int vk) {
    const LPARAM scan = LPARAM(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(control, WM_KEYDOWN, WPARAM(vk), scan | 1);
    PostMessageW(control, WM_KEYUP, WPARAM(vk), scan | 1 | (LPARAM(3) << 30));
}

// The rows of a report list as qnoutlook prints them: "*" before a selected row, cells by tabs.
std::string ListText(HWND list) {
    std::string out;
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    const int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < rows; ++r) {
        std::string line = SendMessageW(list, LVM_GETITEMSTATE, WPARAM(r), LVIS_SELECTED) ? "*" : "";
        for (int c = 0; c < std::max(columns, 1); ++c) {
            wchar_t cell[1024] = {};
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = cell;
            item.cchTextMax = int(std::size(cell));
            SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(r), reinterpret_cast<LPARAM>(&item));
            if (c) line += '\t';
            line += Utf8Of(cell);
        }
        out += line + "\n";
    }
    return out;
}

} // namespace

ScriptDriver::ScriptDriver(std::string fileName, std::vector<ScriptCommand> commands, ScriptHost& host)
    : fileName_(std::move(fileName)), commands_(std::move(commands)), host_(host) {}

ScriptDriver::~ScriptDriver() {
    if (timer_) KillTimer(nullptr, timer_);
    if (g_driver == this) g_driver = nullptr;
}

void ScriptDriver::Start() {
    g_driver = this;
    timer_ = SetTimer(nullptr, 0, kTickMs, &ScriptDriver::Tick);
}

void CALLBACK ScriptDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_driver) g_driver->Step();
}

void ScriptDriver::Step() {
    if (ended_) return;
    HWND front = GetActiveWindow();
    // A command still running goes on unless it opened a modal loop of its own.
    if (!running_.empty() && front == running_.back()) return;
    if (!files_.empty() && FileNameControl(front) && !IsMessageBox(front)) {
        AnswerFileDialog(front);
        return;
    }
    if (next_ >= commands_.size()) return End(0);
    const ScriptCommand& c = commands_[next_];
    std::string error;
    bool wait = false;
    if (c.words[0] == "screenshot" && (!waiting_ || GetTickCount64() - waitStarted_ < kSettleMs)) {
        // The window drawn anew and left to settle before its picture is taken.
        if (!waiting_) {
            waitStarted_ = GetTickCount64(), waiting_ = true;
            RedrawWindow(front, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
        return;
    }
    if (c.words[0] == "screenshot") waiting_ = false;
    if (c.words[0] == "expect-dialog" || c.words[0] == "expect-message") {
        if (!waiting_) waitStarted_ = GetTickCount64(), waiting_ = true;
        const bool done = Execute(c, error, wait);
        if (!done && wait && GetTickCount64() - waitStarted_ < kWaitMs) return;
        waiting_ = false;
        if (!done) return Fail(c, error);
        ++next_;
        return;
    }
    ++next_;
    running_.push_back(front);
    const bool done = Execute(c, error, wait);
    running_.pop_back();
    if (!done) Fail(c, error);
}

bool ScriptDriver::AnswerFileDialog(HWND dialog) {
    const std::string answer = files_.front();
    files_.pop_front();
    if (answer.empty()) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     LPARAM(GetDlgItem(dialog, IDCANCEL)));
        return true;
    }
    SetWindowTextW(FileNameControl(dialog), WideOf(answer).c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
    return true;
}

bool ScriptDriver::IsDialog(HWND window, UINT templateId) {
    if (!IsDialogClass(window)) return false;
    static std::map<UINT, std::vector<DWORD>> controls;
    auto it = controls.find(templateId);
    if (it == controls.end()) {
        std::vector<DWORD> ids;
        HMODULE module = host_.DialogModule();
        HRSRC found =
            module ? FindResourceA(module, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5)) : nullptr;
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        QnDialogTemplate parsed;
        std::string error;
        if (loaded &&
            QnParseDialogTemplate(LockResource(loaded), SizeofResource(module, found), parsed, error))
            for (const QnDialogItem& item : parsed.items)
                if (item.id != 0xFFFF && item.id != 0xFFFFFFFF && item.id != 0) ids.push_back(item.id);
        it = controls.emplace(templateId, std::move(ids)).first;
    }
    if (it->second.empty()) return false;
    for (DWORD id : it->second)
        if (!GetDlgItem(window, int(id))) return false;
    return true;
}

bool ScriptDriver::Execute(const ScriptCommand& c, std::string& error, bool& wait) {
    using qnoutlook::Number;
    const std::string& op = c.words[0];
    const size_t n = c.words.size() - 1;
    const auto arg = [&](size_t i) -> const std::string& { return c.words[i]; };
    const auto usage = [&](const char* form) {
        error = std::string("expected \"") + form + "\"";
        return false;
    };

    if (bool done = false; qnoutlook::RunExplorerCommand(c, host_, done, error)) return done;
    if (op == "expect-dialog") {
        int id = 0;
        if (n != 1 || !Number(arg(1), id)) return usage("expect-dialog ID");
        HWND active = GetActiveWindow();
        if (IsDialog(active, UINT(id)) && IsWindowVisible(active)) {
            lastDialog_ = active;
            return true;
        }
        wait = true;
        error = "expected the active window to be dialog " + arg(1) + ", found " +
                (active ? "window \"" + TextOf(active) + "\"" : std::string("none")) + " after " +
                std::to_string(kWaitMs / 1000) + " s";
        return false;
    }
    if (op == "expect-message") {
        if (n != 1) return usage("expect-message TEXT");
        HWND box = GetActiveWindow();
        if (!IsMessageBox(box)) {
            wait = true;
            error = "expected a message box " + qnoutlook::Quoted(arg(1)) + ", found " +
                    (box ? "window \"" + TextOf(box) + "\"" : std::string("none")) + " after " +
                    std::to_string(kWaitMs / 1000) + " s";
            return false;
        }
        const std::string shown = TextOf(GetDlgItem(box, kMessageText));
        // Answered as queued, else with its default button.
        int answer = LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0));
        if (!answers_.empty()) answer = answers_.front(), answers_.pop_front();
        if (!answer || !GetDlgItem(box, answer)) answer = IDOK;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), LPARAM(GetDlgItem(box, answer)));
        if (shown == arg(1)) return true;
        error = "expected message " + qnoutlook::Quoted(arg(1)) + ", found " + qnoutlook::Quoted(shown);
        return false;
    }
    if (op == "answer-message") {
        int answer = 0;
        if (n != 1 || !qnoutlook::MessageAnswerOf(arg(1), answer))
            return usage("answer-message OK|CANCEL|YES|NO");
        answers_.push_back(answer);
        return true;
    }
    if (op == "answer-file") {
        if (n != 1) return usage("answer-file PATH|cancel");
        files_.push_back(arg(1) == "cancel" ? std::string() : arg(1));
        return true;
    }
    if (op == "screenshot") {
        if (n != 1) return usage("screenshot FILE.png");
        HWND front = GetActiveWindow();
        return ShootWindow(front ? front : host_.MainWindow(), arg(1)) ||
               (error = "the picture cannot be written to " + arg(1), false);
    }
    if (op == "quit") {
        next_ = commands_.size();
        End(0);
        return true;
    }
    return ActOnDialog(c, error);
}

bool ScriptDriver::ActOnDialog(const ScriptCommand& c, std::string& error) {
    using qnoutlook::Number;
    const std::string& op = c.words[0];
    const size_t n = c.words.size() - 1;
    for (const char* linuxOnly : {"syscommand", "signal", "close-explorer", "new-explorer", "print-bars"})
        if (op == linuxOnly) return (error = "a command that only qnoutlook on Linux runs", false);
    if (!qnoutlook::IsDialogCommand(op)) return (error = "unknown command", false);
    HWND dialog = GetActiveWindow();
    if (!dialog || !IsWindowVisible(dialog))
        dialog = lastDialog_ && IsWindowVisible(lastDialog_) ? lastDialog_ : nullptr;
    if (!dialog) return (error = "expected an active dialog, found none", false);
    if (op == "type") {
        if (n != 1) return (error = "expected \"type TEXT\"", false);
        HWND focus = GetFocus();
        if (!focus) return (error = "no control has the keyboard focus", false);
        for (wchar_t ch : WideOf(c.words[1]))
            PostMessageW(focus, WM_CHAR, WPARAM(ch), 1);
        return true;
    }
    int id = 0;
    if (n < 1 || !Number(c.words[1], id)) return (error = "expected a control id", false);
    HWND control = id == 0 ? GetFocus() : GetDlgItem(dialog, id);
    if (!control) {
        error = id == 0 ? "no control has the keyboard focus"
                        : "expected control " + c.words[1] + " in the active dialog, found none";
        return false;
    }
    const std::vector<int> numbers = qnoutlook::NumbersFrom(c, 2);
    const std::string kind = qnoutlook::ClassOf(control);
    if (op == "text" && n == 2) {
        // The whole text replaced, as pasting over a selection would; the control notifies its
        // dialog of the change.
        return SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideOf(c.words[2]).c_str())) ||
               (error = "the control did not take the text", false);
    }
    if (op == "choose" && n == 2 && numbers.size() == 1) {
        if (SendMessageW(control, CB_SETCURSEL, WPARAM(numbers[0]), 0) != numbers[0])
            return (error = "the combo box has no item " + c.words[2], false);
        SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(control));
        return true;
    }
    if (op == "check" && n == 2 && numbers.size() == 1) {
        const bool want = numbers[0] != 0;
        if ((SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != want) PostClick(control);
        return true;
    }
    if (op == "click" && n == 1) {
        PostClick(control);
        return true;
    }
    if (op == "key" && n == 2) {
        const int vk = qnoutlook::VirtualKey(c.words[2]);
        if (!vk)
            return (error = "expected a key (F2, Delete, Escape, Enter, Tab), found " + c.words[2], false);
        if (GetFocus() != control) SetFocus(control);
        PostKey(control, vk);
        return true;
    }
    if (op == "select-rows" && numbers.size() == n - 1) {
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(control, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&none));
        for (size_t i = 0; i < numbers.size(); ++i) {
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = LVIS_SELECTED | (i == 0 ? LVIS_FOCUSED : 0);
            if (!SendMessageW(control, LVM_SETITEMSTATE, WPARAM(numbers[i]), reinterpret_cast<LPARAM>(&item)))
                return (error = "the list has no row " + std::to_string(numbers[i]), false);
        }
        return true;
    }
    if (op == "click-cell" && n == 3 && numbers.size() == 2) {
        RECT cell{};
        cell.top = numbers[1];
        cell.left = numbers[1] == 0 ? LVIR_LABEL : LVIR_BOUNDS;
        if (!SendMessageW(control, LVM_GETSUBITEMRECT, WPARAM(numbers[0]), reinterpret_cast<LPARAM>(&cell)))
            return (error = "the list has no cell " + c.words[2] + " " + c.words[3], false);
        const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(control, WM_LBUTTONUP, 0, at);
        return true;
    }
    if (op == "print" && n == 1) {
        std::string out;
        if (lstrcmpiA(kind.c_str(), "SysListView32") == 0)
            out = ListText(control);
        else if (lstrcmpiA(kind.c_str(), "ComboBox") == 0)
            out = std::to_string(int(SendMessageW(control, CB_GETCURSEL, 0, 0))) + "\t" + TextOf(control) +
                  "\n";
        else
            out = TextOf(control) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    error = "wrong arguments";
    return false;
}

void ScriptDriver::Fail(const ScriptCommand& c, const std::string& error) {
    if (ended_) return;
    std::fprintf(stderr, "%s\n", qnoutlook::ScriptFailure(fileName_, c, error).c_str());
    End(1);
}

void ScriptDriver::End(int status) {
    if (ended_) return;
    ended_ = true;
    KillTimer(nullptr, timer_);
    timer_ = 0;
    std::fflush(stdout);
    std::fflush(stderr);
    // Inside a modal loop (an add-in's dialog, a message box) there is no orderly way back: the
    // process ends where it stands. Otherwise the host ends as a person's Exit ends it.
    HWND front = GetActiveWindow();
    if (running_.size() > 1 || (front && front != host_.MainWindow() && IsWindowVisible(front)))
        ExitProcess(UINT(status));
    host_.Finish(status);
}

} // namespace qnwin
