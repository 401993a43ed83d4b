// One exportable field as the user chose it: a standard field by its id, or a user-defined
// field (a string-named property of PS_PUBLIC_STRINGS) by its name.
#pragma once

#include <string>

#include "catalogue/PropTagsIds.h"
#include "platform/win/WinTypes.h"

class CPropertyDesc {
public:
    CPropertyDesc(Props::_PropTagsTag id = Props::UserDefined, std::string name = {});
    CPropertyDesc(const CPropertyDesc&) = default;
    CPropertyDesc& operator=(const CPropertyDesc&) = default;
    CPropertyDesc(CPropertyDesc&&) = default;
    CPropertyDesc& operator=(CPropertyDesc&&) = default;
    virtual ~CPropertyDesc() = default;

    std::string GetName() const { return name; }
    // A field with a name is user-defined; without one it is the standard field `id`.
    bool IsUserDefined() const { return !name.empty(); }

    // The text by which field sets order descriptors: the name followed by the id in decimal.
    std::string SortKey() const;

    // Same id and byte-for-byte the same name (case-sensitive).
    bool operator==(const CPropertyDesc& other) const;
    // Sort keys compared as multibyte texts of the ANSI code page. Two descriptors with equal
    // keys (user field "1" and standard field 10) are one element of a set.
    bool operator<(const CPropertyDesc& other) const;

    // A user-defined field's name as the store names it: the Unicode name when the field came
    // from the store (a scan), else the ANSI name converted.
    QnWideString WideName() const;
    // Whether the ANSI code page holds the name: a name from the store that it cannot hold is
    // written in `name` with "?" in place of those characters, and cannot be stored in a file.
    bool NameFitsCodePage() const;

    Props::_PropTagsTag id;
    std::string name;      // ANSI code page bytes
    QnWideString wideName; // the store's own name, when it came from the store; else empty
};
