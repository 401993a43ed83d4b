// The add-in's connection life in Outlook: the Explorer it follows, the command-bar buttons of
// Outlook versions without a ribbon, the ribbon it describes and its button's picture.
#include <tuple>

#include <gtest/gtest.h>

#include "AddinFixture.h"
#include "addin/QnFernwickGuids.h"
#include "platform/com/Picture.h"
#include "platform/gui/WinGdi.h"
#include "platform/win/WinResource.h"
#include "platform/win/WinBase.h"

namespace {

using qntest::AddinTest;
using qntest::CountTagged;
using qntest::FindControl;

constexpr int kTools = 30007;

struct Buttons {
    int toolbar;
    int menu;
};
Buttons CountButtons(Outlook::_Explorer* explorer) {
    return {CountTagged(explorer, u"Standard", 0, kToolbarButtonTag),
            CountTagged(explorer, u"Menu Bar", kTools, kMenuButtonTag)};
}

HBITMAP BitmapOf(IPictureDisp* picture) {
    QnComPtr<IPicture> p;
    if (FAILED(p.QueryFrom(picture, IID_IPicture))) return nullptr;
    OLE_HANDLE handle = 0;
    p->get_Handle(&handle);
    return reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(handle));
}

// The face is bitmap 6035 of the add-in's file with its white pixels black, and the mask is set
// exactly where they were white.
void ExpectWhiteMadeTransparent(const QnControlFace& face) {
    HMODULE addin = LoadLibraryA(QN_ADDIN_DLL);
    HBITMAP original = static_cast<HBITMAP>(LoadImageA(addin, MAKEINTRESOURCEA(6035), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_TRUE(original);
    HBITMAP colour = BitmapOf(face.picture.Get());
    HBITMAP mask = BitmapOf(face.mask.Get());
    BITMAP info{}, maskInfo{};
    ASSERT_TRUE(GetObjectA(original, sizeof info, &info));
    ASSERT_TRUE(GetObjectA(mask, sizeof maskInfo, &maskInfo));
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 16);
    EXPECT_EQ(maskInfo.bmBitsPixel, 1);
    int white = 0;
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x) {
            const bool isWhite = GetPixelOfBitmap(original, x, y) == RGB(255, 255, 255);
            white += isWhite;
            EXPECT_EQ(GetPixelOfBitmap(mask, x, y), isWhite ? RGB(255, 255, 255) : RGB(0, 0, 0))
                << x << "," << y;
            EXPECT_EQ(GetPixelOfBitmap(colour, x, y),
                      isWhite ? RGB(0, 0, 0) : GetPixelOfBitmap(original, x, y));
        }
    EXPECT_GT(white, 0) << "the face has a background to make transparent";
    DeleteObject(original);
    FreeLibrary(addin);
}

struct VersionCase {
    const char16_t* version;
    Buttons expected;
    const char* name;
};

class VersionTest : public AddinTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, ButtonsGoOnTheRightBarsOncePerProcess) {
    const VersionCase& c = GetParam();
    Start(c.version);
    Connect();
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
    const Buttons first = CountButtons(explorer.Get());
    EXPECT_EQ(first.toolbar, c.expected.toolbar);
    EXPECT_EQ(first.menu, c.expected.menu);

    if (first.toolbar) {
        QnControlFace face;
        ASSERT_EQ(QnReadControl(FindControl(explorer.Get(), u"Standard", 0, kToolbarButtonTag).Get(), &face),
                  S_OK);
        EXPECT_EQ(face.style, Office::msoButtonIcon);
        EXPECT_TRUE(face.caption.empty());
        ASSERT_TRUE(face.picture && face.mask) << "the bitmap's face, white made transparent";
        ExpectWhiteMadeTransparent(face);
        EXPECT_FALSE(face.builtInFace);
        EXPECT_EQ(face.sinks, 1);
    }
    if (first.menu) {
        QnControlFace face;
        ASSERT_EQ(
            QnReadControl(FindControl(explorer.Get(), u"Menu Bar", kTools, kMenuButtonTag).Get(), &face),
            S_OK);
        EXPECT_EQ(face.style, Office::msoButtonIconAndCaption);
        EXPECT_EQ(face.caption, u"Brantwell Fernwick");
        EXPECT_EQ(face.sinks, 1);
    }

