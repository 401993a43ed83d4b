// Window timers: each is a Qt timer of its window that posts WM_TIMER, one at a time (a timer
// whose message waits in the queue posts no second one), and goes with the window.
#include <QTimer>

#include "platform/gui/GuiInternal.h"

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC) {
    HWND h = qngui::Live(window);
    if (!h) return 0;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(int(std::max<UINT>(elapse, 1)));
    QObject::connect(timer.get(), &QTimer::timeout, [h, id] {
        if (!qngui::Live(h)) return;
        if (qngui::TimerPending(h, id)) return;
        PostMessageA(h, WM_TIMER, id, 0);
    });
    timer->start();
    h->timers[id] = std::move(timer);
    return id;
}
BOOL KillTimer(HWND window, UINT_PTR id) {
    HWND h = qngui::Live(window);
    if (!h) return FALSE;
    return h->timers.erase(id) ? TRUE : FALSE;
}
