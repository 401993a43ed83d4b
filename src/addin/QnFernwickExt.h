// The add-in library's process-wide objects: the class library's application object and the COM
// module with its object map.
#pragma once

#include "platform/com/ComModule.h"
#include "platform/win/WinTypes.h"

// The application object: starts when the library is loaded and ends when it is unloaded.
class CQnFernwickExtApp {
public:
    // Sets the COM module's type library, makes the add-in's module the current resource handle
    // and installs the resource language (an English module beside the add-in takes over).
    BOOL InitInstance();
    // Removes the resource language and restores the resource handle that was current before.
    int ExitInstance();

private:
    HINSTANCE previousResources_ = nullptr;
    bool started_ = false;
};

// The COM module: one class, CQnFernwickAddin, with its registration script.
class CQnFernwickExtModule : public QnComModule {
public:
    CQnFernwickExtModule();

    void SetTypeLibId(REFGUID libid) { libid_ = libid; }
    const GUID& TypeLibId() const { return libid_; }

    // Registration and unregistration of the whole add-in: scripts, type library, Outlook's
    // add-in key and the Exchange client extensions value. A registration that fails part way
    // takes back what it wrote. With SetPerUser(true) (DllInstall "user") everything goes under
    // the user's hive instead (HKCU\Software\Classes, HKCU's Outlook key, the type library with
    // RegisterTypeLibForUser) and the Exchange client extensions, the machine's, are left alone.
    HRESULT Register();
    HRESULT Unregister();

private:
    GUID libid_{};
};

CQnFernwickExtApp& QnFernwickExtApp();
CQnFernwickExtModule& QnFernwickExtModule();
