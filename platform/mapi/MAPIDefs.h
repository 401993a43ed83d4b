// The Extended MAPI surface: property types and tags, records, flags, result codes, property-set
// GUIDs and the interfaces with their published method order. Text is 8-bit (no MAPI_UNICODE).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

// An OLE GUID of the MAPI and Outlook families: {d1-0000-0000-C000-000000000046}.
#define QN_MAPI_GUID(name, d1)                                                                               \
    inline constexpr GUID name = {d1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#if defined(_WIN32)
#include <mapix.h>
#include <mapidefs.h>
#include <mapitags.h>
#include <mapiutil.h>
#include <mapiguid.h>
#include <mapicode.h>

#define QN_MAPI_TAG(name, value) constexpr ULONG name = value;
#include "platform/mapi/MAPITagsOutlook.def"
#undef QN_MAPI_TAG
#else

// ---- property types -------------------------------------------------------------------------
constexpr ULONG PT_UNSPECIFIED = 0;
constexpr ULONG PT_NULL = 1;
constexpr ULONG PT_I2 = 2;
constexpr ULONG PT_SHORT = PT_I2;
constexpr ULONG PT_LONG = 3;
constexpr ULONG PT_I4 = PT_LONG;
constexpr ULONG PT_R4 = 4;
constexpr ULONG PT_FLOAT = PT_R4;
constexpr ULONG PT_DOUBLE = 5;
constexpr ULONG PT_R8 = PT_DOUBLE;
constexpr ULONG PT_CURRENCY = 6;
constexpr ULONG PT_APPTIME = 7;
constexpr ULONG PT_ERROR = 10;
constexpr ULONG PT_BOOLEAN = 11;
constexpr ULONG PT_OBJECT = 13;
constexpr ULONG PT_I8 = 20;
constexpr ULONG PT_LONGLONG = PT_I8;
constexpr ULONG PT_STRING8 = 30;
constexpr ULONG PT_UNICODE = 31;
constexpr ULONG PT_SYSTIME = 64;
constexpr ULONG PT_CLSID = 72;
constexpr ULONG PT_BINARY = 258;
constexpr ULONG MV_FLAG = 0x1000;
constexpr ULONG MV_INSTANCE = 0x2000;
constexpr ULONG PT_MV_I2 = MV_FLAG | PT_I2;
constexpr ULONG PT_MV_LONG = MV_FLAG | PT_LONG;
constexpr ULONG PT_MV_R4 = MV_FLAG | PT_R4;
constexpr ULONG PT_MV_DOUBLE = MV_FLAG | PT_DOUBLE;
constexpr ULONG PT_MV_CURRENCY = MV_FLAG | PT_CURRENCY;
constexpr ULONG PT_MV_APPTIME = MV_FLAG | PT_APPTIME;
constexpr ULONG PT_MV_SYSTIME = MV_FLAG | PT_SYSTIME;
constexpr ULONG PT_MV_STRING8 = MV_FLAG | PT_STRING8;
constexpr ULONG PT_MV_BINARY = MV_FLAG | PT_BINARY;
constexpr ULONG PT_MV_UNICODE = MV_FLAG | PT_UNICODE;
constexpr ULONG PT_MV_CLSID = MV_FLAG | PT_CLSID;
constexpr ULONG PT_MV_I8 = MV_FLAG | PT_I8;

constexpr ULONG PROP_TYPE_MASK = 0x0000FFFF;
constexpr ULONG PROP_TYPE(ULONG tag) {
    return tag & PROP_TYPE_MASK;
}
constexpr ULONG PROP_ID(ULONG tag) {
    return tag >> 16;
}
constexpr ULONG PROP_TAG(ULONG type, ULONG id) {
    return (id << 16) | type;
}
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) {
    return (tag & 0xFFFF0000u) | type;
}
constexpr ULONG PROP_ID_NULL = 0;
constexpr ULONG PROP_ID_INVALID = 0xFFFF;
constexpr ULONG PR_NULL = PROP_TAG(PT_NULL, PROP_ID_NULL);

// ---- property tags --------------------------------------------------------------------------
#define QN_MAPI_TAG(name, value) constexpr ULONG name = value;
#include "platform/mapi/MAPITags.def"
#include "platform/mapi/MAPITagsOutlook.def"
#undef QN_MAPI_TAG

