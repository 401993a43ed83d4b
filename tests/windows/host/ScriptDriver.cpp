#include "ScriptDriver.h"

#include <commctrl.h>

#include <cstdio>
#include <map>

#include "WindowPicture.h"
#include "platform/gui/DialogTemplate.h"
#include "platform/win/WinNls.h"

namespace qnwin {

using qnoutlook::ScriptCall;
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
    if (c.words[0] == qnoutlook::kScreenshot.Name() &&
        (!waiting_ || GetTickCount64() - waitStarted_ < kSettleMs)) {
        // The window drawn anew and left to settle before its picture is taken.
        if (!waiting_) {
            waitStarted_ = GetTickCount64(), waiting_ = true;
            RedrawWindow(front, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        }
        return;
    }
    if (c.words[0] == qnoutlook::kScreenshot.Name()) waiting_ = false;
    if (c.words[0] == qnoutlook::kExpectDialog.Name() || c.words[0] == qnoutlook::kExpectMessage.Name()) {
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
    using namespace qnoutlook;
    if (bool done = false; RunExplorerCommand(c, host_, done, error)) return done;
    using Verb = ScriptVerb<ScriptDriver>;
    // The commands without a handler are qnoutlook's on Linux alone.
    static const Verb verbs[] = {
        {kExpectDialog, &ScriptDriver::ExpectDialog},
        {kExpectMessage, &ScriptDriver::ExpectMessage},
        {kAnswerMessage, &ScriptDriver::AnswerMessage},
        {kAnswerFile, &ScriptDriver::AnswerFile},
        {kScreenshot, &ScriptDriver::Screenshot},
        {kQuit, &ScriptDriver::Quit},
        {kType, &ScriptDriver::Type},
        {kText, &ScriptDriver::SetText},
        {kChoose, &ScriptDriver::Choose},
        {kCheck, &ScriptDriver::Check},
        {kClick, &ScriptDriver::Click},
        {kKey, &ScriptDriver::Key},
        {kSelectRows, &ScriptDriver::SelectRows},
        {kClickCell, &ScriptDriver::ClickCell},
        {kPrint, &ScriptDriver::Print},
        {kSyscommand, nullptr},
        {kSignal, nullptr},
        {kCloseExplorer, nullptr},
        {kNewExplorer, nullptr},
        {kPrintBars, nullptr},
        {kPrintFolders, nullptr},
    };
    const Verb* verb = FindScriptVerb(verbs, c.words[0]);
    if (!verb) return (error = "unknown command", false);
    if (!verb->run) return (error = "a command that only qnoutlook on Linux runs", false);
    if (!CheckScriptWords(verb->form, c, error)) return false;
    ScriptCall call{c, error, wait};
    if (verb->form.on != kOnHost && !FindTarget(verb->form.on, call)) return false;
    return (this->*verb->run)(call);
}

bool ScriptDriver::FindTarget(qnoutlook::ScriptOn on, qnoutlook::ScriptCall& call) const {
    call.dialog = GetActiveWindow();
    if (!call.dialog || !IsWindowVisible(call.dialog))
        call.dialog = lastDialog_ && IsWindowVisible(lastDialog_) ? lastDialog_ : nullptr;
    if (!call.dialog) return call.Fail("expected an active dialog, found none");
    if (on != qnoutlook::kOnControl) return true;
    call.id = call.NumberAt(1);
    call.control = call.id == 0 ? GetFocus() : GetDlgItem(call.dialog, call.id);
    if (!call.control)
        return call.Fail(call.id == 0
                             ? "no control has the keyboard focus"
                             : "expected control " + call.Word(1) + " in the active dialog, found none");
    return true;
}

// ---- the host's commands ----------------------------------------------------------------------

bool ScriptDriver::ExpectDialog(const ScriptCall& call) {
    HWND active = GetActiveWindow();
    if (IsDialog(active, UINT(call.NumberAt(1))) && IsWindowVisible(active)) {
        lastDialog_ = active;
        return true;
    }
    call.wait = true;
    return call.Fail("expected the active window to be dialog " + call.Word(1) + ", found " +
                     (active ? "window \"" + TextOf(active) + "\"" : std::string("none")) + " after " +
                     std::to_string(kWaitMs / 1000) + " s");
}

bool ScriptDriver::ExpectMessage(const ScriptCall& call) {
    HWND box = GetActiveWindow();
    if (!IsMessageBox(box)) {
        call.wait = true;
        return call.Fail("expected a message box " + qnoutlook::Quoted(call.Word(1)) + ", found " +
                         (box ? "window \"" + TextOf(box) + "\"" : std::string("none")) + " after " +
                         std::to_string(kWaitMs / 1000) + " s");
    }
    const std::string shown = TextOf(GetDlgItem(box, kMessageText));
    // Answered as queued, else with its default button.
    int answer = LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0));
    if (!answers_.empty()) answer = answers_.front(), answers_.pop_front();
    if (!answer || !GetDlgItem(box, answer)) answer = IDOK;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), LPARAM(GetDlgItem(box, answer)));
    return shown == call.Word(1) || call.Fail("expected message " + qnoutlook::Quoted(call.Word(1)) +
                                              ", found " + qnoutlook::Quoted(shown));
}

