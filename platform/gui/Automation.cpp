// The automation interface: finding windows, acting on them as a person would (real Qt input
// events) and reading what they show. The boxes it answers live in files of their own: the
// message box (MessageBox.cpp), the file dialogs (FileDialog.cpp) and the shell (Shell.cpp).
#include "platform/gui/Automation.h"
#include "platform/gui/Afx.h"
#include "platform/gui/QnQtHost.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QScrollBar>
#include <QTreeWidget>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"

namespace {

// The programs driven here are built on the framework: their loop pretranslates.
const bool g_hostFilterInstalled = [] {
    QnSetHostMessageFilter(QnPreTranslateMessage);
    return true;
}();

void Idle() {
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        MSG msg;
        bool any = false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QN_NOEVENTS)) {
            any = true;
            QnPumpMessage(msg);
        }
        if (!any) break;
    }
}

QWidget* InputTarget(HWND h) {
    if (!h || !h->widget) return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(h->widget.data())) return area->viewport();
    return h->widget;
}

void SendMouse(QWidget* target, QPoint local, bool doubleClick, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QPoint global = target->mapToGlobal(local);
    QCursor::setPos(global);
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, mods);
    QCoreApplication::sendEvent(target, &move);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, mods);
    QCoreApplication::sendEvent(target, &release);
    if (doubleClick) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(target, &dbl);
        QMouseEvent release2(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, mods);
        QCoreApplication::sendEvent(target, &release2);
    }
}

int QtKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= VK_F1 && vk <= VK_F1 + 23) return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_DELETE:
        return Qt::Key_Delete;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_APPS:
        return Qt::Key_Menu;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_UP:
        return Qt::Key_Up;
    case VK_DOWN:
        return Qt::Key_Down;
    case VK_HOME:
        return Qt::Key_Home;
    case VK_END:
        return Qt::Key_End;
    case VK_PRIOR:
        return Qt::Key_PageUp;
    case VK_NEXT:
        return Qt::Key_PageDown;
    default:
        return 0;
    }
}

QString KeyText(int vk) {
    switch (vk) {
    case VK_RETURN:
        return QStringLiteral("\r");
    case VK_ESCAPE:
        return QString(QChar(27));
    case VK_TAB:
        return QStringLiteral("\t");
    case VK_BACK:
        return QString(QChar(8));
    case VK_SPACE:
        return QStringLiteral(" ");
    default:
        return {};
    }
}

void FocusWindowOf(HWND h) {
    if (!h || !h->widget) return;
    QWidget* top = h->widget->window();
    // A disabled window is not activated by a click (the click brings its enabled popup forward).
    if (HWND t = qngui::FromWidget(top); t && !IsWindowEnabled(t)) return;
    if (!top->isActiveWindow()) QApplication::setActiveWindow(top);
    if (h->widget->focusPolicy() != Qt::NoFocus && QApplication::focusWidget() != h->widget)
        h->widget->setFocus(Qt::MouseFocusReason);
}

} // namespace

namespace QnAuto {

HWND ActiveWindow() {
    return GetActiveWindow();
}
HWND FindDialog(UINT templateId) {
    return qngui::FindDialog(templateId);
}
HWND Control(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}
void Process(int ms) {
    if (!QCoreApplication::instance()) return;
    Idle();
    if (ms > 0) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            Idle();
        }
    }
}
namespace {
// The watches of WhenShown that have not run yet.
std::vector<QTimer*>& PendingWatches() {
    static std::vector<QTimer*> timers;
    return timers;
}
std::function<void(UINT, int)>& MissedWatchHandler() {
    static std::function<void(UINT, int)> handler;
    return handler;
}
void EndWatch(QTimer* timer) {
    auto& pending = PendingWatches();
    pending.erase(std::remove(pending.begin(), pending.end(), timer), pending.end());
    timer->stop();
    timer->deleteLater();
}
} // namespace

