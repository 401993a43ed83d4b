// The export run over the in-memory provider: a generated Mail folder (100,000 items by default)
// with 20 columns exported to CSV, beside a minimal loop that reads the same properties of the
// same items with one GetProps per item and writes them with plain formatting, without the
// engine. Prints both rates and their ratio, then the export's own peak memory at 10,000 and
// 100,000 items, each measured in a fresh process.
//
// Then every folder kind of a generated JSON mailbox (--kind-items=N per folder, 20,000 by
// default; --no-kinds skips them): engine and minimal loop per kind.
//
//   ExportBench [--items=N] [--kind-items=N] [--no-kinds] [--no-memory] [--keep-files] [benchmark flags]
//   ExportBench --memory-run=N      (one memory measurement; used by the program itself)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchOutput.h"
#include "BenchSupport.h"
#include "JsonMailbox.h"
#include "catalogue/PropTagsContainer.h"
#include "catalogue/ExportedPropsMappings.h"
#include "catalogue/FolderKind.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "persist/Settings.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/win/WinNls.h"
#include "ui/ResourceLanguage.h"

using namespace qnbench;

namespace {

constexpr ULONG kMailKind = static_cast<ULONG>(FolderKind::Mail);

long g_items = 100000;
Sandbox* g_sandbox = nullptr;

struct MailStore {
    QnIMsgStore store;
    QnIMAPIFolder folder;
    double buildSeconds = 0;
    long storeKb = 0;
};

MailStore& TheStore() {
    static MailStore data;
    return data;
}

QnIMAPIFolder MailFolder(const QnIMsgStore& store) {
    std::vector<FolderInfo> folders;
    if (!ListFolders(store, folders)) return {};
    for (const FolderInfo& f : folders)
        if (f.path == kMailFolder) return OpenFolder(store, f.entryId);
    return {};
}

long FileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// ---- the engine -----------------------------------------------------------------------------

CSettings MailSettings(const std::string& csv) {
    CSettings settings;
    settings.csvPath = csv;
    settings.SetKindMappings(kMailKind, MailColumns());
    return settings;
}

LONG ExportWithEngine(const QnIMAPIFolder& folder, const CSettings& settings) {
    CMessagesEnumAll messages(folder);
    NullProgress progress;
    CExporter exporter(&messages, settings, &progress, kMailKind);
    exporter.Proceed();
    return exporter.GetExportedCount();
}

// ---- the minimal loop -----------------------------------------------------------------------
// Raw MAPI and plain formatting: names resolved once, one GetProps per item, the recipient and
// attachment tables read whole, dates in UTC, numbers with printf, every field quoted, one write
// call per line (as the engine writes).

struct Tags {
    ULONG categories, amount, approved;
};

bool ResolveNames(IMAPIFolder* folder, Tags& tags) {
    std::u16string names[3] = {u"Keywords", QnUtf8ToWide(kAmountField), QnUtf8ToWide(kApprovedField)};
    MAPINAMEID ids[3];
    LPMAPINAMEID pointers[3];
    for (int k = 0; k < 3; ++k) {
        ids[k].lpguid = const_cast<LPGUID>(&PS_PUBLIC_STRINGS);
        ids[k].ulKind = MNID_STRING;
        ids[k].Kind.lpwstrName = const_cast<LPWSTR>(names[k].c_str());
        pointers[k] = &ids[k];
    }
    LPSPropTagArray resolved = nullptr;
    HRESULT hr = folder->GetIDsFromNames(3, pointers, 0, &resolved);
    if (FAILED(hr) || !resolved || resolved->cValues != 3) {
        if (resolved) MAPIFreeBuffer(resolved);
        return false;
    }
    tags.categories = CHANGE_PROP_TYPE(resolved->aulPropTag[0], PT_MV_STRING8);
    tags.amount = CHANGE_PROP_TYPE(resolved->aulPropTag[1], PT_DOUBLE);
    tags.approved = CHANGE_PROP_TYPE(resolved->aulPropTag[2], PT_BOOLEAN);
    MAPIFreeBuffer(resolved);
    return true;
}

void AppendQuoted(std::string& line, const std::string& text, bool first) {
    if (!first) line += ',';
    if (text.empty()) return;
    line += '"';
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            line += ' ';
            continue;
        }
        line += c;
        if (c == '"') line += '"';
    }
    line += '"';
}

