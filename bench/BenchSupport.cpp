#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

#include "catalogue/FolderKind.h"
#include "catalogue/PropTagsIds.h"
#include "catalogue/PropTagsNames.h"
#include "platform/mapi/QnMailboxBuilder.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "ui/ResourceLanguage.h"

namespace fs = std::filesystem;

namespace qnbench {

// ---- sandbox --------------------------------------------------------------------------------

Sandbox::Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "qnfernwick-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    path_ = pattern;
    fs::create_directories(path_ + "/config");
    fs::create_directories(path_ + "/data");
    fs::create_directories(path_ + "/machine");
    setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    setenv("QNPLATFORM_ROOT", (path_ + "/machine").c_str(), 1);
    setenv("LANG", "pl_PL.UTF-8", 1); // Polish regional formats: dd.MM.yyyy, HH:mm:ss
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
    QnRegistryReset();
    QnResetCodePage();
}

Sandbox::~Sandbox() {
    if (keep_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// ---- memory ---------------------------------------------------------------------------------

MemoryStatus ReadMemoryStatus() {
    MemoryStatus status;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) status.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) status.hwmKb = std::atol(line.c_str() + 6);
    }
    return status;
}

void TrimHeap() {
    malloc_trim(0);
}

bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// ---- generated mail -------------------------------------------------------------------------

namespace {

const char* const kFirstNames[] = {"Zofia",   "Łukasz",   "Małgorzata", "Paweł",
                                   "Jadwiga", "Grzegorz", "Żaneta",     "Michał"};
const char* const kLastNames[] = {"Wąsik", "Żółkiewski", "Nowak", "Kościuszko",
                                  "Łęcka", "Dąbrowska",  "Śliwa"};
const char* const kTopics[] = {
    "Faktura",     "Zamówienie", "Spotkanie zespołu", "Wycena usług", "Sprawozdanie kwartalne",
    "Umowa najmu", "Reklamacja"};
const char* const kCategories[] = {"Klienci", "Księgowość", "Pilne", "Współpraca", "Projekty"};

struct AnsiTexts {
    std::vector<std::string> first, last, topics, categories;
    std::string bodyTail, attachmentName;
};

const AnsiTexts& Texts() {
    static const AnsiTexts texts = [] {
        AnsiTexts t;
        for (const char* s : kFirstNames)
            t.first.push_back(ToAnsi(s));
        for (const char* s : kLastNames)
            t.last.push_back(ToAnsi(s));
        for (const char* s : kTopics)
            t.topics.push_back(ToAnsi(s));
        for (const char* s : kCategories)
            t.categories.push_back(ToAnsi(s));
        t.bodyTail = ToAnsi("Proszę o potwierdzenie otrzymania wiadomości i przesłanie uwag do piątku.\r\n"
                            "Załączam dokumenty omówione na spotkaniu; w razie pytań proszę dzwonić.\r\n"
                            "\r\n"
                            "Z poważaniem\r\n");
        t.attachmentName = ToAnsi("załącznik.docx");
        return t;
    }();
    return texts;
}

std::string Person(long k) {
    const AnsiTexts& t = Texts();
    return t.first[k % t.first.size()] + " " + t.last[(k / 3) % t.last.size()];
}

std::string Address(long k) {
    return "osoba" + std::to_string(k % 997) + "@example.pl";
}

} // namespace

MailNamedTags DefineMailNames(QnMailboxBuilder& builder) {
    MailNamedTags tags{};
    tags.categories = builder.NamedTag(PS_PUBLIC_STRINGS, u"Keywords", PT_MV_STRING8);
    tags.amount = builder.NamedTag(PS_PUBLIC_STRINGS, QnUtf8ToWide(kAmountField), PT_DOUBLE);
    tags.approved = builder.NamedTag(PS_PUBLIC_STRINGS, QnUtf8ToWide(kApprovedField), PT_BOOLEAN);
    return tags;
}

