// The Outlook stand-in: items answering the interface of their message class, and the selection.
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/DispatchDriver.h"
#include "platform/com/TypeLib.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/outlook/QnOutlookExtras.h"

namespace {

using namespace Outlook;

// What an item shows through one of its typed interfaces.
struct Members {
    OlObjectClass objectClass = OlObjectClass(0);
    std::string messageClass;
    QnComPtr<IUnknown> object;
};

template <class I> Members ReadAs(IDispatch* item) {
    Members m;
    QnComPtr<I> typed;
    if (FAILED(typed.QueryFrom(item, I::iid))) return m;
    m.objectClass = typed->GetClass();
    m.messageClass = typed->GetMessageClass().ToAnsi();
    if constexpr (!std::is_same_v<I, _NoteItem>) m.object = typed->GetMAPIOBJECT();
    return m;
}

struct Kind {
    const char* messageClass;
    const IID* iid;
    OlObjectClass objectClass;
    Members (*read)(IDispatch*);
};

const Kind kKinds[] = {
    {"IPM.Note", &_MailItem::iid, olMail, ReadAs<_MailItem>},
    {"IPM.Note.Custom.Form", &_MailItem::iid, olMail, ReadAs<_MailItem>},
    {"ipm.NOTE", &_MailItem::iid, olMail, ReadAs<_MailItem>},
    {"IPM.Appointment", &_AppointmentItem::iid, olAppointment, ReadAs<_AppointmentItem>},
    {"IPM.Contact", &_ContactItem::iid, olContact, ReadAs<_ContactItem>},
    {"IPM.DistList", &_DistListItem::iid, olDistributionList, ReadAs<_DistListItem>},
    {"IPM.Activity", &_JournalItem::iid, olJournal, ReadAs<_JournalItem>},
    {"IPM.Task", &_TaskItem::iid, olTask, ReadAs<_TaskItem>},
    // Not derived from IPM.Task: a class Outlook does not know, opened as mail.
    {"IPM.Tasks", &_MailItem::iid, olMail, ReadAs<_MailItem>},
    {"IPM.TaskRequest", &_TaskRequestItem::iid, olTaskRequest, ReadAs<_TaskRequestItem>},
    {"IPM.TaskRequest.Accept", &_TaskRequestAcceptItem::iid, olTaskRequestAccept,
     ReadAs<_TaskRequestAcceptItem>},
    {"IPM.TaskRequest.Decline", &_TaskRequestDeclineItem::iid, olTaskRequestDecline,
     ReadAs<_TaskRequestDeclineItem>},
    {"IPM.TaskRequest.Update", &_TaskRequestUpdateItem::iid, olTaskRequestUpdate,
     ReadAs<_TaskRequestUpdateItem>},
    {"IPM.Post", &_PostItem::iid, olPost, ReadAs<_PostItem>},
    {"IPM.Schedule.Meeting.Request", &_MeetingItem::iid, olMeetingRequest, ReadAs<_MeetingItem>},
    {"IPM.Schedule.Meeting.Canceled", &_MeetingItem::iid, olMeetingCancellation, ReadAs<_MeetingItem>},
    {"IPM.Schedule.Meeting.Resp.Pos", &_MeetingItem::iid, olMeetingResponsePositive, ReadAs<_MeetingItem>},
    {"IPM.Schedule.Meeting.Resp.Neg", &_MeetingItem::iid, olMeetingResponseNegative, ReadAs<_MeetingItem>},
    {"IPM.Schedule.Meeting.Resp.Tent", &_MeetingItem::iid, olMeetingResponseTentative, ReadAs<_MeetingItem>},
    {"REPORT.IPM.Note.NDR", &_ReportItem::iid, olReport, ReadAs<_ReportItem>},
    {"IPM.Document.Word.Document.8", &_DocumentItem::iid, olDocument, ReadAs<_DocumentItem>},
    {"IPM.Remote", &_RemoteItem::iid, olRemote, ReadAs<_RemoteItem>},
    {"IPM.StickyNote", &_NoteItem::iid, olNote, ReadAs<_NoteItem>},
    {"Something", &_MailItem::iid, olMail, ReadAs<_MailItem>},
};

const IID* const kItemInterfaces[] = {
    &_AppointmentItem::iid,
    &_ContactItem::iid,
    &_DistListItem::iid,
    &_DocumentItem::iid,
    &_JournalItem::iid,
    &_MailItem::iid,
    &_MeetingItem::iid,
    &_PostItem::iid,
    &_RemoteItem::iid,
    &_ReportItem::iid,
    &_TaskItem::iid,
    &_TaskRequestAcceptItem::iid,
    &_TaskRequestDeclineItem::iid,
    &_TaskRequestItem::iid,
    &_TaskRequestUpdateItem::iid,
    &_NoteItem::iid,
};

class Items : public ::testing::Test {
protected:
    void SetUp() override {
        std::string items;
        for (const Kind& k : kKinds)
            items += std::string(items.empty() ? "" : ",") + R"({ "class": ")" + k.messageClass +
                     R"(", "props": { "PR_SUBJECT": "s" } })";
        std::string error;
        ASSERT_EQ(QnOpenMailboxText(R"({ "folders": [ { "name": "Inbox", "items": [)" + items + "] } ] }",
                                    "items.json", &store_, &error),
                  S_OK)
            << error;
        // The items in file order, through the store's top folder and its first child.
        LPSPropValue v = nullptr;
        ASSERT_EQ(HrGetOneProp(store_, PR_IPM_SUBTREE_ENTRYID, &v), S_OK);
        IMAPIFolder* top = OpenFolder(store_, v->Value.bin);
        MAPIFreeBuffer(v);
        IMAPITable* table = nullptr;
        ASSERT_EQ(top->GetHierarchyTable(0, &table), S_OK);
        LPSRowSet rows = nullptr;
        std::vector<ULONG> cols{1, PR_ENTRYID};
        ASSERT_EQ(
            HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(cols.data()), nullptr, nullptr, 0, &rows),
            S_OK);
        IMAPIFolder* inbox = OpenFolder(store_, rows->aRow[0].lpProps[0].Value.bin);
        FreeProws(rows);
        table->Release();
        ASSERT_EQ(inbox->GetContentsTable(0, &table), S_OK);
        ASSERT_EQ(
            HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(cols.data()), nullptr, nullptr, 0, &rows),
            S_OK);
        for (ULONG r = 0; r < rows->cRows; ++r) {
            const SBinary& id = rows->aRow[r].lpProps[0].Value.bin;
            IUnknown* object = nullptr;
            ULONG type = 0;
            ASSERT_EQ(inbox->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage, 0, &type,
                                       &object),
                      S_OK);
            IMessage* message = nullptr;
            ASSERT_EQ(object->QueryInterface(IID_IMessage, reinterpret_cast<void**>(&message)), S_OK);
            object->Release();
            messages_.push_back(message);
        }
        FreeProws(rows);
        table->Release();
        inbox->Release();
        top->Release();
    }
    void TearDown() override {
        for (IMessage* m : messages_)
            m->Release();
        if (store_) store_->Release();
    }

    static IMAPIFolder* OpenFolder(IMsgStore* store, const SBinary& id) {
        IUnknown* object = nullptr;
        ULONG type = 0;
        EXPECT_EQ(
            store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMAPIFolder, 0, &type, &object),
            S_OK);
        return reinterpret_cast<IMAPIFolder*>(object);
    }

    static ULONG Refs(IUnknown* object) {
        ULONG n = object->AddRef() - 1;
        object->Release();
        return n;
    }

    IMsgStore* store_ = nullptr;
    std::vector<IMessage*> messages_;
};

