#include "addin/OutlookCommandBars.h"

#include <cstring>

#include "addin/HandlerButtonExport.h"
#include "addin/QnFernwickGuids.h"
#include "addin/VersionNumber.h"
#include "mapi/QnException.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchDriver.h"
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

// A text argument that owns its string.
QnVariant Text(const char* ansi) {
    QnVariant v;
    VARIANT* slot = v.Receive();
    slot->vt = VT_BSTR;
    slot->bstrVal = QnBstrFromAnsi(ansi);
    return v;
}

// Collections of Office's command bars and controls, by name.
LONG CountOf(IDispatch* collection) {
    if (!collection) QnComIssueError(E_POINTER);
    return QnDispatchGet(collection, OLESTR("Count")).ToLong();
}
QnComPtr<IDispatch> ItemOf(IDispatch* collection, LONG i) {
    QnComPtr<IDispatch> item;
    item.Attach(QnDispatchCall(collection, OLESTR("Item"), {QnVariantFromInt(i)}).Dispatch());
    return item;
}
// Non-null, or E_POINTER raised.
QnComPtr<IDispatch> Required(QnComPtr<IDispatch> object) {
    if (!object) QnComIssueError(E_POINTER);
    return object;
}

bool IsNamed(IDispatch* bar, const char* name) {
    return QnDispatchGet(bar, OLESTR("Name")).ToAnsi() == name;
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
bool PutPictureByName(IDispatch* button, const OLECHAR* name, IPictureDisp* picture) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = picture;
    return SUCCEEDED(QnDispatchTry(button, name, DISPATCH_PROPERTYPUTREF, {value}, nullptr)) ||
           SUCCEEDED(QnDispatchTry(button, name, DISPATCH_PROPERTYPUT, {value}, nullptr));
}

// The face from bitmap 6035 of the add-in's own file, white made transparent through a mask.
bool SetPictureFace(IDispatch* button) {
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

    return PutPictureByName(button, OLESTR("Picture"), picture.Get()) &&
           PutPictureByName(button, OLESTR("Mask"), maskPicture.Get());
}

[[noreturn]] void RaiseStepError(const char* what, const QnComError& error) {
    Error::QnExceptionText text(nullptr, 0);
    text.SetMessage(std::string("Failed to add Brantwell Fernwick ") + what + " button. " +
                    Error::ComErrorText(error.Error(), error.Description()));
    throw text;
}

} // namespace

void COutlookCommandBars::Add(IDispatch* explorer) {
    if (!toolbarDone_) {
        AddToolbarButton(explorer);
        toolbarDone_ = true;
    }
    if (!menuDone_) {
        AddMenuButton(explorer);
        menuDone_ = true;
    }
}

void COutlookCommandBars::AddToolbarButton(IDispatch* explorer) {
    try {
        QnComPtr<IDispatch> bars = Required(QnDispatchGetObject(explorer, OLESTR("CommandBars")));
        const LONG count = CountOf(bars.Get());
        for (LONG i = 1; i <= count; ++i) {
            QnComPtr<IDispatch> bar = ItemOf(bars.Get(), i);
            if (bar && IsNamed(bar.Get(), "Standard")) {
                AddButton(bar.Get(), kToolbarButtonTag, Office::msoButtonIcon, nullptr);
                return;
            }
        }
    } catch (const QnComError& error) {
        RaiseStepError("toolbar", error);
    }
}

void COutlookCommandBars::AddMenuButton(IDispatch* explorer) {
    try {
        QnComPtr<IDispatch> application = Required(QnDispatchGetObject(explorer, OLESTR("Application")));
        const std::string version = QnDispatchGet(application.Get(), OLESTR("Version")).ToAnsi();
        if (!version.empty() && CVersionNumber(version).Major(0) < 9) return;

        QnComPtr<IDispatch> bars = Required(QnDispatchGetObject(explorer, OLESTR("CommandBars")));
        QnComPtr<IDispatch> menuBar;
        const LONG count = CountOf(bars.Get());
        for (LONG i = 1; i <= count; ++i) {
            QnComPtr<IDispatch> bar = ItemOf(bars.Get(), i);
            if (bar && IsNamed(bar.Get(), "Menu Bar")) menuBar = bar;
        }
        if (!menuBar) return;
        QnComPtr<IDispatch> controls = Required(QnDispatchGetObject(menuBar.Get(), OLESTR("Controls")));
        const LONG controlCount = CountOf(controls.Get());
        for (LONG i = 1; i <= controlCount; ++i) {
            // The menu bar's controls are the menus (popups), each with its Id and CommandBar.
            QnComPtr<IDispatch> popup = Required(ItemOf(controls.Get(), i));
            if (QnDispatchGet(popup.Get(), OLESTR("Id")).ToLong() == kToolsMenuId) {
                QnComPtr<IDispatch> tools = QnDispatchGetObject(popup.Get(), OLESTR("CommandBar"));
                AddButton(tools.Get(), kMenuButtonTag, Office::msoButtonIconAndCaption, kButtonCaption);
            }
        }
    } catch (const QnComError& error) {
        RaiseStepError("menu", error);
    }
}

void COutlookCommandBars::AddButton(IDispatch* bar, const char* tag, Office::MsoButtonStyle style,
                                    const char* caption) {
    if (!bar) QnComIssueError(E_POINTER);
    QnComPtr<IDispatch> controls = Required(QnDispatchGetObject(bar, OLESTR("Controls")));
    const LONG count = CountOf(controls.Get());
    for (LONG i = 1; i <= count; ++i) {
        QnComPtr<IDispatch> control = ItemOf(controls.Get(), i);
        if (control && QnDispatchGet(control.Get(), OLESTR("Tag")).ToAnsi() == tag)
            return; // a button from before
    }

    VARIANT type = QnVariantFromInt(Office::msoControlButton);
    VARIANT missing = QnVariantMissing();
    VARIANT temporary = QnVariantFromBool(true);
    QnComPtr<IDispatch> button;
    button.Attach(QnDispatchCall(controls.Get(), OLESTR("Add"), {type, missing, missing, missing, temporary})
                      .Dispatch());
    if (!button) QnComIssueError(E_NOINTERFACE);

    QnDispatchPut(button.Get(), OLESTR("Style"), QnVariantFromInt(style));
    if (caption) QnDispatchPut(button.Get(), OLESTR("Caption"), Text(caption).Get());
    QnDispatchPut(button.Get(), OLESTR("Tag"), Text(tag).Get());

    if (!SetPictureFace(button.Get())) {
        VARIANT yes;
        VariantInit(&yes);
        yes.vt = VT_BOOL;
        yes.boolVal = VARIANT_TRUE;
        QnDispatchPut(button.Get(), OLESTR("BuiltInFace"), yes);
        QnDispatchPut(button.Get(), OLESTR("FaceId"), QnVariantFromInt(kFaceId));
    }

    QnComPtr<CHandlerButtonExport> handler;
    handler.Attach(new CHandlerButtonExport);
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
