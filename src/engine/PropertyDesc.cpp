#include "engine/PropertyDesc.h"

#include <utility>

#include "platform/win/WinNls.h"

CPropertyDesc::CPropertyDesc(Props::_PropTagsTag id, std::string name) : id(id), name(std::move(name)) {}

std::string CPropertyDesc::SortKey() const {
    return name + std::to_string(static_cast<std::int32_t>(id));
}

QnWideString CPropertyDesc::WideName() const {
    return wideName.empty() ? QnAnsiToWide(name) : wideName;
}

bool CPropertyDesc::NameFitsCodePage() const {
    return wideName.empty() || QnAnsiToWide(name) == wideName;
}

bool CPropertyDesc::operator==(const CPropertyDesc& other) const {
    return id == other.id && name == other.name &&
           (wideName == other.wideName || WideName() == other.WideName());
}

bool CPropertyDesc::operator<(const CPropertyDesc& other) const {
    const std::string mine = SortKey();
    const std::string theirs = other.SortKey();
    const int order = _mbscmp(reinterpret_cast<const unsigned char*>(mine.c_str()),
                              reinterpret_cast<const unsigned char*>(theirs.c_str()));
    if (order != 0 || name != other.name) return order < 0;
    // The same ANSI name ("??????") for two names of the store that the code page cannot hold:
    // told apart by the store's names.
    return WideName() < other.WideName();
}
