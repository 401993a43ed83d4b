// Child controls as windows: made by class name (each class's widget comes from its own file),
// placed and wired to their messages, and the control procedure that gives each message to the
// class first and the default window procedure after.
#include <QLabel>
#include <QWidget>
#include <cctype>

#include "platform/gui/GuiInternal.h"

namespace {

bool ClassMessage(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result) {
    switch (h->kind) {
    case QnWindowKind::Button:
    case QnWindowKind::CheckBox:
    case QnWindowKind::GroupBox:
        return qngui::ButtonMessage(h, message, w, l, result);
    case QnWindowKind::Static:
        return qngui::StaticMessage(h, message, w, l, result);
    case QnWindowKind::Edit:
        return qngui::EditMessage(h, message, w, l, result);
    case QnWindowKind::ComboBox:
        return qngui::ComboBoxMessage(h, message, w, l, result);
    case QnWindowKind::Progress:
        return qngui::ProgressMessage(h, message, w, l, result);
    case QnWindowKind::ListView:
        return qngui::ListViewMessage(h, message, w, l, result);
    case QnWindowKind::ToolTip:
        return qngui::ToolTipMessage(h, message, w, l, result);
    default:
        return false;
    }
}

LRESULT ControlProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (LRESULT result = 0; ClassMessage(h, message, w, l, &result)) return result;
    if (message == WM_GETDLGCODE) return 0;
    return DefWindowProcA(h, message, w, l);
}

} // namespace

namespace qngui {

LRESULT Notify(HWND from, NMHDR& header) {
    header.hwndFrom = from;
    header.idFrom = UINT_PTR(from->id);
    HWND parent = GetParent(from);
    if (!parent) return 0;
    return SendMessageA(parent, WM_NOTIFY, WPARAM(from->id), reinterpret_cast<LPARAM>(&header));
}

LRESULT Command(HWND from, UINT code) {
    HWND parent = GetParent(from);
    if (!parent) return 0;
    return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(WORD(from->id), WORD(code)),
                        reinterpret_cast<LPARAM>(from));
}

HWND CreateControl(const std::string& className, const QString& text, DWORD style, DWORD exStyle,
                   const QRect& rect, HWND parent, int id) {
    QnEnsureGuiApplication();
    QWidget* parentWidget = ChildParentWidget(parent);
    if (!parentWidget) return nullptr;
    std::string cls = className;
    for (auto& c : cls)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    QWidget* w = nullptr;
    QnWindowKind kind = QnWindowKind::Other;
    if (cls == "button") {
        w = MakeButton(text, style, parentWidget, &kind);
    } else if (cls == "edit") {
        w = MakeEdit(text, style, exStyle, parentWidget);
        kind = QnWindowKind::Edit;
    } else if (cls == "static") {
        w = MakeStatic(style, parentWidget);
        kind = QnWindowKind::Static;
    } else if (cls == "combobox") {
        w = MakeComboBox(style, parentWidget);
        kind = QnWindowKind::ComboBox;
    } else if (cls == "syslistview32") {
        w = MakeListView(style, parentWidget);
        kind = QnWindowKind::ListView;
    } else if (cls == "msctls_progress32") {
        w = MakeProgressBar(parentWidget);
        kind = QnWindowKind::Progress;
    } else if (cls == "tooltips_class32") {
        kind = QnWindowKind::ToolTip; // no window of its own: its tool's tips
    } else {
        w = new QWidget(parentWidget);
    }
    HWND h = NewWindow(className, kind, w);
    h->parent = Live(parent);
    h->id = id;
    h->style = style | WS_CHILD;
    h->exStyle = exStyle;
    h->classProc = ControlProc;
    h->proc = ControlProc;
    h->rawText = text;
    h->resources = parent ? parent->resources : nullptr;
    if (Live(parent)) h->uiState = parent->uiState; // a new control shows the cues its window shows
    parent->children.push_back(h);
    if (w) {
        w->setGeometry(QRect(rect.topLeft() + ClientOrigin(parent), rect.size()));
        if (kind == QnWindowKind::ComboBox) {
            int hint = w->sizeHint().height();
            if (rect.height() > hint) w->resize(rect.width(), hint);
        }
        if (kind == QnWindowKind::Static) {
            if (style & SS_NOTIFY) w->setMouseTracking(true);
            if (auto* label = qobject_cast<QLabel*>(w)) SetLabelText(label, text, style & SS_NOPREFIX);
        }
        if (kind == QnWindowKind::Static || kind == QnWindowKind::GroupBox)
            w->setFocusPolicy(Qt::NoFocus);
        else if (style & WS_TABSTOP || kind == QnWindowKind::Edit || kind == QnWindowKind::ListView ||
                 kind == QnWindowKind::ComboBox)
            w->setFocusPolicy(Qt::StrongFocus);
        else
            w->setFocusPolicy(Qt::ClickFocus);
        w->setEnabled(!(style & WS_DISABLED));
        w->setVisible(style & WS_VISIBLE);
        NoQtShortcut(w);
        switch (kind) {
        case QnWindowKind::Button:
        case QnWindowKind::CheckBox:
            ConnectButton(h);
            break;
        case QnWindowKind::Edit:
            ConnectEdit(h);
            break;
        case QnWindowKind::ComboBox:
            ConnectComboBox(h);
            break;
        case QnWindowKind::ListView:
            ConnectListView(h);
            break;
        default:
            break;
        }
    }
    return h;
}

void ControlStyleChanged(HWND h) {
    if (h->kind == QnWindowKind::Static) h->widget->setMouseTracking(h->style & SS_NOTIFY);
    if (h->kind == QnWindowKind::ListView) ListViewStyleChanged(h);
}

} // namespace qngui
