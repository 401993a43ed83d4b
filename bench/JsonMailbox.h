// Generated JSON mailboxes of realistic items, written straight to a file (a million mails are
// several GB, so nothing is held): mail with Polish texts, plain and HTML bodies, recipients,
// attachments and named properties, and folders of every other kind (contacts, calendar,
// tasks, journal, sticky notes) with the properties their exports read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qnbench {

struct JsonMailboxShape {
    long mails = 1000; // in "Skrzynka odbiorcza"
    long perKind = 0;  // items in each of the other five folders (none when 0)
    std::uint64_t seed = 1;
};

// The folder names of the generated mailbox, by kind.
inline constexpr const char* kJsonMailFolder = "Skrzynka odbiorcza";
inline constexpr const char* kJsonContactsFolder = "Kontakty";
inline constexpr const char* kJsonCalendarFolder = "Kalendarz";
inline constexpr const char* kJsonTasksFolder = "Zadania";
inline constexpr const char* kJsonJournalFolder = "Dziennik";
inline constexpr const char* kJsonNotesFolder = "Notatki";

// Writes the mailbox to `out`; returns the bytes written (or -1 when writing fails).
long long WriteJsonMailbox(std::FILE* out, const JsonMailboxShape& shape);
// The same into a file at `path`.
long long WriteJsonMailboxFile(const std::string& path, const JsonMailboxShape& shape);

} // namespace qnbench
