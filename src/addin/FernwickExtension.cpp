#include "addin/FernwickExtension.h"

#include "addin/VersionNumber.h"
#include "mapi/QnException.h"
#include "platform/com/ComError.h"
#include "platform/com/DispatchDriver.h"
#include "platform/mapi/MAPIDefs.h"

namespace {
// The first version whose Explorer has a ribbon and no command bars for add-ins.
constexpr LONG kRibbonVersion = 14;
} // namespace

LONG QnOutlookMajorVersion(IDispatch* application) {
    if (!application) QnComIssueError(E_POINTER);
    return CVersionNumber(QnDispatchGet(application, OLESTR("Version")).ToAnsi()).Major(kRibbonVersion);
}

CFernwickExtension::CFernwickExtension() : commandBars_(new Toolbars::COutlookCommandBars) {}

CFernwickExtension::~CFernwickExtension() = default;

void CFernwickExtension::Initialize(IDispatch* explorer) {
    if (initialized_) return;
    initialized_ = true;
    if (!explorer) QnComIssueError(E_POINTER);
    application_ = QnDispatchGetObject(explorer, OLESTR("Application"));
    try {
        QnComPtr<IDispatch> session =
            application_ ? QnDispatchGetObject(application_.Get(), OLESTR("Session")) : nullptr;
        QnComPtr<IUnknown> object;
        if (session) object.Attach(QnDispatchGet(session.Get(), OLESTR("MAPIOBJECT")).Unknown());
        if (object) session_.QueryFrom(object.Get(), IID_IMAPISession);
    } catch (...) {
        session_.Reset();
    }
    if (!session_) {
        Error::QnExceptionText error(nullptr, 0);
        error.SetMessage("Failed to obtain MAPI session.");
        throw error;
    }
    if (QnOutlookMajorVersion(application_.Get()) < kRibbonVersion) commandBars_->Add(explorer);
}

void CFernwickExtension::Uninitialize() {
    if (!initialized_) return;
    initialized_ = false;
    // What the extension holds goes whatever the version test says.
    QnComPtr<IDispatch> application = std::move(application_);
    session_.Reset();
    if (QnOutlookMajorVersion(application.Get()) < kRibbonVersion) commandBars_->Remove();
}

CGlobalObjects& CGlobalObjects::Instance() {
    static CGlobalObjects instance;
    return instance;
}

CGlobalObjects::CGlobalObjects() : extension_(new CFernwickExtension) {}

CGlobalObjects::~CGlobalObjects() {
    try {
        extension_.reset();
    } catch (...) {
    }
}
