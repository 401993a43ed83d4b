// Outlook played in code around the add-in library: the library registered as its installer
// would, created through the registry and its class factory, connected to an application over
// the sample mailbox.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addin/QnFernwickAddin.h"
#include "src/engine/ItemStoreFixture.h"
#include "platform/com/ObjBase.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "support/TestSupport.h"

namespace qntest {

// COM for this thread, and a GUI application on the offscreen platform (unless another is set):
// what Outlook's process has before it loads an add-in.
void StartHostProcess();

// Calls an exported function of the add-in's file (loading it for the call).
HRESULT CallAddinExport(const char* name);
// Whether the add-in's file is loaded in this process now.
bool AddinLoaded();

// A control of a command bar of an Explorer: on the bar named `bar`, or in the popup with `popupId`
// of the last bar so named, the control whose tag is `tag`. Null when there is none.
QnComPtr<Office::CommandBarControl> FindControl(Outlook::_Explorer* explorer, const char16_t* bar,
                                                int popupId, const char* tag);
// How many controls of that place carry `tag`.
int CountTagged(Outlook::_Explorer* explorer, const char16_t* bar, int popupId, const char* tag);

class AddinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // An application of this version with an Explorer on `folder` (none when empty), and the
    // add-in created through the registry.
    void Start(const char16_t* version, const std::string& folder = "Inbox", QnExplorerBars bars = {});
    // OnConnection and OnStartupComplete, as Outlook calls them at its start.
    void Connect();
    // OnDisconnection and the release of the add-in, then the application's end.
    void Disconnect();

    // The add-in's IDispatch call of a ribbon callback by name, with one object argument.
    HRESULT CallByName(const char16_t* name, IDispatch* argument, VARIANT* result = nullptr);

    std::vector<std::string> MessageTexts() const;

    ItemStore mailbox{ReadFileBytes(SourceDir() + "/examples/sample-mailbox.json")};
    QnComPtr<IMAPISession> session;
    QnComPtr<Outlook::_Application> application;
    QnComPtr<Outlook::_Explorer> explorer;
    QnComPtr<AddInDesignerObjects::_IDTExtensibility2> addin;
    std::unique_ptr<MessageBoxCapture> boxes;
};

} // namespace qntest
