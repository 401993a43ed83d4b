// The host program's own Qt windows as window handles (QnQtHost.h): they own dialogs, and while a
// modal dialog has them disabled their widgets take no input.
#include <QApplication>
#include <QEvent>

#include "platform/gui/GuiInternal.h"
#include "platform/gui/QnQtHost.h"

namespace {

// Input to the host program's own windows: refused while a modal dialog has them disabled.
class HostGuard : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || !w->window()) return false;
        HWND top = qngui::FromWidget(w->window());
        if (!top || top->kind != QnWindowKind::Host || top->destroyed) return false;
        if (ev->type() == QEvent::WindowActivate && w == top->widget) {
            top->activated = qngui::NextActivation();
            // A disabled window takes no activation: its enabled popup (the modal dialog) does.
            if (top->style & WS_DISABLED)
                if (HWND popup = qngui::EnabledPopupOf(top)) {
                    // Queued to the popup itself: dropped with it, and with the application.
                    QWidget* target = popup->widget;
                    QMetaObject::invokeMethod(
                        target,
                        [target] {
                            qngui::RaiseWindow(target);
                            target->activateWindow();
                            QApplication::setActiveWindow(target);
                        },
                        Qt::QueuedConnection);
                }
        }
        return qngui::InputBlocked(w, ev);
    }
};

} // namespace

HWND QnHostWindow(QWidget* widget) {
    if (!widget) return nullptr;
    QWidget* window = widget->window();
    if (HWND h = qngui::Live(qngui::FromWidget(window))) return h;
    static HostGuard* guard = [] {
        auto* g = new HostGuard;
        QCoreApplication::instance()->installEventFilter(g);
        return g;
    }();
    // No router: the host's widgets keep their own input; the guard only refuses it while the
    // window is disabled.
    HWND h = qngui::NewWindow("QnHostWindow", QnWindowKind::Host, nullptr);
    h->widget = window;
    qngui::BindWidget(h, window);
    h->style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | (window->isVisible() ? WS_VISIBLE : 0);
    h->classProc = DefWindowProcA;
    h->proc = DefWindowProcA;
    h->activated = qngui::NextActivation();
    QObject::connect(window, &QObject::destroyed, guard, [h, created = h->created, window] {
        qngui::ForgetHostWindow(h, created, window);
    });
    return h;
}
