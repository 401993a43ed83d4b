// The Qt application behind the framework, and the conversions between its texts and colours
// and the system's.
#include <QApplication>
#include <cstdlib>

#include "platform/gui/GuiInternal.h"
#include "platform/win/WinNls.h"

namespace qngui {

QApplication* App() {
    QnEnsureGuiApplication();
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

QString ToQt(const std::string& ansi) {
    std::u16string wide = QnAnsiToWide(ansi);
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

std::string FromQt(const QString& text) {
    std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    return QnWideToAnsi(wide);
}

QColor ToColour(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}


} // namespace qngui

bool QnHasGuiApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

BOOL QnEnsureGuiApplication() {
    if (QCoreApplication::instance()) return QnHasGuiApplication();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return FALSE;
    static int argc = 1;
    static char name[] = "qnfernwick";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return TRUE;
}

