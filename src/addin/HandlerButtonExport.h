// The command-bar "Export" button's Click: the export command.
#pragma once

#include "addin/CommandBarsEventHandler.h"

namespace Toolbars {

class CHandlerButtonExport : public Office::CCommandBarsEventHandlerButton {
public:
    void OnInvoke() override;
};

} // namespace Toolbars
