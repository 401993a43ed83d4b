// The thread's message queue over Qt's event loop: posting and sending, peeking, waiting,
// translating keys into characters and dispatching, and the dispatcher that pumps the queue when
// the host program's own loop (Qt's) runs rather than one of ours.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <deque>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinBase.h"

namespace {

struct Queued {
    MSG msg;
    std::shared_ptr<QEvent> event;
    QPointer<QWidget> target;
};

struct ThreadState {
    std::deque<Queued> queue;
    std::map<DWORD, Queued> taken; // input events of messages taken and not yet dispatched
    const Queued* current = nullptr;
    bool quit = false;
    int waitDepth = 0;
    DWORD serial = 0;
    DWORD lastMessagePos = 0;
    Qt::KeyboardModifiers modifiers;
    bool dispatcherPosted = false;
    QEvent* bypass = nullptr;
    QPointer<QWidget> bypassTarget; // the widget `bypass` is being delivered to
};
thread_local ThreadState ts;

constexpr int kDispatchEvent = QEvent::User + 77;
BOOL (*g_hostFilter)(MSG*) = nullptr;

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != kDispatchEvent) return QObject::event(e);
        ts.dispatcherPosted = false;
        if (ts.waitDepth > 0) return true; // an explicit loop of ours takes the messages
        // The host's own loop: its filter first (an application on the framework pretranslates
        // there), else the keys of a modeless dialog go through IsDialogMessageA.
        MSG msg;
        while (!ts.queue.empty() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QN_NOEVENTS)) {
            if (g_hostFilter) {
                if (g_hostFilter(&msg)) continue;
            } else if (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR) {
                HWND top = GetAncestor(msg.hwnd, GA_ROOT);
                if (top && top->kind == QnWindowKind::Dialog && IsDialogMessageA(top, &msg)) continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return true;
    }
};
Dispatcher* TheDispatcher() {
    static Dispatcher* d = new Dispatcher;
    return d;
}


bool Take(LPMSG msg, bool remove) {
    if (ts.queue.empty()) return false;
    Queued& q = ts.queue.front();
    *msg = q.msg;
    ts.lastMessagePos = DWORD(MAKELONG(WORD(q.msg.pt.x), WORD(q.msg.pt.y)));
    if (remove) {
        if (q.event) {
            ts.taken[q.msg.time] = q;
            while (ts.taken.size() > 64)
                ts.taken.erase(ts.taken.begin());
        }
        ts.queue.pop_front();
    }
    return true;
}

} // namespace

namespace qngui {

void WakeDispatcher() {
    if (ts.dispatcherPosted || !QCoreApplication::instance()) return;
    ts.dispatcherPosted = true;
    QCoreApplication::postEvent(TheDispatcher(), new QEvent(QEvent::Type(kDispatchEvent)));
}

void PostInput(HWND h, UINT message, WPARAM w, LPARAM l, QEvent* event, QWidget* target) {
    Queued q;
    if (QCoreApplication::instance()) {
        QPoint p = QCursor::pos();
        SetCursorPoint({p.x(), p.y()});
    }
    q.msg = {h, message, w, l, ++ts.serial, CursorPoint()};
    if (event) q.event.reset(event->clone());
    q.target = target;
    ts.queue.push_back(std::move(q));
    WakeDispatcher();
}

void WaitForEvents() {
    if (!QCoreApplication::instance()) return;
    ++ts.waitDepth;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    --ts.waitDepth;
}

Qt::KeyboardModifiers Modifiers() {
    return ts.modifiers;
}

void SetModifiers(Qt::KeyboardModifiers modifiers) {
    ts.modifiers = modifiers;
}

bool Bypassing(const QEvent* event) {
    return event == ts.bypass;
}

bool PropagatedMouse(const QEvent* event, const QWidget* widget) {
    const QEvent* delivered = ts.bypass;
    if (!delivered || event == delivered || event->type() != delivered->type() || !ts.bypassTarget) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }
    auto* m = static_cast<const QMouseEvent*>(event);
    auto* d = static_cast<const QMouseEvent*>(delivered);
    return m->globalPosition() == d->globalPosition() && m->button() == d->button() &&
           widget->isAncestorOf(ts.bypassTarget);
}