    // A second window of the same Outlook: the buttons are not added again.
    QnComPtr<Outlook::_Explorer> second;
    ASSERT_EQ(QnOpenExplorer(application.Get(), mailbox.Folder("Inbox").Get(), {}, second.Receive()), S_OK);
    const Buttons again = CountButtons(second.Get());
    EXPECT_EQ(again.toolbar, 0);
    EXPECT_EQ(again.menu, 0);

    // At disconnection the handlers let go of the buttons.
    Disconnect();
    if (first.toolbar) {
        QnControlFace face;
        ASSERT_EQ(QnReadControl(FindControl(explorer.Get(), u"Standard", 0, kToolbarButtonTag).Get(), &face),
                  S_OK);
        EXPECT_EQ(face.sinks, 0);
    }
    EXPECT_TRUE(MessageTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         ::testing::Values(VersionCase{u"9.0.0.2711", {1, 1}, "Outlook2000"},
                                           VersionCase{u"12.0.6423.1000", {1, 1}, "Outlook2007"},
                                           VersionCase{u"14.0.0.0", {0, 0}, "Outlook2010"},
                                           VersionCase{u"16.0.0.0", {0, 0}, "Outlook2016"},
                                           VersionCase{u"8.5", {1, 0}, "BelowNine"},
                                           VersionCase{u"", {0, 0}, "Empty"},
                                           VersionCase{u"..", {0, 0}, "NoNumber"}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(AddinTest, AStandardBarWithTheButtonAlreadyGetsNoSecond) {
    Start(u"12.0.0.0");
    // A button of an earlier session of the add-in, left on the bar.
    QnComPtr<Office::CommandBarControls> controls;
    {
        VARIANT one;
        VariantInit(&one);
        one.vt = VT_I4;
        QnComPtr<Office::_CommandBars> bars = explorer->GetCommandBars();
        for (LONG i = 1; i <= bars->GetCount(); ++i) {
            one.lVal = i;
            QnComPtr<Office::CommandBar> bar = bars->GetItem(one);
            if (bar->GetName().ToWide() == u"Standard") controls = bar->GetControls();
        }
        ASSERT_TRUE(controls);
        VARIANT type = one, missing = QnVariantMissing();
        type.lVal = Office::msoControlButton;
        QnComPtr<Office::CommandBarControl> old = controls->Add(type, missing, missing, missing, missing);
        old->PutTag(QnBstr(QnBstrFromAnsi(kToolbarButtonTag)).Get());
    }
    Connect();
    EXPECT_EQ(CountButtons(explorer.Get()).toolbar, 1);
    EXPECT_EQ(CountButtons(explorer.Get()).menu, 1);
}

// Both buttons are temporary: Office drops them when Outlook ends, so that no button of an add-in
// that is gone stays in the user's saved bars.
TEST_F(AddinTest, TheButtonsAreTemporary) {
    Start(u"12.0.0.0");
    Connect();
    for (const auto& [bar, popup, tag] : {std::tuple{u"Standard", 0, kToolbarButtonTag}, std::tuple{u"Menu Bar", 30007, kMenuButtonTag}}) {
        QnControlFace face;
        ASSERT_EQ(QnReadControl(FindControl(explorer.Get(), bar, popup, tag).Get(), &face), S_OK) << tag;
        EXPECT_TRUE(face.temporary) << tag;
    }
}

TEST_F(AddinTest, AFailedFacePutGivesTheBuiltInFace) {
    Start(u"12.0.0.0");
    QnOutlookFaults faults;
    faults.buttonPicture.result = E_FAIL;
    ASSERT_EQ(QnApplicationSetFaults(application.Get(), faults), S_OK);
    Connect();
    QnControlFace face;
    ASSERT_EQ(QnReadControl(FindControl(explorer.Get(), u"Standard", 0, kToolbarButtonTag).Get(), &face),
              S_OK);
    EXPECT_EQ(face.faceId, 1753);
    EXPECT_FALSE(face.picture);
}

// An Outlook that hands out no command bars, or a bar without controls, with success: the add-in
// says it could not add its button (E_POINTER) instead of calling through a null pointer.
class NothingGivenTest : public AddinTest {
protected:
    void Check(bool barsNone, bool controlsNone) {
        Start(u"12.0.0.0");
        QnOutlookFaults faults;
        faults.commandBarsNone = barsNone;
        faults.controlsNone = controlsNone;
        ASSERT_EQ(QnApplicationSetFaults(application.Get(), faults), S_OK);
        Connect();
        const std::vector<std::string> texts = MessageTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "Failed to add Brantwell Fernwick toolbar button. Invalid pointer");
    }
};

TEST_F(NothingGivenTest, NoCommandBars) {
    Check(true, false);
}

TEST_F(NothingGivenTest, NoControls) {
    Check(false, true);
}

TEST_F(AddinTest, AWindowlessStartWaitsForTheFirstExplorer) {
    Start(u"12.0.0.0", "");
    Connect();
    EXPECT_TRUE(MessageTexts().empty());
    ASSERT_EQ(QnOpenExplorer(application.Get(), mailbox.Folder("Inbox").Get(), {}, explorer.Receive()), S_OK);
    EXPECT_EQ(CountButtons(explorer.Get()).toolbar, 1) << "the new Explorer initialised the extension";
    EXPECT_EQ(CountButtons(explorer.Get()).menu, 1);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(AddinTest, ClosingTheWatchedExplorerUninitialisesTheExtension) {
    Start(u"12.0.0.0");
    Connect();
    QnControlFace face;
    ASSERT_EQ(QnReadControl(FindControl(explorer.Get(), u"Standard", 0, kToolbarButtonTag).Get(), &face),
              S_OK);
    EXPECT_EQ(face.sinks, 1);
    explorer->Close();
    ASSERT_EQ(QnReadControl(FindControl(explorer.Get(), u"Standard", 0, kToolbarButtonTag).Get(), &face),
              S_OK);
    EXPECT_EQ(face.sinks, 0) << "the command-bar handlers were dropped";
    // A new window: the Explorer sink disconnected itself, so nothing initialises the extension.
    QnComPtr<Outlook::_Explorer> next;
    ASSERT_EQ(QnOpenExplorer(application.Get(), mailbox.Folder("Inbox").Get(), {}, next.Receive()), S_OK);
    EXPECT_EQ(CountButtons(next.Get()).toolbar, 0);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(AddinTest, ASessionThatCannotBeHadIsReportedAtStartup) {
    Start(u"16.0.0.0");
    QnOutlookFaults faults;
    faults.mapiObjectNotSession = true;
    ASSERT_EQ(QnApplicationSetFaults(application.Get(), faults), S_OK);
    Connect();
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], "Failed to obtain MAPI session.");
}

TEST_F(AddinTest, DisconnectionAfterAFailedConnectionIsSilent) {
    Start(u"16.0.0.0");
    EXPECT_EQ(addin->OnConnection(nullptr, AddInDesignerObjects::ext_cm_Startup, nullptr, nullptr), S_OK);
    const size_t shown = MessageTexts().size();
    EXPECT_EQ(shown, 1u) << "the failed connection tells";
    EXPECT_EQ(addin->OnDisconnection(AddInDesignerObjects::ext_dm_HostShutdown, nullptr), S_OK);
    EXPECT_EQ(MessageTexts().size(), shown);
    addin.Release();
}

TEST_F(AddinTest, TheRibbonIsOfferedForTheExplorerOnly) {
    Start(u"16.0.0.0");
    QnComPtr<Office::IRibbonExtensibility> ribbon;
    ASSERT_EQ(ribbon.QueryFrom(addin.Get(), Office::IRibbonExtensibility::iid), S_OK);

    const std::string expected = qntest::ReadFileBytes(qntest::SourceDir() + "/resources/Ribbon.xml");
    for (const char16_t* id : {u"Microsoft.Outlook.Explorer", u"microsoft.outlook.explorer"}) {
        QnBstr xml;
        EXPECT_EQ(ribbon->GetCustomUI(QnBstr(QnBstrFromWide(id)).Get(), xml.Receive()), S_OK);
        EXPECT_EQ(xml.ToAnsi(), expected);
    }
    QnBstr none;
    EXPECT_EQ(
        ribbon->GetCustomUI(QnBstr(QnBstrFromWide(u"Microsoft.Outlook.Mail.Read")).Get(), none.Receive()),
        S_OK);
    EXPECT_EQ(none.Get(), nullptr);

    // A resource module without the ribbon: an empty text.
    HMODULE other = LoadLibraryA(QN_RESOURCE_MODULE_DIR "/QnRes.dll");
    ASSERT_TRUE(other);
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(other);
    QnBstr empty;
    EXPECT_EQ(
        ribbon->GetCustomUI(QnBstr(QnBstrFromWide(u"Microsoft.Outlook.Explorer")).Get(), empty.Receive()),
        S_OK);
    EXPECT_NE(empty.Get(), nullptr);
    EXPECT_EQ(empty.Length(), 0u);
    AfxSetResourceHandle(previous);
    FreeLibrary(other);
}

TEST_F(AddinTest, TheButtonImageIsTheIconOrNothing) {
    Start(u"16.0.0.0");
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(CallByName(u"GetExportBtnImage", nullptr, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    QnComPtr<IPicture> picture;
    ASSERT_EQ(picture.QueryFrom(result.pdispVal, IID_IPicture), S_OK);
    SHORT type = 0;
    EXPECT_EQ(picture->get_Type(&type), S_OK);
    EXPECT_EQ(type, PICTYPE_ICON);
    VariantClear(&result);

    HMODULE other = LoadLibraryA(QN_RESOURCE_MODULE_DIR "/QnRes.dll");
    ASSERT_TRUE(other);
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(other);
    // Through the dual interface's vtable, which the IDispatch pointer is.
    QnComPtr<IDispatch> dispatch;
    ASSERT_EQ(dispatch.QueryFrom(addin.Get(), IID_IDispatch), S_OK);
    IPictureDisp* none = nullptr;
    EXPECT_EQ(static_cast<IQnFernwickAddin*>(dispatch.Get())->GetExportBtnImage(nullptr, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CallByName(u"GetExportBtnImage", nullptr, &result), S_OK);
    EXPECT_TRUE(result.vt == VT_EMPTY || (result.vt == VT_DISPATCH && !result.pdispVal));
    VariantClear(&result);
    AfxSetResourceHandle(previous);
    FreeLibrary(other);
}

TEST_F(AddinTest, RibbonCallbacksAreReachedByName) {
    Start(u"16.0.0.0");
    QnComPtr<Office::IRibbonUI> ribbonUi;
    ASSERT_EQ(QnCreateRibbonUI({}, ribbonUi.Receive()), S_OK);
    EXPECT_EQ(CallByName(u"OnRibbonLoad", ribbonUi.Get()), S_OK);
    EXPECT_EQ(CallByName(u"onribbonload", nullptr), S_OK) << "names are not case-sensitive";
    EXPECT_EQ(CallByName(u"NoSuchCallback", nullptr), DISP_E_UNKNOWNNAME);
}

} // namespace
