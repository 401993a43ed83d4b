#include "addin/ExportCommand.h"

#include "addin/FernwickExtension.h"
#include "engine/QnSBinary.h"
#include "mapi/QnException.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchDriver.h"
#include "platform/com/OleWindow.h"
#include "platform/gui/WinUser.h"
#include "platform/mapi/MAPIDefs.h"
#include "resources/resource.h"
#include "ui/DlgExport.h"
#include "ui/ResourceText.h"

namespace {

QnSBinary EntryIdFromHex(const std::string& text) {
    QnSBinary id;
    id.FromHex(text);
    return id;
}

[[noreturn]] void RaiseText(const char* message) {
    Error::QnExceptionText error(nullptr, 0);
    error.SetMessage(message);
    throw error;
}

} // namespace

void QnRunExportCommand(IDispatch* application, ExportEntryPoint entry, const char* file,
                        const char* function) {
    if (!application) QnComIssueError(E_POINTER);
    QnComPtr<IDispatch> explorer = QnDispatchGetObject(application, OLESTR("ActiveExplorer"));
    if (!explorer) QnComIssueError(E_POINTER);
    QnComPtr<IDispatch> outlookFolder = QnDispatchGetObject(explorer.Get(), OLESTR("CurrentFolder"));
    if (!outlookFolder) QnComIssueError(E_POINTER);

    const QnSBinary storeId = EntryIdFromHex(QnDispatchGet(outlookFolder.Get(), OLESTR("StoreID")).ToAnsi());
    if (storeId.cb == 0) RaiseText("Failed to get message store entry ID.");
    const QnSBinary folderId = EntryIdFromHex(QnDispatchGet(outlookFolder.Get(), OLESTR("EntryID")).ToAnsi());
    if (folderId.cb == 0) RaiseText("Failed to get folder entry ID.");

    CRefCountPtr<CFernwickExtension> extension = CGlobalObjects::Instance().GetFernwickExtension();
    QnIMAPISession session(extension->GetSession());
    QnIMsgStore store;
    HRESULT hr = session.OpenMsgStore(storeId, store, MAPI_BEST_ACCESS);
    if (FAILED(hr) || !store)
        throw Error::QnExceptionMAPI(hr, "Failed to open message store.", file, function, __LINE__);
    QnIMAPIFolder folder;
    hr = store.OpenFolder(folderId, folder, MAPI_BEST_ACCESS);
    if (FAILED(hr) || !folder)
        throw Error::QnExceptionMAPI(hr, "Failed to open folder.", file, function, __LINE__);

    QnComPtr<IDispatch> selection;
    if (entry == ExportEntryPoint::Ribbon) {
        selection = QnDispatchGetObject(explorer.Get(), OLESTR("Selection"));
    } else {
        try {
            selection = QnDispatchGetObject(explorer.Get(), OLESTR("Selection"));
        } catch (const QnComError&) {
            selection.Release();
        }
        if (!selection) {
            AppMessageBox(LoadStringText(IDS_CANNOT_EXPORT_FOLDER), MB_ICONEXCLAMATION);
            return;
        }
    }

    // The dialog is owned by the Explorer's window, which it disables while open, so that Outlook
    // takes no clicks (another export, another folder) under it.
    HWND owner = nullptr;
    QnComPtr<IOleWindow> window;
    if (SUCCEEDED(window.QueryFrom(explorer.Get(), IID_IOleWindow)) && window &&
        FAILED(window->GetWindow(&owner)))
        owner = nullptr;
    CDlgExport dialog(store, folder, selection.Get(), owner ? CWnd::FromHandle(owner) : nullptr);
    dialog.DoModal();
}

void QnExportCommand(IDispatch* application, ExportEntryPoint entry, const char* file, const char* function) {
    try {
        QnRunExportCommand(application, entry, file, function);
    } catch (const Error::QnException& error) {
        error.ShowMessage(MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
    } catch (const QnComError& error) {
        AppMessageBox(Error::ComErrorText(error.Error(), error.Description()), MB_ICONERROR);
    } catch (...) {
        AppMessageBox("Unhandled exception!", MB_ICONERROR);
    }
}
