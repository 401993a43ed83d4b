// Numbers read and written under the C library's Polish locale (decimal comma, as on every Polish
// desktop, where Qt and the command line both take the user's locale): the mailbox reader still
// reads "187.5", times with fractions of a second still parse, doubles are written with a point,
// and OLE Automation's text conversions do not change.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "engine/ValueFormatter.h"
#include "platform/com/ComPtr.h"
#include "platform/com/OleAuto.h"
#include "platform/com/Variant.h"
#include "platform/mapi/JsonReader.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/mapi/QnMAPIExtras.h"
#include "platform/win/WinNls.h"
#include "support/TestSupport.h"

namespace {

using Props::FieldRole;

// The C library's locale for the scope of one test; the test fails when the locale is not
// installed (scripts/setup.sh generates it).
class CLocale {
public:
    explicit CLocale(const char* name) {
        saved_ = std::setlocale(LC_ALL, nullptr);
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool Ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

#define REQUIRE_POLISH_LOCALE(scope)                                                                  \
    CLocale scope("pl_PL.UTF-8");                                                                     \
    ASSERT_TRUE(scope.Ok()) << "the pl_PL.UTF-8 locale is not installed (scripts/setup.sh makes it)"; \
    ASSERT_STREQ(std::localeconv()->decimal_point, ",")

std::string Written(const SPropValue& v) {
    std::string out;
    const CDateFormat dates(QnRegionalFormats{});
    AppendPropValue(out, v, FieldRole::Value, dates);
    return out;
}

TEST(PolishCLocale, DoublesAreWrittenWithAPoint) {
    REQUIRE_POLISH_LOCALE(polish);
    SPropValue d{};
    d.ulPropTag = PROP_TAG(PT_DOUBLE, 0x8102);
    for (const auto& [value, text] : {std::pair{187.0, "187.0000"}, std::pair{-0.5, "-0.5000"},
                                      std::pair{1e6 / 3, "333333.3333"}, std::pair{0.00005, "0.0001"}}) {
        d.Value.dbl = value;
        EXPECT_EQ(Written(d), text);
    }
    SPropValue f{};
    f.ulPropTag = PROP_TAG(PT_R4, 0x8103);
    f.Value.flt = 2.25f;
    EXPECT_EQ(Written(f), "2.2500");
}

TEST(PolishCLocale, TheMailboxReaderReadsPointsAndFractionsOfSeconds) {
    REQUIRE_POLISH_LOCALE(polish);
    const std::string json = R"({"store": {"name": "S"}, "folders": [{"name": "Tasks", "class": "IPF.Task",
        "items": [{"class": "IPM.Task", "props": {"PR_SUBJECT": "t",
            "PR_CREATION_TIME": "2026-03-29T00:30:07.25Z"},
          "named": [{"set": "PSETID_Task", "id": "0x8102", "type": "PT_DOUBLE", "value": 187.5}]}]}]})";
    QnComPtr<IMsgStore> store;
    std::string error;
    ASSERT_EQ(QnOpenMailboxText(json, "pl.json", store.Receive(), &error), S_OK) << error;

    qnjson::Value v;
    v.kind = qnjson::Value::Kind::Number;
    for (const auto& [text, expected] : {std::pair{"187.5", 187.5}, std::pair{"-1.25e2", -125.0}, std::pair{"3", 3.0}}) {
        v.text = text;
        double d = 0;
        EXPECT_TRUE(qnjson::ToDouble(v, d)) << text;
        EXPECT_EQ(d, expected) << text;
    }
    v.text = "187,5";
    double d = 0;
    EXPECT_FALSE(qnjson::ToDouble(v, d)); // JSON has no decimal comma, in any locale
}

TEST(PolishCLocale, AutomationTextOfNumbersIsTheSame) {
    REQUIRE_POLISH_LOCALE(polish);
    VARIANT in, out;
    VariantInit(&in);
    VariantInit(&out);
    in.vt = VT_R8;
    in.dblVal = 2.5;
    ASSERT_EQ(VariantChangeType(&out, &in, 0, VT_BSTR), S_OK);
    EXPECT_EQ(QnWideToUtf8(std::u16string(out.bstrVal, SysStringLen(out.bstrVal))), "2.5");
    VariantClear(&out);
    VariantClear(&in);
    in.vt = VT_BSTR;
    in.bstrVal = SysAllocString(u"+12.75");
    ASSERT_EQ(VariantChangeType(&out, &in, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 12.75);
    VariantClear(&in);
}

} // namespace
