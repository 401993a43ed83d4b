// The Outlook data file provider: a .pst or .ost file served read-only as a message store, which
// QnSessionAddStore takes like any other store.
#pragma once

#include <string>

#include "platform/mapi/MAPIDefs.h"

// Opens an Outlook data file as a message store. The store's hierarchy starts at the file's root
// folder (OpenEntry with no identifier); PR_IPM_SUBTREE_ENTRYID names the folder that Outlook
// shows as the top: the one the file's store record names ("Top of Personal Folders" in a .pst),
// or "Root - Mailbox/IPM_SUBTREE" in an offline file (.ost).
// On failure `error` (UTF-8) names the file and what is wrong, and the result is MAPI_E_NOT_FOUND
// (no such file), MAPI_E_NO_ACCESS (unreadable), MAPI_E_CORRUPT_DATA (not an Outlook data file,
// or damaged beyond opening) or MAPI_E_CORRUPT_STORE (no readable folder tree or name map).
// Parts damaged deeper down fail when they are reached, and the object's GetLastError then tells
// what could not be read.
HRESULT QnOpenPstFile(const std::string& path, IMsgStore** store, std::string* error);
// The same for a file that may be protected by a password. The store's PR_PST_PASSWORD
// (0x67FF0003) holds the file format's CRC-32 of the password's bytes (initial value 0, no final
// inversion), 0 or nothing when there is none. A protected file opens only when `password`
// matches it, in the ANSI code page or in UTF-8; otherwise the result is MAPI_E_LOGON_FAILED and
// `error` says whether a password was missing or did not match. Nothing of the folders or items
// is read before. Files without a password ignore `password`.
HRESULT QnOpenPstFile(const std::string& path, const std::string& password, IMsgStore** store,
                      std::string* error);
// The checksum that a data file keeps of a password's bytes.
ULONG QnPstPasswordChecksum(const std::string& bytes);

// What the store could not read of a folder, on the folder and in hierarchy tables (PT_UNICODE;
// absent when the folder was read whole): an unreadable list of its items or folders, and what
// stands in for it (what the file's node index still told), or a folder's own count of items
// (PR_CONTENT_COUNT, which the folder serves as the file keeps it) above what could be listed.
// The text names the file and the folder. The store carries the texts of the folders that are
// not below PR_IPM_SUBTREE_ENTRYID (the root above all), which no folder list shows.
constexpr ULONG PR_QN_DAMAGE = PROP_TAG(PT_UNICODE, 0x67F0);

// Values larger than this many bytes come back from GetProps as PT_ERROR with
// MAPI_E_NOT_ENOUGH_MEMORY and must be read through OpenProperty (default 32768). Returns false
// when `store` is not an Outlook data file store.
bool QnPstSetPropSizeLimit(IMsgStore* store, ULONG bytes);
