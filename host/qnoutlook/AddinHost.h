// The add-ins as Outlook loads them: every key under HKCU and HKLM
// Software\Microsoft\Office\Outlook\AddIns whose LoadBehavior is 3, its program identifier
// resolved through HKCR to a class whose in-process server gives the object through its class
// factory. The host connects each one, asks for its
// Explorer ribbon, calls its ribbon callbacks by name, and disconnects and releases it at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/gui/WinGdi.h"
#include "platform/outlook/AddInDesigner.h"
#include "platform/outlook/Office.h"
#include "platform/outlook/Outlook.h"
#include "platform/outlook/QnRibbonXml.h"

namespace qnoutlook {

struct LoadedAddin {
    std::string progId;
    std::string name; // FriendlyName, else the program identifier
    QnComPtr<AddInDesignerObjects::_IDTExtensibility2> object;
    std::string module; // the file of its server library
    bool hasRibbon = false;
    QnRibbonUI ribbon;
};

class AddinHost {
public:
    // How the host tells the user about an add-in that fails (a message box).
    using Report = std::function<void(const std::string& textUtf8)>;
    // Called when an add-in invalidates its ribbon.
    using Invalidated = std::function<void()>;

    // Runs a call once the host's loop is back from what it is doing now (a queued call, dropped
    // with the application if it ends first).
    using Later = std::function<void(std::function<void()> call)>;

    AddinHost(Report report, Invalidated invalidated, Later later);
    ~AddinHost();

    // Creates and connects the registered add-ins; with `ribbon`, asks each for the Explorer's
    // custom UI and calls its onLoad. Then OnStartupComplete.
    void LoadAll(Outlook::_Application* application, bool ribbon);
    // OnBeginShutdown, OnDisconnection, the release, and the unloading of unused servers.
    void UnloadAll();
    // Outlook 2010's fast shutdown: the add-ins hear nothing and are neither released nor
    // unloaded; the process ends with them (their own ends run at its exit).
    void AbandonAll();

    const std::vector<LoadedAddin>& Addins() const { return addins_; }

    // Calls a ribbon callback of add-in `index` by name with an IRibbonControl for `controlId`
    // (the context is the Explorer). False, with `error`, when the call fails.
    bool CallAction(size_t index, const std::string& callback, const std::string& controlId,
                    const std::string& tag, IDispatch* context, std::string& error);
    // The picture that getImage gives, as pixels; false when there is none.
    bool CallGetImage(size_t index, const std::string& callback, const std::string& controlId,
                      const std::string& tag, IDispatch* context, QnRgbaPixels& pixels);

private:
    HRESULT CallByName(size_t index, const std::string& name, IDispatch* argument, VARIANT* result);
    // An exception came out of an add-in: reported, and the add-in disabled once the call that met
    // it has returned (OnDisconnection, release), as Outlook disables an add-in that crashes.
    void Faulted(const std::string& module, const std::string& where, const std::string& what);
    void DisableFaulted();
    void LoadOne(const std::string& progId, const std::string& friendlyName,
                 Outlook::_Application* application, bool ribbon);

    Report report_;
    Invalidated invalidated_;
    Later later_;
    std::vector<LoadedAddin> addins_;
    QnComPtr<Office::IRibbonUI> ribbonUi_;
    std::vector<std::string> faultedModules_;
};

// The pixels of a picture object (a bitmap or an icon of the platform's graphics).
bool PicturePixels(IUnknown* picture, QnRgbaPixels& pixels);

// "0x80004005: text" for a failed result, with the error information the thread holds.
std::string DescribeFailure(HRESULT hr);

} // namespace qnoutlook
