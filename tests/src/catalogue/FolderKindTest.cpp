#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/FolderKind.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "support/TestSupport.h"

TEST(FolderKind, ValuesAreStoredInFiles) {
    EXPECT_EQ(static_cast<ULONG>(FolderKind::Mail), 1u);
    EXPECT_EQ(static_cast<ULONG>(FolderKind::Tasks), 2u);
    EXPECT_EQ(static_cast<ULONG>(FolderKind::Journal), 4u);
    EXPECT_EQ(static_cast<ULONG>(FolderKind::Contacts), 8u);
    EXPECT_EQ(static_cast<ULONG>(FolderKind::Calendar), 16u);
    EXPECT_EQ(static_cast<ULONG>(FolderKind::StickyNotes), 32u);
}

TEST(FolderKind, FromClass) {
    const struct {
        std::string containerClass;
        FolderKind kind;
    } cases[] = {
        {"IPF.Note", FolderKind::Mail},
        {"IPF.Note.Custom", FolderKind::Mail},
        {"", FolderKind::Mail},
        {"IPF.Imap", FolderKind::Mail},
        {"IPF", FolderKind::Mail},
        {"IPF.Contact", FolderKind::Contacts},
        {"ipf.contact.x", FolderKind::Contacts},
        {"IPF.CONTACT", FolderKind::Contacts},
        {"IPF.Appointment", FolderKind::Calendar},
        {"IPF.StickyNote", FolderKind::StickyNotes},
        {"IPF.Journal", FolderKind::Journal},
        {"IPF.Task", FolderKind::Tasks},
        {"IPF.Tasks.Archive", FolderKind::Tasks}, // a plain prefix test
        {" IPF.Task", FolderKind::Mail},
        {"IPM.Task", FolderKind::Mail},
        // Windows-1250 bytes beside the prefix, upper case.
        {qntest::Cp1250("IPF.STICKYNOTE.ŻÓŁTE"), FolderKind::StickyNotes},
        {qntest::Cp1250("IPF.JOURNAL.DZIENNIK-ŁÓDŹ"), FolderKind::Journal},
        {qntest::Cp1250("ŁIPF.Contact"), FolderKind::Mail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderKindFromClass(c.containerClass), c.kind) << "class \"" << c.containerClass << "\"";
}

namespace {

// A folder that answers one GetProps call the way it was told to.
class FakeFolder final : public IMAPIProp {
public:
    enum class Answer { String8, Unicode, Error, Long, Failure };

    FakeFolder(Answer answer, std::string ansi = {}, std::u16string wide = {})
        : answer_(answer), ansi_(std::move(ansi)), wide_(std::move(wide)) {}

    ULONG requestedTag = 0;
    ULONG requestedCount = 0;
    int calls = 0;

    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* props) override {
        ++calls;
        *count = 0;
        *props = nullptr;
        requestedCount = tags ? tags->cValues : 0;
        requestedTag = requestedCount ? tags->aulPropTag[0] : 0;
        if (answer_ == Answer::Failure) return MAPI_E_CALL_FAILED;

        LPSPropValue value = nullptr;
        if (MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<LPVOID*>(&value)) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        std::memset(value, 0, sizeof(SPropValue));
        HRESULT result = S_OK;
        switch (answer_) {
        case Answer::String8: {
            value->ulPropTag = PROP_TAG(PT_STRING8, 0x3613);
            MAPIAllocateMore(static_cast<ULONG>(ansi_.size() + 1), value,
                             reinterpret_cast<LPVOID*>(&value->Value.lpszA));
            std::memcpy(value->Value.lpszA, ansi_.c_str(), ansi_.size() + 1);
            break;
        }
        case Answer::Unicode: {
            const ULONG bytes = static_cast<ULONG>((wide_.size() + 1) * sizeof(WCHAR));
            value->ulPropTag = PROP_TAG(PT_UNICODE, 0x3613);
            MAPIAllocateMore(bytes, value, reinterpret_cast<LPVOID*>(&value->Value.lpszW));
            std::memcpy(value->Value.lpszW, wide_.c_str(), bytes);
            break;
        }
        case Answer::Error:
            value->ulPropTag = PROP_TAG(PT_ERROR, 0x3613);
            value->Value.err = MAPI_E_NOT_FOUND;
            result = MAPI_W_ERRORS_RETURNED;
            break;
        case Answer::Long:
            value->ulPropTag = PROP_TAG(PT_LONG, 0x3613);
            value->Value.l = 8;
            break;
        case Answer::Failure:
            break;
        }
        *count = 1;
        *props = value;
        return result;
    }

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SaveChanges(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                        LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                           LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
        return MAPI_E_NO_SUPPORT;
    }

private:
    Answer answer_;
    std::string ansi_;
    std::u16string wide_;
};

} // namespace

TEST(FolderKind, OfFolderReadsTheContainerClass) {
    using A = FakeFolder::Answer;
    const struct {
        const char* what;
        FakeFolder folder;
        FolderKind kind;
    } cases[] = {
        {"8-bit", FakeFolder(A::String8, "IPF.Appointment"), FolderKind::Calendar},
        {"8-bit Polish", FakeFolder(A::String8, qntest::Cp1250("IPF.TASK.ZADANIA-ŻÓŁTE")), FolderKind::Tasks},
        {"wide", FakeFolder(A::Unicode, {}, u"IPF.Contact.Łódź"), FolderKind::Contacts},
        {"wide upper case", FakeFolder(A::Unicode, {}, u"IPF.STICKYNOTE"), FolderKind::StickyNotes},
        {"missing", FakeFolder(A::Error), FolderKind::Mail},
        {"other type", FakeFolder(A::Long), FolderKind::Mail},
        {"failure", FakeFolder(A::Failure), FolderKind::Mail},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFolder folder = c.folder;
        const long buffersBefore = QnMAPILiveBuffers();
        EXPECT_EQ(FolderKindOfFolder(&folder), c.kind);
        EXPECT_EQ(folder.calls, 1);
        EXPECT_EQ(folder.requestedCount, 1u);
        EXPECT_EQ(folder.requestedTag, 0x3613001Eu);
        EXPECT_EQ(QnMAPILiveBuffers(), buffersBefore); // the value went back
    }
}

TEST(FolderKind, OfNoFolderIsMail) {
    EXPECT_EQ(FolderKindOfFolder(nullptr), FolderKind::Mail);
}