std::string Text(const SPropValue& v) {
    return PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA ? v.Value.lpszA : "";
}

std::string Number(const SPropValue& v) {
    return PROP_TYPE(v.ulPropTag) == PT_LONG ? std::to_string(v.Value.l) : "";
}

std::string Date(const SPropValue& v, bool withTime) {
    if (PROP_TYPE(v.ulPropTag) != PT_SYSTIME) return {};
    unsigned long long ticks =
        (static_cast<unsigned long long>(v.Value.ft.dwHighDateTime) << 32) | v.Value.ft.dwLowDateTime;
    time_t seconds = static_cast<time_t>(ticks / 10000000ULL - 11644473600ULL);
    struct tm t;
    gmtime_r(&seconds, &t);
    char text[64];
    if (withTime)
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                      t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    else
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    return text;
}

// Reads the rows of a table with these columns; nullptr when that fails.
LPSRowSet ReadTable(LPMAPITABLE table, std::initializer_list<ULONG> columns) {
    TagArray tags(columns);
    LPSRowSet rows = nullptr;
    if (FAILED(HrQueryAllRows(table, tags.Get(), nullptr, nullptr, 0, &rows))) {
        if (rows) FreeProws(rows);
        return nullptr;
    }
    return rows;
}

std::string ItemLine(IMessage* message, const Tags& named) {
    TagArray tags({PR_SUBJECT, named.categories, PR_SENDER_NAME, PR_SENDER_EMAIL_ADDRESS,
                   PR_CLIENT_SUBMIT_TIME, PR_MESSAGE_DELIVERY_TIME, PR_LAST_MODIFICATION_TIME,
                   PR_MESSAGE_SIZE, PR_IMPORTANCE, PR_SENSITIVITY, PR_MESSAGE_CLASS, PR_HASATTACH, PR_BODY,
                   named.amount, named.approved});
    ULONG count = 0;
    LPSPropValue v = nullptr;
    if (FAILED(message->GetProps(tags.Get(), 0, &count, &v)) || !v) return {};

    std::string toNames, toAddresses, ccNames;
    LPMAPITABLE table = nullptr;
    if (SUCCEEDED(message->GetRecipientTable(0, &table)) && table) {
        if (LPSRowSet rows = ReadTable(table, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS})) {
            for (ULONG r = 0; r < rows->cRows; ++r) {
                const SPropValue* p = rows->aRow[r].lpProps;
                auto add = [](std::string& list, const std::string& text) {
                    if (!list.empty()) list += ';';
                    list += text;
                };
                if (p[0].Value.l == MAPI_TO) {
                    add(toNames, Text(p[1]));
                    add(toAddresses, Text(p[2]));
                } else if (p[0].Value.l == MAPI_CC) {
                    add(ccNames, Text(p[1]));
                }
            }
            FreeProws(rows);
        }
        table->Release();
    }
    std::string attachmentNames, attachmentSizes;
    ULONG attachmentCount = 0;
    table = nullptr;
    if (PROP_TYPE(v[11].ulPropTag) == PT_BOOLEAN && v[11].Value.b &&
        SUCCEEDED(message->GetAttachmentTable(0, &table)) && table) {
        if (LPSRowSet rows = ReadTable(table, {PR_ATTACH_SIZE, PR_ATTACH_LONG_FILENAME})) {
            for (ULONG r = 0; r < rows->cRows; ++r) {
                const SPropValue* p = rows->aRow[r].lpProps;
                std::string name = Text(p[1]);
                char size[32];
                std::snprintf(size, sizeof size, " (%luKB)",
                              static_cast<unsigned long>(
                                  PROP_TYPE(p[0].ulPropTag) == PT_LONG ? (p[0].Value.ul + 512) / 1024 : 0));
                if (attachmentCount++) {
                    attachmentNames += ';';
                    attachmentSizes += ';';
                }
                attachmentNames += name;
                attachmentSizes += name + size;
            }
            FreeProws(rows);
        }
        table->Release();
    }

    std::string categories;
    if (PROP_TYPE(v[1].ulPropTag) == PT_MV_STRING8)
        for (ULONG k = 0; k < v[1].Value.MVszA.cValues; ++k) {
            if (k) categories += ';';
            categories += v[1].Value.MVszA.lppszA[k];
        }
    char amount[64] = "";
    if (PROP_TYPE(v[13].ulPropTag) == PT_DOUBLE)
        std::snprintf(amount, sizeof amount, "%.4f", v[13].Value.dbl);
    std::string approved = PROP_TYPE(v[14].ulPropTag) == PT_BOOLEAN ? (v[14].Value.b ? "1" : "0") : "";

    std::string line;
    line.reserve(1024);
    AppendQuoted(line, Text(v[0]), true);
    AppendQuoted(line, categories, false);
    AppendQuoted(line, Text(v[2]), false);
    AppendQuoted(line, Text(v[3]), false);
    AppendQuoted(line, toNames, false);
    AppendQuoted(line, toAddresses, false);
    AppendQuoted(line, ccNames, false);
    AppendQuoted(line, Date(v[4], true), false);
    AppendQuoted(line, Date(v[5], false), false);
    AppendQuoted(line, Date(v[6], true), false);
    AppendQuoted(line, Number(v[7]), false);
    AppendQuoted(line, Number(v[8]), false);
    AppendQuoted(line, Number(v[9]), false);
    AppendQuoted(line, Text(v[10]), false);
    AppendQuoted(line, std::to_string(attachmentCount), false);
    AppendQuoted(line, attachmentNames, false);
    AppendQuoted(line, attachmentSizes, false);
    AppendQuoted(line, Text(v[12]), false);
    AppendQuoted(line, amount, false);
    AppendQuoted(line, approved, false);
    MAPIFreeBuffer(v);
    return line;
}

