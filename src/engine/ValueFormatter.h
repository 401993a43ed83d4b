// How a column's value becomes text: by the property type of the value and the role of the
// column (dates as date and time, date only or time only; computed columns from the item's
// recipient and attachment lists). The text is raw: quoting comes afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/FieldUse.h"
#include "platform/mapi/MAPIDefs.h"

struct QnRegionalFormats;
class CCsvText;

// The user's short-date and time pictures, taken once and turned into pieces of 8-bit text in
// the file's code page (the ANSI code page unless told another), so that a date is written
// without a trip through UTF-16.
class CDateFormat {
public:
    // The user's formats as they are now.
    CDateFormat();
    explicit CDateFormat(const QnRegionalFormats& formats);
    CDateFormat(const QnRegionalFormats& formats, const CCsvText& text);

    // Appends the text of a UTC date for a column of `role`: the local date for DateOnly, the
    // local time for TimeOnly, else both with one space between. An invalid date gives the
    // "Invalid DateTime" text.
    void Append(std::string& out, const FILETIME& utc, Props::FieldRole role) const;
    // The same for a local broken-down time known to be valid.
    void AppendLocal(std::string& out, const SYSTEMTIME& local, Props::FieldRole role) const;

private:
    struct Piece {
        enum Kind {
            Text,
            Day,
            Month,
            ShortYear,
            Year,
            Hour,
            Hour12,
            Minute,
            Second,
            Designator,
            DesignatorFirst
        };
        Kind kind;
        int width;
        std::string text; // for Text
    };
    static std::vector<Piece> Compile(const QnWideString& picture, const CCsvText& text);
    void AppendPicture(std::string& out, const std::vector<Piece>& picture, const SYSTEMTIME& time) const;

    // The local broken-down time of a UTC date from the day's offset learnt before; false when
    // the day's offset is not known to hold for the whole day (a day of a change of the clocks,
    // or one the system cannot convert).
    bool LocalFromDayOffset(const FILETIME& utc, SYSTEMTIME& local) const;

    std::vector<Piece> date_, time_;
    std::string am_, pm_, amFirst_, pmFirst_;
    std::string invalid_; // the text of an invalid date
    // The offset of local time from UTC of the UTC days met so far, by day in a table of 1,024
    // (each day in the place of its number modulo 1,024); made at the first date, not copied.
    struct DayOffset {
        long long day = -1;
        bool whole = false; // the same offset at the day's first and last second
        long long seconds = 0;
    };
    struct DayOffsets {
        DayOffsets() = default;
        DayOffsets(const DayOffsets&) {}
        DayOffsets& operator=(const DayOffsets&) { return *this; }
        std::unique_ptr<DayOffset[]> days;
    };
    mutable DayOffsets offsets_;
};

// One row of an item's attachment table, as the attachment columns show it.
struct AttachmentEntry {
    std::string name;
    ULONG size = 0;
    LONG method = 0;
};

// What the recipient and attachment tables of one item give the computed columns.
struct ItemLists {
    std::string recipientTexts[Props::kRecipientSlots];
    std::vector<AttachmentEntry> attachments;

    void Clear();
};

// Appends the text of one property value by its type; `role` chooses the date variant. A
// multi-valued property gives its values in order joined by ";". Types without a text (PT_ERROR,
// PT_OBJECT, PT_CLSID, PT_APPTIME among them) append nothing. Text values are converted into the
// code page of `text` (the ANSI code page when none is given), which counts what it cannot write.
void AppendPropValue(std::string& out, const SPropValue& value, Props::FieldRole role,
                     const CDateFormat& dates, const CCsvText* text = nullptr);

// Whether AppendPropValue gives values of this property type a text.
bool HasText(ULONG type);

// Appends the text of a recipient or attachment column from the item's lists.
void AppendListColumn(std::string& out, const Props::FieldUse& use, const ItemLists& lists);
