// What a script does to the Explorer window: makes a folder current, selects items of the list,
// finds and presses the add-ins' Export button on the ribbon, the toolbar or in the menu.
#include "ExplorerWindow.h"

#include "ExplorerCommands.h"

#include <QTreeWidget>

namespace qnoutlook {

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

} // namespace qnoutlook
