// The export engine under Wine: the named folder of a mailbox file exported with the default fields
// and options to a CSV file, as "fernwick-export --store MAILBOX --folder NAME --out CSV" does on
// Linux; tests/windows/same-bytes.sh compares the two files.
//
//   export-run MAILBOX FOLDER CSV
#include <cstdio>
#include <memory>
#include <string>

#include "catalogue/ExportedPropsMappings.h"
#include "catalogue/FolderKind.h"
#include "catalogue/PropTagsNames.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "ui/IQnProgress.h"
#include "mapi/QnException.h"
#include "persist/Settings.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "tests/windows/MailboxSupport.h"

namespace {

// The folder of that display name below the top of the personal folders.
IMAPIFolder* Find(IMsgStore* store, const std::string& name) {
    IMAPIFolder* root = qnwin::OpenFolder(store, qnwin::BinaryProp(store, PR_IPM_SUBTREE_ENTRYID));
    if (!root) return nullptr;
    IMAPITable* hierarchy = nullptr;
    LPSRowSet rows = nullptr;
    SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
    IMAPIFolder* found = nullptr;
    if (SUCCEEDED(root->GetHierarchyTable(0, &hierarchy)) &&
        SUCCEEDED(HrQueryAllRows(hierarchy, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                                 &rows))) {
        for (ULONG i = 0; i < rows->cRows && !found; ++i) {
            const SPropValue* v = rows->aRow[i].lpProps;
            if (PROP_TYPE(v[0].ulPropTag) == PT_STRING8 && name == v[0].Value.lpszA)
                found = qnwin::OpenFolder(
                    store, std::string(reinterpret_cast<const char*>(v[1].Value.bin.lpb), v[1].Value.bin.cb));
        }
        FreeProws(rows);
    }
    if (hierarchy) hierarchy->Release();
    root->Release();
    return found;
}

// A progress that nobody sees and nobody cancels.
class Quiet : public IQnProgress {
public:
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void SetTitle(std::string) override {}
    void SetText(std::string) override {}
    bool IsCancelled() override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: export-run MAILBOX FOLDER CSV\n");
        return 2;
    }
    IMsgStore* store = nullptr;
    std::string error;
    if (FAILED(QnOpenMailboxFile(argv[1], &store, &error))) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    IMAPIFolder* raw = Find(store, argv[2]);
    if (!raw) {
        std::fprintf(stderr, "no folder %s\n", argv[2]);
        return 1;
    }
    QnIMAPIFolder folder(raw);
    raw->Release();
    const ULONG kind = static_cast<ULONG>(FolderKindOfFolder(folder.Get()));
    CSettings settings;
    settings.Load(); // no settings file in a fresh prefix
    // The default fields of the folder's kind, as the export dialog and the command line start.
    std::unique_ptr<Props::CPropTagsNames> names(Props::CreateNamesTable());
    CExportedPropsMappings mappings = settings.GetKindMappings(kind);
    if (mappings.empty()) CExportedPropsMappings::AppendDefaultMappings(kind, *names, mappings);
    settings.SetKindMappings(kind, mappings);
    settings.csvPath = argv[3];
    Quiet progress;
    try {
        CMessagesEnumAll messages(folder);
        CExporter exporter(&messages, settings, &progress, kind);
        exporter.Proceed();
        std::printf("%s: %ld items\n", argv[2], long(exporter.GetExportedCount()));
    } catch (const Error::QnException& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
        return 1;
    }
    store->Release();
    return 0;
}
