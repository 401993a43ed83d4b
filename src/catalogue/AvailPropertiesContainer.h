// The fields offered for a folder kind: the kind's standard fields plus user-defined fields
// (string-named properties of PS_PUBLIC_STRINGS) found by scanning a folder or typed by the user.
#pragma once

#include <set>

#include "catalogue/FolderKind.h"
#include "engine/PropertyDesc.h"
#include "platform/win/WinTypes.h"

class IQnProgress;
class QnIMAPIFolder;
class QnMemoryArchive;

// Ordered and made unique by the descriptors' sort keys: two descriptors with equal keys are
// one element. Standard fields are (id, empty name); user-defined fields (0, name).
class CAvailPropertiesContainer : public std::set<CPropertyDesc> {
public:
    // Holds the standard fields of the kind (none for a kind outside the six).
    explicit CAvailPropertiesContainer(ULONG folderKind = 0);
    explicit CAvailPropertiesContainer(FolderKind folderKind)
        : CAvailPropertiesContainer(static_cast<ULONG>(folderKind)) {}
    CAvailPropertiesContainer(const CAvailPropertiesContainer&) = default;
    CAvailPropertiesContainer& operator=(const CAvailPropertiesContainer&) = default;
    CAvailPropertiesContainer(CAvailPropertiesContainer&&) = default;
    CAvailPropertiesContainer& operator=(CAvailPropertiesContainer&&) = default;
    virtual ~CAvailPropertiesContainer() = default;

    ULONG GetFolderKind() const { return folderKind_; }

    // Empties the set and inserts (id, empty name) for every field of the kind's catalogue.
    void ResetToStandardFields();

    // Rebuilds the set from the standard fields and a scan of the folder's items for
    // user-defined fields, reporting to `progress` (required). A failing walk leaves the
    // standard fields only; a cancelled one keeps what was found. Raises
    // Error::QnExceptionMAPI when the folder gives no contents table.
    void ReloadFromMAPI(const QnIMAPIFolder& folder, IQnProgress* progress);

    // integer 1 (version); integer: number of fields n; n descriptor records, in set order.
    bool Write(QnMemoryArchive& archive) const;
    // Resets to the standard fields of the kind, then inserts the stored descriptors (one
    // already present is ignored): standard fields missing from the record come back.
    void Read(QnMemoryArchive& archive);

private:
    ULONG folderKind_ = 0;
};
