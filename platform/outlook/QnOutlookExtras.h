// What the platform's Outlook offers beyond the object model: items and selections built over
// MAPI messages, and the application with its Explorers, command bars and ribbon objects, which
// host programs and tests drive as a user would.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/MAPIDefs.h"
#include "platform/com/Picture.h"
#include "platform/outlook/Office.h"
#include "platform/outlook/Outlook.h"

// The interface and Class that Outlook gives an item of a message class (compared without regard
// to letter case). A class derived from a known one ("IPM.Note.Custom") answers as its base;
// a class Outlook does not know answers as a mail item, as Outlook opens it with the mail form.
struct QnOutlookItemKind {
    const IID* iid;
    Outlook::OlObjectClass objectClass;
};
QnOutlookItemKind QnOutlookItemKindOf(std::string_view messageClass);

// The Outlook item over a MAPI message: it reads PR_MESSAGE_CLASS (IPM.Note when absent) and
// answers IUnknown, IDispatch and the one item interface of that class. `message` gets a
// reference for the item's life. E_INVALIDARG without a message.
HRESULT QnCreateOutlookItem(IMessage* message, IDispatch** item);

// A selection of the given entries, in order (each gets a reference). Item(n) hands out entry n,
// counted from 1; any other index fails with DISP_E_BADINDEX and "Array index out of bounds.".
HRESULT QnCreateSelection(const std::vector<IDispatch*>& entries, Outlook::Selection** selection);
// A selection of the items over these messages (QnCreateOutlookItem for each).
HRESULT QnCreateSelectionOfMessages(const std::vector<IMessage*>& messages, Outlook::Selection** selection);

// ---- the application, played by a host program or a test ---------------------------------------
//
// Who holds whom. The application holds its session, its namespace, its Explorers collection and
// every Explorer it opened (open or closed) until it ends; the collection holds the open
// Explorers; an Explorer holds its folder, its selection and its command bars, which hold their
// controls (a popup holds its bar). Back references (an Explorer's or the collection's
// application, a control's bar) are not counted: an Explorer whose application has ended answers
// Application with E_UNEXPECTED. Connection points hold their sinks until they unadvise.
// A sink that holds the object it listens to (an add-in holds its buttons) makes a cycle, which
// QnApplicationShutdown breaks: it closes the open Explorers (firing Close), drops every
// connection of every object of the application, and lets the command bars go. The host calls
// it once its add-ins are disconnected; the application's last Release does it too.

// Failures the application can be told to give: members fail with `result` and leave error
// information with the host's source ("Microsoft Outlook", or "Microsoft Office" for command
// bars) and `description` (a default text when empty). S_OK: no failure.
struct QnOutlookFault {
    HRESULT result = S_OK;
    QnWideString description;
};
struct QnOutlookFaults {
    QnOutlookFault session;            // _Application.Session
    QnOutlookFault mapiObject;         // _NameSpace.MAPIOBJECT
    bool mapiObjectNotSession = false; // MAPIOBJECT gives an object without IID_IMAPISession
    QnOutlookFault currentFolder;      // _Explorer.CurrentFolder
    bool currentFolderNone = false;    // CurrentFolder gives S_OK and null
    QnOutlookFault selection;          // _Explorer.Selection
    bool selectionNone = false;        // Selection gives S_OK and null
    bool emptyStoreId = false;         // MAPIFolder.StoreID gives ""
    QnOutlookFault commandBars;        // _Explorer.CommandBars
    bool commandBarsNone = false;      // CommandBars gives S_OK and null
    bool controlsNone = false;         // CommandBar.Controls gives S_OK and null
    QnOutlookFault explorersItem;      // _Explorers.Item
    QnOutlookFault commandBarsItem;    // _CommandBars.Item
    QnOutlookFault controlsItem;       // CommandBarControls.Item
    QnOutlookFault controlsAdd;        // CommandBarControls.Add
    QnOutlookFault buttonPicture;      // _CommandBarButton Picture and Mask, when put
};

// The event connections that clients hold to the application's objects now (Explorers, the
// Explorers collection, command-bar controls); 0 for an application that is not one of ours.
// A well-behaved add-in holds none after OnDisconnection.
size_t QnApplicationConnections(Outlook::_Application* application);

// A new application over `session` (which gets a reference). `version` is what Version answers
// (null: OLESTR("16.0.0.0")). It starts without Explorers.
HRESULT QnCreateApplication(IMAPISession* session, const OLECHAR* version,
                            Outlook::_Application** application);
