// What the platform's MAPI library offers beyond mapi32: sessions over providers of our own,
// the in-memory mailbox provider and its fault injection, and diagnostics for tests.
#pragma once

#include <memory>
#include <string>

#include "platform/mapi/MAPIDefs.h"

// Root buffers from MAPIAllocateBuffer not yet freed (a leak check for tests).
long QnMAPILiveBuffers();

// A session that serves the stores added to it; OpenEntry routes entry identifiers to them.
HRESULT QnCreateSession(IMAPISession** session);
HRESULT QnSessionAddStore(IMAPISession* session, IMsgStore* store);

// Opens a JSON mailbox file as a message store. On failure `error` names the file, the line and
// column, and what is wrong, and the result is MAPI_E_CORRUPT_DATA (or MAPI_E_NOT_FOUND when the
// file cannot be read).
HRESULT QnOpenMailboxFile(const std::string& path, IMsgStore** store, std::string* error);
// The same from text; `name` stands for the file in messages.
HRESULT QnOpenMailboxText(const std::string& json, const std::string& name, IMsgStore** store,
                          std::string* error);

// Failures that the in-memory provider can be told to give.
enum class QnFaultPoint {
    OpenMsgStore,       // session: OpenEntry/OpenMsgStore of the store
    OpenFolder,         // store or folder: OpenEntry of a folder              (target: folder path)
    OpenMessage,        // folder or store: OpenEntry of an item                (target: "path#n")
    GetContentsTable,   // folder                                              (target: folder path)
    GetHierarchyTable,  // folder                                              (target: folder path)
    SetColumns,         // any table                                           (target: its owner)
    SeekRow,            // any table
    QueryRows,          // any table
    GetProps,           // store, folder, item                                 (target: its name)
    GetPropList,        // store, folder, item
    GetIDsFromNames,    // store, folder, item
    GetNamesFromIDs,    // store, folder, item
    OpenProperty,       // store, folder, item
    StreamRead,         // a stream from OpenProperty: fails after `streamBytes` bytes (target: item)
    GetRecipientTable,  // item
    GetAttachmentTable, // item
};

// One rule: calls at `point` whose target matches (empty matches any) fail with `result`, after
// `skip` matching calls have passed, for `count` calls (-1: every call after that).
// Targets: "" the store, "Inbox/Projects" a folder, "Inbox/Projects#3" its third item.
struct QnFault {
    QnFaultPoint point;
    std::string target;
    HRESULT result = MAPI_E_CALL_FAILED;
    int skip = 0;
    int count = -1;
    ULONG streamBytes = 0;
};

void QnStoreAddFault(IMsgStore* store, const QnFault& fault);
void QnStoreClearFaults(IMsgStore* store);
// Values larger than this many bytes come back from GetProps as PT_ERROR with
// MAPI_E_NOT_ENOUGH_MEMORY and must be read through OpenProperty (default 32768). Works for the
// in-memory and the Outlook data file stores alike; call it before opening tables.
void QnStoreSetPropSizeLimit(IMsgStore* store, ULONG bytes);
