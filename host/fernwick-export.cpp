// fernwick-export: the command-line front end of the exporter. It opens a message store the
// way the host does (a provider behind a MAPI session) and works on it through MAPI alone.
//
//   fernwick-export --store FILE --list     every folder: path, container class, kind, item count
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <langinfo.h>
#include <string>
#include <vector>

#include "catalogue/FolderKind.h"
#include "engine/QnSBinary.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/win/WinNls.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: fernwick-export --store FILE --list\n"
    "\n"
    "  --store FILE   the message store to open (a JSON mailbox)\n"
    "  --list         list every folder: path, container class, folder kind, item count\n"
    "  --help         show this text\n";

// Texts of the system are ANSI; the terminal gets them in its own encoding.
std::string ForTerminal(const std::string& ansi) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0))
        return QnAnsiToUtf8(ansi);
    return ansi;
}

const char* KindName(FolderKind kind) {
    switch (kind) {
    case FolderKind::Mail:
        return "Mail";
    case FolderKind::Tasks:
        return "Tasks";
    case FolderKind::Journal:
        return "Journal";
    case FolderKind::Contacts:
        return "Contacts";
    case FolderKind::Calendar:
        return "Calendar";
    case FolderKind::StickyNotes:
        return "StickyNotes";
    }
    return "?";
}

std::string TextValue(const SPropValue& v) {
    return PROP_TYPE(v.ulPropTag) == PT_STRING8 && v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
}

struct Options {
    std::string store;
    bool list = false;
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "fernwick-export: %s\n\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

int Fail(const std::string& what, HRESULT hr) {
    std::fprintf(stderr, "fernwick-export: %s (0x%08x)\n", ForTerminal(what).c_str(),
                 static_cast<unsigned>(hr));
    return kExitError;
}

// Walks the folder tree below `folder`, depth first in table order.
HRESULT WalkFolders(const QnIMsgStore& store, const QnIMAPIFolder& folder, const std::string& path,
                    const std::function<void(const std::string&, const QnIMAPIFolder&, ULONG)>& visit) {
    LPMAPITABLE rawTable = nullptr;
    HRESULT hr = folder.Get()->GetHierarchyTable(0, &rawTable);
    if (FAILED(hr)) return hr;
    alignas(SPropTagArray) BYTE cols[CbNewSPropTagArray(3)];
    auto* columns = reinterpret_cast<LPSPropTagArray>(cols);
    columns->cValues = 3;
    columns->aulPropTag[0] = PR_ENTRYID;
    columns->aulPropTag[1] = PR_DISPLAY_NAME;
    columns->aulPropTag[2] = PR_CONTENT_COUNT;
    QnSRowSet rows;
    hr = HrQueryAllRows(rawTable, columns, nullptr, nullptr, 0, rows.Receive());
    rawTable->Release();
    if (FAILED(hr)) return hr;
    for (ULONG r = 0; r < rows->cRows; ++r) {
        const SRow& row = rows->aRow[r];
        if (PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY) continue;
        std::string name = TextValue(row.lpProps[1]);
        std::string childPath = path.empty() ? name : path + "/" + name;
        ULONG count = PROP_TYPE(row.lpProps[2].ulPropTag) == PT_LONG ? row.lpProps[2].Value.ul : 0;
        QnIMAPIFolder child;
        QnSBinary eid(row.lpProps[0].Value.bin);
        hr = store.OpenFolder(eid, child, MAPI_BEST_ACCESS);
        if (FAILED(hr) || !child.Get()) return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
        visit(childPath, child, count);
        if (FAILED(hr = WalkFolders(store, child, childPath, visit))) return hr;
    }
    return S_OK;
}

int ListFolders(const QnIMAPISession& session) {
    LPMAPITABLE rawStores = nullptr;
    HRESULT hr = session.Get()->GetMsgStoresTable(0, &rawStores);
    if (FAILED(hr)) return Fail("Failed to read the list of message stores.", hr);
    QnSRowSet stores;
    hr = HrQueryAllRows(rawStores, nullptr, nullptr, nullptr, 0, stores.Receive());
    rawStores->Release();
    if (FAILED(hr) || stores->cRows == 0) return Fail("The session holds no message store.", hr);

    QnIMsgStore store;
    QnSBinary storeId(stores->aRow[0].lpProps[0].Value.bin);
    hr = session.OpenMsgStore(storeId, store, MAPI_BEST_ACCESS);
    if (FAILED(hr) || !store.Get()) return Fail("Failed to open message store.", FAILED(hr) ? hr : E_FAIL);

    QnSPropValue top;
    hr = store.GetOneProp(PR_IPM_SUBTREE_ENTRYID, top);
    if (FAILED(hr) || !top.Get() || PROP_TYPE(top->ulPropTag) != PT_BINARY)
        return Fail("Failed to find the top of the message store.", FAILED(hr) ? hr : MAPI_E_NOT_FOUND);
    QnIMAPIFolder root;
    hr = store.OpenFolder(QnSBinary(top->Value.bin), root, MAPI_BEST_ACCESS);
    if (FAILED(hr) || !root.Get()) return Fail("Failed to open folder.", FAILED(hr) ? hr : E_FAIL);

    hr = WalkFolders(store, root, "", [](const std::string& path, const QnIMAPIFolder& folder, ULONG count) {
        QnSPropValue cls;
        std::string containerClass;
        if (SUCCEEDED(folder.GetOneProp(PR_CONTAINER_CLASS, cls)) && cls.Get())
            containerClass = TextValue(*cls.Get());
        FolderKind kind = FolderKindOfFolder(folder.Get());
        std::printf("%s\t%s\t%s\t%u\n", ForTerminal(path).c_str(), ForTerminal(containerClass).c_str(),
                    KindName(kind), static_cast<unsigned>(count));
    });
    if (FAILED(hr)) return Fail("Failed to read the folders of the message store.", hr);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--store") {
            const char* v = value("--store");
            if (!v) return Usage("--store needs a file");
            opt.store = v;
        } else if (arg == "--list") {
            opt.list = true;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    if (opt.store.empty()) return Usage("--store is required");
    if (!opt.list) return Usage("nothing to do: give --list");

    IMsgStore* rawStore = nullptr;
    std::string error;
    HRESULT hr = QnOpenMailboxFile(opt.store, &rawStore, &error);
    if (FAILED(hr)) {
        std::fprintf(stderr, "fernwick-export: %s\n", error.c_str());
        return kExitError;
    }
    IMAPISession* rawSession = nullptr;
    hr = QnCreateSession(&rawSession);
    if (SUCCEEDED(hr)) hr = QnSessionAddStore(rawSession, rawStore);
    rawStore->Release();
    if (FAILED(hr)) {
        if (rawSession) rawSession->Release();
        return Fail("Failed to obtain MAPI session.", hr);
    }
    QnIMAPISession session(rawSession);
    rawSession->Release();
    return ListFolders(session);
}