long MinimalLoop(IMAPIFolder* folder, const std::string& csv) {
    Tags named{};
    if (!ResolveNames(folder, named)) return -1;
    LPMAPITABLE contents = nullptr;
    if (FAILED(folder->GetContentsTable(0, &contents)) || !contents) return -1;
    TagArray entryColumn({PR_ENTRYID});
    contents->SetColumns(entryColumn.Get(), 0);
    int fd = ::open(csv.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        contents->Release();
        return -1;
    }
    std::string header;
    bool first = true;
    for (const auto& mapping : MailColumns()) {
        AppendQuoted(header, mapping.second, first);
        first = false;
    }
    header += "\r\n";
    if (::write(fd, header.data(), header.size()) < 0) return -1;
    long written = 0;
    for (;;) {
        LPSRowSet rows = nullptr;
        if (FAILED(contents->QueryRows(10, 0, &rows)) || !rows || rows->cRows == 0) {
            if (rows) FreeProws(rows);
            break;
        }
        for (ULONG r = 0; r < rows->cRows; ++r) {
            const SBinary& id = rows->aRow[r].lpProps[0].Value.bin;
            ULONG type = 0;
            LPUNKNOWN object = nullptr;
            if (FAILED(folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage, 0, &type,
                                         &object)) ||
                !object)
                continue;
            std::string line = ItemLine(static_cast<IMessage*>(object), named);
            object->Release();
            line += "\r\n";
            if (::write(fd, line.data(), line.size()) < 0) break;
            ++written;
        }
        FreeProws(rows);
    }
    ::close(fd);
    contents->Release();
    return written;
}

// ---- every folder kind ----------------------------------------------------------------------
// A generated JSON mailbox (JsonMailbox.h) with a folder of each kind, exported with the kind's 20
// columns (ColumnsForKind) by the engine and by a minimal loop that reads the same properties
// through the catalogue's tags (names resolved once, one GetProps per item, the recipient and
// attachment tables only where a column needs them), formats them plainly and writes a line each.

long g_kindItems = 20000;

struct KindFolder {
    const char* label;
    const char* folder;
    FolderKind kind;
};
const KindFolder kKinds[] = {{"Mail", kJsonMailFolder, FolderKind::Mail},
                             {"Contacts", kJsonContactsFolder, FolderKind::Contacts},
                             {"Calendar", kJsonCalendarFolder, FolderKind::Calendar},
                             {"Tasks", kJsonTasksFolder, FolderKind::Tasks},
                             {"Journal", kJsonJournalFolder, FolderKind::Journal},
                             {"Notes", kJsonNotesFolder, FolderKind::StickyNotes}};