TEST_F(Items, EachAnswersTheInterfaceOfItsMessageClass) {
    ASSERT_EQ(messages_.size(), std::size(kKinds));
    for (size_t k = 0; k < messages_.size(); ++k) {
        const Kind& kind = kKinds[k];
        SCOPED_TRACE(kind.messageClass);
        EXPECT_EQ(*QnOutlookItemKindOf(kind.messageClass).iid, *kind.iid);

        QnComPtr<IDispatch> item;
        ASSERT_EQ(QnCreateOutlookItem(messages_[k], item.Receive()), S_OK);
        int answered = 0;
        for (const IID* iid : kItemInterfaces) {
            QnComPtr<IUnknown> answer;
            if (SUCCEEDED(answer.QueryFrom(item.Get(), *iid))) {
                ++answered;
                EXPECT_EQ(*iid, *kind.iid);
            }
        }
        EXPECT_EQ(answered, 1);

        Members m = kind.read(item.Get());
        EXPECT_EQ(m.objectClass, kind.objectClass);
        EXPECT_EQ(m.messageClass, kind.messageClass);

        // By name, from the description of the item's interface.
        EXPECT_EQ(QnDispatchGet(item.Get(), OLESTR("Class")).ToLong(), kind.objectClass);
        EXPECT_EQ(QnDispatchGet(item.Get(), OLESTR("MessageClass")).ToAnsi(), kind.messageClass);
        UINT infos = 0;
        EXPECT_EQ(item->GetTypeInfoCount(&infos), S_OK);
        EXPECT_EQ(infos, 1u);
        QnComPtr<ITypeInfo> info;
        ASSERT_EQ(item->GetTypeInfo(0, 0, info.Receive()), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, *kind.iid);
        info->ReleaseTypeAttr(attr);
        DISPID id = 0;
        OLECHAR mapiName[] = u"MAPIOBJECT";
        LPOLESTR names[] = {mapiName};
        const bool hasMapiObject = *kind.iid != _NoteItem::iid;
        EXPECT_EQ(item->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), hasMapiObject ? S_OK : DISP_E_UNKNOWNNAME);
        if (*kind.iid == _NoteItem::iid) continue; // notes have no MAPIOBJECT
        QnComPtr<IMessage> message;
        ASSERT_EQ(message.QueryFrom(m.object.Get(), IID_IMessage), S_OK);
        EXPECT_EQ(message.Get(), messages_[k]);
    }
}