// Sets the failures the application's objects give from now on (all objects, also those handed
// out before). E_INVALIDARG for an application that is not one of ours.
HRESULT QnApplicationSetFaults(Outlook::_Application* application, const QnOutlookFaults& faults);
// Ends the application (see above). Members of its objects keep answering, without events.
HRESULT QnApplicationShutdown(Outlook::_Application* application);

// The command bars a new Explorer gets: "Menu Bar" (popups File 30002, Edit 30003, View 30004,
// Tools 30007 and Help 30010, each with a bar of its own), "Standard" (built-in buttons New,
// Print, Delete) and "Advanced", in that order, each as chosen here.
struct QnExplorerBars {
    bool menuBar = true;
    bool standard = true;
    bool advanced = true;
};

// Opens a new Explorer on `folder` (null: an Explorer without a current folder). It joins the
// Explorers collection, which fires NewExplorer, and then becomes the active Explorer (firing
// Activate, on it, after NewExplorer: sinks connected in NewExplorer see it).
HRESULT QnOpenExplorer(Outlook::_Application* application, IMAPIFolder* folder, const QnExplorerBars& bars,
                       Outlook::_Explorer** explorer);
// The same on the folder with these entry identifiers, opened through the application's session
// (OpenMsgStore, then OpenEntry on the store): their failure is the result.
HRESULT QnOpenExplorerOn(Outlook::_Application* application, const SBinary& storeId, const SBinary& folderId,
                         const QnExplorerBars& bars, Outlook::_Explorer** explorer);

// Changes the Explorer's folder as the user would: BeforeFolderSwitch (the new folder as its
// MAPIFolder, or null), and when no sink cancels, the switch, an empty selection and
// FolderSwitch. S_FALSE when a sink cancelled.
HRESULT QnExplorerSetFolder(Outlook::_Explorer* explorer, IMAPIFolder* folder);
// The window the Explorer is shown in, which its IOleWindow::GetWindow answers (E_FAIL while it
// has none). E_INVALIDARG for an Explorer that is not one of ours.
HRESULT QnExplorerSetWindow(Outlook::_Explorer* explorer, HWND window);
// Selects the items over these messages, or none; fires SelectionChange.
HRESULT QnExplorerSelect(Outlook::_Explorer* explorer, const std::vector<IMessage*>& messages);
// Selects the messages with these entry identifiers, opened through the session; fires
// SelectionChange. Fails, leaving the selection as it was, when one does not open.
HRESULT QnExplorerSelectIds(Outlook::_Explorer* explorer, const std::vector<SBinary>& entryIds);
// Activation and closing are the Explorer's own members Activate and Close; the active one is
// _Application.ActiveExplorer. Closing fires Close, takes the Explorer out of the collection,
// and makes the last opened of the others active (or none).

// What a host needs to draw a control of a command bar.
struct QnControlFace {
    Office::MsoControlType type = Office::msoControlCustom;
    int id = 0;
    QnWideString caption;
    QnWideString tag;
    bool temporary = false; // added as Temporary: gone when the host ends, never saved with its bars
    Office::MsoButtonStyle style = Office::msoButtonAutomatic; // buttons only
    bool builtInFace = false;
    int faceId = 0;
    QnComPtr<IPictureDisp> picture; // as the add-in put them; null when none
    QnComPtr<IPictureDisp> mask;
    int sinks = 0; // sinks connected to the button's Click
};
// E_INVALIDARG for a control that is not one of ours.
HRESULT QnReadControl(Office::CommandBarControl* control, QnControlFace* face);
// Clicks the control as the user would: Click(control, &cancelDefault) reaches every sink
// connected to it, once each. `cancelDefault` (may be null) receives what the sinks left;
// `reached` (may be null) how many answered. E_INVALIDARG for a control that is not a button of
// ours.
HRESULT QnClickControl(Office::CommandBarControl* control, bool* cancelDefault = nullptr,
                       int* reached = nullptr);

// The ribbon's objects. `onInvalidate` (may be empty) hears each Invalidate (with an empty id)
// and InvalidateControl (with the control's id).
HRESULT QnCreateRibbonUI(std::function<void(const QnWideString& controlId)> onInvalidate,
                         Office::IRibbonUI** ribbon);
// A control with its id, context (an Explorer; gets a reference, may be null) and tag.
HRESULT QnCreateRibbonControl(QnWideStringView id, IDispatch* context, QnWideStringView tag,
                              Office::IRibbonControl** control);

// The hexadecimal text (upper case) of an entry identifier, and back; false for text that is not
// an even number of hexadecimal digits.
QnWideString QnHexFromBinary(const SBinary& bytes);
bool QnBinaryFromHex(QnWideStringView hex, std::vector<BYTE>* bytes);