struct KindStore {
    QnIMsgStore store;
    std::map<std::string, QnIMAPIFolder> folders; // by label
    double loadSeconds = 0;
    long long jsonBytes = 0;
};

KindStore& TheKindStore() {
    static KindStore data;
    return data;
}

bool LoadKindStore() {
    KindStore& data = TheKindStore();
    if (!data.store.IsEmpty()) return true;
    JsonMailboxShape shape;
    shape.mails = g_kindItems;
    shape.perKind = g_kindItems;
    const std::string file = g_sandbox->File("kinds.json");
    data.jsonBytes = WriteJsonMailboxFile(file, shape);
    if (data.jsonBytes < 0) return false;
    auto t0 = std::chrono::steady_clock::now();
    IMsgStore* raw = nullptr;
    std::string error;
    if (FAILED(QnOpenMailboxFile(file, &raw, &error))) {
        std::fprintf(stderr, "ExportBench: %s\n", error.c_str());
        return false;
    }
    data.loadSeconds = SecondsSince(t0);
    std::remove(file.c_str());
    data.store.Attach(raw);
    std::vector<FolderInfo> folders;
    if (!ListFolders(data.store, folders)) return false;
    for (const KindFolder& k : kKinds)
        for (const FolderInfo& f : folders)
            if (f.path == k.folder) data.folders[k.label] = OpenFolder(data.store, f.entryId);
    return data.folders.size() == std::size(kKinds);
}

// One column of the minimal loop: the property it reads and what its column shows.
struct LoopColumn {
    ULONG tag = PT_NULL;
    Props::FieldUse use;
};

struct LoopPlan {
    std::vector<LoopColumn> columns;
    std::vector<ULONG> tags; // one GetProps: each column's tag, then PR_HASATTACH
    bool recipients = false, attachments = false;
};

bool PlanLoop(IMAPIFolder* folder, ULONG kind, LoopPlan& plan) {
    auto catalogue = Props::CreateTagsContainer(kind);
    std::vector<MAPINAMEID> names;
    std::vector<size_t> namedColumns;
    for (const auto& mapping : ColumnsForKind(kind)) {
        const CPropTag* tag = catalogue->Lookup(mapping.first.id);
        if (!tag) return false;
        LoopColumn c;
        c.use = Props::FieldUseOf(mapping.first.id);
        c.tag = tag->tag;
        plan.recipients |= c.use.role == Props::FieldRole::Recipients;
        plan.attachments |= c.use.IsAttachments();
        if (tag->IsNamed()) {
            names.push_back(tag->namedId->ToMapiNameId());
            namedColumns.push_back(plan.columns.size());
            c.tag = tag->namedId->type; // the type until the id is known
        }
        plan.columns.push_back(c);
    }
    if (!names.empty()) {
        std::vector<LPMAPINAMEID> pointers;
        for (auto& n : names)
            pointers.push_back(&n);
        LPSPropTagArray resolved = nullptr;
        HRESULT hr =
            folder->GetIDsFromNames(static_cast<ULONG>(pointers.size()), pointers.data(), 0, &resolved);
        if (FAILED(hr) || !resolved) return false;
        for (size_t k = 0; k < namedColumns.size(); ++k) {
            LoopColumn& c = plan.columns[namedColumns[k]];
            c.tag = PROP_TYPE(resolved->aulPropTag[k]) == PT_ERROR
                        ? PROP_TAG(PT_ERROR, 0)
                        : CHANGE_PROP_TYPE(resolved->aulPropTag[k], PROP_TYPE(c.tag));
        }
        MAPIFreeBuffer(resolved);
    }
    for (const LoopColumn& c : plan.columns)
        plan.tags.push_back(c.tag);
    plan.tags.push_back(PR_HASATTACH);
    return true;
}