TEST_F(Items, UnreadableMessageClassIsMail) {
    QnStoreAddFault(store_, {QnFaultPoint::GetProps, "", MAPI_E_NO_ACCESS});
    QnComPtr<IDispatch> item;
    ASSERT_EQ(QnCreateOutlookItem(messages_[3], item.Receive()), S_OK);
    QnComPtr<_MailItem> mail;
    ASSERT_EQ(mail.QueryFrom(item.Get(), _MailItem::iid), S_OK);
    EXPECT_EQ(mail->GetMessageClass().ToAnsi(), "IPM.Note");
    EXPECT_EQ(QnCreateOutlookItem(nullptr, item.Receive()), E_INVALIDARG);
}

VARIANT Index(VARTYPE vt, long long n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.llVal = n;
    return v;
}

TEST_F(Items, SelectionCountsFromOneAndFailsOutOfRange) {
    const ULONG before = Refs(messages_[0]);
    {
        QnComPtr<Selection> selection;
        ASSERT_EQ(
            QnCreateSelectionOfMessages({messages_[0], messages_[22], messages_[3]}, selection.Receive()),
            S_OK);
        EXPECT_EQ(selection->GetCount(), 3);
        EXPECT_EQ(selection->GetClass(), olSelection);
        EXPECT_GT(Refs(messages_[0]), before);

        QnComPtr<_AppointmentItem> third;
        ASSERT_EQ(third.QueryFrom(selection->Item(Index(VT_UI4, 3)).Get(), _AppointmentItem::iid), S_OK);
        QnComPtr<_NoteItem> second;
        ASSERT_EQ(second.QueryFrom(selection->Item(Index(VT_I2, 2)).Get(), _NoteItem::iid), S_OK);

        for (long long bad : {0LL, 4LL, -1LL, 0x100000001LL}) {
            try {
                selection->Item(Index(VT_I8, bad));
                ADD_FAILURE() << "index " << bad;
            } catch (const QnComError& e) {
                EXPECT_EQ(e.Error(), DISP_E_BADINDEX);
                EXPECT_EQ(e.Description(), "Array index out of bounds.");
                EXPECT_EQ(e.Source(), "Microsoft Outlook");
            }
        }
        QnBstr text(SysAllocString(u"1"));
        VARIANT byName;
        VariantInit(&byName);
        byName.vt = VT_BSTR;
        byName.bstrVal = text.Get();
        EXPECT_THROW(selection->Item(byName), QnComError);
    }
    EXPECT_EQ(Refs(messages_[0]), before) << "the selection and its items are gone";
}

TEST_F(Items, SelectionThroughInvoke) {
    QnComPtr<Selection> selection;
    ASSERT_EQ(QnCreateSelectionOfMessages({messages_[0], messages_[3]}, selection.Receive()), S_OK);
    OLECHAR countName[] = u"count", itemName[] = u"Item";
    LPOLESTR names[] = {countName};
    DISPID count = 0, item = 0;
    ASSERT_EQ(selection->GetIDsOfNames(GUID_NULL, names, 1, 0, &count), S_OK);
    names[0] = itemName;
    ASSERT_EQ(selection->GetIDsOfNames(GUID_NULL, names, 1, 0, &item), S_OK);
    EXPECT_EQ(count, DispId::Count);
    EXPECT_EQ(item, DispId::Item);

    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(selection->Invoke(count, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 2);

    VARIANT arg = Index(VT_I4, 2);
    DISPPARAMS one{&arg, nullptr, 1, 0};
    ASSERT_EQ(selection->Invoke(item, GUID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    // The entry's own members by name: MAPIOBJECT of the appointment.
    OLECHAR mapiName[] = u"MAPIOBJECT";
    names[0] = mapiName;
    DISPID mapi = 0;
    ASSERT_EQ(result.pdispVal->GetIDsOfNames(GUID_NULL, names, 1, 0, &mapi), S_OK);
    VARIANT object;
    VariantInit(&object);
    ASSERT_EQ(
        result.pdispVal->Invoke(mapi, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &object, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(object.vt, VT_UNKNOWN);
    EXPECT_EQ(static_cast<void*>(object.punkVal), static_cast<void*>(static_cast<IUnknown*>(messages_[3])));
    VariantClear(&object);
    VariantClear(&result);

    arg = Index(VT_I4, 3);
    EXCEPINFO failure{};
    EXPECT_EQ(selection->Invoke(item, GUID_NULL, 0, DISPATCH_METHOD, &one, &result, &failure, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(failure.scode, DISP_E_BADINDEX);
    EXPECT_EQ(QnBstrToWide(failure.bstrDescription), u"Array index out of bounds.");
    SysFreeString(failure.bstrDescription);
    SysFreeString(failure.bstrSource);
    EXPECT_EQ(selection->Invoke(item, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(selection->Invoke(1234, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

} // namespace
