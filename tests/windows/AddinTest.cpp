// The add-in as Outlook meets it on Windows: registered by regsvr32 (tests/windows/registration.sh
// runs this program between registering and unregistering), created through the system's COM by
// its ProgID, asked for its ribbon, its type library loaded from the registry, and its picture
// callback called by name through IDispatch. Only the system's headers and published identifiers:
// nothing of the add-in's own code is linked here.
#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>

#include <string>

// Office's interface, declared with external linkage: the object behind it is the add-in's, which
// the compiler must not assume it knows.
struct IRibbonExtensibility : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) = 0;
};

namespace {

// {52B2003D-6A23-47C3-81F4-86EA37EA58BA}
const CLSID kClsid = {0x52B2003D, 0x6A23, 0x47C3, {0x81, 0xF4, 0x86, 0xEA, 0x37, 0xEA, 0x58, 0xBA}};
// {411ABB77-D284-4DDB-89F6-4CC91E755C33}
const GUID kLibid = {0x411ABB77, 0xD284, 0x4DDB, {0x89, 0xF6, 0x4C, 0xC9, 0x1E, 0x75, 0x5C, 0x33}};
// Office's IRibbonExtensibility, {000C0396-0000-0000-C000-000000000046}.
const IID kIidRibbonExtensibility = {0x000C0396, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Office's IDTExtensibility2, {B65AD801-ABAF-11D0-BB8B-00A0C90F2744}.
const IID kIidExtensibility2 = {0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};

// A ribbon control as Office passes it to a callback: an object with nothing the add-in asks of it.
class RibbonControl : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    ULONG refs() const { return refs_; }

private:
    ULONG refs_ = 1;
};

class AddinTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // The add-in as Outlook creates it: its CLSID found from the ProgID in the registry.
    IDispatch* Create() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(L"QnFernwickExt.QnFernwickAddin", &clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, kClsid));
        IDispatch* addin = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&addin)),
                  S_OK);
        return addin;
    }
};

TEST_F(AddinTest, CreatedByItsProgIdItAnswersOutlooksInterfaces) {
    IDispatch* addin = Create();
    ASSERT_NE(addin, nullptr);
    IUnknown* extensibility = nullptr;
    EXPECT_EQ(addin->QueryInterface(kIidExtensibility2, reinterpret_cast<void**>(&extensibility)), S_OK);
    if (extensibility) extensibility->Release();

    IRibbonExtensibility* ribbon = nullptr;
    ASSERT_EQ(addin->QueryInterface(kIidRibbonExtensibility, reinterpret_cast<void**>(&ribbon)), S_OK);
    BSTR id = SysAllocString(L"Microsoft.Outlook.Explorer");
    BSTR xml = nullptr;
    EXPECT_EQ(ribbon->GetCustomUI(id, &xml), S_OK);
    ASSERT_NE(xml, nullptr);
    const std::wstring text(xml, SysStringLen(xml));
    EXPECT_NE(text.find(L"<customUI"), std::wstring::npos);
    EXPECT_NE(text.find(L"GetExportBtnImage"), std::wstring::npos);
    SysFreeString(xml);
    // Another window's ribbon gets nothing from the add-in.
    BSTR other = SysAllocString(L"Microsoft.Outlook.Mail.Read");
    xml = nullptr;
    ribbon->GetCustomUI(other, &xml);
    EXPECT_TRUE(xml == nullptr || SysStringLen(xml) == 0);
    SysFreeString(xml);
    SysFreeString(other);
    SysFreeString(id);
    ribbon->Release();
    EXPECT_EQ(addin->Release(), 0u);
}

TEST_F(AddinTest, ItsTypeLibraryIsRegistered) {
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadRegTypeLib(kLibid, 1, 0, 0, &library), S_OK);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(library->GetTypeInfoOfGuid(kClsid, &info), S_OK);
    if (info) info->Release();
    library->Release();
}

TEST_F(AddinTest, ThePictureCallbackAnsweredByNameGivesTheIcon) {
    IDispatch* addin = Create();
    ASSERT_NE(addin, nullptr);
    LPOLESTR name = const_cast<LPOLESTR>(L"GetExportBtnImage");
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(addin->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    RibbonControl control;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_DISPATCH;
    argument.pdispVal = &control;
    DISPPARAMS params{&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(
        addin->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ASSERT_NE(result.pdispVal, nullptr);
    IPicture* picture = nullptr;
    ASSERT_EQ(result.pdispVal->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)), S_OK);
    SHORT type = 0;
    EXPECT_EQ(picture->get_Type(&type), S_OK);
    EXPECT_EQ(type, PICTYPE_ICON);
    OLE_HANDLE handle = 0;
    EXPECT_EQ(picture->get_Handle(&handle), S_OK);
    ICONINFO icon{};
    ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(static_cast<UINT_PTR>(handle)), &icon));
    BITMAP colour{};
    ASSERT_TRUE(GetObjectW(icon.hbmColor, sizeof colour, &colour));
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    DeleteObject(icon.hbmColor);
    DeleteObject(icon.hbmMask);
    picture->Release();
    VariantClear(&result);
    EXPECT_EQ(control.refs(), 1u); // the add-in kept no reference to the control
    addin->Release();
}

} // namespace

// The system's picture interface, with or without the add-in: any program can marshal a picture
// (registration.sh runs this alone before the registration and after the unregistration too).
TEST(SystemPicture, MarshalsThroughTheSystemsOwnInterface) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    IPictureDisp* picture = nullptr;
    ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&picture)),
              S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(CoMarshalInterface(stream, IID_IPictureDisp, picture, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL),
              S_OK);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    CoReleaseMarshalData(stream);
    stream->Release();
    picture->Release();
    CoUninitialize();
}

// The registered file names its publisher as the installer and Add/Remove Programs do.
TEST(AddinFile, ItsVersionResourceNamesThePublisherOfTheInstaller) {
    wchar_t path[MAX_PATH] = {};
    DWORD size = sizeof path;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT,
                           L"CLSID\\{52B2003D-6A23-47C3-81F4-86EA37EA58BA}\\InprocServer32", nullptr,
                           RRF_RT_REG_SZ, nullptr, path, &size),
              ERROR_SUCCESS);
    DWORD ignored = 0;
    const DWORD length = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(length, 0u);
    std::string block(length, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, length, block.data()));
    wchar_t* company = nullptr;
    UINT companyLength = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\041504e2\\CompanyName",
                               reinterpret_cast<void**>(&company), &companyLength));
    EXPECT_EQ(std::wstring(company), L"Brantwell Software");
}
