#include "addin/OutlookCommandBars.h"

#include <cstring>

#include "addin/HandlerButtonExport.h"
#include "addin/QnFernwickGuids.h"
#include "addin/VersionNumber.h"
#include "mapi/QnException.h"
#include "platform/com/ComError.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Picture.h"
#include "platform/gui/WinGdi.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"
#include "ui/ResourceLanguage.h"

namespace Toolbars {

namespace {

constexpr int kToolsMenuId = 30007;
constexpr int kFaceId = 1753;
constexpr char kButtonCaption[] = "Brantwell Fernwick";

VARIANT Index(LONG i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

bool IsNamed(Office::CommandBar* bar, const char16_t* name) {
    return bar->GetName().ToWide() == name;
}

// A 1-bit mask of `colour`, set where a pixel is white; those pixels of `colour` turn black.
HBITMAP MakeWhiteTransparent(HBITMAP colour) {
    BITMAP info{};
    if (!GetObjectA(colour, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return nullptr;
    HBITMAP mask = QnCreateBitmap(info.bmWidth, info.bmHeight, 1, RGB(0, 0, 0));
    if (!mask) return nullptr;
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x)
            if (GetPixelOfBitmap(colour, x, y) == RGB(255, 255, 255)) {
                QnSetBitmapPixel(mask, x, y, RGB(255, 255, 255));
                QnSetBitmapPixel(colour, x, y, RGB(0, 0, 0));
            }
    return mask;
}

// A picture object that owns `bitmap`.
QnComPtr<IPictureDisp> BitmapPicture(HBITMAP bitmap) {
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    QnComPtr<IPictureDisp> picture;
    if (FAILED(OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE,
                                        reinterpret_cast<void**>(picture.Receive())))) {
        DeleteObject(bitmap);
        return {};
    }
    return picture;
}

// Puts an object-valued property by name: by reference first, then as a plain put.
bool PutPictureByName(IDispatch* button, const char16_t* name, IPictureDisp* picture) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(name))};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(button->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = picture;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    if (SUCCEEDED(button->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &params, nullptr,
                                 nullptr, nullptr)))
        return true;
    return SUCCEEDED(button->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                                    nullptr, nullptr));
}

// The face from bitmap 6035 of the add-in's own file, white made transparent through a mask.
bool SetPictureFace(Office::_CommandBarButton* button) {
    HBITMAP colour = static_cast<HBITMAP>(
        LoadImageA(ResourceLanguage::CodeModule(), MAKEINTRESOURCEA(IDB_COMMAND_BAR), IMAGE_BITMAP, 0, 0, 0));
    if (!colour) return false;
    HBITMAP mask = MakeWhiteTransparent(colour);
    if (!mask) {
        DeleteObject(colour);
        return false;
    }
    QnComPtr<IPictureDisp> picture = BitmapPicture(colour);
    QnComPtr<IPictureDisp> maskPicture = BitmapPicture(mask);
    if (!picture || !maskPicture) return false;

    return PutPictureByName(button, u"Picture", picture.Get()) &&
           PutPictureByName(button, u"Mask", maskPicture.Get());
}

[[noreturn]] void RaiseStepError(const char* what, const QnComError& error) {
    Error::QnExceptionText text(nullptr, 0);
    text.SetMessage(std::string("Failed to add Brantwell Fernwick ") + what + " button. " +
                    Error::ComErrorText(error.Error(), error.Description()));
    throw text;
}

} // namespace

void COutlookCommandBars::Add(Outlook::_Explorer* explorer) {
    if (!toolbarDone_) {
        AddToolbarButton(explorer);
        toolbarDone_ = true;
    }
    if (!menuDone_) {
        AddMenuButton(explorer);
        menuDone_ = true;
    }
}

