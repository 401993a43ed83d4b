// The process-wide extension: Outlook's application and MAPI session, taken from the first
// Explorer the add-in sees, and the command-bar buttons of Outlook versions without a ribbon.
#pragma once

#include "addin/OutlookCommandBars.h"
#include "base/RefCounted.h"
#include "mapi/QnMAPIWrappers.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

class CFernwickExtension : public CRefCountedT<FreeThreadedModel> {
public:
    CFernwickExtension();

    // Takes the application and its MAPI session from `explorer`, and adds the command-bar
    // buttons when Outlook's major version is below 14. Does nothing while initialised. Raises
    // Error::QnExceptionText when no MAPI session can be had (the extension stays initialised),
    // QnComError when an Outlook member fails.
    void Initialize(IDispatch* explorer);
    // Drops the button handlers (Outlook below 14), the application and the session. Does
    // nothing while not initialised. Raises QnComError when Outlook's version cannot be read.
    void Uninitialize();

    bool IsInitialized() const { return initialized_; }
    // The application (Outlook's, called by name), with a reference for the caller; none before
    // the first initialisation.
    QnComPtr<IDispatch> GetApplication() const { return application_; }
    // The MAPI session; empty until obtained.
    const QnIMAPISession& GetSession() const { return session_; }
    Toolbars::COutlookCommandBars& CommandBars() { return *commandBars_; }

private:
    ~CFernwickExtension() override;

    bool initialized_ = false;
    QnComPtr<IDispatch> application_;
    QnIMAPISession session_;
    CRefCountPtr<Toolbars::COutlookCommandBars> commandBars_;
};

// The holder of the process-wide extension, made on first use.
class CGlobalObjects {
public:
    static CGlobalObjects& Instance();
    CRefCountPtr<CFernwickExtension> GetFernwickExtension() const { return extension_; }

private:
    CGlobalObjects();
    ~CGlobalObjects();
    CRefCountPtr<CFernwickExtension> extension_;
};

// The first number of an application's Version text, as the version tests read it: a text with
// no number counts as a current Outlook.
LONG QnOutlookMajorVersion(IDispatch* application);
