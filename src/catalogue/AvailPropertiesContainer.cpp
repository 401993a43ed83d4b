#include "catalogue/AvailPropertiesContainer.h"

#include <cstdio>
#include <map>

#include "catalogue/PropTagsContainer.h"
#include "catalogue/TableWalkerUserDefProps.h"
#include "engine/ValueFormatter.h"
#include "mapi/QnException.h"
#include "persist/PropertyDescArchive.h"
#include "persist/QnMemoryArchive.h"
#include "platform/com/ComPtr.h"
#include "platform/win/WinNls.h"
#include "resources/resource.h"
#include "ui/IQnProgress.h"
#include "ui/ResourceText.h"

namespace {

// The standard fields of each kind as a ready set: catalogues never change, and a set is copied
// far faster than it is built (every descriptor comparison forms two key texts). The keys of
// standard fields are plain digits, the same in every code page.
const std::set<CPropertyDesc>& StandardFieldsOf(ULONG kind) {
    static const std::map<ULONG, std::set<CPropertyDesc>> sets = [] {
        std::map<ULONG, std::set<CPropertyDesc>> built;
        for (FolderKind each : {FolderKind::Mail, FolderKind::Tasks, FolderKind::Journal,
                                FolderKind::Contacts, FolderKind::Calendar, FolderKind::StickyNotes}) {
            std::set<CPropertyDesc>& fields = built[static_cast<ULONG>(each)];
            const CRefCountPtr<Props::CPropTagsContainer> catalogue = Props::CreateTagsContainer(each);
            for (const auto& entry : *catalogue)
                fields.insert(CPropertyDesc(entry.first));
        }
        return built;
    }();
    static const std::set<CPropertyDesc> none;
    const auto found = sets.find(kind);
    return found != sets.end() ? found->second : none;
}

} // namespace

// ---- CAvailPropertiesContainer ----------------------------------------------------------------

CAvailPropertiesContainer::CAvailPropertiesContainer(ULONG folderKind) : folderKind_(folderKind) {
    ResetToStandardFields();
}

void CAvailPropertiesContainer::ResetToStandardFields() {
    std::set<CPropertyDesc>::operator=(StandardFieldsOf(folderKind_));
}

bool CAvailPropertiesContainer::Write(QnMemoryArchive& archive) const {
    if (!archive.WriteInt(QnRecordVersion) || !archive.WriteInt(static_cast<LONG>(size()))) return false;
    for (const CPropertyDesc& desc : *this) {
        if (!WriteDesc(archive, desc)) return false;
    }
    return true;
}

void CAvailPropertiesContainer::Read(QnMemoryArchive& archive) {
    ResetToStandardFields();
    archive.SkipItem();
    LONG count = 0;
    archive.ReadInt(count);
    // Stored descriptors come in set order, mostly standard fields already present: a hint at
    // the element after the previous one finds each in a comparison or two.
    auto hint = begin();
    for (LONG step = 0; step < count; ++step) {
        const DWORD before = archive.Position();
        hint = std::next(insert(hint, ReadDesc(archive)));
        // A step that took no byte inserted the default descriptor, as every further step
        // would again (see QnMaxStepsPastData).
        if (archive.Position() == before) break;
    }
}

// ---- the scan ---------------------------------------------------------------------------------

void CAvailPropertiesContainer::ReloadFromMAPI(const QnIMAPIFolder& folder, IQnProgress* progress) {
    // Whatever user-defined fields the set held, typed or found earlier, go here.
    ResetToStandardFields();

    QnComPtr<IMAPITable> table;
    const HRESULT hr = folder.IsEmpty() ? E_FAIL : folder->GetContentsTable(0, table.Receive());
    if (FAILED(hr) || !table)
        throw Error::QnExceptionMAPI(
            hr, "Failed to obtain contents table from folder.",
            QN_ERROR_SITE_NAMED("AvailPropertiesContainer", "CAvailPropertiesContainer::ReloadFromMAPI"));

    const CRefCountPtr<CTableWalkerUserDefProps> walker(
        new CTableWalkerUserDefProps(table.Get(), folder, progress));
    walker->Proceed();
    // Names are taken only after a walk that ended without an error (a cancelled one included).
    for (const QnWideString& wide : walker->GetNames()) {
        const std::string name = QnWideToAnsi(wide);
        // That named property is every catalogue's standard "Categories" field.
        if (name.empty() || lstrcmpiA(name.c_str(), "Keywords") == 0) continue;
        // The field keeps the store's own name where the ANSI code page cannot hold it ("Проект"
        // on a Polish system is "??????" there): the export still finds it by that name.
        CPropertyDesc field(Props::UserDefined, name);
        if (QnAnsiToWide(name) != wide) field.wideName = wide;
        insert(std::move(field));
    }
}

