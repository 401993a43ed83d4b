// What the column of a standard field shows: most show their property's value, some a text that
// the export computes from the item (recipient lists, attachment lists, bodies read through a
// stream, one part of a date).
#pragma once

#include <cstdint>

#include "platform/win/WinTypes.h"

namespace Props {

enum class FieldRole : std::uint8_t {
    Value,                   // the property's value by its type; a date with date and time
    DateOnly,                // a date: the date part
    TimeOnly,                // a date: the time part
    Body,                    // the plain-text body, whole
    Body256,                 // the plain-text body, its first 256 characters
    Html,                    // the HTML body, whole
    Html256,                 // the HTML body, its first 256 characters
    Recipients,              // one of the recipient texts (the slot says which)
    AttachmentCount,         // the number of attachments
    AttachmentNames,         // the attachments' names
    AttachmentNamesAndSizes, // the attachments' names with their sizes
    Address,                 // an e-mail address: the SMTP one where the stored one is Exchange's
    AddressType,             // the type of that address: "SMTP" where the SMTP address stands in
};

// Whose e-mail address an Address or AddressType column shows.
enum class AddressParty : std::uint8_t {
    Sender,           // PR_SENDER_*
    SentRepresenting, // PR_SENT_REPRESENTING_*
};

// The recipient texts, in the order the item reader keeps them.
enum class RecipientSlot : std::uint8_t {
    ToNames,
    ToAddresses,
    ToAddressTypes,
    CcNames,
    CcAddresses,
    CcAddressTypes,
    BccNames,
    BccAddresses,
    BccAddressTypes,
};
constexpr int kRecipientSlots = 9;

struct FieldUse {
    FieldRole role = FieldRole::Value;
    RecipientSlot slot = RecipientSlot::ToNames; // for FieldRole::Recipients
    AddressParty party = AddressParty::Sender;   // for FieldRole::Address and AddressType

    bool IsBody() const {
        return role == FieldRole::Body || role == FieldRole::Body256 || role == FieldRole::Html ||
               role == FieldRole::Html256;
    }
    bool IsAddress() const { return role == FieldRole::Address || role == FieldRole::AddressType; }
    bool IsAttachments() const {
        return role == FieldRole::AttachmentCount || role == FieldRole::AttachmentNames ||
               role == FieldRole::AttachmentNamesAndSizes;
    }
};

// The use of a standard field id as the catalogue of its folder kind gives it; FieldRole::Value
// for an id that no catalogue holds (0, a user-defined field, among them).
FieldUse FieldUseOf(LONG id);

} // namespace Props
