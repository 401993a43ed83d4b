#include "catalogue/PropTagsContainer.h"

#include <span>

namespace Props {

namespace {

// One row of a catalogue table: the ids first..last read the same property, either a property
// tag or, when `tag` is 0, a named property of `set` by numeric id or (when `name` is set) by
// string name.
struct Row {
    _PropTagsTag first;
    _PropTagsTag last;
    ULONG tag;
    const GUID* set;
    LONG id;
    const char16_t* name;
    USHORT type;
};

constexpr Row Tag(_PropTagsTag id, ULONG tag) {
    return {id, id, tag, nullptr, 0, nullptr, 0};
}
constexpr Row Tag(_PropTagsTag first, _PropTagsTag last, ULONG tag) {
    return {first, last, tag, nullptr, 0, nullptr, 0};
}
constexpr Row Named(_PropTagsTag id, const GUID& set, LONG lid, ULONG type) {
    return {id, id, 0, &set, lid, nullptr, static_cast<USHORT>(type)};
}
constexpr Row Named(_PropTagsTag first, _PropTagsTag last, const GUID& set, LONG lid, ULONG type) {
    return {first, last, 0, &set, lid, nullptr, static_cast<USHORT>(type)};
}
// Outlook's categories: the string-named "Keywords" of the public strings.
constexpr Row Keywords(_PropTagsTag id) {
    return {id, id, 0, &PS_PUBLIC_STRINGS, 0, u"Keywords", static_cast<USHORT>(PT_MV_STRING8)};
}

void Fill(CPropTagsContainer& catalogue, std::span<const Row> rows) {
    for (const Row& row : rows) {
        for (LONG id = row.first; id <= row.last; ++id) {
            const auto fieldId = static_cast<ULONG>(id);
            if (row.tag != 0)
                catalogue.try_emplace(static_cast<_PropTagsTag>(id), CPropTag(row.tag, fieldId));
            else if (row.name)
                catalogue.try_emplace(static_cast<_PropTagsTag>(id),
                                      CPropTag(NamedPropId::ByName(*row.set, row.name, row.type), fieldId));
            else
                catalogue.try_emplace(static_cast<_PropTagsTag>(id),
                                      CPropTag(NamedPropId::ById(*row.set, row.id, row.type), fieldId));
        }
    }
}

constexpr Row kMail[] = {
    Tag(MailSubject, PR_SUBJECT),
    Keywords(MailCategories),
    Tag(MailConversation, PR_CONVERSATION_TOPIC),
    Tag(MailCreatorName, PR_CREATOR_NAME),
    Tag(MailLastModifierName, PR_LAST_MODIFIER_NAME),
    // The recipient columns are computed from the recipient table; these tags only stand in.
    Tag(MailToDisplay, PR_DISPLAY_TO),
    Tag(MailToAddress, PR_RECEIVED_BY_EMAIL_ADDRESS),
    Tag(MailToAddressType, PR_RECEIVED_BY_ADDRTYPE),
    Tag(MailCcDisplay, MailBccAddressType, PR_DISPLAY_CC),
    Tag(MailFromDisplay, PR_SENDER_NAME),
    Tag(MailFromAddress, PR_SENDER_EMAIL_ADDRESS),
    Tag(MailFromAddressType, PR_SENDER_ADDRTYPE),
    Tag(MailDateReceived, MailDateReceivedTimeOnly, PR_MESSAGE_DELIVERY_TIME),
    Tag(MailDateLastModified, MailDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME),
    Tag(MailDateSent, MailDateSentTimeOnly, PR_CLIENT_SUBMIT_TIME),
    Tag(MailSize, PR_MESSAGE_SIZE),
    Named(MailBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Tag(MailImportance, PR_IMPORTANCE),
    Tag(MailSensitivity, PR_SENSITIVITY),
    Tag(MailMessageClass, PR_MESSAGE_CLASS),
    Tag(MailBody, MailBody256, PR_BODY),
    Tag(MailBodyHtml, MailBodyHtml256, PR_HTML),
    Named(MailContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Named(MailMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(MailAttachmentCount, MailAttachmentNamesAndSize, PR_HASATTACH),
    Tag(MailSentOnBehalfOfAddress, PR_SENT_REPRESENTING_EMAIL_ADDRESS),
    Tag(MailSentOnBehalfOfDisplay, PR_SENT_REPRESENTING_NAME),
};

constexpr Row kTasks[] = {
    Named(TaskPercentComplete, PSETID_Task, 0x8102, PT_DOUBLE),
    Named(TaskActualWork, PSETID_Task, 0x8110, PT_LONG),
    Named(TaskBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Keywords(TaskCategories),
    Named(TaskCompany, PSETID_Common, 0x8539, PT_MV_STRING8),
    Named(TaskCompleted, PSETID_Task, 0x8124, PT_BOOLEAN),
    Named(TaskContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Tag(TaskConversation, PR_CONVERSATION_TOPIC),
    Tag(TaskCreatorName, PR_CREATOR_NAME),
    Tag(TaskLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(TaskDateCreated, TaskDateCreatedTimeOnly, PR_CREATION_TIME),
    Tag(TaskMessageClass, PR_MESSAGE_CLASS),
    Named(TaskMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(TaskDateLastModified, TaskDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME),
    Tag(TaskBody, TaskBody256, PR_BODY),
    Tag(TaskBodyHtml, TaskBodyHtml256, PR_HTML),
    Named(TaskOwner, PSETID_Task, 0x811F, PT_STRING8),
    Tag(TaskPriority, PR_IMPORTANCE),
    Named(TaskRecurring, PSETID_Task, 0x8126, PT_BOOLEAN),
    Named(TaskReminderSet, PSETID_Common, 0x8503, PT_BOOLEAN),
    Named(TaskReminderTime, TaskReminderTimeTimeOnly, PSETID_Common, 0x8502, PT_SYSTIME),
    Tag(TaskSensitivity, PR_SENSITIVITY),
    Tag(TaskSize, PR_MESSAGE_SIZE),
    Named(TaskPrivate, PSETID_Common, 0x8506, PT_BOOLEAN),
    Named(TaskDateStarted, TaskDateStartedTimeOnly, PSETID_Task, 0x8104, PT_SYSTIME),
    Named(TaskDateDue, TaskDateDueTimeOnly, PSETID_Task, 0x8105, PT_SYSTIME),
    Named(TaskDateCompleted, TaskDateCompletedTimeOnly, PSETID_Task, 0x810F, PT_SYSTIME),
    Named(TaskStatus, PSETID_Task, 0x8101, PT_LONG),
    Tag(TaskTo, PR_DISPLAY_TO),
    Named(TaskTotalWork, PSETID_Task, 0x8111, PT_LONG),
    Tag(TaskSubject, PR_SUBJECT),
    Tag(TaskAttachmentCount, TaskAttachmentNamesAndSize, PR_HASATTACH),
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
    Tag(ContactDateCreated, ContactDateCreatedTimeOnly, PR_MESSAGE_DELIVERY_TIME),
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
    Tag(ContactDateLastModified, ContactDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME),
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
    Tag(ContactBody, ContactBody256, PR_BODY),
    Tag(ContactBodyHtml, ContactBodyHtml256, PR_HTML),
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
    Tag(ContactAttachmentCount, ContactAttachmentNamesAndSize, PR_HASATTACH),
    Named(ContactIMAddress, PSETID_Address, 0x8062, PT_STRING8),
    Tag(ContactReferredBy, PR_PREFERRED_BY_NAME),
};

constexpr Row kCalendar[] = {
    Named(CalendarAllDayEvent, PSETID_Appointment, 0x8215, PT_BOOLEAN),
    Named(CalendarBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Tag(CalendarBody, CalendarBody256, PR_BODY),
    Tag(CalendarBodyHtml, CalendarBodyHtml256, PR_HTML),
    Keywords(CalendarCategories),
    Named(CalendarContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Tag(CalendarConversation, PR_CONVERSATION_TOPIC),
    Tag(CalendarCreatorName, PR_CREATOR_NAME),
    Tag(CalendarLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(CalendarDateCreated, CalendarDateCreatedTimeOnly, PR_CREATION_TIME),
    Named(CalendarDuration, PSETID_Appointment, 0x8213, PT_LONG),
    Named(CalendarDateEnd, CalendarDateEndTimeOnly, PSETID_Appointment, 0x820E, PT_SYSTIME),
    Named(CalendarEventAddress, PSETID_Appointment, 0x8248, PT_STRING8),
    Tag(CalendarImportance, PR_IMPORTANCE),
    Named(CalendarLabel, PSETID_Appointment, 0x8214, PT_LONG),
    Named(CalendarLocation, PSETID_Appointment, 0x8208, PT_STRING8),
    Named(CalendarMeetingStatus, PSETID_Appointment, 0x8217, PT_LONG),
    Tag(CalendarMessageClass, PR_MESSAGE_CLASS),
    Named(CalendarMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(CalendarDateLastModified, CalendarDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME),
    Tag(CalendarAttendeesOptional, PR_DISPLAY_CC),
    Tag(CalendarOrganizer, PR_SENT_REPRESENTING_NAME),
    Named(CalendarRecurrencePattern, PSETID_Appointment, 0x8231, PT_STRING8),
    Named(CalendarRecurring, PSETID_Appointment, 0x8223, PT_BOOLEAN),
    Named(CalendarDateReminder, CalendarDateReminderTimeOnly, PSETID_Common, 0x8502, PT_SYSTIME),
    Tag(CalendarAttendeesRequired, PR_DISPLAY_TO),
    Tag(CalendarResources, PR_DISPLAY_BCC),
    Tag(CalendarSensitivity, PR_SENSITIVITY),
    Tag(CalendarSize, PR_MESSAGE_SIZE),
    Named(CalendarDateStart, CalendarDateStartTimeOnly, PSETID_Appointment, 0x820D, PT_SYSTIME),
    Tag(CalendarSubject, PR_SUBJECT),
    Named(CalendarShowTimeAs, PSETID_Appointment, 0x8205, PT_LONG),
    Named(CalendarPrivate, PSETID_Common, 0x8506, PT_BOOLEAN),
    Tag(CalendarAttachmentCount, CalendarAttachmentNamesAndSize, PR_HASATTACH),
};

constexpr Row kJournal[] = {
    Named(JournalBillingInformation, PSETID_Common, 0x8535, PT_STRING8),
    Keywords(JournalCategories),
    Named(JournalContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Named(JournalCompany, PSETID_Common, 0x8539, PT_MV_STRING8),
    Tag(JournalCreatorName, PR_CREATOR_NAME),
    Tag(JournalLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(JournalBody, JournalBody256, PR_BODY),
    Tag(JournalBodyHtml, JournalBodyHtml256, PR_HTML),
    Tag(JournalDateCreated, JournalDateCreatedTimeOnly, PR_CREATION_TIME),
    Tag(JournalDateLastModified, JournalDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME),
    Named(JournalDuration, PSETID_Log, 0x8707, PT_LONG),
    Named(JournalDateEnd, JournalDateEndTimeOnly, PSETID_Log, 0x8708, PT_SYSTIME),
    Named(JournalEntryType, PSETID_Log, 0x8700, PT_STRING8),
    Tag(JournalMessageClass, PR_MESSAGE_CLASS),
    Named(JournalMileage, PSETID_Common, 0x8534, PT_STRING8),
    Tag(JournalSensitivity, PR_SENSITIVITY),
    Tag(JournalSize, PR_MESSAGE_SIZE),
    Tag(JournalSubject, PR_SUBJECT),
    Named(JournalPrivate, PSETID_Common, 0x8506, PT_BOOLEAN),
    Tag(JournalAttachmentCount, JournalAttachmentNamesAndSize, PR_HASATTACH),
};

constexpr Row kStickyNotes[] = {
    Tag(NoteCreatorName, PR_CREATOR_NAME),
    Tag(NoteLastModifierName, PR_LAST_MODIFIER_NAME),
    Tag(NoteBody, NoteBody256, PR_BODY),
    Tag(NoteDateCreated, NoteDateCreatedTimeOnly, PR_CREATION_TIME),
    Tag(NoteDateLastModified, NoteDateLastModifiedTimeOnly, PR_LAST_MODIFICATION_TIME),
    Tag(NoteSubject, PR_SUBJECT),
    Named(NoteColor, PSETID_Note, 0x8B00, PT_LONG),
    Named(NoteContacts, PSETID_Common, 0x853A, PT_MV_STRING8),
    Keywords(NoteCategories),
    Tag(NoteMessageClass, PR_MESSAGE_CLASS),
    Tag(NoteSize, PR_MESSAGE_SIZE),
};

} // namespace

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
