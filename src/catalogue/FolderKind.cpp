#include "catalogue/FolderKind.h"

#include <string_view>

#include "platform/win/WinNls.h"

FolderKind FolderKindFromClass(const std::string& containerClass) {
    static constexpr struct {
        std::string_view prefix;
        FolderKind kind;
    } kPrefixes[] = {
        {"ipf.note", FolderKind::Mail},        {"ipf.task", FolderKind::Tasks},
        {"ipf.contact", FolderKind::Contacts}, {"ipf.appointment", FolderKind::Calendar},
        {"ipf.journal", FolderKind::Journal},  {"ipf.stickynote", FolderKind::StickyNotes},
    };

    const std::string lowered = QnLowerAnsi(containerClass);
    for (const auto& entry : kPrefixes)
        if (std::string_view(lowered).starts_with(entry.prefix)) return entry.kind;
    return FolderKind::Mail;
}

FolderKind FolderKindOfFolder(IMAPIProp* folder) {
    std::string containerClass;
    LPSPropValue value = nullptr;
    if (folder && SUCCEEDED(HrGetOneProp(folder, PR_CONTAINER_CLASS, &value)) && value) {
        switch (PROP_TYPE(value->ulPropTag)) {
        case PT_STRING8:
            if (value->Value.lpszA) containerClass = value->Value.lpszA;
            break;
        case PT_UNICODE:
            if (value->Value.lpszW) containerClass = QnWideToAnsi(value->Value.lpszW);
            break;
        default:
            break;
        }
    }
    if (value) MAPIFreeBuffer(value);
    return FolderKindFromClass(containerClass);
}