void AddMailItem(QnMailboxBuilder& builder, const MailNamedTags& names, long index) {
    const AnsiTexts& t = Texts();
    builder.AddItem("IPM.Note");
    std::string topic = t.topics[index % t.topics.size()];
    builder.SetText(PR_SUBJECT, topic + " nr " + std::to_string(index) + "/2024");
    builder.SetText(PR_SENDER_NAME, Person(index));
    builder.SetText(PR_SENDER_EMAIL_ADDRESS, Address(index));
    const long long sent = 1704067200LL + index * 7LL * 60; // from 1 January 2024, every 7 minutes
    builder.SetTime(PR_CLIENT_SUBMIT_TIME, FileTimeFromUnix(sent));
    builder.SetTime(PR_MESSAGE_DELIVERY_TIME, FileTimeFromUnix(sent + 42));
    builder.SetTime(PR_LAST_MODIFICATION_TIME, FileTimeFromUnix(sent + 3600));
    builder.SetLong(PR_IMPORTANCE, index % 3);
    builder.SetLong(PR_SENSITIVITY, index % 4 == 0 ? 2 : 0);
    std::string body = ToAnsi("Dzień dobry,\r\n\r\nw nawiązaniu do sprawy ") + topic + " nr " +
                       std::to_string(index) + ":\r\n" + t.bodyTail + Person(index) + "\r\n";
    builder.SetText(PR_BODY, body);
    builder.SetLong(PR_MESSAGE_SIZE, static_cast<LONG>(2048 + body.size() + (index % 50) * 1024));
    builder.SetTexts(names.categories, {t.categories[index % t.categories.size()],
                                        t.categories[(index + 2) % t.categories.size()]});
    builder.SetDouble(names.amount, 1234.5 + (index % 1000) * 0.25);
    builder.SetLong(names.approved, index % 2);
    builder.AddRecipient(MAPI_TO, Person(index + 1), Address(index + 1), "SMTP");
    builder.AddRecipient(MAPI_TO, Person(index + 2), Address(index + 2), "SMTP");
    builder.AddRecipient(MAPI_CC, Person(index + 5), Address(index + 5), "SMTP");
    builder.AddAttachment(ATTACH_BY_VALUE, static_cast<ULONG>(10000 + (index % 100) * 517),
                          "faktura_" + std::to_string(index) + ".pdf");
    builder.AddAttachment(ATTACH_BY_VALUE, 48213, t.attachmentName);
}

IMsgStore* BuildMailStore(long count, long first) {
    QnMailboxBuilder builder("Skrzynka testowa");
    MailNamedTags names = DefineMailNames(builder);
    builder.AddFolder(kMailFolder, "IPF.Note");
    for (long k = 0; k < count; ++k)
        AddMailItem(builder, names, first + k);
    return builder.Build();
}

namespace {

CExportedPropsMappings Mappings(std::initializer_list<Props::_PropTagsTag> ids,
                                std::initializer_list<const char*> userFields = {}) {
    std::unique_ptr<Props::CPropTagsNames> names(Props::CreateNamesTable(ResourceLanguage::Polish));
    CExportedPropsMappings list;
    for (Props::_PropTagsTag id : ids)
        CExportedPropsMappings::AppendFieldMapping(CPropertyDesc(id), *names, list);
    for (const char* field : userFields)
        CExportedPropsMappings::AppendFieldMapping(CPropertyDesc(Props::UserDefined, field), *names, list);
    return list;
}

} // namespace

CExportedPropsMappings MailColumns() {
    using namespace Props;
    return Mappings({MailSubject, MailCategories, MailFromDisplay, MailFromAddress, MailToDisplay,
                     MailToAddress, MailCcDisplay, MailDateSent, MailDateReceivedDateOnly,
                     MailDateLastModified, MailSize, MailImportance, MailSensitivity, MailMessageClass,
                     MailAttachmentCount, MailAttachmentNames, MailAttachmentNamesAndSize, MailBody},
                    {kAmountField, kApprovedField});
}

