#include "catalogue/ExportedPropsMappings.h"

#include <algorithm>

#include "catalogue/PropTagsNames.h"
#include "mapi/QnException.h"
#include "persist/PropertyDescArchive.h"
#include "persist/QnMemoryArchive.h"
#include "platform/win/WinNls.h"

namespace {

struct DefaultFieldsOfKind {
    FolderKind kind;
    Props::_PropTagsTag first;
    Props::_PropTagsTag second;
};

// Subject and creation (or sending) date of each kind.
constexpr DefaultFieldsOfKind DefaultFieldsTable[] = {
    {FolderKind::Mail, Props::MailSubject, Props::MailDateSent},
    {FolderKind::Tasks, Props::TaskSubject, Props::TaskDateCreated},
    {FolderKind::Journal, Props::JournalSubject, Props::JournalDateCreated},
    {FolderKind::Contacts, Props::ContactSubject, Props::ContactDateCreated},
    {FolderKind::Calendar, Props::CalendarSubject, Props::CalendarDateCreated},
    {FolderKind::StickyNotes, Props::NoteSubject, Props::NoteDateCreated},
};

} // namespace

// ---- records ----------------------------------------------------------------------------------

bool CExportedPropsMappings::Write(QnMemoryArchive& archive) const {
    if (!archive.WriteInt(QnRecordVersion) || !archive.WriteInt(static_cast<LONG>(size()))) return false;
    for (const Mapping& mapping : *this) {
        if (!WriteDesc(archive, mapping.first) || !archive.WriteString(mapping.second)) return false;
    }
    return true;
}

void CExportedPropsMappings::Read(QnMemoryArchive& archive) {
    clear();
    archive.SkipItem();
    LONG count = 0;
    archive.ReadInt(count);
    LONG stepsPastData = 0;
    for (LONG step = 0; step < count; ++step) {
        const DWORD before = archive.Position();
        CPropertyDesc desc = ReadDesc(archive);
        std::string column;
        archive.ReadString(column);
        // A step that took no byte read defaults only; see QnMaxStepsPastData.
        if (archive.Position() == before && ++stepsPastData > QnMaxStepsPastData) break;
        emplace_back(std::move(desc), std::move(column));
    }
}

// ---- building ---------------------------------------------------------------------------------

std::pair<Props::_PropTagsTag, Props::_PropTagsTag> CExportedPropsMappings::DefaultFields(ULONG kind) {
    for (const DefaultFieldsOfKind& entry : DefaultFieldsTable) {
        if (static_cast<ULONG>(entry.kind) == kind) return {entry.first, entry.second};
    }
    return {Props::UserDefined, Props::UserDefined};
}

void CExportedPropsMappings::AppendDefaultMappings(ULONG kind, const Props::CPropTagsNames& names,
                                                   CExportedPropsMappings& list) {
    const auto [first, second] = DefaultFields(kind);
    for (Props::_PropTagsTag id : {first, second}) {
        if (id == Props::UserDefined) continue;
        CPropertyDesc field(id);
        std::string column = Error::TrimBlanks(names.NameOf(id));
        if (!column.empty()) list.emplace_back(std::move(field), std::move(column));
    }
}

void CExportedPropsMappings::AppendFieldMapping(const CPropertyDesc& field,
                                                const Props::CPropTagsNames& names,
                                                CExportedPropsMappings& list) {
    std::string column = Props::DisplayNameOf(field, names);
    if (!column.empty()) list.emplace_back(field, std::move(column));
}

bool CExportedPropsMappings::ColumnNameExists(const CExportedPropsMappings& list, const std::string& name) {
    // Compared as lstrcmpiA compares, in the user's locale, looked up once for the whole list.
    const LCID locale = GetUserDefaultLCID();
    return std::any_of(list.begin(), list.end(), [&name, locale](const Mapping& mapping) {
        return CompareStringA(locale, NORM_IGNORECASE, mapping.second.c_str(), -1, name.c_str(), -1) ==
               CSTR_EQUAL;
    });
}

// ---- editing ----------------------------------------------------------------------------------

CExportedPropsMappings::iterator CExportedPropsMappings::At(size_t position) {
    if (position >= size()) return end();
    return std::next(begin(), static_cast<difference_type>(position));
}

CExportedPropsMappings::const_iterator CExportedPropsMappings::At(size_t position) const {
    if (position >= size()) return end();
    return std::next(begin(), static_cast<difference_type>(position));
}

CExportedPropsMappings::RenameResult CExportedPropsMappings::RenameColumn(size_t position,
                                                                          const std::string& text) {
    const iterator entry = At(position);
    if (entry == end() || entry->second == text) return RenameResult::Unchanged;
    // The edited entry takes part: a change of letter case alone is refused too.
    if (ColumnNameExists(*this, text)) return RenameResult::Duplicate;
    entry->second = text;
    return RenameResult::Renamed;
}

CExportedPropsMappings::Selection CExportedPropsMappings::Normalize(const Selection& selected) const {
    Selection out;
    for (size_t position : selected) {
        if (position < size()) out.push_back(position);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void CExportedPropsMappings::SwapWithNext(size_t position) {
    const iterator entry = At(position);
    const iterator next = std::next(entry);
    // Whole pairs change place: a column keeps its name when it moves.
    splice(entry, *this, next);
}

CExportedPropsMappings::Selection CExportedPropsMappings::RemoveEntries(const Selection& selected) {
    const Selection doomed = Normalize(selected);
    if (doomed.empty()) return {};
    for (auto position = doomed.rbegin(); position != doomed.rend(); ++position)
        erase(At(*position));
    if (empty()) return {};
    return {std::min(doomed.front(), size() - 1)};
}

CExportedPropsMappings::Selection CExportedPropsMappings::MoveUp(const Selection& selected) {
    Selection moving = Normalize(selected);
    if (moving.empty() || moving.front() == 0) return moving;
    for (size_t& position : moving) {
        SwapWithNext(position - 1);
        --position;
    }
    return moving;
}

CExportedPropsMappings::Selection CExportedPropsMappings::MoveDown(const Selection& selected) {
    Selection moving = Normalize(selected);
    if (moving.empty() || moving.back() == size() - 1) return moving;
    for (auto position = moving.rbegin(); position != moving.rend(); ++position) {
        SwapWithNext(*position);
        ++*position;
    }
    return moving;
}