std::string PlainValue(const SPropValue& v, Props::FieldRole role) {
    char text[64];
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_STRING8: {
        std::string s = v.Value.lpszA ? v.Value.lpszA : "";
        if (role == Props::FieldRole::Body256 && s.size() > 256) s.resize(256);
        return s;
    }
    case PT_LONG:
        return std::to_string(v.Value.l);
    case PT_I2:
        return std::to_string(v.Value.i);
    case PT_BOOLEAN:
        return v.Value.b ? "1" : "0";
    case PT_DOUBLE:
        std::snprintf(text, sizeof text, "%.4f", v.Value.dbl);
        return text;
    case PT_SYSTIME:
        if (role == Props::FieldRole::TimeOnly) return Date(v, true).substr(11);
        return Date(v, role != Props::FieldRole::DateOnly);
    case PT_MV_STRING8: {
        std::string s;
        for (ULONG k = 0; k < v.Value.MVszA.cValues; ++k) {
            if (k) s += ';';
            s += v.Value.MVszA.lppszA[k];
        }
        return s;
    }
    default:
        return {};
    }
}

std::string KindLine(IMessage* message, const LoopPlan& plan) {
    std::vector<ULONG> words{static_cast<ULONG>(plan.tags.size())};
    words.insert(words.end(), plan.tags.begin(), plan.tags.end());
    ULONG count = 0;
    LPSPropValue v = nullptr;
    if (FAILED(message->GetProps(reinterpret_cast<LPSPropTagArray>(words.data()), 0, &count, &v)) || !v)
        return {};
    std::string slots[Props::kRecipientSlots];
    LPMAPITABLE table = nullptr;
    if (plan.recipients && SUCCEEDED(message->GetRecipientTable(0, &table)) && table) {
        if (LPSRowSet rows =
                ReadTable(table, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE})) {
            for (ULONG r = 0; r < rows->cRows; ++r) {
                const SPropValue* p = rows->aRow[r].lpProps;
                const int base = p[0].Value.l == MAPI_TO ? 0 : p[0].Value.l == MAPI_CC ? 3 : 6;
                for (int k = 0; k < 3; ++k) {
                    if (!slots[base + k].empty()) slots[base + k] += ';';
                    slots[base + k] += Text(p[1 + k]);
                }
            }
            FreeProws(rows);
        }
        table->Release();
    }
    std::string names, sizes;
    ULONG attachments = 0;
    const SPropValue& hasAttach = v[plan.columns.size()];
    table = nullptr;
    if (plan.attachments && PROP_TYPE(hasAttach.ulPropTag) == PT_BOOLEAN && hasAttach.Value.b &&
        SUCCEEDED(message->GetAttachmentTable(0, &table)) && table) {
        if (LPSRowSet rows = ReadTable(table, {PR_ATTACH_SIZE, PR_ATTACH_LONG_FILENAME})) {
            for (ULONG r = 0; r < rows->cRows; ++r) {
                const SPropValue* p = rows->aRow[r].lpProps;
                char size[32];
                std::snprintf(size, sizeof size, " (%luKB)",
                              static_cast<unsigned long>(
                                  PROP_TYPE(p[0].ulPropTag) == PT_LONG ? (p[0].Value.ul + 512) / 1024 : 0));
                if (attachments++) {
                    names += ';';
                    sizes += ';';
                }
                names += Text(p[1]);
                sizes += Text(p[1]) + size;
            }
            FreeProws(rows);
        }
        table->Release();
    }
    std::string line;
    line.reserve(1024);
    for (size_t k = 0; k < plan.columns.size(); ++k) {
        const Props::FieldUse& use = plan.columns[k].use;
        std::string field;
        switch (use.role) {
        case Props::FieldRole::Recipients:
            field = slots[static_cast<int>(use.slot)];
            break;
        case Props::FieldRole::AttachmentCount:
            field = std::to_string(attachments);
            break;
        case Props::FieldRole::AttachmentNames:
            field = names;
            break;
        case Props::FieldRole::AttachmentNamesAndSizes:
            field = sizes;
            break;
        default:
            field = PlainValue(v[k], use.role);
        }
        AppendQuoted(line, field, k == 0);
    }
    MAPIFreeBuffer(v);
    return line;
}

