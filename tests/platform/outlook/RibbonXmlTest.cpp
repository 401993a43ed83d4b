// The custom UI reader: the add-in's own ribbon, the forms Office accepts, and what it refuses.
#include <string>

#include <gtest/gtest.h>

#include "platform/outlook/QnRibbonXml.h"
#include "support/TestSupport.h"

namespace {

QnRibbonUI Read(const std::string& xml) {
    QnRibbonUI ui;
    QnRibbonError error;
    EXPECT_TRUE(QnParseRibbonXmlUtf8(xml, ui, error)) << error.Text();
    return ui;
}

const std::string kHead = R"(<customUI xmlns="http://schemas.microsoft.com/office/2006/01/customui">)";

TEST(RibbonXml, ReadsTheAddinsRibbon) {
    const std::string bytes = qntest::ReadFileBytes(qntest::SourceDir() + "/resources/Ribbon.xml");
    // As GetCustomUI hands it over: wide text.
    const std::u16string wide(bytes.begin(), bytes.end());
    QnRibbonUI ui;
    QnRibbonError error;
    ASSERT_TRUE(QnParseRibbonXml(wide, ui, error)) << error.Text();
    EXPECT_EQ(ui.onLoad, "OnRibbonLoad");
    EXPECT_EQ(ui.xmlNamespace, kRibbonNamespace2006);
    const char* const tabs[] = {"TabMail",  "TabCalendar", "TabContacts",
                                "TabNotes", "TabJournals", "TabTasks"};
    ASSERT_EQ(ui.tabs.size(), std::size(tabs));
    for (size_t i = 0; i < std::size(tabs); ++i) {
        const QnRibbonTab& tab = ui.tabs[i];
        EXPECT_EQ(tab.id, tabs[i]);
        EXPECT_TRUE(tab.builtIn);
        ASSERT_EQ(tab.groups.size(), 1u);
        EXPECT_EQ(tab.groups[0].label, "Fernwick");
        ASSERT_EQ(tab.groups[0].buttons.size(), 1u);
        const QnRibbonButton& b = tab.groups[0].buttons[0];
        EXPECT_EQ(b.label, "Export");
        EXPECT_TRUE(b.large);
        EXPECT_TRUE(b.showImage);
        EXPECT_EQ(b.onAction, "OnExportButtonClicked");
        EXPECT_EQ(b.getImage, "GetExportBtnImage");
    }
    EXPECT_EQ(ui.tabs[4].groups[0].buttons[0].id, "ExportJournas");
}

TEST(RibbonXml, AcceptsWhatOfficeAccepts) {
    // A prefix, the 2009 namespace, comments, references, single quotes, controls it does not show.
    QnRibbonUI ui = Read("\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- c -->\n"
                         "<mso:customUI xmlns:mso='http://schemas.microsoft.com/office/2009/07/customui'>"
                         "<mso:ribbon><mso:qat/><mso:tabs><mso:tab id='T' label='A &amp; B &#x105;&#261;'>"
                         "<mso:group idMso='GroupX'><mso:separator id='s'/><mso:button id='b' size='normal' "
                         "showImage='0'/></mso:group></mso:tab></mso:tabs></mso:ribbon></mso:customUI>\n");
    ASSERT_EQ(ui.tabs.size(), 1u);
    EXPECT_EQ(ui.tabs[0].label, "A & B \xC4\x85\xC4\x85");
    EXPECT_FALSE(ui.tabs[0].builtIn);
    EXPECT_TRUE(ui.tabs[0].groups[0].builtIn);
    ASSERT_EQ(ui.tabs[0].groups[0].buttons.size(), 1u);
    EXPECT_FALSE(ui.tabs[0].groups[0].buttons[0].showImage);
    EXPECT_FALSE(ui.tabs[0].groups[0].buttons[0].large);
}

TEST(RibbonXml, RefusesWithThePlaceAndTheReason) {
    const struct {
        std::string xml;
        int line;
        int column;
        const char* reason;
    } cases[] = {
        {"", 1, 1, "no root element"},
        {"<customUI/>", 1, 1, "not in an Office custom UI namespace"},
        {"<ribbon xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\"/>", 1, 1, "not customUI"},
        {kHead + "<ribbon>\n</tabs></customUI>", 2, 1, "closes"},
        {kHead + "<ribbon a='1' a='2'/></customUI>", 1, 86, "given twice"},
        {kHead + "<ribbon a=1/></customUI>", 1, 82, "quoted"},
        {kHead + "<ribbon a='&bogus;'/></customUI>", 1, 83, "unknown entity"},
        {kHead + "<ribbon a='&#0;'/></customUI>", 1, 83, "out of range"},
        {"<!DOCTYPE x [<!ENTITY a 'b'>]>" + kHead + "</customUI>", 1, 1, "document type"},
        {kHead + "</customUI><x/>", 1, 83, "after the root"},
        {kHead + "<ribbon><tabs><tab label='x'/></tabs></ribbon></customUI>", 1, 86, "neither id nor idMso"},
        {kHead + "<ribbon><tabs><tab id='t'><group id='g'><button id='b' size='huge'/></group></tab></tabs>"
                 "</ribbon></customUI>",
         1, 112, "normal or large"},
        {kHead + "<ribbon><tabs><tab id='t' visible='yes'/></tabs></ribbon></customUI>", 1, 98,
         "true or false"},
        {kHead + "<!-- a -- b --></customUI>", 1, 79, "inside a comment"},
        {kHead, 1, 1, "is not closed"},
    };
    for (const auto& c : cases) {
        QnRibbonUI ui;
        QnRibbonError error;
        EXPECT_FALSE(QnParseRibbonXmlUtf8(c.xml, ui, error)) << c.xml;
        EXPECT_NE(error.message.find(c.reason), std::string::npos) << c.xml << ": " << error.Text();
        EXPECT_EQ(error.line, c.line) << c.xml << ": " << error.Text();
        EXPECT_EQ(error.column, c.column) << c.xml << ": " << error.Text();
        EXPECT_TRUE(ui.tabs.empty());
    }
    // Nesting has a limit; a lone surrogate in wide text is refused.
    std::string deep = kHead;
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    QnRibbonUI ui;
    QnRibbonError error;
    EXPECT_FALSE(QnParseRibbonXmlUtf8(deep, ui, error));
    EXPECT_NE(error.message.find("nested too deeply"), std::string::npos);
    EXPECT_FALSE(QnParseRibbonXml(u"<a>\xD800</a>", ui, error));
    EXPECT_EQ(error.column, 4);
}

} // namespace