void WhenShown(UINT templateId, std::function<void(HWND)> action, int timeoutMs) {
    qngui::App();
    auto* timer = new QTimer;
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    PendingWatches().push_back(timer);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, templateId, action, timeoutMs] {
        HWND h = qngui::FindDialog(templateId);
        if (!h && elapsed->elapsed() < timeoutMs) return;
        EndWatch(timer);
        if (h)
            action(h);
        else if (MissedWatchHandler())
            MissedWatchHandler()(templateId, timeoutMs);
    });
    timer->start(5);
}
void CancelWhenShown() {
    std::vector<QTimer*> pending;
    pending.swap(PendingWatches());
    for (QTimer* timer : pending) {
        timer->stop();
        timer->deleteLater();
    }
}
void SetMissedWatchHandler(std::function<void(UINT, int)> handler) {
    MissedWatchHandler() = std::move(handler);
}
void EndModalLoops() {
    // The shown dialogs, newest (innermost) first; each Cancel is handled before the next.
    for (int round = 0; round < 16; ++round) {
        const std::vector<HWND> shown = qngui::ShownDialogs();
        if (shown.empty()) return;
        HWND front = shown.back();
        ::SendMessageA(front, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        Process();
    }
}
size_t WindowRecordCount() {
    return qngui::RecordCount();
}
void Later(std::function<void()> action, int delayMs) {
    QTimer::singleShot(delayMs, qngui::App(), std::move(action));
}

bool ClickAt(HWND control, POINT point, bool doubleClick) {
    HWND h = qngui::Live(control);
    QWidget* target = InputTarget(h);
    if (!target) return false;
    FocusWindowOf(h);
    QPoint local = QPoint(point.x, point.y) + qngui::ClientOrigin(h);
    if (target != h->widget) local = target->mapFrom(h->widget, local);
    SendMouse(target, local, doubleClick);
    Process();
    return true;
}
bool Click(HWND control) {
    HWND h = qngui::Live(control);
    if (!h || !h->widget) return false;
    RECT r;
    GetClientRect(h, &r);
    return ClickAt(h, {(r.right - r.left) / 2, (r.bottom - r.top) / 2}, false);
}
bool MoveMouse(HWND control, POINT point) {
    HWND h = qngui::Live(control);
    QWidget* target = InputTarget(h);
    if (!target) return false;
    QPoint local = QPoint(point.x, point.y) + qngui::ClientOrigin(h);
    if (target != h->widget) local = target->mapFrom(h->widget, local);
    QCursor::setPos(target->mapToGlobal(local));
    QMouseEvent move(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    Process();
    return true;
}
bool Key(HWND control, int vk, bool shift, bool ctrl, bool alt) {
    HWND h = qngui::Live(control);
    if (!h || !h->widget) return false;
    FocusWindowOf(h);
    QWidget* target = QApplication::focusWidget();
    if (!target || !h->widget->window()->isAncestorOf(target)) target = h->widget;
    Qt::KeyboardModifiers mods;
    if (shift) mods |= Qt::ShiftModifier;
    if (ctrl) mods |= Qt::ControlModifier;
    if (alt) mods |= Qt::AltModifier;
    int key = QtKey(vk);
    if (vk == VK_TAB && shift) key = Qt::Key_Backtab;
    QString text = ctrl || alt ? QString() : KeyText(vk);
    if (alt && vk >= 'A' && vk <= 'Z') text = QString(QChar(vk)).toLower();
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
    Process();
    return true;
}
bool Type(HWND control, const std::string& text) {
    HWND h = qngui::Live(control);
    if (!h || !h->widget) return false;
    FocusWindowOf(h);
    QWidget* target = QApplication::focusWidget();
    if (!target) target = h->widget;
    QString all = qngui::ToQt(text);
    for (QChar c : all) {
        int key = c.isLetter() && c.toUpper().unicode() < 128 ? Qt::Key_A + (c.toUpper().unicode() - 'A')
                  : c.isDigit()                               ? Qt::Key_0 + (c.unicode() - '0')
                                                              : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &release);
        Process();
    }
    return true;
}
bool ChooseCombo(HWND combo, int index) {
    HWND h = qngui::Live(combo);
    auto* c = h ? qobject_cast<QComboBox*>(h->widget.data()) : nullptr;
    if (!c || index < 0 || index >= c->count()) return false;
    FocusWindowOf(h);
    for (int guard = 0; c->currentIndex() != index && guard < 1000; ++guard)
        Key(h, c->currentIndex() < index ? VK_DOWN : VK_UP);
    return c->currentIndex() == index;
}
bool SetCheck(HWND checkBox, bool checked) {
    if (Checked(checkBox) == checked) return true;
    return Click(checkBox) && Checked(checkBox) == checked;
}
bool ClickListCell(HWND list, int row, int column, bool doubleClick) {
    HWND h = qngui::Live(list);
    auto* t = h ? qobject_cast<QTreeWidget*>(h->widget.data()) : nullptr;
    if (!t || row < 0 || row >= t->topLevelItemCount()) return false;
    t->scrollToItem(t->topLevelItem(row));
    QRect r = t->visualRect(t->model()->index(row, std::max(0, column)));
    FocusWindowOf(h);
    SendMouse(t->viewport(), QPoint(r.left() + std::min(r.width() / 2, 20), r.center().y()), doubleClick);
    Process();
    return true;
}
bool SelectListRows(HWND list, const std::vector<int>& rows) {
    HWND h = qngui::Live(list);
    auto* t = h ? qobject_cast<QTreeWidget*>(h->widget.data()) : nullptr;
    if (!t) return false;
    FocusWindowOf(h);
    bool first = true;
    for (int row : rows) {
        if (row < 0 || row >= t->topLevelItemCount()) return false;
        t->scrollToItem(t->topLevelItem(row));
        QRect r = t->visualRect(t->model()->index(row, 0));
        SendMouse(t->viewport(), QPoint(r.left() + 4, r.center().y()), false,
                  first ? Qt::NoModifier : Qt::ControlModifier);
        Process();
        first = false;
    }
    return true;
}
bool ScrollList(HWND list, int dx, int dyRows) {
    HWND h = qngui::Live(list);
    auto* t = h ? qobject_cast<QTreeWidget*>(h->widget.data()) : nullptr;
    if (!t) return false;
    for (int i = 0; i < std::abs(dyRows); ++i)
        t->verticalScrollBar()->triggerAction(dyRows > 0 ? QAbstractSlider::SliderSingleStepAdd
                                                         : QAbstractSlider::SliderSingleStepSub);
    if (dx) {
        t->horizontalScrollBar()->setSliderPosition(t->horizontalScrollBar()->value() + dx);
        t->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderMove);
    }
    Process();
    return true;
}
bool InMessageLoop() {
    return qngui::InOwnLoop();
}
bool ChooseSystemMenu(HWND window, UINT id) {
    if (!PostMessageA(window, WM_SYSCOMMAND, id, 0)) return false;
    Process();
    return true;
}
bool CloseWindow(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return false;
    QCloseEvent e;
    QCoreApplication::sendEvent(h->widget, &e);
    Process();
    return true;
}

