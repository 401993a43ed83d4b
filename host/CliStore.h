// The message store of fernwick-export: opening it (a JSON mailbox or an Outlook data file, with
// its password), its folders, and the files a run must not overwrite.
#pragma once

#include <string>
#include <vector>

#include "mapi/QnMAPIWrappers.h"
#include "platform/mapi/MAPIDefs.h"

namespace cli {

struct Options;

// Refuses, before anything is opened for writing, a file of the run (`path`, ANSI) that is the
// store's own file, also through a symbolic or hard link; true (and a message) when refused.
bool RefuseStoreAsOutput(const std::string& store, const std::string& option, const std::string& path);
// Refuses `path` (ANSI) as a file the run writes (`option` names it) when it is `read` (ANSI), a
// file the run reads (`what`: "the settings file", "the definition file being read", ...): the
// same file through a link or another spelling, or, where neither exists yet, the same path.
bool RefuseReadFileAsOutput(const std::string& option, const std::string& path, const std::string& read,
                            const std::string& what);

struct Mailbox {
    QnIMAPISession session;
    QnIMsgStore store; // as the session opened it
};

// Opens the store at `path` (told by its content) in a new session; returns an exit status.
int OpenMailbox(const std::string& path, Mailbox& box, const Options& o);

std::string TextValue(const SPropValue& v);

struct FolderEntry {
    std::string path; // ANSI
    std::string entryId;
    ULONG count;
    std::string pathUtf8; // every character of the names, whatever the code page
    std::string damage;   // UTF-8: what the store could not read of the folder; empty when whole
};

// Every folder below the top of the store, depth first in table order. With `damaged`, a folder
// whose subfolders cannot be listed is noted there (with the store's account of it) and the walk
// goes on; without it, the first failure ends the walk.
HRESULT ListFolders(const QnIMsgStore& store, std::vector<FolderEntry>& out,
                    std::vector<std::string>* damaged = nullptr);
// What the store could not read of a folder (UTF-8), empty when it read the folder whole.
std::string FolderDamage(const QnIMAPIFolder& folder);
// What the store could not read of the folders above the top it shows (UTF-8), empty if nothing.
std::string StoreDamage(const QnIMsgStore& store);
// A UTF-8 text for the terminal.
std::string Utf8ForTerminal(const std::string& utf8);

// A folder's path for the terminal, with every character its names hold.
std::string Shown(const FolderEntry& f);
// The path as --list writes it: Shown, with a tab, a line feed or a carriage return in a name
// written "\t", "\n" and "\r", so that the columns hold.
std::string ListedPath(const FolderEntry& f);
// The folder that --folder names, `typed` in the terminal's encoding: an exact path (as Shown or
// as ListedPath gives it) before one that differs only in letter case; of several folders of
// one path the first in --list order, and "PATH[N]" the N-th. Null (and a message) for none.
const FolderEntry* FindFolder(const std::vector<FolderEntry>& folders, const std::string& typed);
const char* KindName(ULONG kind);

// Opens the folder at `path` as the export command does: through the session, from the store's
// and the folder's entry identifiers as hexadecimal text. `path` is as typed (in the terminal's
// encoding), so that a folder whose name the ANSI code page cannot hold can still be named.
// Returns an exit status.
int OpenFolderByPath(const Mailbox& box, const std::string& path, QnIMAPIFolder& folder);

} // namespace cli
