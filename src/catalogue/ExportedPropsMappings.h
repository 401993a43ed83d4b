// The ordered list of fields chosen for export: (field, CSV column name) pairs, one per column of
// the CSV file, in column order. A plain value, copied whole wherever it travels.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/FolderKind.h"
#include "engine/PropertyDesc.h"
#include "platform/win/WinTypes.h"

class QnMemoryArchive;
namespace Props {
class CPropTagsNames;
}

class CExportedPropsMappings : public std::list<std::pair<CPropertyDesc, std::string>> {
public:
    using Mapping = std::pair<CPropertyDesc, std::string>;
    // Positions of selected entries (0-based).
    using Selection = std::vector<size_t>;

    CExportedPropsMappings() = default;
    CExportedPropsMappings(std::initializer_list<Mapping> mappings) : list(mappings) {}
    CExportedPropsMappings(const CExportedPropsMappings&) = default;
    CExportedPropsMappings& operator=(const CExportedPropsMappings&) = default;
    CExportedPropsMappings(CExportedPropsMappings&&) = default;
    CExportedPropsMappings& operator=(CExportedPropsMappings&&) = default;
    virtual ~CExportedPropsMappings() = default;

    // ---- records ------------------------------------------------------------------------------
    // integer 1 (version); integer: number of mappings n; n times: descriptor record, string:
    // column name. False when the memory for it cannot be had.
    bool Write(QnMemoryArchive& archive) const;
    // Clears the list, then reads the record. A damaged record yields pairs of id 0 and empty
    // texts rather than an error (see the .cpp for how far a count beyond the data is followed).
    void Read(QnMemoryArchive& archive);

    // ---- building -----------------------------------------------------------------------------
    // The two default fields of a folder kind, in order; both 0 for a kind outside the six.
    static std::pair<Props::_PropTagsTag, Props::_PropTagsTag> DefaultFields(ULONG kind);
    // Appends the default mappings of the kind: each default field under its display name from
    // `names`, trimmed of blanks; a field without a name in the table is skipped.
    static void AppendDefaultMappings(ULONG kind, const Props::CPropTagsNames& names,
                                      CExportedPropsMappings& list);
    static void AppendDefaultMappings(FolderKind kind, const Props::CPropTagsNames& names,
                                      CExportedPropsMappings& list) {
        AppendDefaultMappings(static_cast<ULONG>(kind), names, list);
    }
    // Appends one mapping per field, in the given order, under the field's display name
    // (untrimmed); a field whose display name is empty is skipped. No test against the column
    // names already in the list.
    template <class Fields>
    static void AppendFieldMappings(const Fields& fields, const Props::CPropTagsNames& names,
                                    CExportedPropsMappings& list) {
        for (const CPropertyDesc& field : fields)
            AppendFieldMapping(field, names, list);
    }
    static void AppendFieldMapping(const CPropertyDesc& field, const Props::CPropTagsNames& names,
                                   CExportedPropsMappings& list);

    // True when an entry of the list has a column name equal to `name` without regard to letter
    // case (ANSI code page rules).
    static bool ColumnNameExists(const CExportedPropsMappings& list, const std::string& name);

    // ---- editing (the rules behind the export dialog's list) ----------------------------------
    enum class RenameResult {
        Unchanged, // the text equals the current name exactly, or no such entry
        Duplicate, // the name is taken (the entry's own name in other case included): refused
        Renamed,
    };
    // The user's in-place edit of the column name at `position`. The caller shows the duplicate
    // message (string 6020) for Duplicate.
    RenameResult RenameColumn(size_t position, const std::string& text);

    // Removes the selected entries. Returns the new selection: the entry now at the position of
    // the lowest removed one, or the last entry when that is past the end; none when the list
    // is empty or nothing was removed.
    Selection RemoveEntries(const Selection& selected);
    // Each selected entry, in ascending position, changes place with the one above it; nothing
    // moves when one of them is at the top. Returns the selection after the move.
    Selection MoveUp(const Selection& selected);
    // Each selected entry, in descending position, changes place with the one below it; nothing
    // moves when one of them is the last entry. Returns the selection after the move.
    Selection MoveDown(const Selection& selected);

    // The entry at `position`; end() when there is none.
    iterator At(size_t position);
    const_iterator At(size_t position) const;

private:
    // Sorted, without repeats and without positions past the end.
    Selection Normalize(const Selection& selected) const;
    void SwapWithNext(size_t position);
};
