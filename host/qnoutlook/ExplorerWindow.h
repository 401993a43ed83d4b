// The Outlook window of qnoutlook: the folder tree and item list of one Explorer, the ribbon that
// the add-ins describe (Outlook 2010 and later) or the command bars they extend ("Menu Bar" and
// "Standard", in earlier versions), and the program's own menu to close and reopen the Explorer.
#pragma once

#include <QMainWindow>
#include <map>
#include <string>
#include <vector>

#include "AddinHost.h"
#include "MailStore.h"
#include "ScriptText.h"
#include "platform/outlook/QnOutlookExtras.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qnoutlook {

class ExplorerWindow : public QMainWindow, public ScriptExplorer {
public:
    ExplorerWindow(MailStore& store, Outlook::_Application* application, AddinHost& addins, bool ribbon);
    ~ExplorerWindow() override;

    // A new Explorer on the current folder (the first mail folder at the start); false with `error`.
    bool OpenExplorer(std::string& error);
    void CloseExplorer();
    Outlook::_Explorer* Explorer() const { return explorer_.Get(); }

    // Makes the folder at `path` current as a click in the tree would; false when there is none.
    bool SelectFolder(const std::string& path, std::string& error) override;
    // Selects the items at these 0-based rows of the list (none: clears the selection).
    bool SelectItems(const std::vector<int>& rows, std::string& error) override;

    // The add-ins' Export button of a place: "ribbon", "toolbar" or "menu".
    bool HasButton(const std::string& place) override;
    bool PressButton(const std::string& place, std::string& error) override;

    // Redraws the ribbon or the command bars from what the add-ins gave.
    void RefreshCommands();
    // Lets go of the command-bar controls the menus and toolbars hold (before the application ends).
    void ReleaseCommands();
    // An add-in invalidated its ribbon: its pictures are asked for again.
    void InvalidateRibbon();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildTree();
    void FolderClicked();
    void ShowItems();
    void ItemsSelected();
    void BuildRibbon();
    void BuildLegacyBars();
    // The program's own commands; Exit too unless the menu has Outlook's.
    void BuildProgramMenu(QMenu* menu, bool withExit = true);

public:
    // The custom controls of the Explorer's bars that were not added as Temporary, kept in the
    // user's saved bars at the end, as Office keeps them, and put back into each new Explorer.
    void SaveBars();
    void RestoreBars();
    // The menus and the toolbar as a person sees them, a line each: "File: &New Explorer Window,
    // (&Print...), E&xit" (disabled items in brackets), "toolbar: TOOLTIP, ...". UTF-8.
    std::string DescribeBars() const;
    // The folder tree as shown, a line per folder indented by two blanks a level; a folder of
    // which the store could not read everything is followed by a tab and what it could not. UTF-8.
    std::string DescribeFolders() const;

private:
    void ShowExplorerState();
    std::string CurrentKindTab() const;
    void Report(const std::string& textUtf8);

    MailStore& store_;
    QnComPtr<Outlook::_Application> application_;
    AddinHost& addins_;
    bool ribbon_;
    QnComPtr<Outlook::_Explorer> explorer_;
    const FolderNode* current_ = nullptr;
    std::vector<ItemRow> items_;
    std::map<const QTreeWidgetItem*, const FolderNode*> nodes_;
    bool updating_ = false;

    QStackedWidget* pages_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QWidget* ribbonBar_ = nullptr;
    QToolBar* standard_ = nullptr;
    QLabel* status_ = nullptr;
    // The ribbon buttons' pictures, by add-in and button id, until an add-in invalidates its ribbon.
    std::map<std::pair<size_t, std::string>, QnRgbaPixels> images_;
};

} // namespace qnoutlook
