// The add-in designer's interface: what an Office host calls on a COM add-in as it loads it,
// when other add-ins come and go, once it has started, and before it unloads it. The add-in
// implements it; hosts call it. The members carry their published names (no raw_ prefix and no
// wrappers), in the order of the published interface.
#pragma once

#include "platform/com/Dispatch.h"

// The safe arrays the members pass (always null from this platform's hosts).
#if defined(_WIN32)
#include <oleauto.h>
#else
struct SAFEARRAY;
using LPSAFEARRAY = SAFEARRAY*;
#endif

namespace AddInDesignerObjects {

// Why the host connects the add-in.
enum ext_ConnectMode : LONG {
    ext_cm_AfterStartup = 0, // loaded by the user while the host runs
    ext_cm_Startup = 1,      // loaded as the host starts
    ext_cm_External = 2,
    ext_cm_CommandLine = 3,
};

// Why the host disconnects it.
enum ext_DisconnectMode : LONG {
    ext_dm_HostShutdown = 0,
    ext_dm_UserClosed = 1,
};

inline constexpr IID IID__IDTExtensibility2 = {
    0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};

struct _IDTExtensibility2 : IDispatch {
    static constexpr IID iid = IID__IDTExtensibility2;

    // `application` is the host's application object (Outlook's _Application); `addInInst` the
    // host's object for this add-in.
    STDMETHOD(OnConnection)
    (IDispatch* application, ext_ConnectMode connectMode, IDispatch* addInInst, SAFEARRAY** custom) = 0;
    STDMETHOD(OnDisconnection)(ext_DisconnectMode removeMode, SAFEARRAY** custom) = 0;
    STDMETHOD(OnAddInsUpdate)(SAFEARRAY** custom) = 0;
    STDMETHOD(OnStartupComplete)(SAFEARRAY** custom) = 0;
    STDMETHOD(OnBeginShutdown)(SAFEARRAY** custom) = 0;

protected:
    ~_IDTExtensibility2() = default;
};

// Dispatch identifiers of the members.
namespace DispId {
constexpr DISPID OnConnection = 1;
constexpr DISPID OnDisconnection = 2;
constexpr DISPID OnAddInsUpdate = 3;
constexpr DISPID OnStartupComplete = 4;
constexpr DISPID OnBeginShutdown = 5;
} // namespace DispId

} // namespace AddInDesignerObjects
