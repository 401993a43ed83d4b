// The Explorer window's menus and toolbar: the program's own commands, and in earlier versions
// than Outlook 2010 the Explorer's command bars ("Menu Bar" and "Standard") drawn as Qt's menus
// and tool buttons, with the add-ins' controls in them; and the bars described as a person sees
// them.
#include "ExplorerWindow.h"

#include "ExplorerCommands.h"
#include "ExplorerQt.h"

#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "platform/win/WinNls.h"

namespace qnoutlook {

namespace {

QIcon FaceIcon(const QnControlFace& face, QStyle* style) {
    QnRgbaPixels colour, mask;
    if (face.picture && PicturePixels(face.picture.Get(), colour)) {
        QImage image = ImageOf(colour);
        if (face.mask && PicturePixels(face.mask.Get(), mask) && mask.width == colour.width &&
            mask.height == colour.height) {
            // A white pixel of the mask is transparent.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (mask.rgba[(size_t(y) * size_t(mask.width) + size_t(x)) * 4] > 127)
                        image.setPixelColor(x, y, Qt::transparent);
        }
        return QIcon(QPixmap::fromImage(image));
    }
    const std::u16string caption = face.caption;
    if (caption.find(u"Print") != std::u16string::npos)
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    if (caption.find(u"Delete") != std::u16string::npos) return style->standardIcon(QStyle::SP_TrashIcon);
    return style->standardIcon(QStyle::SP_FileIcon);
}

QString Caption(const std::u16string& caption) {
    return Q(caption);
}

} // namespace

void ExplorerWindow::RefreshCommands() {
    menuBar()->clear();
    if (ribbon_) {
        BuildProgramMenu(menuBar()->addMenu(QStringLiteral("&File")));
        BuildRibbon();
    } else {
        BuildLegacyBars();
    }
}

void ExplorerWindow::ReleaseCommands() {
    menuBar()->clear();
    if (standard_) standard_->clear();
}

void ExplorerWindow::BuildProgramMenu(QMenu* menu, bool withExit) {
    QAction* open = menu->addAction(QStringLiteral("&New Explorer Window"), this, [this] {
        std::string error;
        if (!OpenExplorer(error)) Report(error);
    });
    open->setEnabled(!explorer_);
    QAction* close =
        menu->addAction(QStringLiteral("&Close Explorer Window"), this, [this] { CloseExplorer(); });
    close->setEnabled(static_cast<bool>(explorer_));
    if (!withExit) return;
    menu->addSeparator();
    menu->addAction(QStringLiteral("E&xit"), this, [this] { this->close(); });
}

void ExplorerWindow::BuildLegacyBars() {
    if (standard_) standard_->clear();
    if (explorer_) {
        try {
            const auto addControl = [this](QnComPtr<Office::CommandBarControl> control, QMenu* menu,
                                           QToolBar* bar) {
                QnControlFace face;
                if (FAILED(QnReadControl(control.Get(), &face))) return;
                const QIcon icon = FaceIcon(face, style());
                QString caption = Caption(face.caption);
                const bool custom = !face.tag.empty();
                const auto click = [this, control] {
                    const HRESULT hr = QnClickControl(control.Get());
                    if (FAILED(hr)) Report("The button does not answer: " + DescribeFailure(hr));
                };
                if (menu) {
                    // Outlook's own Exit of the File menu ends the program; its other commands are
                    // shown disabled.
                    constexpr int kExit = 752;
                    QAction* a = menu->addAction(icon, caption);
                    a->setEnabled(custom || face.id == kExit);
                    if (custom)
                        connect(a, &QAction::triggered, this, click);
                    else if (face.id == kExit)
                        connect(a, &QAction::triggered, this, [this] { this->close(); });
                } else {
                    // A button's tooltip is its caption, as Office shows it; the tag is the
                    // add-in's own mark, never shown.
                    auto* button = new QToolButton(bar);
                    button->setIcon(icon);
                    button->setText(caption);
                    QString tip = caption;
                    tip.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
                    button->setToolTip(tip);
                    button->setAutoRaise(true);
                    button->setToolButtonStyle(face.style == Office::msoButtonIcon ? Qt::ToolButtonIconOnly
                                               : face.style == Office::msoButtonCaption
                                                   ? Qt::ToolButtonTextOnly
                                                   : Qt::ToolButtonTextBesideIcon);
                    if (custom) connect(button, &QToolButton::clicked, this, click);
                    bar->addWidget(button);
                }
            };
            for (auto& control : ControlsOf(FindBar(explorer_.Get(), OLESTR("Menu Bar"), true).Get())) {
                QnComPtr<Office::CommandBarPopup> popup = AsPopup(control.Get());
                if (!popup) continue;
                QMenu* menu = menuBar()->addMenu(Caption(popup->GetCaption().ToWide()));
                if (popup->GetId() == 30002) { // File: the program's own commands first
                    BuildProgramMenu(menu, false);
                    menu->addSeparator();
                }
                for (auto& item : ControlsOf(popup->GetCommandBar().Get()))
                    addControl(item, menu, nullptr);
            }
            for (auto& control : ControlsOf(FindBar(explorer_.Get(), OLESTR("Standard"), false).Get()))
                addControl(control, nullptr, standard_);
        } catch (const QnComError& e) {
            status_->setText(Q("The command bars cannot be read: " + DescribeFailure(e.Error())));
        }
    }
    if (menuBar()->actions().isEmpty()) BuildProgramMenu(menuBar()->addMenu(QStringLiteral("&File")));
}

std::string ExplorerWindow::DescribeBars() const {
    std::string out;
    const auto text = [](const QString& s) { return s.toStdString(); };
    for (QAction* top : menuBar()->actions()) {
        if (!top->menu()) continue;
        out += text(top->text()) + ":";
        const char* separator = " ";
        for (QAction* a : top->menu()->actions()) {
            if (a->isSeparator()) continue;
            out += separator + (a->isEnabled() ? text(a->text()) : "(" + text(a->text()) + ")");
            separator = ", ";
        }
        out += "\n";
    }
    if (standard_) {
        out += "toolbar:";
        const char* separator = " ";
        for (QAction* a : standard_->actions()) {
            QWidget* w = standard_->widgetForAction(a);
            if (!w) continue;
            out += separator + text(w->toolTip().isEmpty() ? QStringLiteral("-") : w->toolTip());
            separator = ", ";
        }
        out += "\n";
    }
    return out;
}

} // namespace qnoutlook
