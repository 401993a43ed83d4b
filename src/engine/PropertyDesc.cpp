#include "engine/PropertyDesc.h"

#include <utility>

#include "platform/win/WinNls.h"

CPropertyDesc::CPropertyDesc(Props::_PropTagsTag id, std::string name) : id(id), name(std::move(name)) {}

std::string CPropertyDesc::SortKey() const {
    return name + std::to_string(static_cast<std::int32_t>(id));
}

bool CPropertyDesc::operator==(const CPropertyDesc& other) const {
    return id == other.id && name == other.name;
}

bool CPropertyDesc::operator<(const CPropertyDesc& other) const {
    const std::string mine = SortKey();
    const std::string theirs = other.SortKey();
    return _mbscmp(reinterpret_cast<const unsigned char*>(mine.c_str()),
                   reinterpret_cast<const unsigned char*>(theirs.c_str())) < 0;
}
