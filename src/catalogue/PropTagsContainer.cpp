#include "catalogue/PropTagsContainer.h"

#include <array>
#include <span>

namespace Props {

namespace {

// One row of a catalogue table: a field id, the property that it reads (a property tag or, when
// `tag` is 0, a named property of `set` by numeric id or, when `name` is set, by string name),
// and what its column shows.
struct Row {
    _PropTagsTag id;
    ULONG tag;
    const GUID* set;
    LONG lid;
    const WCHAR* name;
    USHORT type;
    FieldUse use;
};

constexpr Row Tag(_PropTagsTag id, ULONG tag, FieldRole role = FieldRole::Value) {
    return {id, tag, nullptr, 0, nullptr, 0, {role}};
}
constexpr Row Named(_PropTagsTag id, const GUID& set, LONG lid, ULONG type,
                    FieldRole role = FieldRole::Value) {
    return {id, 0, &set, lid, nullptr, static_cast<USHORT>(type), {role}};
}
// Outlook's categories: the string-named "Keywords" of the public strings.
constexpr Row Keywords(_PropTagsTag id) {
    return {id, 0, &PS_PUBLIC_STRINGS, 0, OLESTR("Keywords"), static_cast<USHORT>(PT_MV_STRING8), {}};
}
// A recipient column: computed from the recipient table; the tag only stands in.
constexpr Row Recipients(_PropTagsTag id, ULONG tag, RecipientSlot slot) {
    return {id, tag, nullptr, 0, nullptr, 0, {FieldRole::Recipients, slot}};
}

// A sender's address or address type: the tag's value, or the SMTP address where the tag holds
// an Exchange one (the item reader reads the address type and the SMTP address beside it).
constexpr Row Address(_PropTagsTag id, ULONG tag, FieldRole role, AddressParty party) {
    return {id, tag, nullptr, 0, nullptr, 0, {role, RecipientSlot::ToNames, party}};
}

void Fill(CPropTagsContainer& catalogue, std::span<const Row> rows) {
    for (const Row& row : rows) {
        const auto fieldId = static_cast<ULONG>(row.id);
        if (row.tag != 0)
            catalogue.try_emplace(row.id, CPropTag(row.tag, fieldId));
        else if (row.name)
            catalogue.try_emplace(row.id,
                                  CPropTag(NamedPropId::ByName(*row.set, row.name, row.type), fieldId));
        else
            catalogue.try_emplace(row.id, CPropTag(NamedPropId::ById(*row.set, row.lid, row.type), fieldId));
    }
}

constexpr Row kMail[] = {
    Tag(MailSubject, PR_SUBJECT),
    Keywords(MailCategories),
    Tag(MailConversation, PR_CONVERSATION_TOPIC),
    Tag(MailCreatorName, PR_CREATOR_NAME),
    Tag(MailLastModifierName, PR_LAST_MODIFIER_NAME),
    Recipients(MailToDisplay, PR_DISPLAY_TO, RecipientSlot::ToNames),
    Recipients(MailToAddress, PR_RECEIVED_BY_EMAIL_ADDRESS, RecipientSlot::ToAddresses),
    Recipients(MailToAddressType, PR_RECEIVED_BY_ADDRTYPE, RecipientSlot::ToAddressTypes),
    Recipients(MailCcDisplay, PR_DISPLAY_CC, RecipientSlot::CcNames),
    Recipients(MailCcAddress, PR_DISPLAY_CC, RecipientSlot::CcAddresses),
    Recipients(MailCcAddressType, PR_DISPLAY_CC, RecipientSlot::CcAddressTypes),
    Recipients(MailBccDisplay, PR_DISPLAY_CC, RecipientSlot::BccNames),
    Recipients(MailBccAddress, PR_DISPLAY_CC, RecipientSlot::BccAddresses),
    Recipients(MailBccAddressType, PR_DISPLAY_CC, RecipientSlot::BccAddressTypes),
    Tag(MailFromDisplay, PR_SENDER_NAME),
    Address(MailFromAddress, PR_SENDER_EMAIL_ADDRESS, FieldRole::Address, AddressParty::Sender),
    Address(MailFromAddressType, PR_SENDER_ADDRTYPE, FieldRole::AddressType, AddressParty::Sender),
    Tag(MailDateReceived, PR_MESSAGE_DELIVERY_TIME),
    Tag(MailDateReceivedDateOnly, PR_MESSAGE_DELIVERY_TIME, FieldRole::DateOnly),
    Tag(MailDateReceivedTimeOnly, PR_MESSAGE_DELIVERY_TIME, FieldRole::TimeOnly),
    Tag(MailDateLastModified, PR_LAST_MODIFICATION_TIME),
    Tag(MailDateLastModifiedDateOnly, PR_LAST_MODIFICATION_TIME, FieldRole::DateOnly),
    Tag(MailDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME, FieldRole::TimeOnly),
    Tag(MailDateSent, PR_CLIENT_SUBMIT_TIME),
    Tag(MailDateSentDateOnly, PR_CLIENT_SUBMIT_TIME, FieldRole::DateOnly),
    Tag(MailDateSentTimeOnly, PR_CLIENT_SUBMIT_TIME, FieldRole::TimeOnly),
    Tag(MailSize, PR_MESSAGE_SIZE),
    Named(MailBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Tag(MailImportance, PR_IMPORTANCE),
    Tag(MailSensitivity, PR_SENSITIVITY),
    Tag(MailMessageClass, PR_MESSAGE_CLASS),
    Tag(MailBody, PR_BODY, FieldRole::Body),
    Tag(MailBody256, PR_BODY, FieldRole::Body256),
    Tag(MailBodyHtml, PR_HTML, FieldRole::Html),
    Tag(MailBodyHtml256, PR_HTML, FieldRole::Html256),
    Named(MailContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Named(MailMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(MailAttachmentCount, PR_HASATTACH, FieldRole::AttachmentCount),
    Tag(MailAttachmentNames, PR_HASATTACH, FieldRole::AttachmentNames),
    Tag(MailAttachmentNamesAndSize, PR_HASATTACH, FieldRole::AttachmentNamesAndSizes),
    Address(MailSentOnBehalfOfAddress, PR_SENT_REPRESENTING_EMAIL_ADDRESS, FieldRole::Address,
            AddressParty::SentRepresenting),
    Tag(MailSentOnBehalfOfDisplay, PR_SENT_REPRESENTING_NAME),
};

constexpr Row kTasks[] = {
    Named(TaskPercentComplete, PSETID_Task, 0x8102, PT_DOUBLE),
    Named(TaskActualWork, PSETID_Task, 0x8110, PT_LONG),
    Named(TaskBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Keywords(TaskCategories),
    Named(TaskCompany, PSETID_Common, 0x8539, PT_MV_STRING8),
    Named(TaskCompleted, PSETID_Task, 0x811C, PT_BOOLEAN), // PidLidTaskComplete
    Named(TaskContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Tag(TaskConversation, PR_CONVERSATION_TOPIC),
    Tag(TaskCreatorName, PR_CREATOR_NAME),
    Tag(TaskLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(TaskDateCreated, PR_CREATION_TIME),
    Tag(TaskDateCreatedDateOnly, PR_CREATION_TIME, FieldRole::DateOnly),
    Tag(TaskDateCreatedTimeOnly, PR_CREATION_TIME, FieldRole::TimeOnly),
    Tag(TaskMessageClass, PR_MESSAGE_CLASS),
    Named(TaskMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(TaskDateLastModified, PR_LAST_MODIFICATION_TIME),
    Tag(TaskDateLastModifiedDateOnly, PR_LAST_MODIFICATION_TIME, FieldRole::DateOnly),
    Tag(TaskDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME, FieldRole::TimeOnly),
    Tag(TaskBody, PR_BODY, FieldRole::Body),
    Tag(TaskBody256, PR_BODY, FieldRole::Body256),
    Tag(TaskBodyHtml, PR_HTML, FieldRole::Html),
    Tag(TaskBodyHtml256, PR_HTML, FieldRole::Html256),
    Named(TaskOwner, PSETID_Task, 0x811F, PT_STRING8),
    Tag(TaskPriority, PR_IMPORTANCE),
    Named(TaskRecurring, PSETID_Task, 0x8126, PT_BOOLEAN),
    Named(TaskReminderSet, PSETID_Common, 0x8503, PT_BOOLEAN),
    Named(TaskReminderTime, PSETID_Common, 0x8502, PT_SYSTIME),
    Named(TaskReminderTimeDateOnly, PSETID_Common, 0x8502, PT_SYSTIME, FieldRole::DateOnly),
    Named(TaskReminderTimeTimeOnly, PSETID_Common, 0x8502, PT_SYSTIME, FieldRole::TimeOnly),
    Tag(TaskSensitivity, PR_SENSITIVITY),
    Tag(TaskSize, PR_MESSAGE_SIZE),
    Named(TaskPrivate, PSETID_Common, 0x8506, PT_BOOLEAN),
    Named(TaskDateStarted, PSETID_Task, 0x8104, PT_SYSTIME),
    Named(TaskDateStartedDateOnly, PSETID_Task, 0x8104, PT_SYSTIME, FieldRole::DateOnly),
    Named(TaskDateStartedTimeOnly, PSETID_Task, 0x8104, PT_SYSTIME, FieldRole::TimeOnly),
    Named(TaskDateDue, PSETID_Task, 0x8105, PT_SYSTIME),
    Named(TaskDateDueDateOnly, PSETID_Task, 0x8105, PT_SYSTIME, FieldRole::DateOnly),
    Named(TaskDateDueTimeOnly, PSETID_Task, 0x8105, PT_SYSTIME, FieldRole::TimeOnly),
    Named(TaskDateCompleted, PSETID_Task, 0x810F, PT_SYSTIME),
    Named(TaskDateCompletedDateOnly, PSETID_Task, 0x810F, PT_SYSTIME, FieldRole::DateOnly),
    Named(TaskDateCompletedTimeOnly, PSETID_Task, 0x810F, PT_SYSTIME, FieldRole::TimeOnly),
    Named(TaskStatus, PSETID_Task, 0x8101, PT_LONG),
    Tag(TaskTo, PR_DISPLAY_TO),
    Named(TaskTotalWork, PSETID_Task, 0x8111, PT_LONG),
    Tag(TaskSubject, PR_SUBJECT),
    Tag(TaskAttachmentCount, PR_HASATTACH, FieldRole::AttachmentCount),
    Tag(TaskAttachmentNames, PR_HASATTACH, FieldRole::AttachmentNames),
    Tag(TaskAttachmentNamesAndSize, PR_HASATTACH, FieldRole::AttachmentNamesAndSizes),
};

constexpr Row kContacts[] = {
    Tag(ContactAccount, PR_ACCOUNT),
    Tag(ContactAnniversary, PR_WEDDING_ANNIVERSARY),
    Tag(ContactAssistantPhone, PR_ASSISTANT_TELEPHONE_NUMBER),
    Tag(ContactAssistantName, PR_ASSISTANT),
    Tag(ContactAttachments, PR_HASATTACH), // the plain flag, not a computed attachment column
    Named(ContactBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Tag(ContactBirthday, PR_BIRTHDAY),
    Tag(ContactCreatorName, PR_CREATOR_NAME),
    Tag(ContactLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(ContactBusinessFax, PR_BUSINESS_FAX_NUMBER),
    Tag(ContactBusinessPhone, PR_BUSINESS_TELEPHONE_NUMBER),
    Tag(ContactBusinessPhone2, PR_BUSINESS2_TELEPHONE_NUMBER),
    Tag(ContactCallbackPhone, PR_CALLBACK_TELEPHONE_NUMBER),
    Tag(ContactCarPhone, PR_CAR_TELEPHONE_NUMBER),
    Keywords(ContactCategories),
    Tag(ContactChildren, PR_CHILDRENS_NAMES),
    Tag(ContactCompany, PR_COMPANY_NAME),
    Tag(ContactCompanyMainPhone, PR_COMPANY_MAIN_PHONE_NUMBER),
    Named(ContactContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Tag(ContactDateCreated, PR_MESSAGE_DELIVERY_TIME),
    Tag(ContactDateCreatedDateOnly, PR_MESSAGE_DELIVERY_TIME, FieldRole::DateOnly),
    Tag(ContactDateCreatedTimeOnly, PR_MESSAGE_DELIVERY_TIME, FieldRole::TimeOnly),
    Tag(ContactCustomerId, PR_CUSTOMER_ID),
    Tag(ContactDepartment, PR_DEPARTMENT_NAME),
    Tag(ContactFirstName, PR_GIVEN_NAME),
    Tag(ContactFullName, PR_DISPLAY_NAME),
    Tag(ContactGender, PR_GENDER),
    Tag(ContactHomeFax, PR_HOME_FAX_NUMBER),
    Tag(ContactHomePhone, PR_HOME_TELEPHONE_NUMBER),
    Tag(ContactInitials, PR_INITIALS),
    Tag(ContactJobTitle, PR_TITLE),
    Tag(ContactLanguage, PR_LANGUAGE),
    Tag(ContactLastName, PR_SURNAME),
    Tag(ContactLocation, PR_LOCATION),
    Tag(ContactManagerName, PR_MANAGER_NAME),
    Tag(ContactMessageClass, PR_MESSAGE_CLASS),
    Tag(ContactMiddleName, PR_MIDDLE_NAME),
    Named(ContactMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(ContactMobilePhone, PR_MOBILE_TELEPHONE_NUMBER),
    Tag(ContactDateLastModified, PR_LAST_MODIFICATION_TIME),
    Tag(ContactDateLastModifiedDateOnly, PR_LAST_MODIFICATION_TIME, FieldRole::DateOnly),
    Tag(ContactDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME, FieldRole::TimeOnly),
    Tag(ContactNickname, PR_NICKNAME),
    Tag(ContactOffice, PR_OFFICE_LOCATION),
    Tag(ContactOtherFax, PR_PRIMARY_FAX_NUMBER),
    Tag(ContactOtherPhone, PR_OTHER_TELEPHONE_NUMBER),
    Tag(ContactPager, PR_PAGER_TELEPHONE_NUMBER),
    Tag(ContactPrimaryPhone, PR_PRIMARY_TELEPHONE_NUMBER),
    Named(ContactPrivate, PSETID_Common, 0x8506, PT_BOOLEAN),
    Tag(ContactSize, PR_MESSAGE_SIZE),
    Tag(ContactSubject, PR_SUBJECT),
    Named(ContactFileAs, PSETID_Address, 0x8005, PT_STRING8),
    Tag(ContactSuffix, PR_GENERATION),
    Tag(ContactTelex, PR_TELEX_NUMBER),
    Tag(ContactTitle, PR_DISPLAY_NAME_PREFIX),
    Tag(ContactWebPage, PR_BUSINESS_HOME_PAGE),
    Tag(ContactImportance, PR_IMPORTANCE),
    Tag(ContactSensitivity, PR_SENSITIVITY),
    Tag(ContactBody, PR_BODY, FieldRole::Body),
    Tag(ContactBody256, PR_BODY, FieldRole::Body256),
    Tag(ContactBodyHtml, PR_HTML, FieldRole::Html),
    Tag(ContactBodyHtml256, PR_HTML, FieldRole::Html256),
    Named(ContactBusinessAddress, PSETID_Address, 0x801B, PT_STRING8),
    Named(ContactBusinessAddressCity, PSETID_Address, 0x8046, PT_STRING8),
    Named(ContactBusinessAddressCountry, PSETID_Address, 0x8049, PT_STRING8),
    Named(ContactBusinessAddressPostOfficeBox, PSETID_Address, 0x804A, PT_STRING8),
    Named(ContactBusinessAddressPostalCode, PSETID_Address, 0x8048, PT_STRING8),
    Named(ContactBusinessAddressState, PSETID_Address, 0x8047, PT_STRING8),
    Named(ContactBusinessAddressStreet, PSETID_Address, 0x8045, PT_STRING8),
    Named(ContactSelectedMailingAddress, PSETID_Address, 0x8022, PT_LONG),
    Named(ContactHomeAddress, PSETID_Address, 0x801A, PT_STRING8),
    Tag(ContactHomeAddressCity, PR_HOME_ADDRESS_CITY),
    Tag(ContactHomeAddressCountry, PR_HOME_ADDRESS_COUNTRY),
    Tag(ContactHomeAddressPostOfficeBox, PR_HOME_ADDRESS_POST_OFFICE_BOX),
    Tag(ContactHomeAddressPostalCode, PR_HOME_ADDRESS_POSTAL_CODE),
    Tag(ContactHomeAddressState, PR_HOME_ADDRESS_STATE_OR_PROVINCE),
    Tag(ContactHomeAddressStreet, PR_HOME_ADDRESS_STREET),
    Named(ContactOtherAddress, PSETID_Address, 0x801C, PT_STRING8),
    Tag(ContactOtherAddressCity, PR_OTHER_ADDRESS_CITY),
    Tag(ContactOtherAddressCountry, PR_OTHER_ADDRESS_COUNTRY),
    Tag(ContactOtherAddressPostOfficeBox, PR_OTHER_ADDRESS_POST_OFFICE_BOX),
    Tag(ContactOtherAddressPostalCode, PR_OTHER_ADDRESS_POSTAL_CODE),
    Tag(ContactOtherAddressState, PR_OTHER_ADDRESS_STATE_OR_PROVINCE),
    Tag(ContactOtherAddressStreet, PR_OTHER_ADDRESS_STREET),
    Tag(ContactMailingAddress, PR_POSTAL_ADDRESS),
    Tag(ContactMailingAddressCity, PR_LOCALITY),
    Tag(ContactMailingAddressCountry, PR_COUNTRY),
    Tag(ContactMailingAddressPostOfficeBox, PR_POST_OFFICE_BOX),
    Tag(ContactMailingAddressPostalCode, PR_POSTAL_CODE),
    Tag(ContactMailingAddressState, PR_STATE_OR_PROVINCE),
    Tag(ContactMailingAddressStreet, PR_STREET_ADDRESS),
    Tag(ContactSpouse, PR_SPOUSE_NAME),
    Named(ContactEmail1Address, PSETID_Address, 0x8083, PT_STRING8),
    Named(ContactEmail1DisplayAs, PSETID_Address, 0x8080, PT_STRING8),
    Named(ContactEmail1AddressType, PSETID_Address, 0x8082, PT_STRING8),
    Named(ContactEmail2Address, PSETID_Address, 0x8093, PT_STRING8),
    Named(ContactEmail2DisplayAs, PSETID_Address, 0x8090, PT_STRING8),
    Named(ContactEmail2AddressType, PSETID_Address, 0x8092, PT_STRING8),
    Named(ContactEmail3Address, PSETID_Address, 0x80A3, PT_STRING8),
    Named(ContactEmail3DisplayAs, PSETID_Address, 0x80A0, PT_STRING8),
    Named(ContactEmail3AddressType, PSETID_Address, 0x80A2, PT_STRING8),
    Named(ContactUserField1, PSETID_Address, 0x804F, PT_STRING8),
    Named(ContactUserField2, PSETID_Address, 0x8050, PT_STRING8),
    Named(ContactUserField3, PSETID_Address, 0x8051, PT_STRING8),
    Named(ContactUserField4, PSETID_Address, 0x8052, PT_STRING8),
    Tag(ContactAttachmentCount, PR_HASATTACH, FieldRole::AttachmentCount),
    Tag(ContactAttachmentNames, PR_HASATTACH, FieldRole::AttachmentNames),
    Tag(ContactAttachmentNamesAndSize, PR_HASATTACH, FieldRole::AttachmentNamesAndSizes),
    Named(ContactIMAddress, PSETID_Address, 0x8062, PT_STRING8),
    Tag(ContactReferredBy, PR_PREFERRED_BY_NAME),
};

constexpr Row kCalendar[] = {
    Named(CalendarAllDayEvent, PSETID_Appointment, 0x8215, PT_BOOLEAN),
    Named(CalendarBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Tag(CalendarBody, PR_BODY, FieldRole::Body),
    Tag(CalendarBody256, PR_BODY, FieldRole::Body256),
    Tag(CalendarBodyHtml, PR_HTML, FieldRole::Html),
    Tag(CalendarBodyHtml256, PR_HTML, FieldRole::Html256),
    Keywords(CalendarCategories),
    Named(CalendarContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Tag(CalendarConversation, PR_CONVERSATION_TOPIC),
    Tag(CalendarCreatorName, PR_CREATOR_NAME),
    Tag(CalendarLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(CalendarDateCreated, PR_CREATION_TIME),
    Tag(CalendarDateCreatedDateOnly, PR_CREATION_TIME, FieldRole::DateOnly),
    Tag(CalendarDateCreatedTimeOnly, PR_CREATION_TIME, FieldRole::TimeOnly),
    Named(CalendarDuration, PSETID_Appointment, 0x8213, PT_LONG),
    Named(CalendarDateEnd, PSETID_Appointment, 0x820E, PT_SYSTIME),
    Named(CalendarDateEndDateOnly, PSETID_Appointment, 0x820E, PT_SYSTIME, FieldRole::DateOnly),
    Named(CalendarDateEndTimeOnly, PSETID_Appointment, 0x820E, PT_SYSTIME, FieldRole::TimeOnly),
    Named(CalendarEventAddress, PSETID_Appointment, 0x8248, PT_STRING8),
    Tag(CalendarImportance, PR_IMPORTANCE),
    Named(CalendarLabel, PSETID_Appointment, 0x8214, PT_LONG),
    Named(CalendarLocation, PSETID_Appointment, 0x8208, PT_STRING8),
    Named(CalendarMeetingStatus, PSETID_Appointment, 0x8217, PT_LONG),
    Tag(CalendarMessageClass, PR_MESSAGE_CLASS),
    Named(CalendarMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(CalendarDateLastModified, PR_LAST_MODIFICATION_TIME),
    Tag(CalendarDateLastModifiedDateOnly, PR_LAST_MODIFICATION_TIME, FieldRole::DateOnly),
    Tag(CalendarDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME, FieldRole::TimeOnly),
    Tag(CalendarAttendeesOptional, PR_DISPLAY_CC),
    Tag(CalendarOrganizer, PR_SENT_REPRESENTING_NAME),
    Named(CalendarRecurrencePattern, PSETID_Appointment, 0x8232, PT_STRING8), // the text, not the type
    Named(CalendarRecurring, PSETID_Appointment, 0x8223, PT_BOOLEAN),
    Named(CalendarDateReminder, PSETID_Common, 0x8502, PT_SYSTIME),
    Named(CalendarDateReminderDateOnly, PSETID_Common, 0x8502, PT_SYSTIME, FieldRole::DateOnly),
    Named(CalendarDateReminderTimeOnly, PSETID_Common, 0x8502, PT_SYSTIME, FieldRole::TimeOnly),
    Tag(CalendarAttendeesRequired, PR_DISPLAY_TO),
    Tag(CalendarResources, PR_DISPLAY_BCC),
    Tag(CalendarSensitivity, PR_SENSITIVITY),
    Tag(CalendarSize, PR_MESSAGE_SIZE),
    Named(CalendarDateStart, PSETID_Appointment, 0x820D, PT_SYSTIME),
    Named(CalendarDateStartDateOnly, PSETID_Appointment, 0x820D, PT_SYSTIME, FieldRole::DateOnly),
    Named(CalendarDateStartTimeOnly, PSETID_Appointment, 0x820D, PT_SYSTIME, FieldRole::TimeOnly),
    Tag(CalendarSubject, PR_SUBJECT),
    Named(CalendarShowTimeAs, PSETID_Appointment, 0x8205, PT_LONG),
    Named(CalendarPrivate, PSETID_Common, 0x8506, PT_BOOLEAN),
    Tag(CalendarAttachmentCount, PR_HASATTACH, FieldRole::AttachmentCount),
    Tag(CalendarAttachmentNames, PR_HASATTACH, FieldRole::AttachmentNames),
    Tag(CalendarAttachmentNamesAndSize, PR_HASATTACH, FieldRole::AttachmentNamesAndSizes),
};

constexpr Row kJournal[] = {
    Named(JournalBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Keywords(JournalCategories),
    Named(JournalContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Named(JournalCompany, PSETID_Common, 0x8539, PT_MV_STRING8),
    Tag(JournalCreatorName, PR_CREATOR_NAME),
    Tag(JournalLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(JournalBody, PR_BODY, FieldRole::Body),
    Tag(JournalBody256, PR_BODY, FieldRole::Body256),
    Tag(JournalBodyHtml, PR_HTML, FieldRole::Html),
    Tag(JournalBodyHtml256, PR_HTML, FieldRole::Html256),
    Tag(JournalDateCreated, PR_CREATION_TIME),
    Tag(JournalDateCreatedDateOnly, PR_CREATION_TIME, FieldRole::DateOnly),
    Tag(JournalDateCreatedTimeOnly, PR_CREATION_TIME, FieldRole::TimeOnly),
    Tag(JournalDateLastModified, PR_LAST_MODIFICATION_TIME),
    Tag(JournalDateLastModifiedDateOnly, PR_LAST_MODIFICATION_TIME, FieldRole::DateOnly),
    Tag(JournalDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME, FieldRole::TimeOnly),
    Named(JournalDuration, PSETID_Log, 0x8707, PT_LONG),
    Named(JournalDateEnd, PSETID_Log, 0x8708, PT_SYSTIME),
    Named(JournalDateEndDateOnly, PSETID_Log, 0x8708, PT_SYSTIME, FieldRole::DateOnly),
    Named(JournalDateEndTimeOnly, PSETID_Log, 0x8708, PT_SYSTIME, FieldRole::TimeOnly),
    Named(JournalEntryType, PSETID_Log, 0x8700, PT_STRING8),
    Tag(JournalMessageClass, PR_MESSAGE_CLASS),
    Named(JournalMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(JournalSensitivity, PR_SENSITIVITY),
    Tag(JournalSize, PR_MESSAGE_SIZE),
    Tag(JournalSubject, PR_SUBJECT),
    Named(JournalPrivate, PSETID_Common, 0x8506, PT_BOOLEAN),
    Tag(JournalAttachmentCount, PR_HASATTACH, FieldRole::AttachmentCount),
    Tag(JournalAttachmentNames, PR_HASATTACH, FieldRole::AttachmentNames),
    Tag(JournalAttachmentNamesAndSize, PR_HASATTACH, FieldRole::AttachmentNamesAndSizes),
};

constexpr Row kStickyNotes[] = {
    Tag(NoteCreatorName, PR_CREATOR_NAME),
    Tag(NoteLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(NoteBody, PR_BODY, FieldRole::Body),
    Tag(NoteBody256, PR_BODY, FieldRole::Body256),
    Tag(NoteDateCreated, PR_CREATION_TIME),
    Tag(NoteDateCreatedDateOnly, PR_CREATION_TIME, FieldRole::DateOnly),
    Tag(NoteDateCreatedTimeOnly, PR_CREATION_TIME, FieldRole::TimeOnly),
    Tag(NoteDateLastModified, PR_LAST_MODIFICATION_TIME),
    Tag(NoteDateLastModifiedDateOnly, PR_LAST_MODIFICATION_TIME, FieldRole::DateOnly),
    Tag(NoteDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME, FieldRole::TimeOnly),
    Tag(NoteSubject, PR_SUBJECT),
    Named(NoteColor, PSETID_Note, 0x8B00, PT_LONG),
    Named(NoteContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Keywords(NoteCategories),
    Tag(NoteMessageClass, PR_MESSAGE_CLASS),
    Tag(NoteSize, PR_MESSAGE_SIZE),
};

// The use of every field id of the six catalogues, indexed by id.
class FieldUses {
public:
    FieldUses() {
        for (std::span<const Row> rows :
             {std::span<const Row>(kMail), std::span<const Row>(kTasks), std::span<const Row>(kJournal),
              std::span<const Row>(kContacts), std::span<const Row>(kCalendar),
              std::span<const Row>(kStickyNotes)})
            for (const Row& row : rows)
                if (row.id > 0 && static_cast<size_t>(row.id) < uses_.size()) uses_[row.id] = row.use;
    }
    FieldUse Of(LONG id) const {
        return id > 0 && static_cast<size_t>(id) < uses_.size() ? uses_[id] : FieldUse{};
    }

private:
    std::array<FieldUse, LastStandardField + 1> uses_{};
};

} // namespace

FieldUse FieldUseOf(LONG id) {
    static const FieldUses uses;
    return uses.Of(id);
}

const CPropTag* CPropTagsContainer::Lookup(LONG id) const {
    auto found = find(static_cast<_PropTagsTag>(id));
    return found == end() ? nullptr : &found->second;
}

CPropTagsContainerNotes::CPropTagsContainerNotes() {
    Fill(*this, kMail);
}
CPropTagsContainerTasks::CPropTagsContainerTasks() {
    Fill(*this, kTasks);
}
CPropTagsContainerJournal::CPropTagsContainerJournal() {
    Fill(*this, kJournal);
}
CPropTagsContainerContacts::CPropTagsContainerContacts() {
    Fill(*this, kContacts);
}
CPropTagsContainerCalendar::CPropTagsContainerCalendar() {
    Fill(*this, kCalendar);
}
CPropTagsContainerStickyNotes::CPropTagsContainerStickyNotes() {
    Fill(*this, kStickyNotes);
}

CRefCountPtr<CPropTagsContainer> CreateTagsContainer(FolderKind kind) {
    return CreateTagsContainer(static_cast<ULONG>(kind));
}

CRefCountPtr<CPropTagsContainer> CreateTagsContainer(ULONG kind) {
    switch (static_cast<FolderKind>(kind)) {
    case FolderKind::Mail:
        return CRefCountPtr<CPropTagsContainer>(new CPropTagsContainerNotes);
    case FolderKind::Tasks:
        return CRefCountPtr<CPropTagsContainer>(new CPropTagsContainerTasks);
    case FolderKind::Journal:
        return CRefCountPtr<CPropTagsContainer>(new CPropTagsContainerJournal);
    case FolderKind::Contacts:
        return CRefCountPtr<CPropTagsContainer>(new CPropTagsContainerContacts);
    case FolderKind::Calendar:
        return CRefCountPtr<CPropTagsContainer>(new CPropTagsContainerCalendar);
    case FolderKind::StickyNotes:
        return CRefCountPtr<CPropTagsContainer>(new CPropTagsContainerStickyNotes);
    }
    return CRefCountPtr<CPropTagsContainer>(new CPropTagsContainer);
}

} // namespace Props
