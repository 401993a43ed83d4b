// Reads what the columns of an export need from one item: the registered properties in one
// GetProps call (bodies among them), the recipient and attachment tables when a column shows
// them, and a body through a stream only when it is too large for GetProps.
#pragma once

#include <string>
#include <vector>

#include "catalogue/FieldUse.h"
#include "engine/CsvText.h"
#include "engine/PropertyDesc.h"
#include "engine/PropsBagReader.h"
#include "engine/ValueFormatter.h"
#include "mapi/QnMAPIWrappers.h"

class CColumnDesc;

class CItemReader {
public:
    // Registers the columns' properties with the catalogue of `folderKind` (user-defined fields
    // as named properties of the public strings), text asked for as UTF-16. Built once for a
    // run; the texts it gives are in the code page of `text` (borrowed; the ANSI code page when
    // none is given), which counts the characters it cannot write.
    CItemReader(const std::vector<CColumnDesc>& columns, ULONG folderKind, const CCsvText* text = nullptr);

    // Reads one item: names resolved against it (with creation) when it is the first of its
    // store, its properties in one call, and its recipient and attachment lists when a column
    // shows them. Errors of the properties' read are thrown (CPropsBagReader); the lists swallow
    // theirs.
    void Read(const QnIMessage& item);

    // Appends the text of column `index` for the item read last.
    void AppendColumn(std::string& out, size_t index, const QnIMessage& item) const;

    // The recipient texts and attachments of the item read last.
    const ItemLists& Lists() const { return lists_; }

    // The columns of the item read last whose value the item holds but the store could not read:
    // column index and code. A property column is one whose value came as PT_ERROR with another
    // code than MAPI_E_NOT_FOUND (a value simply absent) or MAPI_E_NOT_ENOUGH_MEMORY (one too
    // large for GetProps); a list column one whose table failed; a body column one whose stream
    // failed other than with MAPI_E_NOT_FOUND. List and body columns count once AppendColumn has
    // made them.
    const std::vector<std::pair<size_t, HRESULT>>& UnreadableColumns() const { return unreadable_; }

private:
    struct Column {
        Props::FieldUse use;
        LONG valueIndex = -1; // in the property reader; -1 for none
        // For an address column: the address type and the SMTP address read beside it.
        LONG typeIndex = -1, smtpIndex = -1;
    };
    // The text of an address or address-type column.
    void AppendAddress(std::string& out, const Column& column) const;
    // The text of a body column (plain text or HTML, whole or cut at 256 characters).
    void AppendBody(std::string& out, const Column& column, size_t index, const QnIMessage& item) const;

    // One body of the item read last (0 the plain text, 1 the HTML), read once for all the
    // columns that show it: from the value of the item's GetProps, through a stream only when
    // that value was too large for GetProps.
    struct Body {
        bool read = false;
        HRESULT failure = S_OK; // of the stream, when one was read
        QnWideStringView text;  // the plain text, or the HTML once converted
        QnWideString textStore; // what `text` shows when it is not the GetProps value
        std::string html;       // the HTML's own bytes
        UINT htmlCodePage = 0;
        bool textMade = false;                         // `text` holds the HTML converted
        bool countedWhole = false, countedCut = false; // its lost characters counted
        // For the next item, keeping the buffers' room.
        void Clear() {
            read = textMade = countedWhole = countedCut = false;
            failure = S_OK;
            text = {};
            textStore.clear();
            html.clear();
            htmlCodePage = 0;
        }
    };
    Body& BodyOf(bool html, LONG valueIndex, const QnIMessage& item) const;

    CCsvText ownText_;
    const CCsvText* text_;
    CPropsBagReader values_;
    std::vector<Column> columns_;
    mutable Body bodies_[2];
    bool wholeBody_[2] = {false, false}; // a column shows the whole plain text / HTML
    LONG cpidIndex_ = -1;                // PR_INTERNET_CPID, read when a column shows the HTML
    // The store of the item read last (PR_STORE_ENTRYID, read with every item), against which
    // the named properties were resolved; unknown when that item did not name it.
    LONG storeIndex_ = -1;
    bool storeKnown_ = false;
    std::string storeId_;
    bool SameStore() const;
    bool wantsRecipients_ = false;
    bool wantsAttachments_ = false;
    CDateFormat dates_;
    ItemLists lists_;
    mutable std::vector<std::pair<size_t, HRESULT>> unreadable_;
    HRESULT recipientsFailure_ = S_OK, attachmentsFailure_ = S_OK;
};

// The use of a column's field: a user-defined field always shows its value.
Props::FieldUse ColumnUse(const CPropertyDesc& property);

// Fills `texts` from the item's recipient table (display names, addresses and address types of
// the To, Cc and Bcc recipients, each list joined by ";"), read as UTF-16 and converted into the
// code page of `text` (the ANSI code page when none is given). An Exchange recipient ("EX") whose
// SMTP address the table holds is written with that address, as type "SMTP". A table the item
// has but that cannot be read leaves the texts empty and its code in `failure` (when given).
void CollectRecipients(const QnIMessage& item, std::string (&texts)[Props::kRecipientSlots],
                       HRESULT* failure = nullptr, const CCsvText* text = nullptr);
// Fills `entries` from the item's attachment table: the visible attachments, not inline ones;
// `failure` and `text` as for the recipients.
void CollectAttachments(const QnIMessage& item, std::vector<AttachmentEntry>& entries,
                        HRESULT* failure = nullptr, const CCsvText* text = nullptr);
// The body of `role` (plain text or HTML, whole or its first 256 characters) read through a
// stream, in the code page of `text` (the ANSI code page when none is given): the plain text as
// UTF-16 (PR_BODY_W), the HTML in its own code page. What could be read when the stream fails,
// and the failure in `failure` (when given; not for a body the item does not have). The 256
// characters are characters, a UTF-16 pair one of them, never cut in two.
std::string ReadBody(const QnIMessage& item, Props::FieldRole role, HRESULT* failure = nullptr,
                     const CCsvText* text = nullptr);
// The item's HTML turned from its own code page (PR_INTERNET_CPID, else the one its <meta> tag
// names, else the ANSI code page) into the code page of `text` (the ANSI code page when none is
// given); a character that code page lacks becomes "?" and counts among the characters not
// written.
std::string HtmlInAnsiCodePage(const QnIMessage& item, const std::string& html,
                               const CCsvText* text = nullptr);

// The tag with which the engine asks for a property: a text one as UTF-16 (PT_UNICODE,
// PT_MV_UNICODE), any other as it is.
ULONG QnUnicodeTag(ULONG tag);