CTableWalkerUserDefProps::CTableWalkerUserDefProps(LPMAPITABLE table, const QnIMAPIFolder& folder,
                                                   IQnProgress* progress)
    : CMAPITableWalker(CMAPITagsArray{CPropTag(PR_ENTRYID, 0)}, table, folder, BatchSize),
      progress_(progress) {
    if (!progress_) return;
    LONG count = 0;
    if (SUCCEEDED(folder_.GetLongProp(PR_CONTENT_COUNT, count))) total_ = static_cast<ULONG>(count);
    progress_->SetTitle(LoadStringText(IDS_SCANNING_FOLDER));
    progress_->SetRange(0, static_cast<int>(total_));
}

CTableWalkerUserDefProps::~CTableWalkerUserDefProps() = default;

bool CTableWalkerUserDefProps::OnRow(const SRow& row) {
    if (row.cValues < 1 || !row.lpProps || row.lpProps[0].ulPropTag != PR_ENTRYID || folder_.IsEmpty())
        return true;
    const SBinary& entryId = row.lpProps[0].Value.bin;
    {
        QnComPtr<IUnknown> opened;
        ULONG type = 0;
        if (FAILED(folder_->OpenEntry(entryId.cb, reinterpret_cast<LPENTRYID>(entryId.lpb), nullptr,
                                      MAPI_BEST_ACCESS, &type, opened.Receive())) ||
            !opened)
            return true;
        const QnIMessage item(opened.Get());
        if (item.IsEmpty()) return true;
        CollectNames(item);
        // The item is released before the next one is opened.
    }
    ++examined_;
    if (!progress_) return true;
    progress_->SetPos(examined_);
    char text[32] = {};
    std::snprintf(text, sizeof(text), "%d/%d", static_cast<int>(examined_), static_cast<int>(total_));
    progress_->SetText(text);
    return !progress_->IsCancelled();
}

void CTableWalkerUserDefProps::CollectNames(const QnIMessage& item) {
    QnMAPIModule& memory = QnMAPIModule::Instance();
    LPSPropTagArray tags = nullptr;
    if (FAILED(item->GetPropList(0, &tags)) || !tags) {
        memory.FreeBuffer(tags);
        return;
    }
    ULONG count = 0;
    LPMAPINAMEID* names = nullptr;
    // MAPI_NO_IDS: only names of string kind come back; the others are left empty.
    if (SUCCEEDED(item->GetNamesFromIDs(&tags, nullptr, MAPI_NO_IDS, &count, &names)) && names) {
        for (ULONG k = 0; k < count && k < tags->cValues; ++k) {
            const MAPINAMEID* name = names[k];
            if (!name || name->ulKind != MNID_STRING || !name->lpguid || !name->Kind.lpwstrName ||
                !IsEqualGUID(*name->lpguid, PS_PUBLIC_STRINGS))
                continue;
            // Only a value that the export writes makes a field worth offering.
            if (!HasText(PROP_TYPE(tags->aulPropTag[k]))) continue;
            // The name exactly as the item stores it, blanks and all: the export asks for the
            // property by this name, and a changed one would find nothing.
            QnWideString text(name->Kind.lpwstrName);
            if (!text.empty()) names_.insert(std::move(text));
        }
    }
    memory.FreeBuffer(names);
    memory.FreeBuffer(tags);
}