CExportedPropsMappings ColumnsForKind(ULONG kind) {
    using namespace Props;
    switch (static_cast<FolderKind>(kind)) {
    case FolderKind::Tasks:
        return Mappings({TaskSubject,     TaskPercentComplete, TaskActualWork,
                         TaskCategories,  TaskCompleted,       TaskCreatorName,
                         TaskDateCreated, TaskMessageClass,    TaskDateLastModified,
                         TaskBody,        TaskOwner,           TaskPriority,
                         TaskReminderSet, TaskReminderTime,    TaskSize,
                         TaskDateStarted, TaskDateDue,         TaskStatus,
                         TaskTo,          TaskAttachmentCount});
    case FolderKind::Journal:
        return Mappings({JournalSubject,          JournalCategories,
                         JournalContacts,         JournalCompany,
                         JournalCreatorName,      JournalBody,
                         JournalDateCreated,      JournalDateCreatedDateOnly,
                         JournalDateLastModified, JournalDuration,
                         JournalDateEnd,          JournalEntryType,
                         JournalMessageClass,     JournalMileage,
                         JournalSensitivity,      JournalSize,
                         JournalPrivate,          JournalBillingInformation,
                         JournalAttachmentCount,  JournalAttachmentNames});
    case FolderKind::Contacts:
        return Mappings({ContactFullName,
                         ContactFirstName,
                         ContactLastName,
                         ContactCompany,
                         ContactJobTitle,
                         ContactEmail1Address,
                         ContactEmail1DisplayAs,
                         ContactBusinessPhone,
                         ContactHomePhone,
                         ContactMobilePhone,
                         ContactBusinessAddress,
                         ContactHomeAddressCity,
                         ContactBirthday,
                         ContactCategories,
                         ContactFileAs,
                         ContactMessageClass,
                         ContactDateLastModified,
                         ContactSize,
                         ContactBody,
                         ContactAttachmentCount});
    case FolderKind::Calendar:
        return Mappings({CalendarSubject,
                         CalendarDateStart,
                         CalendarDateEnd,
                         CalendarDuration,
                         CalendarAllDayEvent,
                         CalendarLocation,
                         CalendarOrganizer,
                         CalendarAttendeesRequired,
                         CalendarAttendeesOptional,
                         CalendarCategories,
                         CalendarBody,
                         CalendarMeetingStatus,
                         CalendarRecurring,
                         CalendarRecurrencePattern,
                         CalendarDateReminder,
                         CalendarShowTimeAs,
                         CalendarSensitivity,
                         CalendarSize,
                         CalendarMessageClass,
                         CalendarAttachmentCount});
    case FolderKind::StickyNotes:
        return Mappings({NoteSubject, NoteBody, NoteBody256, NoteColor, NoteCategories, NoteContacts,
                         NoteCreatorName, NoteLastModifierName, NoteDateCreated, NoteDateCreatedDateOnly,
                         NoteDateCreatedTimeOnly, NoteDateLastModified, NoteDateLastModifiedDateOnly,
                         NoteDateLastModifiedTimeOnly, NoteMessageClass, NoteSize});
    case FolderKind::Mail:
    default:
        return Mappings({MailSubject,          MailCategories,
                         MailConversation,     MailCreatorName,
                         MailToDisplay,        MailToAddress,
                         MailCcDisplay,        MailFromDisplay,
                         MailFromAddress,      MailFromAddressType,
                         MailDateReceived,     MailDateSent,
                         MailDateLastModified, MailSize,
                         MailImportance,       MailSensitivity,
                         MailMessageClass,     MailBody,
                         MailAttachmentCount,  MailAttachmentNamesAndSize});
    }
}

// ---- folders --------------------------------------------------------------------------------

QnIMAPIFolder OpenFolder(const QnIMsgStore& store, const QnSBinary& entryId) {
    QnIMAPIFolder folder;
    if (FAILED(store.OpenFolder(entryId, folder, MAPI_BEST_ACCESS))) folder.Reset();
    return folder;
}

bool ListFolders(const QnIMsgStore& store, std::vector<FolderInfo>& out) {
    QnSPropValue top;
    if (FAILED(store.GetOneProp(PR_IPM_SUBTREE_ENTRYID, top)) || !top.Get() ||
        PROP_TYPE(top->ulPropTag) != PT_BINARY)
        return false;
    std::function<bool(const QnSBinary&, const std::string&, int)> walk = [&](const QnSBinary& id,
                                                                              const std::string& path,
                                                                              int depth) {
        QnIMAPIFolder folder = OpenFolder(store, id);
        if (folder.IsEmpty()) return false;
        LPMAPITABLE table = nullptr;
        if (FAILED(folder->GetHierarchyTable(0, &table)) || !table) return false;
        TagArray columns({PR_ENTRYID, PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_CONTAINER_CLASS});
        QnSRowSet rows;
        HRESULT hr = HrQueryAllRows(table, columns.Get(), nullptr, nullptr, 0, rows.Receive());
        table->Release();
        if (FAILED(hr)) return false;
        for (ULONG r = 0; r < rows.Count(); ++r) {
            const SPropValue* p = rows[r].lpProps;
            if (PROP_TYPE(p[0].ulPropTag) != PT_BINARY) continue;
            FolderInfo info;
            std::string name = p[1].ulPropTag == PR_DISPLAY_NAME && p[1].Value.lpszA ? p[1].Value.lpszA : "";
            info.path = path.empty() ? name : path + "/" + name;
            info.entryId = QnSBinary(p[0].Value.bin);
            info.count = p[2].ulPropTag == PR_CONTENT_COUNT ? p[2].Value.l : 0;
            std::string cls =
                p[3].ulPropTag == PR_CONTAINER_CLASS && p[3].Value.lpszA ? p[3].Value.lpszA : "";
            info.kind = static_cast<ULONG>(FolderKindFromClass(cls));
            out.push_back(info);
            if (depth < 64 && !walk(info.entryId, info.path, depth + 1)) return false;
        }
        return true;
    };
    return walk(QnSBinary(top->Value.bin), "", 0);
}

// ---- small things ---------------------------------------------------------------------------

FILETIME FileTimeFromUnix(long long seconds) {
    unsigned long long ticks = (static_cast<unsigned long long>(seconds) + 11644473600ULL) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

std::string ToAnsi(const char* utf8) {
    return QnUtf8ToAnsi(utf8, 1250);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Thousands(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return n < 0 ? "-" + out : out;
}

std::string SelfPath() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

std::string RunAndRead(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

} // namespace qnbench
