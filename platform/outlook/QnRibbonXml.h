// The custom UI that an add-in describes for Office's ribbon ("customUI" XML of the 2006 and
// 2009 Office namespaces): the tabs it extends or adds, their groups and buttons, and the names
// of the callbacks the host calls through the add-in's IDispatch.
//
// The reader is strict about XML (well-formed, no document type declarations, nesting limited)
// and lenient about the UI: elements and attributes it does not show are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

// Texts are UTF-8.
struct QnRibbonButton {
    std::string id; // id, or idMso for a built-in control
    bool builtIn = false;
    std::string label;
    std::string tag;
    bool large = false;    // size="large"
    bool showImage = true; // showImage
    bool showLabel = true; // showLabel
    std::string imageMso;  // a built-in picture's name
    std::string onAction;  // callbacks by name; empty when not given
    std::string getImage;
    std::string getLabel;
    std::string getEnabled;
    bool enabled = true;
    bool visible = true;
};

struct QnRibbonGroup {
    std::string id;
    bool builtIn = false;
    std::string label;
    bool visible = true;
    std::vector<QnRibbonButton> buttons;
};

struct QnRibbonTab {
    std::string id; // id, or idMso for a tab of Office's own ("TabMail")
    bool builtIn = false;
    std::string label;
    bool visible = true;
    std::vector<QnRibbonGroup> groups;
};

struct QnRibbonUI {
    std::string xmlNamespace;
    std::string onLoad;
    bool startFromScratch = false;
    std::vector<QnRibbonTab> tabs;
};

struct QnRibbonError {
    int line = 0;
    int column = 0;
    std::string message;
    // "line L, column C: message"
    std::string Text() const;
};

// The Office custom-UI namespaces.
inline constexpr char kRibbonNamespace2006[] = "http://schemas.microsoft.com/office/2006/01/customui";
inline constexpr char kRibbonNamespace2009[] = "http://schemas.microsoft.com/office/2009/07/customui";

// Reads the XML text that GetCustomUI returned. False, with the place and the reason in `error`,
// for text that is not well-formed XML, a root that is not "customUI" of an Office namespace, or
// attributes of the wrong form ("true"/"false", "normal"/"large").
bool QnParseRibbonXml(QnWideStringView xml, QnRibbonUI& ui, QnRibbonError& error);
// The same over UTF-8 text (a byte order mark is skipped).
bool QnParseRibbonXmlUtf8(std::string_view xml, QnRibbonUI& ui, QnRibbonError& error);
