// The Explorer window itself: its frame, the folder tree and the item list, opening and closing
// the Explorer, and following a click in the tree or the list into the Explorer's folder and
// selection.
#include "ExplorerWindow.h"

#include "ExplorerCommands.h"
#include "ExplorerQt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/gui/QnQtHost.h"

#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"

namespace qnoutlook {

namespace {

QString DateText(const FILETIME& ft) {
    const quint64 ticks = (quint64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (ticks == 0) return {};
    const qint64 ms = qint64((ticks - 116444736000000000ULL) / 10000ULL);
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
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
                QString text = n->count ? Q(n->name) + QStringLiteral(" (%1)").arg(n->count) : Q(n->name);
                QString tip = Q(n->containerClass);
                // A folder the store could not read whole is marked, and its tip says what is wrong.
                if (!n->damage.empty()) {
                    text += QStringLiteral(" \u26A0 damaged");
                    tip += QStringLiteral("\n") + Q(n->damage);
                    item->setForeground(0, QBrush(Qt::darkRed));
                }
                item->setText(0, text);
                item->setToolTip(0, tip);
                nodes_[item] = n.get();
                add(n->children, item);
            }
        };
    add(store_.Folders(), nullptr);
    tree_->expandAll();
}

std::string ExplorerWindow::DescribeFolders() const {
    std::string out;
    std::function<void(const QTreeWidgetItem*, int)> add = [&](const QTreeWidgetItem* item, int depth) {
        out += std::string(2 * static_cast<size_t>(depth), ' ') + item->text(0).toStdString();
        if (auto it = nodes_.find(item); it != nodes_.end() && !it->second->damage.empty())
            out += "\t" + it->second->damage;
        out += "\n";
        for (int k = 0; k < item->childCount(); ++k)
            add(item->child(k), depth + 1);
    };
    for (int k = 0; k < tree_->topLevelItemCount(); ++k)
        add(tree_->topLevelItem(k), 0);
    return out;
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

void ExplorerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QApplication::quit();
}

} // namespace qnoutlook
