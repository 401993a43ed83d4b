#include "ExplorerWindow.h"

#include "ExplorerCommands.h"

#include <fstream>
#include <filesystem>
#include <cstdlib>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/gui/QnQtHost.h"

#include "platform/com/Variant.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace qnoutlook {

namespace {

QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString Q(const std::u16string& wide) {
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

QImage ImageOf(const QnRgbaPixels& p) {
    if (p.width <= 0 || p.height <= 0) return {};
    QImage image(p.rgba.data(), p.width, p.height, p.width * 4, QImage::Format_RGBA8888);
    return image.copy();
}

QString DateText(const FILETIME& ft) {
    const quint64 ticks = (quint64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (ticks == 0) return {};
    const qint64 ms = qint64((ticks - 116444736000000000ULL) / 10000ULL);
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// ---- the saved bars
// Office keeps the custom controls that were not added as Temporary in the user's saved bars, and
// puts them back at the next start; temporary ones end with the program. A line a control:
// place ("toolbar" or the popup's id in the menu bar), style, face id, tag, caption (UTF-8, tabs).
std::string SavedBarsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = config && *config ? config : std::string(home ? home : ".") + "/.config";
    return base + "/qnoutlook/commandbars.txt";
}

struct SavedControl {
    std::string place;
    int style = 0, faceId = 0;
    std::u16string tag, caption;
};

std::vector<SavedControl> PermanentControls(Outlook::_Explorer* explorer) {
    std::vector<SavedControl> out;
    const auto take = [&out](Office::CommandBar* bar, const std::string& place) {
        for (auto& control : ControlsOf(bar)) {
            QnControlFace face;
            if (FAILED(QnReadControl(control.Get(), &face)) || face.temporary || face.tag.empty() ||
                face.type != Office::msoControlButton)
                continue;
            out.push_back({place, static_cast<int>(face.style), face.faceId, face.tag, face.caption});
        }
    };
    take(FindBar(explorer, OLESTR("Standard"), false).Get(), "toolbar");
    for (auto& control : ControlsOf(FindBar(explorer, OLESTR("Menu Bar"), true).Get()))
        if (QnComPtr<Office::CommandBarPopup> popup = AsPopup(control.Get()))
            take(popup->GetCommandBar().Get(), std::to_string(popup->GetId()));
    return out;
}

// The control of a saved line added to the Explorer's bars, as it was.
void RestoreControl(Outlook::_Explorer* explorer, const SavedControl& saved) {
    QnComPtr<Office::CommandBar> bar;
    if (saved.place == "toolbar") {
        bar = FindBar(explorer, OLESTR("Standard"), false);
    } else {
        for (auto& control : ControlsOf(FindBar(explorer, OLESTR("Menu Bar"), true).Get()))
            if (QnComPtr<Office::CommandBarPopup> popup = AsPopup(control.Get());
                popup && std::to_string(popup->GetId()) == saved.place)
                bar = popup->GetCommandBar();
    }
    if (!bar) return;
    VARIANT type = QnVariantFromInt(Office::msoControlButton), missing, permanent;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    VariantInit(&permanent);
    permanent.vt = VT_BOOL;
    permanent.boolVal = VARIANT_FALSE;
    QnComPtr<Office::CommandBarControl> control = bar->GetControls()->Add(type, missing, missing, missing, permanent);
    QnComPtr<Office::_CommandBarButton> button;
    if (FAILED(button.QueryFrom(control.Get(), Office::_CommandBarButton::iid))) return;
    button->PutStyle(static_cast<Office::MsoButtonStyle>(saved.style));
    button->PutCaption(QnBstr(QnBstrFromWide(saved.caption)).Get());
    button->PutTag(QnBstr(QnBstrFromWide(saved.tag)).Get());
    if (saved.faceId > 0) {
        button->PutBuiltInFace(VARIANT_TRUE);
        button->PutFaceId(saved.faceId);
    }
}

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

ExplorerWindow::ExplorerWindow(MailStore& store, Outlook::_Application* application, AddinHost& addins,
                               bool ribbon)
    : store_(store), application_(application), addins_(addins), ribbon_(ribbon) {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (ribbon_) {
        ribbonBar_ = new QFrame(central);
        ribbonBar_->setObjectName(QStringLiteral("ribbon"));
        layout->addWidget(ribbonBar_);
    } else {
        standard_ = addToolBar(QStringLiteral("Standard"));
        standard_->setObjectName(QStringLiteral("Standard"));
        standard_->setMovable(false);
        standard_->setIconSize(QSize(16, 16));
    }
    pages_ = new QStackedWidget(central);
    auto* splitter = new QSplitter(pages_);
    tree_ = new QTreeWidget(splitter);
    tree_->setHeaderLabel(QStringLiteral("Folders"));
    list_ = new QTreeWidget(splitter);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAlternatingRowColors(true);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({240, 720});
    pages_->addWidget(splitter);
    auto* closed =
        new QLabel(QStringLiteral("No Explorer window is open.\nChoose File > New Explorer Window."), pages_);
    closed->setAlignment(Qt::AlignCenter);
    pages_->addWidget(closed);
    layout->addWidget(pages_, 1);
    setCentralWidget(central);
    status_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);
    resize(1000, 640);

    BuildTree();
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { FolderClicked(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { ItemsSelected(); });
    ShowExplorerState();
}

ExplorerWindow::~ExplorerWindow() {
    menuBar()->clear();
    if (standard_) standard_->clear();
}

void ExplorerWindow::Report(const std::string& textUtf8) {
    MessageBoxA(nullptr, QnUtf8ToAnsi(textUtf8).c_str(), "Microsoft Outlook", MB_OK | MB_ICONERROR);
}

void ExplorerWindow::BuildTree() {
    std::function<void(const std::vector<std::unique_ptr<FolderNode>>&, QTreeWidgetItem*)> add =
        [&](const std::vector<std::unique_ptr<FolderNode>>& nodes, QTreeWidgetItem* parent) {
            for (const auto& n : nodes) {
                auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
                item->setText(0, n->count ? Q(n->name) + QStringLiteral(" (%1)").arg(n->count) : Q(n->name));
                item->setToolTip(0, Q(n->containerClass));
                nodes_[item] = n.get();
                add(n->children, item);
            }
        };
    add(store_.Folders(), nullptr);
    tree_->expandAll();
}

std::string ExplorerWindow::CurrentKindTab() const {
    return KindTab(FolderKindOf(current_ ? current_->containerClass : std::string()));
}

bool ExplorerWindow::OpenExplorer(std::string& error) {
    if (explorer_) return true;
    if (!current_) {
        // The inbox, else the first mail folder that holds items, else the first folder.
        std::function<const FolderNode*(const std::vector<std::unique_ptr<FolderNode>>&, bool)> find =
            [&](const std::vector<std::unique_ptr<FolderNode>>& nodes, bool byName) -> const FolderNode* {
            for (const auto& n : nodes) {
                if (byName ? n->name == "Inbox" : n->count > 0 && FolderKindOf(n->containerClass) == "Mail")
                    return n.get();
                if (const FolderNode* f = find(n->children, byName)) return f;
            }
            return nullptr;
        };
        current_ = find(store_.Folders(), true);
        if (!current_) current_ = find(store_.Folders(), false);
        if (!current_ && !store_.Folders().empty()) current_ = store_.Folders().front().get();
    }
    QnComPtr<IMAPIFolder> folder;
    HRESULT hr = current_ ? store_.OpenFolder(*current_, folder.Receive()) : S_OK;
    if (SUCCEEDED(hr))
        hr = QnOpenExplorer(application_.Get(), folder.Get(), QnExplorerBars{}, explorer_.Receive());
    // The Explorer's window, as its IOleWindow says: the add-ins' dialogs are owned by it.
    if (SUCCEEDED(hr)) hr = QnExplorerSetWindow(explorer_.Get(), QnHostWindow(this));
    if (SUCCEEDED(hr) && !ribbon_) RestoreBars();
    if (FAILED(hr)) {
        error = "The Explorer cannot be opened: " + DescribeFailure(hr);
        return false;
    }
    ShowExplorerState();
    return true;
}

void ExplorerWindow::CloseExplorer() {
    if (!explorer_) return;
    menuBar()->clear();
    if (standard_) standard_->clear();
    QnComPtr<Outlook::_Explorer> closing = std::move(explorer_);
    closing->raw_Close();
    ShowExplorerState();
}

void ExplorerWindow::ShowExplorerState() {
    updating_ = true;
    pages_->setCurrentIndex(explorer_ ? 0 : 1);
    for (const auto& [item, node] : nodes_)
        if (node == current_) tree_->setCurrentItem(const_cast<QTreeWidgetItem*>(item));
    updating_ = false;
    ShowItems();
    RefreshCommands();
    const QString folder = current_ && explorer_ ? Q(current_->name) : QStringLiteral("No Explorer");
    setWindowTitle(folder + QStringLiteral(" - qnoutlook"));
    status_->setText(explorer_ && current_ ? QStringLiteral("%1 items  |  %2  |  Outlook %3")
                                                 .arg(items_.size())
                                                 .arg(Q(current_->path))
                                                 .arg(Q(application_->GetVersion().ToWide()))
                                           : QString());
}

void ExplorerWindow::FolderClicked() {
    if (updating_) return;
    auto it = nodes_.find(tree_->currentItem());
    if (it == nodes_.end() || it->second == current_) return;
    if (!explorer_) {
        current_ = it->second;
        return;
    }
    QnComPtr<IMAPIFolder> folder;
    HRESULT hr = store_.OpenFolder(*it->second, folder.Receive());
    if (SUCCEEDED(hr)) hr = QnExplorerSetFolder(explorer_.Get(), folder.Get());
    if (hr == S_OK)
        current_ = it->second;
    else if (FAILED(hr))
        Report("The folder \"" + it->second->path + "\" cannot be opened: " + DescribeFailure(hr));
    ShowExplorerState();
}

void ExplorerWindow::ShowItems() {
    updating_ = true;
    list_->clear();
    items_.clear();
    const std::string kind = FolderKindOf(current_ ? current_->containerClass : std::string());
    if (kind == "Contacts")
        list_->setHeaderLabels(
            {QStringLiteral("Name"), QStringLiteral("Company"), QStringLiteral("Modified")});
    else if (kind == "Calendar")
        list_->setHeaderLabels(
            {QStringLiteral("Subject"), QStringLiteral("Organizer"), QStringLiteral("Start")});
    else if (kind == "Mail")
        list_->setHeaderLabels(
            {QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("Received")});
    else
        list_->setHeaderLabels({QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("Date")});
    if (explorer_ && current_) {
        const HRESULT hr = store_.ListItems(*current_, items_);
        if (FAILED(hr)) status_->setText(Q("The items cannot be listed: " + DescribeFailure(hr)));
        for (const ItemRow& row : items_) {
            auto* item = new QTreeWidgetItem(list_);
            item->setText(0, Q(row.title));
            item->setText(1, Q(row.from));
            item->setText(2, DateText(row.date));
        }
        list_->header()->resizeSection(0, 380);
        list_->header()->resizeSection(1, 180);
    }
    updating_ = false;
}

void ExplorerWindow::ItemsSelected() {
    if (updating_ || !explorer_) return;
    std::vector<SBinary> ids;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected() && size_t(i) < items_.size()) {
            SBinary b{static_cast<ULONG>(items_[size_t(i)].entryId.size()), items_[size_t(i)].entryId.data()};
            ids.push_back(b);
        }
    const HRESULT hr = QnExplorerSelectIds(explorer_.Get(), ids);
    if (FAILED(hr)) Report("The selection cannot be made: " + DescribeFailure(hr));
}

bool ExplorerWindow::SelectFolder(const std::string& path, std::string& error) {
    const FolderNode* node = store_.FindPath(path);
    if (!node) {
        error = "no folder \"" + path + "\"";
        return false;
    }
    for (const auto& [item, n] : nodes_)
        if (n == node) tree_->setCurrentItem(const_cast<QTreeWidgetItem*>(item));
    if (current_ != node) {
        error = "the folder \"" + path + "\" did not become current";
        return false;
    }
    return true;
}

bool ExplorerWindow::SelectItems(const std::vector<int>& rows, std::string& error) {
    if (!explorer_) {
        error = "no Explorer is open";
        return false;
    }
    for (int r : rows)
        if (r < 0 || r >= list_->topLevelItemCount()) {
            error = "no item " + std::to_string(r + 1) + " (the list holds " +
                    std::to_string(list_->topLevelItemCount()) + ")";
            return false;
        }
    updating_ = true;
    list_->clearSelection();
    for (int r : rows)
        list_->topLevelItem(r)->setSelected(true);
    if (!rows.empty())
        list_->setCurrentItem(list_->topLevelItem(rows.front()), 0, QItemSelectionModel::NoUpdate);
    updating_ = false;
    ItemsSelected();
    return true;
}

bool ExplorerWindow::HasButton(const std::string& place) {
    if (!explorer_) return false;
    if (place == "ribbon") {
        return ribbon_ && FindRibbonButton(addins_.Addins(), CurrentKindTab(), nullptr, nullptr);
    }
    if (ribbon_) return false; // the command bars are not shown beside a ribbon
    try {
        return static_cast<bool>(AddinButton(explorer_.Get(), place));
    } catch (const QnComError&) {
        return false;
    }
}

bool ExplorerWindow::PressButton(const std::string& place, std::string& error) {
    if (!HasButton(place)) {
        error = "no Export button on the " + place;
        return false;
    }
    if (place == "ribbon") {
        size_t index = 0;
        const QnRibbonButton* b = nullptr;
        if (!FindRibbonButton(addins_.Addins(), CurrentKindTab(), &index, &b)) return false;
        QnComPtr<Outlook::_Explorer> context = explorer_;
        return addins_.CallAction(index, b->onAction, b->id, b->tag, context.Get(), error);
    }
    QnComPtr<Office::CommandBarControl> button = AddinButton(explorer_.Get(), place);
    int reached = 0;
    const HRESULT hr = QnClickControl(button.Get(), nullptr, &reached);
    if (FAILED(hr)) error = "the click failed: " + DescribeFailure(hr);
    return SUCCEEDED(hr);
}

void ExplorerWindow::RefreshCommands() {
    menuBar()->clear();
    if (ribbon_) {
        BuildProgramMenu(menuBar()->addMenu(QStringLiteral("&File")));
        BuildRibbon();
    } else {
        BuildLegacyBars();
    }
}

void ExplorerWindow::InvalidateRibbon() {
    images_.clear();
    RefreshCommands();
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

void ExplorerWindow::SaveBars() {
    if (!explorer_) return; // nothing to take them from: the saved bars stay as they were
    std::string text;
    try {
        for (const SavedControl& c : PermanentControls(explorer_.Get()))
            text += c.place + "\t" + std::to_string(c.style) + "\t" + std::to_string(c.faceId) + "\t" +
                    QnWideToUtf8(c.tag) + "\t" + QnWideToUtf8(c.caption) + "\n";
    } catch (const QnComError&) {
        return;
    }
    const std::string path = SavedBarsPath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void ExplorerWindow::RestoreBars() {
    std::ifstream in(SavedBarsPath(), std::ios::binary);
    for (std::string line; explorer_ && std::getline(in, line);) {
        std::vector<std::string> f;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (f.size() != 5) continue;
        try {
            RestoreControl(explorer_.Get(), {f[0], std::atoi(f[1].c_str()), std::atoi(f[2].c_str()),
                                             QnUtf8ToWide(f[3]), QnUtf8ToWide(f[4])});
        } catch (const QnComError&) {
        }
    }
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

void ExplorerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QApplication::quit();
}

} // namespace qnoutlook
