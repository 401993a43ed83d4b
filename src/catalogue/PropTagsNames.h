// Display names of the standard fields, by field id, in English or in Polish. A user-defined field
// is shown by its own name.
#pragma once

#include <map>
#include <string>

#include "base/RefCounted.h"
#include "catalogue/PropTagsIds.h"
#include "engine/PropertyDesc.h"
#include "platform/win/WinTypes.h"

namespace Props {

// The base table is empty. A table is filled by its constructor and never changes afterwards.
class CPropTagsNames : public CRefCountedT<SingleThreadedModel>, public std::map<_PropTagsTag, std::string> {
public:
    CPropTagsNames() = default;
    ~CPropTagsNames() override = default;

    // The name of a field id; "" when the table has none (id 0, ids that no catalogue uses).
    std::string NameOf(LONG id) const;
};

// The English names of all 294 standard fields.
class CPropTagsNamesEN : public CPropTagsNames {
public:
    CPropTagsNamesEN();
    ~CPropTagsNamesEN() override = default;
};

// The Polish names of the same 294 fields, in the Windows-1250 code page.
class CPropTagsNamesPL : public CPropTagsNames {
public:
    CPropTagsNamesPL();
    ~CPropTagsNamesPL() override = default;
};

// The field's own name when it has one (a user-defined field), else the table's name of its id.
// May be "".
std::string DisplayNameOf(const CPropertyDesc& field, const CPropTagsNames& names);

// A new table in the language of the resources in use (ResourceLanguage): Polish for 21,
// English otherwise. The caller owns it: delete it, or hand it to a CRefCountPtr.
CPropTagsNames* CreateNamesTable();
CPropTagsNames* CreateNamesTable(WORD languageCode);

} // namespace Props