// ---- records ----------------------------------------------------------------------------------
struct SBinary {
    ULONG cb;
    LPBYTE lpb;
};
using LPSBinary = SBinary*;

struct SShortArray {
    ULONG cValues;
    SHORT* lpi;
};
struct SLongArray {
    ULONG cValues;
    LONG* lpl;
};
struct SRealArray {
    ULONG cValues;
    float* lpflt;
};
struct SDoubleArray {
    ULONG cValues;
    double* lpdbl;
};
struct SCurrencyArray {
    ULONG cValues;
    CY* lpcur;
};
struct SAppTimeArray {
    ULONG cValues;
    double* lpat;
};
struct SDateTimeArray {
    ULONG cValues;
    FILETIME* lpft;
};
struct SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
};
struct SLPSTRArray {
    ULONG cValues;
    LPSTR* lppszA;
};
struct SWStringArray {
    ULONG cValues;
    LPWSTR* lppszW;
};
struct SGuidArray {
    ULONG cValues;
    GUID* lpguid;
};
struct SLargeIntegerArray {
    ULONG cValues;
    LARGE_INTEGER* lpli;
};

union _PV {
    SHORT i;
    LONG l;
    ULONG ul;
    float flt;
    double dbl;
    unsigned short b;
    CY cur;
    double at;
    FILETIME ft;
    LPSTR lpszA;
    SBinary bin;
    LPWSTR lpszW;
    LPGUID lpguid;
    LARGE_INTEGER li;
    SShortArray MVi;
    SLongArray MVl;
    SRealArray MVflt;
    SDoubleArray MVdbl;
    SCurrencyArray MVcur;
    SAppTimeArray MVat;
    SDateTimeArray MVft;
    SBinaryArray MVbin;
    SLPSTRArray MVszA;
    SWStringArray MVszW;
    SGuidArray MVguid;
    SLargeIntegerArray MVli;
    SCODE err;
    LONG x;
};

struct SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    _PV Value;
};
using LPSPropValue = SPropValue*;

struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;
constexpr size_t CbNewSPropTagArray(ULONG count) {
    return offsetof(SPropTagArray, aulPropTag) + count * sizeof(ULONG);
}

struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};
using LPSRowSet = SRowSet*;
constexpr size_t CbNewSRowSet(ULONG rows) {
    return offsetof(SRowSet, aRow) + rows * sizeof(SRow);
}