void COutlookCommandBars::AddToolbarButton(Outlook::_Explorer* explorer) {
    try {
        QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
        if (!bars) QnComIssueError(E_POINTER);
        const LONG count = bars->GetCount();
        for (LONG i = 1; i <= count; ++i) {
            QnComPtr<Office::CommandBar> bar = bars->GetItem(Index(i));
            if (bar && IsNamed(bar.Get(), u"Standard")) {
                AddButton(bar.Get(), kToolbarButtonTag, Office::msoButtonIcon, nullptr);
                return;
            }
        }
    } catch (const QnComError& error) {
        RaiseStepError("toolbar", error);
    }
}

void COutlookCommandBars::AddMenuButton(Outlook::_Explorer* explorer) {
    try {
        QnComPtr<Outlook::_Application> application = explorer->GetApplication();
        if (!application) QnComIssueError(E_POINTER);
        const std::string version = application->GetVersion().ToAnsi();
        if (!version.empty() && CVersionNumber(version).Major(0) < 9) return;

        QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
        if (!bars) QnComIssueError(E_POINTER);
        QnComPtr<Office::CommandBar> menuBar;
        const LONG count = bars->GetCount();
        for (LONG i = 1; i <= count; ++i) {
            QnComPtr<Office::CommandBar> bar = bars->GetItem(Index(i));
            if (bar && IsNamed(bar.Get(), u"Menu Bar")) menuBar = bar;
        }
        if (!menuBar) return;
        QnComPtr<Office::CommandBarControls> controls = menuBar->GetControls();
        if (!controls) QnComIssueError(E_POINTER);
        const LONG controlCount = controls->GetCount();
        for (LONG i = 1; i <= controlCount; ++i) {
            QnComPtr<Office::CommandBarControl> control = controls->GetItem(Index(i));
            QnComPtr<Office::CommandBarPopup> popup;
            if (!control || FAILED(popup.QueryFrom(control.Get(), Office::CommandBarPopup::iid)) || !popup)
                QnComIssueError(E_POINTER);
            if (popup->GetId() == kToolsMenuId) {
                QnComPtr<Office::CommandBar> tools = popup->GetCommandBar();
                AddButton(tools.Get(), kMenuButtonTag, Office::msoButtonIconAndCaption, kButtonCaption);
            }
        }
    } catch (const QnComError& error) {
        RaiseStepError("menu", error);
    }
}

void COutlookCommandBars::AddButton(Office::CommandBar* bar, const char* tag, Office::MsoButtonStyle style,
                                    const char* caption) {
    if (!bar) QnComIssueError(E_POINTER);
    QnComPtr<Office::CommandBarControls> controls = bar->GetControls();
    if (!controls) QnComIssueError(E_POINTER);
    const LONG count = controls->GetCount();
    for (LONG i = 1; i <= count; ++i) {
        QnComPtr<Office::CommandBarControl> control = controls->GetItem(Index(i));
        if (control && control->GetTag().ToAnsi() == tag) return; // a button from before
    }

    VARIANT type = Index(Office::msoControlButton);
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    VARIANT temporary;
    VariantInit(&temporary);
    temporary.vt = VT_BOOL;
    temporary.boolVal = VARIANT_TRUE;
    QnComPtr<Office::CommandBarControl> added = controls->Add(type, missing, missing, missing, temporary);
    QnComPtr<Office::_CommandBarButton> button;
    if (!added || FAILED(button.QueryFrom(added.Get(), Office::_CommandBarButton::iid)) || !button)
        QnComIssueError(E_NOINTERFACE);

    button->PutStyle(style);
    if (caption) button->PutCaption(QnBstr(QnBstrFromAnsi(caption)).Get());
    button->PutTag(QnBstr(QnBstrFromAnsi(tag)).Get());

    if (!SetPictureFace(button.Get())) {
        button->PutBuiltInFace(VARIANT_TRUE);
        button->PutFaceId(kFaceId);
    }

    QnComPtr<CHandlerButtonExport> handler(new CHandlerButtonExport);
    handler->Advise(button.Get());
    handlers_.Insert(handler.Get());
}

void COutlookCommandBars::Remove() {
    for (const auto& handler : handlers_.Handlers()) {
        try {
            handler->Unadvise();
        } catch (...) {
        }
    }
    handlers_.Clear();
}

} // namespace Toolbars