std::string Text(HWND control) {
    return QnGetWindowText(control);
}
std::vector<HWND> Controls(HWND window) {
    HWND h = qngui::Live(window);
    return h ? h->children : std::vector<HWND>();
}
int ComboIndex(HWND combo) {
    HWND h = qngui::Live(combo);
    auto* c = h ? qobject_cast<QComboBox*>(h->widget.data()) : nullptr;
    return c ? c->currentIndex() : -1;
}
std::vector<std::string> ComboItems(HWND combo) {
    std::vector<std::string> out;
    HWND h = qngui::Live(combo);
    if (auto* c = h ? qobject_cast<QComboBox*>(h->widget.data()) : nullptr)
        for (int i = 0; i < c->count(); ++i)
            out.push_back(qngui::FromQt(c->itemText(i)));
    return out;
}
bool Checked(HWND checkBox) {
    HWND h = qngui::Live(checkBox);
    auto* b = h ? qobject_cast<QAbstractButton*>(h->widget.data()) : nullptr;
    return b && b->isChecked();
}
bool Enabled(HWND control) {
    return IsWindowEnabled(control);
}
bool Visible(HWND control) {
    return IsWindowVisible(control);
}
std::vector<ListRow> ListRows(HWND list) {
    std::vector<ListRow> out;
    HWND h = qngui::Live(list);
    auto* t = h ? qobject_cast<QTreeWidget*>(h->widget.data()) : nullptr;
    if (!t) return out;
    for (int r = 0; r < t->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = t->topLevelItem(r);
        ListRow row;
        for (int c = 0; c < std::max(1, t->columnCount()); ++c)
            row.columns.push_back(qngui::FromQt(item->text(c)));
        row.selected = t->selectionModel()->isSelected(t->model()->index(r, 0));
        row.focused = t->currentIndex().isValid() && t->currentIndex().row() == r;
        row.image = item->data(0, Qt::UserRole + 2).toInt();
        out.push_back(std::move(row));
    }
    return out;
}
std::string ToolTip(HWND control) {
    HWND h = qngui::Live(control);
    return h && h->widget ? qngui::FromQt(h->widget->toolTip()) : std::string();
}
COLORREF TextColour(HWND control) {
    HWND h = qngui::Live(control);
    if (!h || !h->widget) return CLR_INVALID;
    QColor c = h->widget->palette().color(QPalette::WindowText);
    return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}

bool HasPicture(HWND control) {
    HWND h = qngui::Live(control);
    if (!h || !h->widget) return false;
    if (auto* label = qobject_cast<QLabel*>(h->widget.data())) return !label->pixmap().isNull();
    if (auto* b = qobject_cast<QAbstractButton*>(h->widget.data())) return !b->icon().isNull();
    return false;
}


bool Screenshot(HWND window, const std::string& path) {
    return qngui::SaveScreenshot(window, path);
}

