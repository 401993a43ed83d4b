// Where an Explorer shows the add-ins' commands, as a host finds them: the command bars by name,
// their controls, the button an add-in put on the "Standard" toolbar or into the Tools menu, and
// the ribbon button of an add-in on the built-in tab of the current folder's kind.
#pragma once

#include <string>
#include <vector>

#include "AddinHost.h"
#include "platform/com/ComPtr.h"
#include "platform/outlook/Office.h"
#include "platform/outlook/Outlook.h"

namespace qnoutlook {

// The bar of an Explorer named `name`: the first of that name, or the last with `last`.
QnComPtr<Office::CommandBar> FindBar(Outlook::_Explorer* explorer, const OLECHAR* name, bool last);
// The controls of a bar, in order (none for a null bar).
std::vector<QnComPtr<Office::CommandBarControl>> ControlsOf(Office::CommandBar* bar);
// The control as a popup, or null.
QnComPtr<Office::CommandBarPopup> AsPopup(Office::CommandBarControl* control);
// The controls of a place: "toolbar" (the "Standard" bar) or "menu" (the Tools menu, 30007, of the
// last "Menu Bar").
std::vector<QnComPtr<Office::CommandBarControl>> PlaceControls(Outlook::_Explorer* explorer,
                                                               const std::string& place);
// A button that an add-in put into a place: built-in controls carry no tag. Null when none.
QnComPtr<Office::CommandBarControl> AddinButton(Outlook::_Explorer* explorer, const std::string& place);

// The built-in ribbon tab of a folder kind ("Mail", "Calendar", ...; see FolderKindOf).
std::string KindTab(const std::string& kind);
// The first visible button with an action on tab `tab` of the loaded add-ins: the add-in's index
// and the button; false when none shows one.
bool FindRibbonButton(const std::vector<LoadedAddin>& addins, const std::string& tab, size_t* addin,
                      const QnRibbonButton** button);

} // namespace qnoutlook
