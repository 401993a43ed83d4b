// Character-set names as mail and HTML write them, and the code page an HTML text names for
// itself.
#include <gtest/gtest.h>

#include "platform/win/HtmlCharset.h"
#include "platform/win/WinNls.h"

namespace {

TEST(HtmlCharset, NamesOfCharacterSets) {
    struct Case {
        const char* name;
        UINT cp;
    } cases[] = {
        {"utf-8", CP_UTF8},  {"UTF8", CP_UTF8},       {"windows-1250", 1250}, {"Windows-1252", 1252},
        {"cp1251", 1251},    {"iso-8859-1", 28591},   {"ISO-8859-2", 28592},  {"iso-8859-15", 28605},
        {"us-ascii", 20127}, {"koi8-r", 20866},       {"shift_jis", 932},     {"gb2312", 936},
        {"big5", 950},       {"ks_c_5601-1987", 949}, {"\"utf-8\"", CP_UTF8}, {" ibm852 ", 852},
        {"windows-9999", 0}, {"iso-8859-99", 0},      {"x-unknown", 0},       {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QnCodePageOfCharset(c.name), c.cp);
    }
}

TEST(HtmlCharset, TheCodePageAnHtmlTextNames) {
    struct Case {
        const char* html;
        UINT cp;
    } cases[] = {
        {"<html><head><meta charset=\"utf-8\"></head>", CP_UTF8},
        {"<META charset = 'windows-1250' />", 1250},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">", 28592},
        {"\xEF\xBB\xBF<p>x</p>", CP_UTF8},
        // A meta tag that names no page the platform knows, then one that does.
        {"<meta charset=\"x-unknown\"><meta charset=\"cp1251\">", 1251},
        {"<meta name=\"charset\" content=\"a\"><p>", 0},
        {"<html><body><meta charset=\"utf-8\">", 0}, // the body names nothing
        {"<p>no meta</p>", 0},
        {"<meta charset=", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(QnHtmlCodePage(c.html), c.cp);
    }
}

} // namespace