long MinimalKindLoop(IMAPIFolder* folder, ULONG kind, const std::string& csv) {
    LoopPlan plan;
    if (!PlanLoop(folder, kind, plan)) return -1;
    LPMAPITABLE contents = nullptr;
    if (FAILED(folder->GetContentsTable(0, &contents)) || !contents) return -1;
    TagArray entryColumn({PR_ENTRYID});
    contents->SetColumns(entryColumn.Get(), 0);
    int fd = ::open(csv.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        contents->Release();
        return -1;
    }
    std::string header;
    bool first = true;
    for (const auto& mapping : ColumnsForKind(kind)) {
        AppendQuoted(header, mapping.second, first);
        first = false;
    }
    header += "\r\n";
    long written = ::write(fd, header.data(), header.size()) < 0 ? -1 : 0;
    while (written >= 0) {
        LPSRowSet rows = nullptr;
        if (FAILED(contents->QueryRows(10, 0, &rows)) || !rows || rows->cRows == 0) {
            if (rows) FreeProws(rows);
            break;
        }
        for (ULONG r = 0; r < rows->cRows; ++r) {
            const SBinary& id = rows->aRow[r].lpProps[0].Value.bin;
            ULONG type = 0;
            LPUNKNOWN object = nullptr;
            if (FAILED(folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage, 0, &type,
                                         &object)) ||
                !object)
                continue;
            std::string line = KindLine(static_cast<IMessage*>(object), plan);
            object->Release();
            line += "\r\n";
            if (::write(fd, line.data(), line.size()) < 0) break;
            ++written;
        }
        FreeProws(rows);
    }
    ::close(fd);
    contents->Release();
    return written;
}

void BM_EngineKind(benchmark::State& state, const KindFolder* k) {
    if (!LoadKindStore()) {
        state.SkipWithError("the generated mailbox cannot be loaded");
        return;
    }
    const ULONG kind = static_cast<ULONG>(k->kind);
    const std::string csv = g_sandbox->File(std::string("engine-") + k->label + ".csv");
    CSettings settings;
    settings.csvPath = csv;
    settings.SetKindMappings(kind, ColumnsForKind(kind));
    const QnIMAPIFolder& folder = TheKindStore().folders[k->label];
    LONG exported = 0;
    for (auto _ : state) {
        try {
            CMessagesEnumAll messages(folder);
            NullProgress progress;
            CExporter exporter(&messages, settings, &progress, kind);
            exporter.Proceed();
            exported = exporter.GetExportedCount();
        } catch (const Error::QnException& e) {
            state.SkipWithError(QnAnsiToUtf8(e.GetMessage()).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * exported);
    state.counters["items"] = exported;
    state.counters["csv_MB"] = FileSize(csv) / 1e6;
}

void BM_MinimalKind(benchmark::State& state, const KindFolder* k) {
    if (!LoadKindStore()) {
        state.SkipWithError("the generated mailbox cannot be loaded");
        return;
    }
    const std::string csv = g_sandbox->File(std::string("minimal-") + k->label + ".csv");
    const QnIMAPIFolder& folder = TheKindStore().folders[k->label];
    long written = 0;
    for (auto _ : state) {
        written = MinimalKindLoop(folder.Get(), static_cast<ULONG>(k->kind), csv);
        if (written < 0) {
            state.SkipWithError("the minimal loop could not read the folder or write its file");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * written);
    state.counters["items"] = written;
    state.counters["csv_MB"] = FileSize(csv) / 1e6;
}

// Engine and loop side by side for each kind, so that their runs follow each other.
void RegisterKindBenchmarks() {
    for (const KindFolder& k : kKinds) {
        benchmark::RegisterBenchmark((std::string("BM_EngineKind/") + k.label).c_str(), BM_EngineKind, &k)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("BM_MinimalKind/") + k.label).c_str(), BM_MinimalKind, &k)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    }
}

// ---- the benchmarks -------------------------------------------------------------------------

void BM_EngineExport(benchmark::State& state) {
    const std::string csv = g_sandbox->File("engine.csv");
    CSettings settings = MailSettings(csv);
    LONG exported = 0;
    for (auto _ : state) {
        try {
            exported = ExportWithEngine(TheStore().folder, settings);
        } catch (const Error::QnException& e) {
            state.SkipWithError(QnAnsiToUtf8(e.GetMessage()).c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * exported);
    state.counters["items"] = exported;
    state.counters["csv_MB"] = FileSize(csv) / 1e6;
}

void BM_MinimalLoop(benchmark::State& state) {
    const std::string csv = g_sandbox->File("minimal.csv");
    long written = 0;
    for (auto _ : state) {
        written = MinimalLoop(TheStore().folder.Get(), csv);
        if (written < 0) {
            state.SkipWithError("the minimal loop could not read the folder or write its file");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * written);
    state.counters["items"] = written;
    state.counters["csv_MB"] = FileSize(csv) / 1e6;
}

// The check that a column name is not used twice, for a list of 4,000 user-defined columns built
// one by one as --columns builds it: every name against every one before it.
void BM_ColumnNameCheck(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CExportedPropsMappings mappings;
        for (int k = 0; k < count; ++k) {
            const std::string name = "Pole " + std::to_string(k);
            if (CExportedPropsMappings::ColumnNameExists(mappings, name)) {
                state.SkipWithError("a new name was taken for a used one");
                return;
            }
            mappings.emplace_back(CPropertyDesc(Props::UserDefined, name), name);
        }
    }
    state.counters["columns"] = count;
}

BENCHMARK(BM_EngineExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColumnNameCheck)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Keeps the rates (the median when repetitions are asked for) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) continue;
            auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end()) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") rates[name] = rate->second.value, medians[name] = true;
            } else if (!medians[name]) {
                rates[name] = rate->second.value;
            }
        }
    }
    std::map<std::string, double> rates;
    std::map<std::string, bool> medians;
};

