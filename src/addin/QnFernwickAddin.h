// The add-in object that Outlook creates: its connection calls, the ribbon it offers and the
// ribbon's callbacks.
#pragma once

#include "addin/OutlookEventSinksContainer.h"
#include "addin/QnFernwickGuids.h"
#include "base/RefCounted.h"
#include "platform/com/DualDispatch.h"
#include "platform/com/Picture.h"
#include "platform/outlook/AddInDesigner.h"
#include "platform/outlook/Office.h"
#include "platform/outlook/Outlook.h"
#include "platform/outlook/QnOfficeTypeLibs.h"

// The ribbon's callbacks, reached by name through IDispatch.
struct IQnFernwickAddin : IDispatch {
    static constexpr IID iid = IID_IQnFernwickAddin;

    STDMETHOD(OnRibbonLoad)(IDispatch* pRibbonUI) = 0;
    STDMETHOD(OnExportButtonClicked)(IDispatch* pRibbonControl) = 0;
    STDMETHOD(GetExportBtnImage)(IDispatch* pControl, IPictureDisp** ppdispImage) = 0;

protected:
    ~IQnFernwickAddin() = default;
};

class CQnFernwickAddin
    : public QnDualDispatch<IQnFernwickAddin, &LIBID_QnFernwickExtLib, 1, 0>,
      public QnDualDispatch<AddInDesignerObjects::_IDTExtensibility2, &LIBID_AddInDesignerObjects, 1, 0>,
      public QnDualDispatch<Office::IRibbonExtensibility, &LIBID_Office, 2, 4> {
public:
    static constexpr bool kAggregatable = true;

    CQnFernwickAddin();
    void* QueryLocal(REFIID riid);

    // _IDTExtensibility2
    STDMETHODIMP OnConnection(IDispatch* application, AddInDesignerObjects::ext_ConnectMode connectMode,
                              IDispatch* addInInst, SAFEARRAY** custom) override;
    STDMETHODIMP OnDisconnection(AddInDesignerObjects::ext_DisconnectMode removeMode,
                                 SAFEARRAY** custom) override;
    STDMETHODIMP OnAddInsUpdate(SAFEARRAY** custom) override;
    STDMETHODIMP OnStartupComplete(SAFEARRAY** custom) override;
    STDMETHODIMP OnBeginShutdown(SAFEARRAY** custom) override;

    // IRibbonExtensibility: the ribbon XML for "Microsoft.Outlook.Explorer" (any letter case);
    // nothing for other ribbons.
    STDMETHODIMP GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) override;

    // IQnFernwickAddin
    STDMETHODIMP OnRibbonLoad(IDispatch* pRibbonUI) override;
    STDMETHODIMP OnExportButtonClicked(IDispatch* pRibbonControl) override;
    STDMETHODIMP GetExportBtnImage(IDispatch* pControl, IPictureDisp** ppdispImage) override;

    // For tests: what the object holds.
    IDispatch* Application() const { return application_.Get(); }
    Office::IRibbonUI* Ribbon() const { return ribbon_.Get(); }
    Outlook::COutlookEventSinksContainer& EventSinks() { return *eventSinks_; }

protected:
    ~CQnFernwickAddin();

private:
    void Connect(IDispatch* application);

    QnComPtr<IDispatch> application_;
    CRefCountPtr<Outlook::COutlookEventSinksContainer> eventSinks_;
    QnComPtr<Office::IRibbonUI> ribbon_;
};
