#include "addin/HandlerButtonExport.h"

#include "addin/ExportCommand.h"
#include "addin/FernwickExtension.h"

namespace Toolbars {

void CHandlerButtonExport::OnInvoke() {
    QnComPtr<IDispatch> application;
    try {
        application = CGlobalObjects::Instance().GetFernwickExtension()->GetApplication();
    } catch (...) {
    }
    QnExportCommand(application.Get(), ExportEntryPoint::CommandBar, "HandlerButtonExport",
                    "Toolbars::CHandlerButtonExport::OnInvoke");
}

} // namespace Toolbars
