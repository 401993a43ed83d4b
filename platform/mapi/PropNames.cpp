// The published names of property tags, property types and property sets, and back.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "platform/mapi/PropStore.h"

namespace qnmapi {

namespace {

struct TagName {
    const char* name;
    ULONG tag;
};
const TagName kTagNames[] = {
#define QN_MAPI_TAG(name, value) {#name, value},
#include "platform/mapi/MAPITags.def"
#include "platform/mapi/MAPITagsOutlook.def"
#undef QN_MAPI_TAG
};

struct TypeName {
    const char* name;
    ULONG type;
};
const TypeName kTypeNames[] = {
    {"PT_UNSPECIFIED", PT_UNSPECIFIED},
    {"PT_NULL", PT_NULL},
    {"PT_I2", PT_I2},
    {"PT_SHORT", PT_I2},
    {"PT_LONG", PT_LONG},
    {"PT_I4", PT_LONG},
    {"PT_R4", PT_R4},
    {"PT_FLOAT", PT_R4},
    {"PT_DOUBLE", PT_DOUBLE},
    {"PT_R8", PT_DOUBLE},
    {"PT_CURRENCY", PT_CURRENCY},
    {"PT_APPTIME", PT_APPTIME},
    {"PT_ERROR", PT_ERROR},
    {"PT_BOOLEAN", PT_BOOLEAN},
    {"PT_OBJECT", PT_OBJECT},
    {"PT_I8", PT_I8},
    {"PT_LONGLONG", PT_I8},
    {"PT_STRING8", PT_STRING8},
    {"PT_UNICODE", PT_UNICODE},
    {"PT_SYSTIME", PT_SYSTIME},
    {"PT_CLSID", PT_CLSID},
    {"PT_BINARY", PT_BINARY},
    {"PT_MV_I2", PT_MV_I2},
    {"PT_MV_SHORT", PT_MV_I2},
    {"PT_MV_LONG", PT_MV_LONG},
    {"PT_MV_R4", PT_MV_R4},
    {"PT_MV_DOUBLE", PT_MV_DOUBLE},
    {"PT_MV_CURRENCY", PT_MV_CURRENCY},
    {"PT_MV_APPTIME", PT_MV_APPTIME},
    {"PT_MV_SYSTIME", PT_MV_SYSTIME},
    {"PT_MV_STRING8", PT_MV_STRING8},
    {"PT_MV_BINARY", PT_MV_BINARY},
    {"PT_MV_UNICODE", PT_MV_UNICODE},
    {"PT_MV_CLSID", PT_MV_CLSID},
    {"PT_MV_I8", PT_MV_I8},
};

struct SetName {
    const char* name;
    const GUID* guid;
};
const SetName kSetNames[] = {
    {"PS_PUBLIC_STRINGS", &PS_PUBLIC_STRINGS},
    {"PS_MAPI", &PS_MAPI},
    {"PS_INTERNET_HEADERS", &PS_INTERNET_HEADERS},
    {"PSETID_Appointment", &PSETID_Appointment},
    {"PSETID_Task", &PSETID_Task},
    {"PSETID_Address", &PSETID_Address},
    {"PSETID_Common", &PSETID_Common},
    {"PSETID_Log", &PSETID_Log},
    {"PSETID_Note", &PSETID_Note},
};

} // namespace

ULONG PropTypeFromName(const std::string& name) {
    for (auto& t : kTypeNames)
        if (name == t.name) return t.type;
    return 0xFFFFFFFFu;
}

ULONG TagFromName(const std::string& name) {
    // A mailbox file names most of its properties: one hash look-up each (the first of a name
    // given twice in the tables wins, as in a walk of them).
    static const std::unordered_map<std::string_view, ULONG> byName = [] {
        std::unordered_map<std::string_view, ULONG> map;
        map.reserve(sizeof kTagNames / sizeof kTagNames[0]);
        for (auto& t : kTagNames)
            map.emplace(t.name, t.tag);
        return map;
    }();
    const auto found = byName.find(name);
    return found == byName.end() ? 0 : found->second;
}

const char* NameOfTag(ULONG tag) {
    for (auto& t : kTagNames)
        if (t.tag == tag) return t.name;
    return nullptr;
}

bool PropSetFromName(const std::string& name, GUID& guid) {
    for (auto& s : kSetNames)
        if (name == s.name) {
            guid = *s.guid;
            return true;
        }
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (name.size() != 38 || name.front() != '{' || name.back() != '}') return false;
    unsigned d1, d2, d3, b[8];
    char tail = 0;
    int n = std::sscanf(name.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &d1, &d2, &d3, &b[0],
                        &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail);
    if (n != 11) return false;
    for (size_t k = 1; k < name.size() - 1; ++k) {
        char c = name[k];
        bool dash = k == 9 || k == 14 || k == 19 || k == 24;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    guid.Data1 = d1;
    guid.Data2 = static_cast<std::uint16_t>(d2);
    guid.Data3 = static_cast<std::uint16_t>(d3);
    for (int k = 0; k < 8; ++k)
        guid.Data4[k] = static_cast<std::uint8_t>(b[k]);
    return true;
}

} // namespace qnmapi