bool ScriptDriver::AnswerMessage(const ScriptCall& call) {
    int answer = IDOK;
    qnoutlook::MessageAnswerOf(call.Word(1), answer);
    answers_.push_back(answer);
    return true;
}

bool ScriptDriver::AnswerFile(const ScriptCall& call) {
    files_.push_back(call.Word(1) == "cancel" ? std::string() : call.Word(1));
    return true;
}

bool ScriptDriver::Screenshot(const ScriptCall& call) {
    HWND front = GetActiveWindow();
    return ShootWindow(front ? front : host_.MainWindow(), call.Word(1)) ||
           call.Fail("the picture cannot be written to " + call.Word(1));
}

bool ScriptDriver::Quit(const ScriptCall&) {
    next_ = commands_.size();
    End(0);
    return true;
}

// ---- the commands on the dialog in front and its controls -------------------------------------

bool ScriptDriver::Type(const ScriptCall& call) {
    HWND focus = GetFocus();
    if (!focus) return call.Fail("no control has the keyboard focus");
    for (wchar_t ch : WideOf(call.Word(1)))
        PostMessageW(focus, WM_CHAR, WPARAM(ch), 1);
    return true;
}

bool ScriptDriver::SetText(const ScriptCall& call) {
    // The whole text replaced, as pasting over a selection would; the control notifies its
    // dialog of the change.
    return SendMessageW(call.control, WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(WideOf(call.Word(2)).c_str())) ||
           call.Fail("the control did not take the text");
}

bool ScriptDriver::Choose(const ScriptCall& call) {
    const int index = call.NumberAt(2);
    if (SendMessageW(call.control, CB_SETCURSEL, WPARAM(index), 0) != index)
        return call.Fail("the combo box has no item " + call.Word(2));
    SendMessageW(GetParent(call.control), WM_COMMAND, MAKEWPARAM(call.id, CBN_SELCHANGE),
                 LPARAM(call.control));
    return true;
}

bool ScriptDriver::Check(const ScriptCall& call) {
    const bool want = call.NumberAt(2) != 0;
    if ((SendMessageW(call.control, BM_GETCHECK, 0, 0) == BST_CHECKED) != want) PostClick(call.control);
    return true;
}

bool ScriptDriver::Click(const ScriptCall& call) {
    PostClick(call.control);
    return true;
}

bool ScriptDriver::Key(const ScriptCall& call) {
    const int vk = qnoutlook::VirtualKey(call.Word(2));
    if (!vk) return call.Fail("expected a key (F2, Delete, Escape, Enter, Tab), found " + call.Word(2));
    if (GetFocus() != call.control) SetFocus(call.control);
    PostKey(call.control, vk);
    return true;
}

bool ScriptDriver::SelectRows(const ScriptCall& call) {
    const std::vector<int> rows = call.NumbersFrom(2);
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(call.control, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&none));
    for (size_t i = 0; i < rows.size(); ++i) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | (i == 0 ? LVIS_FOCUSED : 0);
        if (!SendMessageW(call.control, LVM_SETITEMSTATE, WPARAM(rows[i]), reinterpret_cast<LPARAM>(&item)))
            return call.Fail("the list has no row " + std::to_string(rows[i]));
    }
    return true;
}

bool ScriptDriver::ClickCell(const ScriptCall& call) {
    const int row = call.NumberAt(2), column = call.NumberAt(3);
    RECT cell{};
    cell.top = column;
    cell.left = column == 0 ? LVIR_LABEL : LVIR_BOUNDS;
    if (!SendMessageW(call.control, LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&cell)))
        return call.Fail("the list has no cell " + call.Word(2) + " " + call.Word(3));
    const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    PostMessageW(call.control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(call.control, WM_LBUTTONUP, 0, at);
    return true;
}

bool ScriptDriver::Print(const ScriptCall& call) {
    const std::string kind = qnoutlook::ClassOf(call.control);
    std::string out;
    if (lstrcmpiA(kind.c_str(), "SysListView32") == 0)
        out = ListText(call.control);
    else if (lstrcmpiA(kind.c_str(), "ComboBox") == 0)
        out = std::to_string(int(SendMessageW(call.control, CB_GETCURSEL, 0, 0))) + "\t" +
              TextOf(call.control) + "\n";
    else
        out = TextOf(call.control) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return true;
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
