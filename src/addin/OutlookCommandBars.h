// The "Export" buttons of Outlook versions without a ribbon: one at the end of the "Standard"
// toolbar, one at the end of the Tools menu. Each is added at most once per process.
#pragma once

#include "addin/CommandBarsEventHandler.h"
#include "base/RefCounted.h"
#include "platform/outlook/Office.h"

namespace Toolbars {

class CHandlerButtonExport;

class COutlookCommandBars : public CRefCountedT<FreeThreadedModel> {
public:
    // Adds the buttons whose step has not run yet. A failing step raises Error::QnExceptionText
    // and leaves its flag clear.
    void Add(IDispatch* explorer); // Outlook's Explorer, called by name
    // Disconnects the buttons' handlers (errors ignored) and drops them. The buttons are not added
    // again in this process.
    void Remove();

    bool ToolbarDone() const { return toolbarDone_; }
    bool MenuDone() const { return menuDone_; }
    size_t HandlerCount() const { return handlers_.Size(); }

private:
    void AddToolbarButton(IDispatch* explorer);
    void AddMenuButton(IDispatch* explorer);
    // Adds a button to the end of `bar` unless a control there has `tag` already.
    void AddButton(IDispatch* bar, const char* tag, Office::MsoButtonStyle style, const char* caption);

    bool toolbarDone_ = false;
    bool menuDone_ = false;
    Office::CCommandBarsEventContainerT<Office::CCommandBarsEventHandler> handlers_;
};

} // namespace Toolbars