SIZE ScreenshotSize(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return SIZE{0, 0};
    const QWidget* top = h->widget->window();
    const qreal ratio = top->devicePixelRatioF();
    return SIZE{LONG(qRound(top->width() * ratio)), LONG(qRound(top->height() * ratio))};
}

std::vector<TextArea> TextAreas(HWND window) {
    HWND h = qngui::Live(window);
    if (!h || !h->widget) return {};
    QWidget* top = h->widget->window();
    const qreal ratio = top->devicePixelRatioF();
    std::vector<TextArea> out = QnWidgetTextAreas(top);
    for (TextArea& area : out)
        area.rect = RECT{LONG(qRound(area.rect.left * ratio)), LONG(qRound(area.rect.top * ratio)),
                         LONG(qRound(area.rect.right * ratio)), LONG(qRound(area.rect.bottom * ratio))};
    return out;
}

std::string PictureFault(const std::string& path, SIZE size, const std::vector<TextArea>& texts) {
    char signature[8] = {};
    {
        std::ifstream file(path, std::ios::binary);
        if (!file) return path + " does not exist";
        file.read(signature, sizeof signature);
    }
    if (std::string(signature, sizeof signature) != std::string("\x89PNG\r\n\x1a\n", 8))
        return path + " is not a PNG file";
    QImage picture;
    if (!picture.load(QString::fromStdString(path), "PNG")) return path + " cannot be read as a PNG picture";
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    if (picture.width() != size.cx || picture.height() != size.cy)
        return path + " is " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) +
               ", not " + std::to_string(size.cx) + "x" + std::to_string(size.cy);
    // The pixels of a rectangle that differ from its most frequent colour, and how many colours it has.
    const auto inked = [&picture](QRect r, size_t& colours) {
        r = r.intersected(picture.rect());
        std::map<QRgb, size_t> count;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ++count[picture.pixel(x, y)];
        size_t most = 0, all = 0;
        for (const auto& [colour, n] : count) {
            most = std::max(most, n);
            all += n;
        }
        colours = count.size();
        return all - most;
    };
    size_t colours = 0;
    inked(picture.rect(), colours);
    if (colours < 2) return path + " is of one colour";
    for (const TextArea& t : texts) {
        QRect r(QPoint(t.rect.left, t.rect.top), QPoint(t.rect.right - 1, t.rect.bottom - 1));
        // Inside the control's edges, where it has room for them.
        if (r.width() > 8 && r.height() > 8) r.adjust(2, 2, -2, -2);
        // A few pixels of a letter at the least.
        if (inked(r, colours) < 4 || colours < 2)
            return path + ": nothing is drawn where " + t.what + " stands (" + std::to_string(t.rect.left) +
                   "," + std::to_string(t.rect.top) + " to " + std::to_string(t.rect.right) + "," +
                   std::to_string(t.rect.bottom) + ")";
    }
    return {};
}

std::string ScreenshotFault(HWND window, const std::string& path) {
    return PictureFault(path, ScreenshotSize(window), TextAreas(window));
}

} // namespace QnAuto

namespace qngui {
bool SaveScreenshot(HWND window, const std::string& path) {
    HWND h = Live(window);
    if (!h || !h->widget) return false;
    QCoreApplication::processEvents();
    QPixmap shot = h->widget->window()->grab();
    return shot.save(QString::fromStdString(path), "PNG");
}
} // namespace qngui

std::vector<QnAuto::TextArea> QnWidgetTextAreas(QWidget* top) {
    std::vector<QnAuto::TextArea> out;
    if (!top) return out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (w->window() != top || !w->isVisibleTo(top) || w->width() <= 0 || w->height() <= 0) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A mnemonic is shown underlined, as rich text: the words without the tags.
            if (label->pixmap().isNull()) text = label->text();
            if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text))
                text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The editor of a combo box is told by the combo box.
            if (!qobject_cast<QComboBox*>(edit->parentWidget())) text = edit->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            text = combo->currentText();
        }
        text.remove(QLatin1Char('&'));
        if (text.trimmed().isEmpty()) continue;
        // Only what the parents leave visible of the control.
        const QRect visible = w->visibleRegion().boundingRect();
        if (visible.isEmpty()) continue;
        // Only what the window's own rectangle holds of it.
        const QRect r = QRect(w->mapTo(top, visible.topLeft()), visible.size()).intersected(top->rect());
        if (r.isEmpty()) continue;
        QnAuto::TextArea area;
        area.rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        area.what = std::string(w->metaObject()->className()) + " \"" + text.toUtf8().toStdString() + "\"";
        out.push_back(std::move(area));
    }
    return out;
}