bool TimerPending(HWND window, UINT_PTR id) {
    for (const auto& q : ts.queue)
        if (q.msg.hwnd == window && q.msg.message == WM_TIMER && q.msg.wParam == id) return true;
    return false;
}

bool DeliverCurrentInput(HWND h, UINT message) {
    const Queued* q = ts.current;
    if (!q || !q->event || q->msg.hwnd != h || !q->target) return false;
    QEvent* ev = q->event.get();
    if (ev->type() == QEvent::KeyPress) {
        bool printable = Printable(static_cast<QKeyEvent*>(ev));
        if ((message == WM_CHAR) != printable) return false;
    }
    QEvent* saved = ts.bypass;
    QPointer<QWidget> savedTarget = ts.bypassTarget;
    ts.bypass = ev;
    QPointer<QWidget> target = q->target;
    ts.bypassTarget = target;
    ev->setAccepted(false);
    QCoreApplication::sendEvent(target, ev);
    ts.bypass = saved;
    ts.bypassTarget = savedTarget;
    return true;
}

bool QuitPending() {
    return ts.quit;
}

bool InOwnLoop() {
    return ts.waitDepth > 0;
}

} // namespace qngui

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !qngui::Live(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    qngui::PostInput(window, message, wParam, lParam, nullptr, nullptr);
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = qngui::Live(window);
    if (!h || !h->proc) return 0;
    return h->proc(h, message, wParam, lParam);
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT, UINT, UINT remove) {
    if (!msg) return FALSE;
    if (!(remove & PM_QN_NOEVENTS) && QCoreApplication::instance()) {
        ++ts.waitDepth;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        --ts.waitDepth;
    }
    if (window) {
        // That window's first message comes forward; the others keep their order.
        for (auto it = ts.queue.begin(); it != ts.queue.end(); ++it)
            if (it->msg.hwnd == window) {
                Queued found = std::move(*it);
                ts.queue.erase(it);
                ts.queue.push_front(std::move(found));
                break;
            }
        if (ts.queue.empty() || ts.queue.front().msg.hwnd != window) return FALSE;
    }
    if (ts.queue.empty() && ts.quit) {
        *msg = {nullptr, WM_QUIT, 0, 0, 0, {}};
        if (remove & PM_REMOVE) ts.quit = false;
        return TRUE;
    }
    return Take(msg, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    for (;;) {
        if (!ts.queue.empty()) {
            Take(msg, true);
            return TRUE;
        }
        if (ts.quit) {
            ts.quit = false;
            *msg = {nullptr, WM_QUIT, 0, 0, 0, {}};
            return FALSE;
        }
        if (!QCoreApplication::instance()) return FALSE;
        ++ts.waitDepth;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        --ts.waitDepth;
    }
}

void QnSetHostMessageFilter(BOOL (*filter)(MSG* msg)) {
    g_hostFilter = filter;
}

BOOL WaitMessage() {
    qngui::WaitForEvents();
    return TRUE;
}

void PostQuitMessage(int) {
    ts.quit = true;
    qngui::WakeDispatcher();
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    auto it = ts.taken.find(msg->time);
    if (it == ts.taken.end() || !it->second.event || it->second.event->type() != QEvent::KeyPress)
        return FALSE;
    int c = qngui::KeyChar(static_cast<QKeyEvent*>(it->second.event.get()));
    if (!c) return FALSE;
    Queued q = it->second;
    q.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    q.msg.wParam = WPARAM(c);
    q.msg.time = ++ts.serial;
    ts.queue.push_front(std::move(q));
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    HWND h = qngui::Live(msg->hwnd);
    if (!h) return 0;
    if (msg->message == WM_TIMER && !h->timers.count(UINT_PTR(msg->wParam))) return 0;
    const Queued* saved = ts.current;
    Queued found;
    auto it = ts.taken.find(msg->time);
    if (it != ts.taken.end()) {
        found = it->second;
        found.msg = *msg;
        ts.current = &found;
        if (found.event) {
            if (auto* input = dynamic_cast<QInputEvent*>(found.event.get()))
                ts.modifiers = input->modifiers();
        }
    } else {
        ts.current = nullptr;
    }
    LRESULT r = SendMessageA(h, msg->message, msg->wParam, msg->lParam);
    ts.current = saved;
    if (it != ts.taken.end()) ts.taken.erase(msg->time);
    return r;
}

DWORD GetMessagePos() {
    return ts.lastMessagePos;
}
