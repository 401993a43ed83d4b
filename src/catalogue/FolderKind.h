// The kind of an Outlook folder, from its container class. The values are stored in the
// settings file and in definition files.
#pragma once

#include <string>

#include "platform/mapi/MAPIDefs.h"

enum class FolderKind : ULONG {
    Mail = 1,
    Tasks = 2,
    Journal = 4,
    Contacts = 8,
    Calendar = 16,
    StickyNotes = 32,
};

// The kind named by a container class: a case-blind prefix test ("ipf.note", "ipf.task",
// "ipf.contact", "ipf.appointment", "ipf.journal", "ipf.stickynote", first match wins); an empty
// class or one that matches no prefix is Mail.
FolderKind FolderKindFromClass(const std::string& containerClass);

// The kind of a folder from its PR_CONTAINER_CLASS; Mail when the class cannot be read.
FolderKind FolderKindOfFolder(IMAPIProp* folder);