// ---- memory ---------------------------------------------------------------------------------

// One measurement in this process: prints "MEMORY items storeKb enumerationKb peakKb seconds".
int MemoryRun(long items) {
    Sandbox sandbox;
    ResourceLanguage::Instance().Install();
    TrimHeap();
    MemoryStatus before = ReadMemoryStatus();
    QnIMsgStore store;
    store.Attach(BuildMailStore(items));
    QnIMAPIFolder folder = MailFolder(store);
    if (folder.IsEmpty()) {
        std::fprintf(stderr, "ExportBench: the generated folder cannot be opened\n");
        return 1;
    }
    CSettings settings = MailSettings(sandbox.File("memory.csv"));
    TrimHeap();
    MemoryStatus withStore = ReadMemoryStatus();
    long peakKb = 0, enumerationKb = 0, exported = 0;
    double seconds = 0;
    try {
        // The enumeration (the folder's contents table) is made before the run, as the export
        // dialog makes it; the run's own peak is measured from there.
        CMessagesEnumAll messages(folder);
        NullProgress progress;
        CExporter exporter(&messages, settings, &progress, kMailKind);
        TrimHeap();
        MemoryStatus start = ReadMemoryStatus();
        enumerationKb = start.rssKb - withStore.rssKb;
        if (!ResetPeak()) {
            std::fprintf(stderr, "ExportBench: /proc/self/clear_refs cannot be written\n");
            return 1;
        }
        auto t0 = std::chrono::steady_clock::now();
        exporter.Proceed();
        seconds = SecondsSince(t0);
        exported = exporter.GetExportedCount();
        peakKb = ReadMemoryStatus().hwmKb - start.rssKb;
    } catch (const Error::QnException& e) {
        std::fprintf(stderr, "ExportBench: %s\n", QnAnsiToUtf8(e.GetMessage()).c_str());
        return 1;
    }
    std::printf("MEMORY %ld %ld %ld %ld %.3f\n", exported, withStore.rssKb - before.rssKb, enumerationKb,
                peakKb, seconds);
    return 0;
}

