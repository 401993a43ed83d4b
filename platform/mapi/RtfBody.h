// Private to platform/mapi: only its own sources and tests include this file.
// The bodies that a store answers for an item kept only as compressed RTF: Outlook's store makes
// PR_BODY (and PR_HTML, when the RTF carries HTML) from PR_RTF_COMPRESSED for an item that has
// none of its own, and so do the providers here.
#pragma once

#include "platform/mapi/PropStore.h"

namespace qnmapi {

// Adds PR_BODY and PR_HTML made from the item's PR_RTF_COMPRESSED where `item` lacks them. The
// HTML is written in the item's PR_INTERNET_CPID, else in the code page its own <meta> names,
// else in the ANSI code page, with a character reference for each character that page lacks.
// A damaged RTF adds nothing.
void AddBodiesFromRtf(PropBag& item);

} // namespace qnmapi
