// Automation strings, variants, late-bound member names, error information and COM errors.
#include <string>

#include <gtest/gtest.h>

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "support/TestSupport.h"

namespace {

TEST(Bstr, LengthsCopiesAndNull) {
    BSTR s = SysAllocString(u"Zażółć");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 6u);
    EXPECT_EQ(SysStringByteLen(s), 12u);
    EXPECT_EQ(s[6], u'\0');
    EXPECT_EQ(QnBstrToWide(s), u"Zażółć");
    SysFreeString(s);

    // Embedded zeros count; a null text gives zeros of the asked length.
    BSTR zeros = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(QnBstrToWide(zeros), std::u16string(3, u'\0'));
    SysFreeString(zeros);

    // Bytes are kept as they are; an odd count still ends in a zero character.
    BSTR bytes = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    EXPECT_EQ(SysStringLen(bytes), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), std::string("abc\0", 4));
    SysFreeString(bytes);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, ReallocationFromItsOwnText) {
    BSTR s = SysAllocString(u"abcdef");
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 2, 3));
    EXPECT_EQ(QnBstrToWide(s), u"cde");
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
}

TEST(Bstr, AnsiTextRoundTrip) {
    const std::string polish = qntest::Cp1250("Zażółć gęślą jaźń");
    QnBstr s(QnBstrFromAnsi(polish));
    EXPECT_EQ(s.ToWide(), u"Zażółć gęślą jaźń");
    EXPECT_EQ(s.ToAnsi(), polish);
    QnBstr copy = s;
    EXPECT_NE(copy.Get(), s.Get());
    EXPECT_EQ(copy.ToAnsi(), polish);
    EXPECT_EQ(QnBstr().ToAnsi(), "");
}

// Counts references and answers IUnknown, IDispatch and ISupportErrorInfo (for IID_IDispatch).
class Counted final : public IDispatch, public ISupportErrorInfo {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch)
            *object = static_cast<IDispatch*>(this);
        else if (riid == IID_ISupportErrorInfo && supportsErrorInfo)
            *object = static_cast<ISupportErrorInfo*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == IID_IDispatch ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return QnDispatchGetIDsOfNames({{u"Count", 80}, {u"MAPIOBJECT", 0xF100}}, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    ULONG refs = 1;
    bool supportsErrorInfo = true;
};

TEST(Variant, CopyDuplicatesStringsAndAddsReferences) {
    Counted object;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_DISPATCH;
    a.pdispVal = &object;
    object.AddRef();
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(object.refs, 3u);
    EXPECT_EQ(VariantCopy(&b, &b), S_OK); // onto itself: nothing changes
    EXPECT_EQ(object.refs, 3u);

    // Copying a string over the interface releases it.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"Item");
    ASSERT_EQ(VariantCopy(&b, &text), S_OK);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(b.vt, VT_BSTR);
    EXPECT_NE(b.bstrVal, text.bstrVal);
    EXPECT_EQ(QnBstrToWide(b.bstrVal), u"Item");

    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(a.vt, VT_EMPTY);
    VariantClear(&b);
    VariantClear(&text);

    // By reference nothing is owned; a type this layer does not know is refused and kept.
    LONG n = 5;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &n;
    ASSERT_EQ(VariantCopy(&a, &ref), S_OK);
    EXPECT_EQ(a.plVal, &n);
    EXPECT_EQ(VariantClear(&a), S_OK);
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(odd.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(VariantCopy(&a, &odd), DISP_E_BADVARTYPE);
}

TEST(Dispatch, NamesAreFoundWithoutRegardToCase) {
    Counted object;
    OLECHAR mapi[] = u"mapiObject";
    OLECHAR unknown[] = u"Counts";
    OLECHAR arg[] = u"Index";
    DISPID ids[2] = {};
    LPOLESTR one[] = {mapi};
    EXPECT_EQ(object.GetIDsOfNames(GUID_NULL, one, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 0xF100);
    LPOLESTR missing[] = {unknown};
    EXPECT_EQ(object.GetIDsOfNames(GUID_NULL, missing, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    LPOLESTR named[] = {mapi, arg}; // no named arguments offered
    EXPECT_EQ(object.GetIDsOfNames(GUID_NULL, named, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 0xF100);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST(ErrorInfo, TakenOnceByTheThread) {
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
    ASSERT_EQ(QnSetErrorInfo(IID_IDispatch, u"Microsoft Outlook", u"Array index out of bounds."), S_OK);
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    QnBstr text;
    EXPECT_EQ(info->GetDescription(text.Receive()), S_OK);
    EXPECT_EQ(text.ToWide(), u"Array index out of bounds.");
    EXPECT_EQ(info->GetSource(text.Receive()), S_OK);
    EXPECT_EQ(text.ToWide(), u"Microsoft Outlook");
    GUID guid{};
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IID_IDispatch);
    info->Release();
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

QnComError Raised(HRESULT code, IUnknown* object, REFIID iid) {
    try {
        QnComIssueErrorEx(code, object, iid);
    } catch (const QnComError& e) {
        return e;
    }
    return QnComError(S_OK);
}

// The description reaches the error only from an object that says it leaves one for the
// interface; the thread's information is used up either way.
TEST(ComError, TakesTheDescriptionOnlyFromObjectsThatLeaveOne) {
    Counted object;
    struct Case {
        bool supports;
        IID iid;
        bool described;
    } cases[] = {{true, IID_IDispatch, true}, {true, IID_IUnknown, false}, {false, IID_IDispatch, false}};
    for (const Case& c : cases) {
        object.supportsErrorInfo = c.supports;
        QnSetErrorInfo(c.iid, u"Microsoft Outlook", u"Nie można wykonać.");
        QnComError e = Raised(DISP_E_BADINDEX, static_cast<IDispatch*>(&object), c.iid);
        EXPECT_EQ(e.Error(), DISP_E_BADINDEX);
        EXPECT_EQ(e.HasDescription(), c.described);
        EXPECT_EQ(e.Description(), c.described ? qntest::Cp1250("Nie można wykonać.") : "");
        EXPECT_EQ(e.Source(), c.described ? "Microsoft Outlook" : "");
        IErrorInfo* left = nullptr;
        EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
    }
    EXPECT_EQ(object.refs, 1u);
    EXPECT_FALSE(Raised(E_FAIL, nullptr, IID_IDispatch).HasDescription());
}

TEST(ComPtr, HoldsOneReference) {
    Counted object;
    {
        QnComPtr<IDispatch> a(&object);
        QnComPtr<IDispatch> b = a;
        EXPECT_EQ(object.refs, 3u);
        QnComPtr<IUnknown> c;
        EXPECT_EQ(c.QueryFrom(a.Get(), IID_IUnknown), S_OK);
        EXPECT_EQ(object.refs, 4u);
        QnComPtr<ISupportErrorInfo> none;
        object.supportsErrorInfo = false;
        EXPECT_EQ(none.QueryFrom(a.Get(), IID_ISupportErrorInfo), E_NOINTERFACE);
        EXPECT_FALSE(none);
        b = QnComPtr<IDispatch>();
        EXPECT_EQ(object.refs, 3u);
    }
    EXPECT_EQ(object.refs, 1u);
}

} // namespace
