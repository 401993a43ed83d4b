#include "ExplorerCommands.h"

#include "platform/com/Variant.h"
#include "platform/outlook/QnOutlookExtras.h"

namespace qnoutlook {

QnComPtr<Office::CommandBar> FindBar(Outlook::_Explorer* explorer, const OLECHAR* name, bool last) {
    QnComPtr<Office::CommandBar> found;
    QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
    for (int i = 1; bars && i <= bars->GetCount(); ++i) {
        QnComPtr<Office::CommandBar> bar = bars->GetItem(QnVariantFromInt(i));
        if (bar && bar->GetName().ToWide() == name) {
            found = bar;
            if (!last) break;
        }
    }
    return found;
}

std::vector<QnComPtr<Office::CommandBarControl>> ControlsOf(Office::CommandBar* bar) {
    std::vector<QnComPtr<Office::CommandBarControl>> out;
    if (!bar) return out;
    QnComPtr<Office::CommandBarControls> controls = bar->GetControls();
    for (int i = 1; controls && i <= controls->GetCount(); ++i)
        out.push_back(controls->GetItem(QnVariantFromInt(i)));
    return out;
}

QnComPtr<Office::CommandBarPopup> AsPopup(Office::CommandBarControl* control) {
    QnComPtr<Office::CommandBarPopup> popup;
    if (control) popup.QueryFrom(control, Office::CommandBarPopup::iid);
    return popup;
}

std::vector<QnComPtr<Office::CommandBarControl>> PlaceControls(Outlook::_Explorer* explorer,
                                                               const std::string& place) {
    if (place == "toolbar") return ControlsOf(FindBar(explorer, OLESTR("Standard"), false).Get());
    for (auto& control : ControlsOf(FindBar(explorer, OLESTR("Menu Bar"), true).Get())) {
        QnComPtr<Office::CommandBarPopup> popup = AsPopup(control.Get());
        if (popup && popup->GetId() == 30007) return ControlsOf(popup->GetCommandBar().Get());
    }
    return {};
}

QnComPtr<Office::CommandBarControl> AddinButton(Outlook::_Explorer* explorer, const std::string& place) {
    for (auto& control : PlaceControls(explorer, place)) {
        QnControlFace face;
        if (SUCCEEDED(QnReadControl(control.Get(), &face)) && face.type == Office::msoControlButton &&
            !face.tag.empty())
            return control;
    }
    return {};
}

std::string KindTab(const std::string& kind) {
    if (kind == "Calendar") return "TabCalendar";
    if (kind == "Contacts") return "TabContacts";
    if (kind == "Tasks") return "TabTasks";
    if (kind == "Journal") return "TabJournals";
    if (kind == "Notes") return "TabNotes";
    return "TabMail";
}

bool FindRibbonButton(const std::vector<LoadedAddin>& addins, const std::string& tab, size_t* addin,
                      const QnRibbonButton** button) {
    for (size_t i = 0; i < addins.size(); ++i)
        for (const QnRibbonTab& t : addins[i].ribbon.tabs)
            if (t.builtIn && t.id == tab && t.visible)
                for (const QnRibbonGroup& g : t.groups)
                    for (const QnRibbonButton& b : g.buttons)
                        if (g.visible && b.visible && !b.onAction.empty()) {
                            if (addin) *addin = i;
                            if (button) *button = &b;
                            return true;
                        }
    return false;
}

} // namespace qnoutlook