void PrintMemoryTable(const std::vector<long>& sizes) {
    std::printf(
        "\nExport peak memory (own resident set above the store and its enumeration; fresh process per "
        "size)\n");
    std::printf("%12s %12s %16s %16s %10s\n", "items", "store MB", "enumeration KB", "export peak KB",
                "seconds");
    for (long items : sizes) {
        int status = 0;
        std::string out = RunAndRead("'" + SelfPath() + "' --memory-run=" + std::to_string(items), &status);
        long exported = 0, storeKb = 0, enumerationKb = 0, peakKb = 0;
        double seconds = 0;
        const char* line = std::strstr(out.c_str(), "MEMORY ");
        if (status != 0 || !line ||
            std::sscanf(line, "MEMORY %ld %ld %ld %ld %lf", &exported, &storeKb, &enumerationKb, &peakKb,
                        &seconds) != 5) {
            std::printf("%12s  measurement failed\n", Thousands(items).c_str());
            continue;
        }
        std::printf("%12s %12.1f %16ld %16ld %10.2f\n", Thousands(exported).c_str(), storeKb / 1024.0,
                    enumerationKb, peakKb, seconds);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // in order with the benchmark library's standard error
    bool memory = true;
    bool keep = false;
    bool kinds = true;
    std::vector<char*> rest;
    for (int k = 0; k < argc; ++k) {
        if (std::strncmp(argv[k], "--memory-run=", 13) == 0) return MemoryRun(std::atol(argv[k] + 13));
        if (std::strncmp(argv[k], "--items=", 8) == 0)
            g_items = std::atol(argv[k] + 8);
        else if (std::strncmp(argv[k], "--kind-items=", 13) == 0)
            g_kindItems = std::atol(argv[k] + 13);
        else if (std::strcmp(argv[k], "--no-kinds") == 0)
            kinds = false;
        else if (std::strcmp(argv[k], "--no-memory") == 0)
            memory = false;
        else if (std::strcmp(argv[k], "--keep-files") == 0)
            keep = true;
        else
            rest.push_back(argv[k]);
    }
    const auto consoleOptions = ConsoleOptions(argc, argv);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
    if (g_items < 1) g_items = 1;

    Sandbox sandbox;
    g_sandbox = &sandbox;
    if (keep) {
        sandbox.Keep();
        std::printf("CSV files are kept in %s\n", sandbox.Path().c_str());
    }
    ResourceLanguage::Instance().Install();

    TrimHeap();
    MemoryStatus before = ReadMemoryStatus();
    auto t0 = std::chrono::steady_clock::now();
    MailStore& data = TheStore();
    data.store.Attach(BuildMailStore(g_items));
    data.folder = MailFolder(data.store);
    data.buildSeconds = SecondsSince(t0);
    TrimHeap();
    data.storeKb = ReadMemoryStatus().rssKb - before.rssKb;
    if (data.folder.IsEmpty()) {
        std::fprintf(stderr, "ExportBench: the generated folder cannot be opened\n");
        return 1;
    }
    std::printf("Generated Mail folder: %s items, 20 columns; built in %.2f s, store %.1f MB resident\n",
                Thousands(g_items).c_str(), data.buildSeconds, data.storeKb / 1024.0);
    std::fflush(stdout);

    if (kinds) RegisterKindBenchmarks();
    SummaryReporter reporter(consoleOptions);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double engine = reporter.rates["BM_EngineExport"];
    double minimal = reporter.rates["BM_MinimalLoop"];
    std::printf("\nSummary (in-memory provider, %s items, 20 columns)\n", Thousands(g_items).c_str());
    if (engine > 0)
        std::printf("  engine export : %12s items/s\n", Thousands(static_cast<long long>(engine)).c_str());
    if (minimal > 0)
        std::printf("  minimal loop  : %12s items/s\n", Thousands(static_cast<long long>(minimal)).c_str());
    if (engine > 0 && minimal > 0)
        std::printf(
            "  ratio         : the minimal loop is %.2fx the engine's rate (engine at %.0f%% of it)\n",
            minimal / engine, 100.0 * engine / minimal);

    if (kinds && !TheKindStore().store.IsEmpty()) {
        const KindStore& ks = TheKindStore();
        std::printf(
            "\nEvery folder kind (generated JSON mailbox, %s items per folder, %.1f MB of JSON loaded in "
            "%.2f s; 20 columns, 16 for notes)\n",
            Thousands(g_kindItems).c_str(), ks.jsonBytes / 1e6, ks.loadSeconds);
        std::printf("  %-10s %14s %14s %10s\n", "kind", "engine it/s", "loop it/s", "engine at");
        for (const KindFolder& k : kKinds) {
            const double e = reporter.rates[std::string("BM_EngineKind/") + k.label];
            const double m = reporter.rates[std::string("BM_MinimalKind/") + k.label];
            if (e <= 0 || m <= 0) continue;
            std::printf("  %-10s %14s %14s %9.0f%%\n", k.label, Thousands(static_cast<long long>(e)).c_str(),
                        Thousands(static_cast<long long>(m)).c_str(), 100.0 * e / m);
        }
        TheKindStore().folders.clear();
        TheKindStore().store.Reset();
    }
    data.folder.Reset();
    data.store.Reset();
    if (memory) {
        std::vector<long> sizes{10000, 100000};
        PrintMemoryTable(sizes);
    }
    return 0;
}
