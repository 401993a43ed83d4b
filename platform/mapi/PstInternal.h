// Inside the Outlook data file reader: the owners of libpff's handles, the reading of record sets
// into property bags, and the open file that the store, folder and item reads share.
// Private to platform/mapi: only its own sources and tests include this file.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

// libpff.h includes libbfio.h for calls that take a bfio handle; none is used here, and Debian's
// libpff-dev does not bring that header along, so those declarations are left out.
#include <libpff/features.h>
#undef LIBPFF_HAVE_BFIO
#include <libpff.h>

#include "platform/mapi/PstStore.h"
#include "platform/win/WinBase.h"

namespace qnmapi {

namespace pst {

// ---- owners of libpff handles -------------------------------------------------------------------

class Error {
public:
    ~Error() { Clear(); }
    libpff_error_t** operator&() {
        Clear();
        return &e_;
    }
    // libpff's account of the failure on one line.
    std::string Text() const {
        if (!e_) return "unknown cause";
        char buffer[1024] = {};
        if (libpff_error_sprint(e_, buffer, sizeof buffer) < 0) return "unknown cause";
        std::string text;
        for (const char* p = buffer; *p; ++p) {
            if (*p == '\n' || *p == '\r') {
                if (!text.empty() && text.back() != ' ') text += "; ";
            } else {
                text += *p;
            }
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == ';'))
            text.pop_back();
        return text.empty() ? "unknown cause" : text;
    }

private:
    void Clear() {
        if (e_) libpff_error_free(&e_);
        e_ = nullptr;
    }
    libpff_error_t* e_ = nullptr;
};

class Item {
public:
    Item() = default;
    Item(Item&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Item& operator=(Item&& other) noexcept {
        if (this != std::addressof(other)) {
            Reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~Item() { Reset(); }
    libpff_item_t** operator&() {
        Reset();
        return &p_;
    }
    libpff_item_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void Reset() {
        if (p_) {
            libpff_error_t* e = nullptr;
            libpff_item_free(&p_, &e);
            if (e) libpff_error_free(&e);
        }
        p_ = nullptr;
    }
    libpff_item_t* p_ = nullptr;
};

class RecordSet {
public:
    ~RecordSet() {
        if (p_) {
            libpff_error_t* e = nullptr;
            libpff_record_set_free(&p_, &e);
            if (e) libpff_error_free(&e);
        }
    }
    libpff_record_set_t** operator&() { return &p_; }
    libpff_record_set_t* get() const { return p_; }

private:
    libpff_record_set_t* p_ = nullptr;
};

class RecordEntry {
public:
    ~RecordEntry() {
        if (p_) {
            libpff_error_t* e = nullptr;
            libpff_record_entry_free(&p_, &e);
            if (e) libpff_error_free(&e);
        }
    }
    libpff_record_entry_t** operator&() { return &p_; }
    libpff_record_entry_t* get() const { return p_; }

private:
    libpff_record_entry_t* p_ = nullptr;
};

struct RawEntry {
    ULONG id;
    ULONG type;
    std::string data;
};

// Every entry of a record set. False (with `why`) when the set cannot be read.
bool ReadEntries(libpff_record_set_t* set, std::vector<RawEntry>& out, std::string& why);

// Entries turned into values of their types and added to `bag` (8-bit text read in `codePage`).
void EntriesToBag(const std::vector<RawEntry>& entries, UINT codePage, PropBag& bag);

// Completes the rows of an item's attachment table with what each attachment keeps on itself
// (PstNames.cpp): the file's table holds only the short file name.
void CompleteAttachmentRows(libpff_item_t* message, UINT codePage, std::vector<PropBag>& rows);

// The record sets of an item: `first` only, or all of them (the rows of a table item).
bool ReadSets(libpff_item_t* item, UINT codePage, bool firstOnly, std::vector<PropBag>& out,
              std::string& why);

// The values of the records read one by one (RawIndex): each entry as a value, each damaged id as
// PT_ERROR MAPI_E_CORRUPT_DATA. The code page is the item's when `codePage` is 0.
void EntriesToBag(const std::vector<RawEntry>& entries, const std::vector<ULONG>& damaged, UINT codePage,
                  PropBag& bag);

class RawIndex;

// The same for rows read through the node index, from each attachment's own property context
// (the subnode its row names in PR_LTP_ROW_ID): for an item that libpff gives up.
void CompleteRawAttachmentRows(const RawIndex& index, ULONG node, UINT codePage, std::vector<PropBag>& rows);

// Whether an attachment's own property `propId` is one the attachment table answers.
bool OwnColumn(ULONG propId);

// A node id in hexadecimal ("0x2142"), as messages name it.
std::string NodeText(ULONG node);

// A folder path in quotes, "(root)" for the root.
std::string Quoted(const std::string& path);

// The code page of an item's 8-bit text (PR_MESSAGE_CODEPAGE), 0 when it names none.
UINT ItemCodePage(libpff_item_t* item);

} // namespace pst

// ---- the file ---------------------------------------------------------------------------------------

struct PstFile::Impl {
    std::string path;
    libpff_file_t* file = nullptr;
    bool offline = false;               // an Exchange cache (.ost) rather than a personal store (.pst)
    std::vector<pst::Item> folders;     // the folder items, by index in the folder list (empty where
                                        // libpff could not open the folder)
    std::shared_ptr<pst::RawIndex> raw; // read when first needed
    bool rawTried = false;
    std::string rawWhy;
    bool rawTree = false; // the folder tree came whole from the node index: `folders` is empty
    // libpff's view of the file, opened at the first read the node index cannot serve.
    bool libraryFailed = false;
    HRESULT libraryResult = S_OK;
    std::string libraryWhy;
    // Held while the store is open, as Outlook holds its data files: others may read the file,
    // nobody may write, replace or delete it.
    HANDLE hold = INVALID_HANDLE_VALUE;

    ~Impl() {
        folders.clear(); // items go before their file
        raw.reset();
        if (file) {
            libpff_error_t* e = nullptr;
            libpff_file_close(file, &e);
            if (e) libpff_error_free(&e);
            libpff_file_free(&file, &e);
            if (e) libpff_error_free(&e);
        }
        if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    }

    std::string Where() const { return path + ": "; }

    // Opens the file through libpff unless it is open; the failure is kept for later calls.
    HRESULT OpenLibrary(std::string& error);

    // The folder tree through the node index alone, when every folder's properties read whole
    // and its lists agree with its own counts; false (and nothing) else.
    bool RawWalk(std::vector<PstFolder>& out);

    // Reads `folder` and everything below it into `out` (in the order of the folder list),
    // keeping each folder's item for the reads that follow.
    // `folder` is empty where libpff cannot open it: the node index stands in for it.
    void Walk(pst::Item folder, ULONG node, long parent, int depth, std::set<ULONG>& seen,
              std::vector<PstFolder>& out);
    // The file's own node index, opened at the first call; null (and `rawWhy`) when it cannot be.
    pst::RawIndex* Raw();
    // A node's properties read record by record through the node index.
    bool RawProps(ULONG node, UINT codePage, PropBag& bag, std::string& why);
    // The same when every record and value of the node can be read; false (and nothing) else.
    bool RawPropsWhole(ULONG node, PropBag& bag);
    // The rows of an item's recipient (0x692) or attachment (0x671) table through the node index,
    // 8-bit text in the item's code page.
    bool RawTable(ULONG node, ULONG table, std::vector<PropBag>& rows, std::string& why);

    // The rows of an item's recipient or attachment table through the node index, as libpff
    // gives them, when every cell and every attachment's own names read whole; false else.
    bool RawTableWhole(ULONG node, ULONG table, std::vector<PropBag>& rows);
    // Attachment `number` of an item through the node index: S_FALSE where it cannot be read
    // whole or is an attached item (libpff reads those), MAPI_E_NOT_FOUND past the last.
    HRESULT RawAttachment(ULONG node, ULONG number, PropBag& props);

    // The item at `ref`, checked against the node id it was listed with.
    HRESULT OpenItem(const PstItemRef& ref, ULONG node, pst::Item& item, std::string& error);
};

} // namespace qnmapi
