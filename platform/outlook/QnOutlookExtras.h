// What the platform's Outlook offers beyond the object model: items and selections built over
// MAPI messages, for the host programs and for tests.
#pragma once

#include <string_view>
#include <vector>

#include "platform/mapi/MAPIDefs.h"
#include "platform/outlook/Outlook.h"

// The interface and Class that Outlook gives an item of a message class (compared without regard
// to letter case). A class derived from a known one ("IPM.Note.Custom") answers as its base;
// a class Outlook does not know answers as a mail item, as Outlook opens it with the mail form.
struct QnOutlookItemKind {
    const IID* iid;
    Outlook::OlObjectClass objectClass;
};
QnOutlookItemKind QnOutlookItemKindOf(std::string_view messageClass);

// The Outlook item over a MAPI message: it reads PR_MESSAGE_CLASS (IPM.Note when absent) and
// answers IUnknown, IDispatch and the one item interface of that class. `message` gets a
// reference for the item's life. E_INVALIDARG without a message.
HRESULT QnCreateOutlookItem(IMessage* message, IDispatch** item);

// A selection of the given entries, in order (each gets a reference). Item(n) hands out entry n,
// counted from 1; any other index fails with DISP_E_BADINDEX and "Array index out of bounds.".
HRESULT QnCreateSelection(const std::vector<IDispatch*>& entries, Outlook::Selection** selection);
// A selection of the items over these messages (QnCreateOutlookItem for each).
HRESULT QnCreateSelectionOfMessages(const std::vector<IMessage*>& messages, Outlook::Selection** selection);
