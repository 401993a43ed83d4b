#include "catalogue/PropTagsNames.h"

#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/WinNls.h"
#include "ui/ResourceLanguage.h"

namespace Props {

namespace {

// Every standard field with its English and its Polish name. The Polish names are written here
// in UTF-8 and turned into Windows-1250 once, in PolishNames.
struct NameRow {
    _PropTagsTag id;
    const char* english;
    const char* polishUtf8;
};

constexpr NameRow kNames[] = {
    // Tasks
    {TaskPercentComplete, "% Complete", "Ukończono %"},
    {TaskActualWork, "Actual Work", "Czas pracy (rzeczywisty)"},
    {TaskBillingInformation, "Billing Information", "Informacje bilingowe"},
    {TaskCategories, "Categories", "Kategorie"},
    {TaskCompany, "Company", "Firmy"},
    {TaskCompleted, "Completed", "Wykonane"},
    {TaskContacts, "Contacts", "Kontakty"},
    {TaskConversation, "Conversation", "Konwersacja"},
    {TaskCreatorName, "Creator Name", "Utworzony przez"},
    {TaskLastModifierName, "Last Modifier Name", "Ostatnio zmieniony przez"},
    {TaskDateCreated, "Date Created", "Data utworzenia"},
    {TaskDateCreatedDateOnly, "Date Created (date only)", "Data utworzenia (tylko data)"},
    {TaskDateCreatedTimeOnly, "Date Created (time only)", "Data utworzenia (tylko czas)"},
    {TaskMessageClass, "Message Class", "Klasa elementu"},
    {TaskMileage, "Mileage", "Przebieg"},
    {TaskDateLastModified, "Date Last Modified", "Data ostatniej modyfikacji"},
    {TaskDateLastModifiedDateOnly, "Date Last Modified (date only)",
     "Data ostatniej modyfikacji (tylko data)"},
    {TaskDateLastModifiedTimeOnly, "Date Last Modified (time only)",
     "Data ostatniej modyfikacji (tylko czas)"},
    {TaskBody, "Body", "Treść"},
    {TaskBody256, "Body (256 characters)", "Treść (256 znaków)"},
    {TaskBodyHtml, "Body HTML", "Treść HTML"},
    {TaskBodyHtml256, "Body HTML (256 characters)", "Treść HTML (256 znaków)"},
    {TaskOwner, "Owner", "Właściciel"},
    {TaskPriority, "Priority", "Priorytet"},
    {TaskRecurring, "Recurring", "Cykliczne"},
    {TaskReminderSet, "Reminder Set", "Przypomnienie"},
    {TaskReminderTime, "Reminder Time", "Czas przypomnienia"},
    {TaskReminderTimeDateOnly, "Reminder Time (date only)", "Czas przypomnienia (tylko data)"},
    {TaskReminderTimeTimeOnly, "Reminder Time (time only)", "Czas przypomnienia (tylko czas)"},
    {TaskSensitivity, "Sensitivity", "Charakter"},
    {TaskSize, "Size", "Rozmiar"},
    {TaskPrivate, "Private", "Prywatny"},
    {TaskDateStarted, "Date Started", "Data rozpoczęcia"},
    {TaskDateStartedDateOnly, "Date Started (date only)", "Data rozpoczęcia (tylko data)"},
    {TaskDateStartedTimeOnly, "Date Started (time only)", "Data rozpoczęcia (tylko czas)"},
    {TaskDateDue, "Date Due", "Termin wykonania"},
    {TaskDateDueDateOnly, "Date Due (date only)", "Termin wykonania (tylko data)"},
    {TaskDateDueTimeOnly, "Date Due (time only)", "Termin wykonania (tylko czas)"},
    {TaskDateCompleted, "Date Completed", "Data wykoniania"},
    {TaskDateCompletedDateOnly, "Date Completed (date only)", "Data wykoniania (tylko data)"},
    {TaskDateCompletedTimeOnly, "Date Completed (time only)", "Data wykoniania (tylko czas)"},
    {TaskStatus, "Status", "Stan"},
    {TaskTo, "To", "Do"},
    {TaskTotalWork, "Total Work", "Czas pracy (całkowity)"},
    {TaskSubject, "Subject", "Temat"},
    {TaskAttachmentCount, "Attachment Count", "Załączniki - Liczba"},
    {TaskAttachmentNames, "Attachment Names", "Załączniki - Nazwy"},
    {TaskAttachmentNamesAndSize, "Attachment Names and Size", "Załączniki - Nazwy i rozmiary"},
    // Mail
    {MailSubject, "Subject", "Temat"},
    {MailCategories, "Categories", "Kategorie"},
    {MailConversation, "Conversation", "Konwersacja"},
    {MailCreatorName, "Creator Name", "Utworzony przez"},
    {MailLastModifierName, "Last Modifier Name", "Ostatnio zmieniony przez"},
    {MailToDisplay, "To (display)", "Do (nazwy)"},
    {MailToAddress, "To (address)", "Do (adresy)"},
    {MailToAddressType, "To (address type)", "Do (typy adresów)"},
    {MailCcDisplay, "Cc (display)", "DW (nazwy)"},
    {MailCcAddress, "Cc (address)", "DW (adresy)"},
    {MailCcAddressType, "Cc (address type)", "DW (typy adresów)"},
    {MailBccDisplay, "Bcc (display)", "UDW (nazwy)"},
    {MailBccAddress, "Bcc (address)", "UDW (adresy)"},
    {MailBccAddressType, "Bcc (address type)", "UDW (typy adresów)"},
    {MailFromDisplay, "From (display)", "Od (nazwy)"},
    {MailFromAddress, "From (address)", "Od (adresy)"},
    {MailFromAddressType, "From (address type)", "Od (typy adresów)"},
    {MailDateReceived, "Date Received", "Data otrzymania"},
    {MailDateReceivedDateOnly, "Date Received (date only)", "Data otrzymania (tylko data)"},
    {MailDateReceivedTimeOnly, "Date Received (time only)", "Data otrzymania (tylko czas)"},
    {MailDateLastModified, "Date Last modified", "Data ostatniej modyfikacji"},
    {MailDateLastModifiedDateOnly, "Date Last modified (date only)",
     "Data ostatniej modyfikacji (tylko data)"},
    {MailDateLastModifiedTimeOnly, "Date Last modified (time only)",
     "Data ostatniej modyfikacji (tylko czas)"},
    {MailDateSent, "Date Sent", "Data wysłania"},
    {MailDateSentDateOnly, "Date Sent (date only)", "Data wysłania (tylko data)"},
    {MailDateSentTimeOnly, "Date Sent (time only)", "Data wysłania (tylko czas)"},
    {MailSize, "Size", "Rozmiar"},
    {MailBillingInformation, "Billing Information", "Informacje bilingowe"},
    {MailImportance, "Importance", "Ważność"},
    {MailSensitivity, "Sensitivity", "Charakter"},
    {MailMessageClass, "Message Class", "Klasa elementu"},
    {MailBody, "Body", "Treść"},
    {MailBody256, "Body (256 characters)", "Treść (256 znaków)"},
    {MailBodyHtml, "Body HTML", "Treść HTML"},
    {MailBodyHtml256, "Body HTML (256 characters)", "Treść HTML (256 znaków)"},
    {MailContacts, "Contacts", "Kontakty"},
    {MailMileage, "Mileage", "Przebieg"},
    {MailAttachmentCount, "Attachment Count", "Załączniki - Liczba"},
    {MailAttachmentNames, "Attachment Names", "Załączniki - Nazwy"},
    {MailAttachmentNamesAndSize, "Attachment Names and Size", "Załączniki - Nazwy i rozmiary"},
    {MailSentOnBehalfOfAddress, "Sent on behalf of (address)", "Wysłany w imieniu (adres)"},
    {MailSentOnBehalfOfDisplay, "Sent on behalf of (display)", "Wysłany w imieniu (nazwa)"},
    // Contacts
    {ContactAccount, "Account", "Konto"},
    {ContactAnniversary, "Anniversary", "Rocznica"},
    {ContactAssistantPhone, "Assistant's Phone", "Telefon asystenta"},
    {ContactAssistantName, "Assistant's Name", "Asystent"},
    {ContactAttachments, "Attachments", "Załączniki"},
    {ContactBillingInformation, "Billing Information", "Informacje bilingowe"},
    {ContactBirthday, "Birthday", "Urodziny"},
    {ContactCreatorName, "Creator Name", "Utworzony przez"},
    {ContactLastModifierName, "Last Modifier Name", "Ostatnio zmieniony przez"},
    {ContactBusinessFax, "Fax Business", "Faks służbowy"},
    {ContactBusinessPhone, "Phone Business", "Telefon służbowy"},
    {ContactBusinessPhone2, "Phone Business 2", "Telefon służbowy 2"},
    {ContactCallbackPhone, "Phone Callback", "Telefon zwrotny"},
    {ContactCarPhone, "Phone Car", "Telefon w samochodzie"},
    {ContactCategories, "Categories", "Kategorie"},
    {ContactChildren, "Children", "Dzieci"},
    {ContactCompany, "Company", "Firma"},
    {ContactCompanyMainPhone, "Phone Company Main", "Telefon firmowy"},
    {ContactContacts, "Contacts", "Kontakty"},
    {ContactDateCreated, "Date Created", "Data utworzenia"},
    {ContactDateCreatedDateOnly, "Date Created (date only)", "Data utworzenia (tylko data)"},
    {ContactDateCreatedTimeOnly, "Date Created (time only)", "Data utworzenia (tylko czas)"},
    {ContactCustomerId, "Customer ID", "Identyfikator klienta"},
    {ContactDepartment, "Department", "Oddział"},
    {ContactFirstName, "First Name", "Imię"},
    {ContactFullName, "Full Name", "Imię i nazwisko"},
    {ContactGender, "Gender", "Płeć"},
    {ContactHomeFax, "Fax Home", "Fax domowy"},
    {ContactHomePhone, "Phone Home", "Telefon domowy"},
    {ContactInitials, "Initials", "Inicjały"},
    {ContactJobTitle, "Job Title", "Stanowisko"},
    {ContactLanguage, "Language", "Język"},
    {ContactLastName, "Last Name", "Nazwisko"},
    {ContactLocation, "Location", "Lokalizacja"},
    {ContactManagerName, "Manager's Name", "Imię menedżera"},
    {ContactMessageClass, "Message Class", "Klasa elementu"},
    {ContactMiddleName, "Middle Name", "Drugie imię"},
    {ContactMileage, "Mileage", "Przebieg"},
    {ContactMobilePhone, "Phone Mobile", "Telefon komórkowy"},
    {ContactDateLastModified, "Date Last Modified", "Data ostatniej modyfikacji"},
    {ContactDateLastModifiedDateOnly, "Date Last Modified (date only)",
     "Data ostatniej modyfikacji (tylko data)"},
    {ContactDateLastModifiedTimeOnly, "Date Last Modified (time only)",
     "Data ostatniej modyfikacji (tylko czas)"},
    {ContactNickname, "Nickname", "Przezwisko"},
    {ContactOffice, "Office", "Biuro"},
    {ContactOtherFax, "Fax other", "Faks inny"},
    {ContactOtherPhone, "Phone other", "Telefon inny"},
    {ContactPager, "Pager", "Pager"},
    {ContactPrimaryPhone, "Phone Primary", "Telefon główny"},
    {ContactPrivate, "Private", "Prywatny"},
    {ContactSize, "Size", "Rozmiar"},
    {ContactSubject, "Subject", "Temat"},
    {ContactFileAs, "File As", "Zapisz jako"},
    {ContactSuffix, "Suffix", "Sufiks"},
    {ContactTelex, "Telex", "Telex"},
    {ContactTitle, "Title", "Tytuł"},
    {ContactWebPage, "Web Page", "Strona www"},
    {ContactImportance, "Importance", "Ważność"},
    {ContactSensitivity, "Sensitivity", "Charakter"},
    {ContactBody, "Body", "Tekst"},
    {ContactBody256, "Body (256 characters)", "Tekst (256 znaków)"},
    {ContactBodyHtml, "Body HTML", "Tekst HTML"},
    {ContactBodyHtml256, "Body HTML (256 characters)", "Tekst HTML (256 znaków)"},
    {ContactBusinessAddress, "Business Address", "Adres służbowy"},
    {ContactBusinessAddressCity, "Business Address City", "Adres służbowy - Miasto"},
    {ContactBusinessAddressCountry, "Business Address Country", "Adres służbowy - Kraj"},
    {ContactBusinessAddressPostOfficeBox, "Business Address Post Office Box",
     "Adres służbowy - Skrytka pocztowa"},
    {ContactBusinessAddressPostalCode, "Business Address Postal Code", "Adres służbowy - Kod pocztowy"},
    {ContactBusinessAddressState, "Business Address State", "Adres służbowy - Województwo"},
    {ContactBusinessAddressStreet, "Business Address Street", "Adres służbowy - Ulica"},
    {ContactSelectedMailingAddress, "Selected Mailing Address", "Selector adresu nadawczego"},
    {ContactHomeAddress, "Home Address", "Adres domowy"},
    {ContactHomeAddressCity, "Home Address City", "Adres domowy - Miasto"},
    {ContactHomeAddressCountry, "Home Address Country", "Adres domowy - Kraj"},
    {ContactHomeAddressPostOfficeBox, "Home Address Post Office Box", "Adres domowy - Skrytka pocztowa"},
    {ContactHomeAddressPostalCode, "Home Address Postal Code", "Adres domowy - Kod pocztowy"},
    {ContactHomeAddressState, "Home Address State", "Adres domowy - Województwo"},
    {ContactHomeAddressStreet, "Home Address Street", "Adres domowy - Ulica"},
    {ContactOtherAddress, "Other Address", "Adres inny"},
    {ContactOtherAddressCity, "Other Address City", "Adres inny - Miasto"},
    {ContactOtherAddressCountry, "Other Address Country", "Adres inny - Kraj"},
    {ContactOtherAddressPostOfficeBox, "Other Address Post Office Box", "Adres inny - Skrytka pocztowa"},
    {ContactOtherAddressPostalCode, "Other Address Postal Code", "Adres inny - Kod pocztowy"},
    {ContactOtherAddressState, "Other Address State", "Adres inny - Województwo"},
    {ContactOtherAddressStreet, "Other Address Street", "Adres inny - Ulica"},
    {ContactMailingAddress, "Mailing Address", "Adres nadawczy"},
    {ContactMailingAddressCity, "Mailing Address City", "Adres nadawczy - Miasto"},
    {ContactMailingAddressCountry, "Mailing Address Country", "Adres nadawczy - Kraj"},
    {ContactMailingAddressPostOfficeBox, "Mailing Address Post Office Box",
     "Adres nadawczy - Skrytka pocztowa"},
    {ContactMailingAddressPostalCode, "Mailing Address Postal Code", "Adres nadawczy - Kod pocztowy"},
    {ContactMailingAddressState, "Mailing Address State", "Adres nadawczy - Województwo"},
    {ContactMailingAddressStreet, "Mailing Address Street", "Adres nadawczy - Ulica"},
    {ContactSpouse, "Spouse", "Współmałżonek"},
    {ContactEmail1Address, "E-mail 1 Address", "E-mail 1 (adres)"},
    {ContactEmail1DisplayAs, "E-mail 1 Display As", "E-mail 1 (nazwa wyświetlana)"},
    {ContactEmail1AddressType, "E-mail 1 Address Type", "E-mail 1 (typ)"},
    {ContactEmail2Address, "E-mail 2 Address", "E-mail 2 (adres)"},
    {ContactEmail2DisplayAs, "E-mail 2 Display As", "E-mail 2 (nazwa wyświetlana)"},
    {ContactEmail2AddressType, "E-mail 2 Address Type", "E-mail 2 (typ)"},
    {ContactEmail3Address, "E-mail 3 Address", "E-mail 3 (adres)"},
    {ContactEmail3DisplayAs, "E-mail 3 Display As", "E-mail 3 (nazwa wyświetlana)"},
    {ContactEmail3AddressType, "E-mail 3 Address Type", "E-mail 3 (typ)"},
    {ContactUserField1, "User Field 1", "Pole użytkownika 1"},
    {ContactUserField2, "User Field 2", "Pole użytkownika 2"},
    {ContactUserField3, "User Field 3", "Pole użytkownika 3"},
    {ContactUserField4, "User Field 4", "Pole użytkownika 4"},
    {ContactAttachmentCount, "Attachment Count", "Załączniki - Liczba"},
    {ContactAttachmentNames, "Attachment Names", "Załączniki - Nazwy"},
    {ContactAttachmentNamesAndSize, "Attachment Names and Size", "Załączniki - Nazwy i rozmiary"},
    {ContactIMAddress, "IM Address", "Adres wiadomości błyskawicznych"},
    {ContactReferredBy, "Reffered By", "Osoba polecająca"},
    // Calendar
    {CalendarAllDayEvent, "All Day Event", "Wydarzenie całodzienne"},
    {CalendarBillingInformation, "Billing Information", "Informacje bilingowe"},
    {CalendarBody, "Body", "Tekst"},
    {CalendarBody256, "Body (256 characters)", "Tekst (256 znaków)"},
    {CalendarBodyHtml, "Body HTML", "Tekst HTML"},
    {CalendarBodyHtml256, "Body HTML (256 characters)", "Tekst HTML (256 znaków)"},
    {CalendarCategories, "Categories", "Kategorie"},
    {CalendarContacts, "Contacts", "Kontakty"},
    {CalendarConversation, "Conversation", "Konwersacja"},
    {CalendarCreatorName, "Creator Name", "Utworzony przez"},
    {CalendarLastModifierName, "Last Modifier Name", "Ostatnio zmieniony przez"},
    {CalendarDateCreated, "Date created", "Data utworzenia"},
    {CalendarDateCreatedDateOnly, "Date created (date only)", "Data utworzenia (tylko data)"},
    {CalendarDateCreatedTimeOnly, "Date created (time only)", "Data utworzenia (tylko czas)"},
    {CalendarDuration, "Duration", "Czas trwania"},
    {CalendarDateEnd, "Date End", "Data zakończenia"},
    {CalendarDateEndDateOnly, "Date End(date only)", "Data zakończenia (tylko data)"},
    {CalendarDateEndTimeOnly, "Date End(time only)", "Data zakończenia (tylko czas)"},
    {CalendarEventAddress, "Event Address", "Adres zdarzenia"},
    {CalendarImportance, "Importance", "Ważność"},
    {CalendarLabel, "Label", "Etykieta"},
    {CalendarLocation, "Location", "Lokalizacja"},
    {CalendarMeetingStatus, "Meeting Status", "Stan spotkania"},
    {CalendarMessageClass, "Message Class", "Klasa elementu"},
    {CalendarMileage, "Mileage", "Przebieg"},
    {CalendarDateLastModified, "Date Last Modified", "Data ostatniej modyfikacji"},
    {CalendarDateLastModifiedDateOnly, "Date Last Modified (date only)",
     "Data ostatniej modyfikacji (tylko data)"},
    {CalendarDateLastModifiedTimeOnly, "Date Last Modified (time only)",
     "Data ostatniej modyfikacji (tylko czas)"},
    {CalendarAttendeesOptional, "Attendees Optional", "Uczestnicy opcjonalni"},
    {CalendarOrganizer, "Organizer", "Organizator"},
    {CalendarRecurrencePattern, "Recurrence Pattern", "Cykl"},
    {CalendarRecurring, "Recurring", "Cykliczne"},
    {CalendarDateReminder, "Date Reminder", "Data przypomnienienia"},
    {CalendarDateReminderDateOnly, "Date Reminder (date only)", "Data przypomnienienia (tylko data)"},
    {CalendarDateReminderTimeOnly, "Date Reminder (time only)", "Data przypomnienienia (tylko czas)"},
    {CalendarAttendeesRequired, "Attendees Required", "Uczestnicy wymagani"},
    {CalendarResources, "Resources", "Zasoby"},
    {CalendarSensitivity, "Sensitivity", "Charakter"},
    {CalendarSize, "Size", "Rozmiar"},
    {CalendarDateStart, "Date Start", "Data rozpoczęcia"},
    {CalendarDateStartDateOnly, "Date Start (date only)", "Data rozpoczęcia (tylko data)"},
    {CalendarDateStartTimeOnly, "Date Start (time only)", "Data rozpoczęcia (tylko czas)"},
    {CalendarSubject, "Subject", "Tytuł"},
    {CalendarShowTimeAs, "Show Time As", "Pokaż czas jako"},
    {CalendarPrivate, "Private", "Prywatny"},
    {CalendarAttachmentCount, "Attachment Count", "Załączniki - Liczba"},
    {CalendarAttachmentNames, "Attachment Names", "Załączniki - Nazwy"},
    {CalendarAttachmentNamesAndSize, "Attachment Names and Size", "Załączniki - Nazwy i rozmiary"},
    // Journal
    {JournalBillingInformation, "Billing Information", "Informacje bilingowe"},
    {JournalCategories, "Categories", "Kategorie"},
    {JournalContacts, "Contacts", "Kontakty"},
    {JournalCompany, "Company", "Firma"},
    {JournalCreatorName, "Creator Name", "Utworzony przez"},
    {JournalLastModifierName, "Last Modifier Name", "Ostatnio zmodyfikowany przez"},
    {JournalBody, "Body", "Tekst"},
    {JournalBody256, "Body (256 characters)", "Tekst (256 znaków)"},
    {JournalBodyHtml, "Body HTML", "Tekst HTML"},
    {JournalBodyHtml256, "Body HTML (256 characters)", "Tekst HTML (256 characters)"},
    {JournalDateCreated, "Date Created", "Data utworzenia"},
    {JournalDateCreatedDateOnly, "Date Created (date only)", "Data utworzenia (tylko data)"},
    {JournalDateCreatedTimeOnly, "Date Created (time only)", "Data utworzenia (tylko czas)"},
    {JournalDateLastModified, "Date Modified", "Data ostatniej modyfikacji"},
    {JournalDateLastModifiedDateOnly, "Date Last Modified (date only)",
     "Data ostatniej modyfikacji (tylko data)"},
    {JournalDateLastModifiedTimeOnly, "Date Last Modified (time only)",
     "Data ostatniej modyfikacji (tylko czas)"},
    {JournalDuration, "Duration", "Czas trwania"},
    {JournalDateEnd, "Date End", "Data zakończenia"},
    {JournalDateEndDateOnly, "Date End (date only)", "Data zakończenia (tylko data)"},
    {JournalDateEndTimeOnly, "Date End (time only)", "Data zakończenia (tylko czas)"},
    {JournalEntryType, "Entry Type", "Rodzaj pozycji"},
    {JournalMessageClass, "Message Class", "Klasa elementu"},
    {JournalMileage, "Mileage", "Przebieg"},
    {JournalSensitivity, "Sensitivity", "Charakter"},
    {JournalSize, "Size", "Rozmiar"},
    {JournalSubject, "Subject", "Tytuł"},
    {JournalPrivate, "Private", "Prywatny"},
    {JournalAttachmentCount, "Attachment Count", "Załączniki - Liczba"},
    {JournalAttachmentNames, "Attachment Names", "Załączniki - Nazwy"},
    {JournalAttachmentNamesAndSize, "Attachment Names and Size", "Załączniki - Nazwy i rozmiary"},
    // Sticky notes
    {NoteCreatorName, "Creator Name", "Utworzony przez"},
    {NoteLastModifierName, "Last Modifier Name", "Ostatnio zmodyfikowany przez"},
    {NoteBody, "Body", "Tekst"},
    {NoteBody256, "Body (256 characters)", "Tekst (256 znaków)"},
    {NoteDateCreated, "Date Created", "Data utworzenia"},
    {NoteDateCreatedDateOnly, "Date Created (date only)", "Data utworzenia (tylko data)"},
    {NoteDateCreatedTimeOnly, "Date Created (time only)", "Data utworzenia (tylko czas)"},
    {NoteDateLastModified, "Date Last Modified", "Data ostatniej modyfikacji"},
    {NoteDateLastModifiedDateOnly, "Date Last Modified (date only)",
     "Data ostatniej modyfikacji (tylko data)"},
    {NoteDateLastModifiedTimeOnly, "Date Last Modified (time only)",
     "Data ostatniej modyfikacji (tylko czas)"},
    {NoteSubject, "Subject", "Tytuł"},
    {NoteColor, "Color", "Kolor"},
    {NoteContacts, "Contacts", "Kontakty"},
    {NoteCategories, "Categories", "Kategorie"},
    {NoteMessageClass, "Message Class", "Klasa elementu"},
    {NoteSize, "Size", "Rozmiar"},
};

constexpr size_t kStandardFieldCount = 294;
static_assert(std::size(kNames) == kStandardFieldCount);

// The Polish names in the ANSI code page (Windows-1250 unless another one is in force, so that a
// header never mixes two code pages), in the order of kNames; converted on first use per page.
const std::vector<std::string>& PolishNames() {
    static std::mutex mutex;
    static std::map<UINT, std::vector<std::string>> byCodePage;
    const UINT codePage = GetACP();
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string>& names = byCodePage[codePage];
    if (names.empty()) {
        names.reserve(std::size(kNames));
        for (const NameRow& row : kNames)
            names.push_back(QnUtf8ToAnsi(row.polishUtf8, codePage));
    }
    return names;
}

} // namespace

std::string CPropTagsNames::NameOf(LONG id) const {
    auto it = find(static_cast<_PropTagsTag>(id));
    return it == end() ? std::string() : it->second;
}

CPropTagsNamesEN::CPropTagsNamesEN() {
    for (const NameRow& row : kNames)
        emplace(row.id, row.english);
}

CPropTagsNamesPL::CPropTagsNamesPL() {
    const std::vector<std::string>& polish = PolishNames();
    for (size_t i = 0; i < std::size(kNames); ++i)
        emplace(kNames[i].id, polish[i]);
}

std::string DisplayNameOf(const CPropertyDesc& field, const CPropTagsNames& names) {
    return field.name.empty() ? names.NameOf(field.id) : field.name;
}

CPropTagsNames* CreateNamesTable(WORD languageCode) {
    if (languageCode == ResourceLanguage::Polish) return new CPropTagsNamesPL();
    return new CPropTagsNamesEN();
}

CPropTagsNames* CreateNamesTable() {
    return CreateNamesTable(ResourceLanguage::Instance().Code());
}

} // namespace Props