struct ENTRYID {
    BYTE abFlags[4];
    BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

struct MAPIUID {
    BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

constexpr ULONG MNID_ID = 0;
constexpr ULONG MNID_STRING = 1;
struct MAPINAMEID {
    LPGUID lpguid;
    ULONG ulKind;
    union {
        LONG lID;
        LPWSTR lpwstrName;
    } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;

struct MAPIERROR {
    ULONG ulVersion;
    LPSTR lpszError;
    LPSTR lpszComponent;
    ULONG ulLowLevelError;
    ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;

struct SPropProblem {
    ULONG ulIndex;
    ULONG ulPropTag;
    SCODE scode;
};
struct SPropProblemArray {
    ULONG cProblem;
    SPropProblem aProblem[1];
};
using LPSPropProblemArray = SPropProblemArray*;

struct SRestriction;
using LPSRestriction = SRestriction*;
struct SSortOrderSet;
using LPSSortOrderSet = SSortOrderSet*;
struct ENTRYLIST;
using LPENTRYLIST = ENTRYLIST*;
struct ADRLIST;
using LPADRLIST = ADRLIST*;
struct NOTIFICATION;
using LPNOTIFICATION = NOTIFICATION*;
using BOOKMARK = ULONG_PTR;
using LPCIID = const IID*;

// ---- flags ------------------------------------------------------------------------------------
constexpr ULONG MAPI_UNICODE = 0x80000000u;
constexpr ULONG MAPI_MODIFY = 0x00000001;
constexpr ULONG MAPI_CREATE = 0x00000002;
constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
constexpr ULONG MAPI_NO_STRINGS = 0x00000010;
constexpr ULONG MAPI_NO_IDS = 0x00000020;
constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
constexpr ULONG MAPI_ASSOCIATED = 0x00000040;
constexpr ULONG MAPI_NO_CACHE = 0x00000200;
constexpr ULONG TBL_ASYNC = 0x00000001;
constexpr ULONG TBL_BATCH = 0x00000002;
constexpr ULONG TBL_NOADVANCE = 0x00000001;
constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
constexpr BOOKMARK BOOKMARK_CURRENT = 1;
constexpr BOOKMARK BOOKMARK_END = 2;
constexpr ULONG MAPI_STORE = 0x1;
constexpr ULONG MAPI_ADDRBOOK = 0x2;
constexpr ULONG MAPI_FOLDER = 0x3;
constexpr ULONG MAPI_ABCONT = 0x4;
constexpr ULONG MAPI_MESSAGE = 0x5;
constexpr ULONG MAPI_MAILUSER = 0x6;
constexpr ULONG MAPI_ATTACH = 0x7;
constexpr ULONG MAPI_ORIG = 0;
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;
constexpr ULONG NO_ATTACHMENT = 0;
constexpr ULONG ATTACH_BY_VALUE = 1;
constexpr ULONG ATTACH_BY_REFERENCE = 2;
constexpr ULONG ATTACH_BY_REF_RESOLVE = 3;
constexpr ULONG ATTACH_BY_REF_ONLY = 4;
constexpr ULONG ATTACH_EMBEDDED_MSG = 5;
constexpr ULONG ATTACH_OLE = 6;
constexpr ULONG FOLDER_ROOT = 0;
constexpr ULONG FOLDER_GENERIC = 1;
constexpr ULONG FOLDER_SEARCH = 2;

// ---- result codes -----------------------------------------------------------------------------
constexpr HRESULT MAKE_MAPI_E(ULONG code) {
    return MAKE_SCODE(SEVERITY_ERROR, FACILITY_ITF, code);
}
constexpr HRESULT MAKE_MAPI_S(ULONG code) {
    return MAKE_SCODE(SEVERITY_SUCCESS, FACILITY_ITF, code);
}

constexpr HRESULT SUCCESS_SUCCESS = 0;
constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = E_NOINTERFACE;
constexpr HRESULT MAPI_E_NO_ACCESS = E_ACCESSDENIED;
constexpr HRESULT MAPI_E_NO_SUPPORT = MAKE_MAPI_E(0x102);
constexpr HRESULT MAPI_E_BAD_CHARWIDTH = MAKE_MAPI_E(0x103);
constexpr HRESULT MAPI_E_STRING_TOO_LONG = MAKE_MAPI_E(0x105);
constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = MAKE_MAPI_E(0x106);
constexpr HRESULT MAPI_E_INVALID_ENTRYID = MAKE_MAPI_E(0x107);
constexpr HRESULT MAPI_E_INVALID_OBJECT = MAKE_MAPI_E(0x108);
constexpr HRESULT MAPI_E_OBJECT_CHANGED = MAKE_MAPI_E(0x109);
constexpr HRESULT MAPI_E_OBJECT_DELETED = MAKE_MAPI_E(0x10A);
constexpr HRESULT MAPI_E_BUSY = MAKE_MAPI_E(0x10B);
constexpr HRESULT MAPI_E_NOT_ENOUGH_DISK = MAKE_MAPI_E(0x10D);
constexpr HRESULT MAPI_E_NOT_ENOUGH_RESOURCES = MAKE_MAPI_E(0x10E);
constexpr HRESULT MAPI_E_NOT_FOUND = MAKE_MAPI_E(0x10F);
constexpr HRESULT MAPI_E_VERSION = MAKE_MAPI_E(0x110);
constexpr HRESULT MAPI_E_LOGON_FAILED = MAKE_MAPI_E(0x111);
constexpr HRESULT MAPI_E_SESSION_LIMIT = MAKE_MAPI_E(0x112);
constexpr HRESULT MAPI_E_USER_CANCEL = MAKE_MAPI_E(0x113);
constexpr HRESULT MAPI_E_UNABLE_TO_ABORT = MAKE_MAPI_E(0x114);
constexpr HRESULT MAPI_E_NETWORK_ERROR = MAKE_MAPI_E(0x115);
constexpr HRESULT MAPI_E_DISK_ERROR = MAKE_MAPI_E(0x116);
constexpr HRESULT MAPI_E_TOO_COMPLEX = MAKE_MAPI_E(0x117);
constexpr HRESULT MAPI_E_BAD_COLUMN = MAKE_MAPI_E(0x118);
constexpr HRESULT MAPI_E_EXTENDED_ERROR = MAKE_MAPI_E(0x119);
constexpr HRESULT MAPI_E_COMPUTED = MAKE_MAPI_E(0x11A);
constexpr HRESULT MAPI_E_CORRUPT_DATA = MAKE_MAPI_E(0x11B);
constexpr HRESULT MAPI_E_UNCONFIGURED = MAKE_MAPI_E(0x11C);
constexpr HRESULT MAPI_E_FAILONEPROVIDER = MAKE_MAPI_E(0x11D);
constexpr HRESULT MAPI_E_UNKNOWN_CPID = MAKE_MAPI_E(0x11E);
constexpr HRESULT MAPI_E_UNKNOWN_LCID = MAKE_MAPI_E(0x11F);
constexpr HRESULT MAPI_E_PASSWORD_CHANGE_REQUIRED = MAKE_MAPI_E(0x120);
constexpr HRESULT MAPI_E_PASSWORD_EXPIRED = MAKE_MAPI_E(0x121);
constexpr HRESULT MAPI_E_INVALID_WORKSTATION_ACCOUNT = MAKE_MAPI_E(0x122);
constexpr HRESULT MAPI_E_INVALID_ACCESS_TIME = MAKE_MAPI_E(0x123);
constexpr HRESULT MAPI_E_ACCOUNT_DISABLED = MAKE_MAPI_E(0x124);
constexpr HRESULT MAPI_E_END_OF_SESSION = MAKE_MAPI_E(0x200);
constexpr HRESULT MAPI_E_UNKNOWN_ENTRYID = MAKE_MAPI_E(0x201);
constexpr HRESULT MAPI_E_MISSING_REQUIRED_COLUMN = MAKE_MAPI_E(0x202);
constexpr HRESULT MAPI_W_NO_SERVICE = MAKE_MAPI_S(0x203);
constexpr HRESULT MAPI_E_BAD_VALUE = MAKE_MAPI_E(0x301);
constexpr HRESULT MAPI_E_INVALID_TYPE = MAKE_MAPI_E(0x302);
constexpr HRESULT MAPI_E_TYPE_NO_SUPPORT = MAKE_MAPI_E(0x303);
constexpr HRESULT MAPI_E_UNEXPECTED_TYPE = MAKE_MAPI_E(0x304);
constexpr HRESULT MAPI_E_TOO_BIG = MAKE_MAPI_E(0x305);
constexpr HRESULT MAPI_E_DECLINE_COPY = MAKE_MAPI_E(0x306);
constexpr HRESULT MAPI_E_UNEXPECTED_ID = MAKE_MAPI_E(0x307);
constexpr HRESULT MAPI_W_ERRORS_RETURNED = MAKE_MAPI_S(0x380);
constexpr HRESULT MAPI_E_UNABLE_TO_COMPLETE = MAKE_MAPI_E(0x400);
constexpr HRESULT MAPI_E_TIMEOUT = MAKE_MAPI_E(0x401);
constexpr HRESULT MAPI_E_TABLE_EMPTY = MAKE_MAPI_E(0x402);
constexpr HRESULT MAPI_E_TABLE_TOO_BIG = MAKE_MAPI_E(0x403);
constexpr HRESULT MAPI_E_INVALID_BOOKMARK = MAKE_MAPI_E(0x405);
constexpr HRESULT MAPI_W_POSITION_CHANGED = MAKE_MAPI_S(0x481);
constexpr HRESULT MAPI_W_APPROX_COUNT = MAKE_MAPI_S(0x482);
constexpr HRESULT MAPI_E_WAIT = MAKE_MAPI_E(0x500);
constexpr HRESULT MAPI_E_CANCEL = MAKE_MAPI_E(0x501);
constexpr HRESULT MAPI_E_NOT_ME = MAKE_MAPI_E(0x502);
constexpr HRESULT MAPI_W_CANCEL_MESSAGE = MAKE_MAPI_S(0x580);
constexpr HRESULT MAPI_E_CORRUPT_STORE = MAKE_MAPI_E(0x600);
constexpr HRESULT MAPI_E_NOT_IN_QUEUE = MAKE_MAPI_E(0x601);
constexpr HRESULT MAPI_E_NO_SUPPRESS = MAKE_MAPI_E(0x602);
constexpr HRESULT MAPI_E_COLLISION = MAKE_MAPI_E(0x604);
constexpr HRESULT MAPI_E_NOT_INITIALIZED = MAKE_MAPI_E(0x605);
constexpr HRESULT MAPI_E_NON_STANDARD = MAKE_MAPI_E(0x606);
constexpr HRESULT MAPI_E_NO_RECIPIENTS = MAKE_MAPI_E(0x607);
constexpr HRESULT MAPI_E_SUBMITTED = MAKE_MAPI_E(0x608);
constexpr HRESULT MAPI_E_HAS_FOLDERS = MAKE_MAPI_E(0x609);
constexpr HRESULT MAPI_E_HAS_MESSAGES = MAKE_MAPI_E(0x60A);
constexpr HRESULT MAPI_E_FOLDER_CYCLE = MAKE_MAPI_E(0x60B);
constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = MAKE_MAPI_S(0x680);
constexpr HRESULT MAPI_E_AMBIGUOUS_RECIP = MAKE_MAPI_E(0x700);

// ---- interface identifiers and property sets --------------------------------------------------
QN_MAPI_GUID(IID_IMAPISession, 0x00020300)
QN_MAPI_GUID(IID_IMAPITable, 0x00020301)
QN_MAPI_GUID(IID_IMAPIAdviseSink, 0x00020302)
QN_MAPI_GUID(IID_IMAPIProp, 0x00020303)
QN_MAPI_GUID(IID_IProfSect, 0x00020304)
QN_MAPI_GUID(IID_IMAPIStatus, 0x00020305)
QN_MAPI_GUID(IID_IMsgStore, 0x00020306)
QN_MAPI_GUID(IID_IMessage, 0x00020307)
QN_MAPI_GUID(IID_IAttachment, 0x00020308)
QN_MAPI_GUID(IID_IAddrBook, 0x00020309)
QN_MAPI_GUID(IID_IMailUser, 0x0002030A)
QN_MAPI_GUID(IID_IMAPIContainer, 0x0002030B)
QN_MAPI_GUID(IID_IMAPIFolder, 0x0002030C)
QN_MAPI_GUID(IID_IABContainer, 0x0002030D)
QN_MAPI_GUID(IID_IDistList, 0x0002030E)
QN_MAPI_GUID(PS_MAPI, 0x00020328)
QN_MAPI_GUID(PS_PUBLIC_STRINGS, 0x00020329)

// ---- interfaces -------------------------------------------------------------------------------
struct IMAPIAdviseSink;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
struct IMAPIProgress;
using LPMAPIPROGRESS = IMAPIProgress*;
struct IMAPITable;
using LPMAPITABLE = IMAPITable*;
struct IMessage;
using LPMESSAGE = IMessage*;
struct IAttach;
using LPATTACH = IAttach*;
struct IMAPIFolder;
using LPMAPIFOLDER = IMAPIFolder*;
struct IMsgStore;
using LPMDB = IMsgStore*;
struct IAddrBook;
using LPADRBOOK = IAddrBook*;
struct IProfSect;
using LPPROFSECT = IProfSect*;
struct IProviderAdmin;
struct IMsgServiceAdmin;
using LPSERVICEADMIN = IMsgServiceAdmin*;

struct IMAPIProp : IUnknown {
    STDMETHOD(GetLastError)(HRESULT result, ULONG flags, LPMAPIERROR* error) = 0;
    STDMETHOD(SaveChanges)(ULONG flags) = 0;
    STDMETHOD(GetProps)(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) = 0;
    STDMETHOD(GetPropList)(ULONG flags, LPSPropTagArray* tags) = 0;
    STDMETHOD(OpenProperty)
    (ULONG tag, LPCIID iid, ULONG interfaceOptions, ULONG flags, LPUNKNOWN* unknown) = 0;
    STDMETHOD(SetProps)(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) = 0;
    STDMETHOD(DeleteProps)(LPSPropTagArray tags, LPSPropProblemArray* problems) = 0;
    STDMETHOD(CopyTo)
    (ULONG excludeIidCount, LPCIID excludeIids, LPSPropTagArray excludeProps, ULONG_PTR uiParam,
     LPMAPIPROGRESS progress, LPCIID iid, LPVOID destination, ULONG flags, LPSPropProblemArray* problems) = 0;
    STDMETHOD(CopyProps)
    (LPSPropTagArray includeProps, ULONG_PTR uiParam, LPMAPIPROGRESS progress, LPCIID iid, LPVOID destination,
     ULONG flags, LPSPropProblemArray* problems) = 0;
    STDMETHOD(GetNamesFromIDs)
    (LPSPropTagArray* tags, LPGUID propSet, ULONG flags, ULONG* count, LPMAPINAMEID** names) = 0;
    STDMETHOD(GetIDsFromNames)(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) = 0;

protected:
    ~IMAPIProp() = default;
};
using LPMAPIPROP = IMAPIProp*;

struct IMAPITable : IUnknown {
    STDMETHOD(GetLastError)(HRESULT result, ULONG flags, LPMAPIERROR* error) = 0;
    STDMETHOD(Advise)(ULONG eventMask, LPMAPIADVISESINK sink, ULONG* connection) = 0;
    STDMETHOD(Unadvise)(ULONG connection) = 0;
    STDMETHOD(GetStatus)(ULONG* status, ULONG* type) = 0;
    STDMETHOD(SetColumns)(LPSPropTagArray columns, ULONG flags) = 0;
    STDMETHOD(QueryColumns)(ULONG flags, LPSPropTagArray* columns) = 0;
    STDMETHOD(GetRowCount)(ULONG flags, ULONG* count) = 0;
    STDMETHOD(SeekRow)(BOOKMARK origin, LONG rowCount, LONG* rowsSought) = 0;
    STDMETHOD(SeekRowApprox)(ULONG numerator, ULONG denominator) = 0;
    STDMETHOD(QueryPosition)(ULONG* row, ULONG* numerator, ULONG* denominator) = 0;
    STDMETHOD(FindRow)(LPSRestriction restriction, BOOKMARK origin, ULONG flags) = 0;
    STDMETHOD(Restrict)(LPSRestriction restriction, ULONG flags) = 0;
    STDMETHOD(CreateBookmark)(BOOKMARK* position) = 0;
    STDMETHOD(FreeBookmark)(BOOKMARK position) = 0;
    STDMETHOD(SortTable)(LPSSortOrderSet sortCriteria, ULONG flags) = 0;
    STDMETHOD(QuerySortOrder)(LPSSortOrderSet* sortCriteria) = 0;
    STDMETHOD(QueryRows)(LONG rowCount, ULONG flags, LPSRowSet* rows) = 0;
    STDMETHOD(Abort)() = 0;
    STDMETHOD(ExpandRow)
    (ULONG instanceKeySize, LPBYTE instanceKey, ULONG rowCount, ULONG flags, LPSRowSet* rows,
     ULONG* moreRows) = 0;
    STDMETHOD(CollapseRow)(ULONG instanceKeySize, LPBYTE instanceKey, ULONG flags, ULONG* rowCount) = 0;
    STDMETHOD(WaitForCompletion)(ULONG flags, ULONG timeout, ULONG* tableStatus) = 0;
    STDMETHOD(GetCollapseState)
    (ULONG flags, ULONG instanceKeySize, LPBYTE instanceKey, ULONG* stateSize, LPBYTE* state) = 0;
    STDMETHOD(SetCollapseState)(ULONG flags, ULONG stateSize, LPBYTE state, BOOKMARK* location) = 0;

protected:
    ~IMAPITable() = default;
};

struct IMAPIContainer : IMAPIProp {
    STDMETHOD(GetContentsTable)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(GetHierarchyTable)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(OpenEntry)
    (ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objType, LPUNKNOWN* unknown) = 0;
    STDMETHOD(SetSearchCriteria)(LPSRestriction restriction, LPENTRYLIST containers, ULONG flags) = 0;
    STDMETHOD(GetSearchCriteria)
    (ULONG flags, LPSRestriction* restriction, LPENTRYLIST* containers, ULONG* searchState) = 0;

protected:
    ~IMAPIContainer() = default;
};
using LPMAPICONTAINER = IMAPIContainer*;

struct IMAPIFolder : IMAPIContainer {
    STDMETHOD(CreateMessage)(LPCIID iid, ULONG flags, LPMESSAGE* message) = 0;
    STDMETHOD(CopyMessages)
    (LPENTRYLIST messages, LPCIID iid, LPVOID destination, ULONG_PTR uiParam, LPMAPIPROGRESS progress,
     ULONG flags) = 0;
    STDMETHOD(DeleteMessages)
    (LPENTRYLIST messages, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    STDMETHOD(CreateFolder)
    (ULONG folderType, LPSTR name, LPSTR comment, LPCIID iid, ULONG flags, LPMAPIFOLDER* folder) = 0;
    STDMETHOD(CopyFolder)
    (ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, LPVOID destination, LPSTR newName, ULONG_PTR uiParam,
     LPMAPIPROGRESS progress, ULONG flags) = 0;
    STDMETHOD(DeleteFolder)
    (ULONG entryIdSize, LPENTRYID entryId, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    STDMETHOD(SetReadFlags)
    (LPENTRYLIST messages, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    STDMETHOD(GetMessageStatus)(ULONG entryIdSize, LPENTRYID entryId, ULONG flags, ULONG* status) = 0;
    STDMETHOD(SetMessageStatus)
    (ULONG entryIdSize, LPENTRYID entryId, ULONG newStatus, ULONG newStatusMask, ULONG* oldStatus) = 0;
    STDMETHOD(SaveContentsSort)(LPSSortOrderSet sortCriteria, ULONG flags) = 0;
    STDMETHOD(EmptyFolder)(ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;

protected:
    ~IMAPIFolder() = default;
};

struct IMsgStore : IMAPIProp {
    STDMETHOD(Advise)
    (ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink, ULONG* connection) = 0;
    STDMETHOD(Unadvise)(ULONG connection) = 0;
    STDMETHOD(CompareEntryIDs)
    (ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG flags, ULONG* result) = 0;
    STDMETHOD(OpenEntry)
    (ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objType, LPUNKNOWN* unknown) = 0;
    STDMETHOD(SetReceiveFolder)(LPSTR messageClass, ULONG flags, ULONG entryIdSize, LPENTRYID entryId) = 0;
    STDMETHOD(GetReceiveFolder)
    (LPSTR messageClass, ULONG flags, ULONG* entryIdSize, LPENTRYID* entryId, LPSTR* explicitClass) = 0;
    STDMETHOD(GetReceiveFolderTable)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(StoreLogoff)(ULONG* flags) = 0;
    STDMETHOD(AbortSubmit)(ULONG entryIdSize, LPENTRYID entryId, ULONG flags) = 0;
    STDMETHOD(GetOutgoingQueue)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(SetLockState)(LPMESSAGE message, ULONG lockState) = 0;
    STDMETHOD(FinishedMsg)(ULONG flags, ULONG entryIdSize, LPENTRYID entryId) = 0;
    STDMETHOD(NotifyNewMail)(LPNOTIFICATION notification) = 0;

protected:
    ~IMsgStore() = default;
};

struct IMessage : IMAPIProp {
    STDMETHOD(GetAttachmentTable)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(OpenAttach)(ULONG attachmentNum, LPCIID iid, ULONG flags, LPATTACH* attach) = 0;
    STDMETHOD(CreateAttach)(LPCIID iid, ULONG flags, ULONG* attachmentNum, LPATTACH* attach) = 0;
    STDMETHOD(DeleteAttach)(ULONG attachmentNum, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
    STDMETHOD(GetRecipientTable)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(ModifyRecipients)(ULONG flags, LPADRLIST mods) = 0;
    STDMETHOD(SubmitMessage)(ULONG flags) = 0;
    STDMETHOD(SetReadFlag)(ULONG flags) = 0;

protected:
    ~IMessage() = default;
};

struct IAttach : IMAPIProp {
protected:
    ~IAttach() = default;
};

struct IMAPISession : IUnknown {
    STDMETHOD(GetLastError)(HRESULT result, ULONG flags, LPMAPIERROR* error) = 0;
    STDMETHOD(GetMsgStoresTable)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(OpenMsgStore)
    (ULONG_PTR uiParam, ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, LPMDB* store) = 0;
    STDMETHOD(OpenAddressBook)(ULONG_PTR uiParam, LPCIID iid, ULONG flags, LPADRBOOK* addressBook) = 0;
    STDMETHOD(OpenProfileSection)(LPMAPIUID uid, LPCIID iid, ULONG flags, LPPROFSECT* section) = 0;
    STDMETHOD(GetStatusTable)(ULONG flags, LPMAPITABLE* table) = 0;
    STDMETHOD(OpenEntry)
    (ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objType, LPUNKNOWN* unknown) = 0;
    STDMETHOD(CompareEntryIDs)
    (ULONG size1, LPENTRYID id1, ULONG size2, LPENTRYID id2, ULONG flags, ULONG* result) = 0;
    STDMETHOD(Advise)
    (ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink, ULONG* connection) = 0;
    STDMETHOD(Unadvise)(ULONG connection) = 0;
    STDMETHOD(MessageOptions)(ULONG_PTR uiParam, ULONG flags, LPSTR addressType, LPMESSAGE message) = 0;
    STDMETHOD(QueryDefaultMessageOpt)
    (LPSTR addressType, ULONG flags, ULONG* count, LPSPropValue* options) = 0;
    STDMETHOD(EnumAdrTypes)(ULONG flags, ULONG* count, LPSTR** types) = 0;
    STDMETHOD(QueryIdentity)(ULONG* entryIdSize, LPENTRYID* entryId) = 0;
    STDMETHOD(Logoff)(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
    STDMETHOD(SetDefaultStore)(ULONG flags, ULONG entryIdSize, LPENTRYID entryId) = 0;
    STDMETHOD(AdminServices)(ULONG flags, LPSERVICEADMIN* admin) = 0;
    STDMETHOD(ShowForm)
    (ULONG_PTR uiParam, LPMDB store, LPMAPIFOLDER parent, LPCIID iid, ULONG messageToken, LPMESSAGE sent,
     ULONG flags, ULONG messageStatus, ULONG messageFlags, ULONG access, LPSTR messageClass) = 0;
    STDMETHOD(PrepareForm)(LPCIID iid, LPMESSAGE message, ULONG* messageToken) = 0;

protected:
    ~IMAPISession() = default;
};
using LPMAPISESSION = IMAPISession*;

// ---- library functions (mapi32) ---------------------------------------------------------------
SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
// A child of `parent` (a buffer from MAPIAllocateBuffer, or a child of one): freed with it.
SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer);
ULONG MAPIFreeBuffer(LPVOID buffer);
void FreeProws(LPSRowSet rows);
HRESULT HrGetOneProp(LPMAPIPROP prop, ULONG tag, LPSPropValue* value);
HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG rowLimit, LPSRowSet* rows);
#endif // _WIN32

// Outlook's property sets of named properties, and the Internet headers' (published values; not in
// mingw-w64's MAPI headers).
QN_MAPI_GUID(PS_INTERNET_HEADERS, 0x00020386)
QN_MAPI_GUID(PSETID_Appointment, 0x00062002)
QN_MAPI_GUID(PSETID_Task, 0x00062003)
QN_MAPI_GUID(PSETID_Address, 0x00062004)
QN_MAPI_GUID(PSETID_Common, 0x00062008)
QN_MAPI_GUID(PSETID_Log, 0x0006200A)
QN_MAPI_GUID(PSETID_Note, 0x0006200E)
#undef QN_MAPI_GUID

// The window handle that MAPI's methods take as "ulUIParam": a ULONG_PTR in Microsoft's headers,
// a ULONG in mingw-w64's (both travel in one 64-bit register). Objects that implement MAPI's
// interfaces spell it so, to match the headers they are built with.
#if defined(_WIN32)
using QnMapiUiParam = ULONG;
#else
using QnMapiUiParam = ULONG_PTR;
#endif
