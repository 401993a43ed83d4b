#include "addin/OutlookEventSinks.h"

#include "addin/FernwickExtension.h"
#include "mapi/QnException.h"
#include "platform/com/ComError.h"
#include "platform/gui/WinUser.h"

namespace Outlook {

namespace {

// Initialises the extension with `explorer`, showing whatever escapes.
void InitializeShowingErrors(IUnknown* source, const char* file, const char* function) {
    try {
        // An Explorer by its published interface, then called by name.
        QnComPtr<IDispatch> explorer;
        if (source) explorer.QueryFrom(source, _Explorer::iid);
        if (!explorer) {
            Error::QnExceptionText error(file, function, __LINE__);
            error.SetMessage("No active explorer object found.");
            throw error;
        }
        CGlobalObjects::Instance().GetFernwickExtension()->Initialize(explorer.Get());
    } catch (const Error::QnException& error) {
        error.ShowMessage(MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
    } catch (const QnComError& error) {
        AppMessageBox(Error::ComErrorText(error.Error(), error.Description()), MB_ICONERROR);
    } catch (...) {
        AppMessageBox("Failed to initialize Brantwell Fernwick Addin.", MB_OK);
    }
}

} // namespace

COutlookEventSinkExplorer::COutlookEventSinkExplorer() {
    SinkEntry(0xF001, &COutlookEventSinkExplorer::Activate);
    SinkEntry(0xF002, &COutlookEventSinkExplorer::FolderSwitch);
    SinkEntry(0xF003, &COutlookEventSinkExplorer::BeforeFolderSwitch);
    SinkEntry(0xF004, &COutlookEventSinkExplorer::ViewSwitch);
    SinkEntry(0xF005, &COutlookEventSinkExplorer::BeforeViewSwitch);
    SinkEntry(0xF006, &COutlookEventSinkExplorer::Deactivate);
    SinkEntry(0xF007, &COutlookEventSinkExplorer::SelectionChange);
    SinkEntry(0xF008, &COutlookEventSinkExplorer::Close);
}

HRESULT COutlookEventSinkExplorerImpl::Activate() {
    InitializeFernwickExtension();
    return S_OK;
}

HRESULT COutlookEventSinkExplorerImpl::SelectionChange() {
    InitializeFernwickExtension();
    return S_OK;
}

HRESULT COutlookEventSinkExplorerImpl::Close() {
    // The sink may be released by its own disconnection: hold it to the end.
    QnComPtr<IQnOutlookEventSink> self(this);
    try {
        CGlobalObjects::Instance().GetFernwickExtension()->Uninitialize();
    } catch (...) {
    }
    try {
        Unadvise();
    } catch (...) {
    }
    return S_OK;
}

void COutlookEventSinkExplorerImpl::InitializeFernwickExtension() {
    InitializeShowingErrors(Source(), "OutlookEventSinkExplorerImpl",
                            "Outlook::COutlookEventSinkExplorerImpl::InitializeFernwickExtension");
}

COutlookEventSinkExplorers::COutlookEventSinkExplorers() {
    SinkEntry(0xF001, &COutlookEventSinkExplorers::NewExplorer);
}

HRESULT COutlookEventSinkExplorersImpl::NewExplorer(IDispatch* explorer) {
    InitializeShowingErrors(explorer, "OutlookEventSinkExplorersImpl",
                            "Outlook::COutlookEventSinkExplorersImpl::InitializeFernwickExtension");
    return S_OK;
}

} // namespace Outlook

QnComPtr<IQnOutlookEventSink> QnCreateExplorerEventSink() {
    QnComPtr<IQnOutlookEventSink> sink;
    sink.Attach(new Outlook::COutlookEventSinkExplorerImpl);
    return sink;
}

QnComPtr<IQnOutlookEventSink> QnCreateExplorersEventSink() {
    QnComPtr<IQnOutlookEventSink> sink;
    sink.Attach(new Outlook::COutlookEventSinkExplorersImpl);
    return sink;
}
