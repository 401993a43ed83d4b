// The Explorer window's ribbon (Outlook 2010 and later): the built-in tab of the current folder's
// kind with Outlook's own groups, which this program does not offer, and the groups and buttons
// the add-ins' custom UI puts on it, their pictures asked for once until an add-in invalidates
// its ribbon.
#include "ExplorerWindow.h"

#include "ExplorerCommands.h"
#include "ExplorerQt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qnoutlook {

void ExplorerWindow::InvalidateRibbon() {
    images_.clear();
    RefreshCommands();
}

void ExplorerWindow::BuildRibbon() {
    if (!ribbonBar_) return;
    delete ribbonBar_->layout();
    for (QWidget* child : ribbonBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    auto* outer = new QVBoxLayout(ribbonBar_);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(0);
    auto* tabs = new QTabBar(ribbonBar_);
    tabs->setExpanding(false);
    tabs->setDrawBase(true);
    for (const char* name : {"Home", "Send / Receive", "Folder", "View"})
        tabs->addTab(QString::fromLatin1(name));
    tabs->setCurrentIndex(0);
    for (int i = 1; i < tabs->count(); ++i)
        tabs->setTabEnabled(i, false); // Outlook's, not offered here
    tabs->setEnabled(static_cast<bool>(explorer_));
    outer->addWidget(tabs);
    auto* panel = new QFrame(ribbonBar_);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMinimumHeight(96);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 4, 6, 2);
    outer->addWidget(panel);
    if (!explorer_) {
        row->addStretch(1);
        return;
    }
    // Outlook's own groups of the tab, which this program does not offer.
    const auto builtInGroup =
        [&](const QString& label,
            std::initializer_list<std::pair<const char*, QStyle::StandardPixmap>> buttons) {
            auto* group = new QFrame(panel);
            auto* gl = new QVBoxLayout(group);
            gl->setContentsMargins(2, 0, 2, 0);
            gl->setSpacing(2);
            auto* bl = new QHBoxLayout();
            for (const auto& [text, pixmap] : buttons) {
                auto* b = new QToolButton(group);
                b->setText(QString::fromUtf8(text));
                b->setIcon(style()->standardIcon(pixmap));
                b->setIconSize(QSize(32, 32));
                b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                b->setAutoRaise(true);
                b->setEnabled(false);
                b->setMinimumSize(56, 66);
                bl->addWidget(b);
            }
            gl->addLayout(bl, 1);
            auto* l = new QLabel(label, group);
            l->setAlignment(Qt::AlignCenter);
            l->setEnabled(false);
            gl->addWidget(l);
            row->addWidget(group);
            auto* line = new QFrame(panel);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            row->addWidget(line);
        };
    builtInGroup(QStringLiteral("New"), {{"New Item", QStyle::SP_FileIcon}});
    builtInGroup(QStringLiteral("Delete"), {{"Delete", QStyle::SP_TrashIcon}});
    const std::string tab = CurrentKindTab();
    QnComPtr<Outlook::_Explorer> context = explorer_;
    const auto& all = addins_.Addins();
    for (size_t i = 0; i < all.size(); ++i)
        for (const QnRibbonTab& t : all[i].ribbon.tabs) {
            if (!t.builtIn || t.id != tab || !t.visible) continue;
            for (const QnRibbonGroup& g : t.groups) {
                if (!g.visible) continue;
                auto* group = new QFrame(panel);
                auto* gl = new QVBoxLayout(group);
                gl->setContentsMargins(2, 0, 2, 0);
                gl->setSpacing(2);
                auto* buttons = new QHBoxLayout();
                for (const QnRibbonButton& b : g.buttons) {
                    if (!b.visible) continue;
                    auto* button = new QToolButton(group);
                    button->setObjectName(Q(b.id));
                    button->setText(Q(b.label));
                    button->setAutoRaise(true);
                    button->setEnabled(b.enabled);
                    const int size = b.large ? 32 : 16;
                    button->setIconSize(QSize(size, size));
                    button->setToolButtonStyle(b.large ? Qt::ToolButtonTextUnderIcon
                                                       : Qt::ToolButtonTextBesideIcon);
                    if (b.showImage && !b.getImage.empty()) {
                        auto key = std::make_pair(i, b.id);
                        auto cached = images_.find(key);
                        if (cached == images_.end()) {
                            QnRgbaPixels pixels;
                            addins_.CallGetImage(i, b.getImage, b.id, b.tag, context.Get(), pixels);
                            cached = images_.emplace(key, std::move(pixels)).first;
                        }
                        const QImage image = ImageOf(cached->second);
                        if (!image.isNull()) button->setIcon(QIcon(QPixmap::fromImage(image)));
                    }
                    if (b.large) button->setMinimumSize(56, 66);
                    const size_t index = i;
                    const std::string action = b.onAction, id = b.id, tag = b.tag;
                    connect(button, &QToolButton::clicked, this, [this, index, action, id, tag] {
                        if (action.empty() || !explorer_) return;
                        std::string error;
                        QnComPtr<Outlook::_Explorer> ctx = explorer_;
                        if (!addins_.CallAction(index, action, id, tag, ctx.Get(), error))
                            Report("The ribbon callback \"" + action + "\" failed: " + error);
                    });
                    buttons->addWidget(button);
                }
                gl->addLayout(buttons, 1);
                auto* label = new QLabel(Q(g.label), group);
                label->setAlignment(Qt::AlignCenter);
                label->setEnabled(false);
                gl->addWidget(label);
                row->addWidget(group);
                auto* line = new QFrame(panel);
                line->setFrameShape(QFrame::VLine);
                line->setFrameShadow(QFrame::Sunken);
                row->addWidget(line);
            }
        }
    row->addStretch(1);
}

} // namespace qnoutlook
