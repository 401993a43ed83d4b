#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

using qntest::Cp1250;

const char* kNlsKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

// Points HKLM at a hive of its own, so the ANSI code page can be set through the registry.
class AnsiCodePage : public ::testing::Test {
protected:
    void SetUp() override {
        QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, dir_.file("machine.reg"));
        QnResetCodePage();
    }
    void TearDown() override {
        QnRegistrySetHiveFile(HKEY_LOCAL_MACHINE, "");
        QnResetCodePage();
    }
    void SetAcpValue(const std::string& text) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kNlsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)));
        RegCloseKey(key);
        QnResetCodePage();
    }

    qntest::TempDir dir_;
};

std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n) MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string ToBytes(UINT cp, const std::u16string& wide, BOOL* usedDefault = nullptr,
                    const char* def = nullptr) {
    int n =
        WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, def, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    if (n)
        WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, def,
                            usedDefault);
    return out;
}

std::string Lower(std::string s) {
    return CharLowerA(s.data());
}
std::string Upper(std::string s) {
    return CharUpperA(s.data());
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

int MbsCmp(const std::string& a, const std::string& b) {
    return Sign(_mbscmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                        reinterpret_cast<const unsigned char*>(b.c_str())));
}

// ---- conversions ------------------------------------------------------------------------------

TEST(CodePageConversion, PolishLettersHaveTheirWindows1250Bytes) {
    const std::u16string polish = u"ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż";
    const std::string bytes = "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF \xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF";
    BOOL usedDefault = TRUE;
    EXPECT_EQ(bytes, ToBytes(1250, polish, &usedDefault));
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(polish, ToWide(1250, bytes));
    EXPECT_EQ(bytes, Cp1250("ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż"));
    EXPECT_EQ("ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż", QnAnsiToUtf8(bytes, 1250));
}

TEST(CodePageConversion, RoundTripsThroughEachKindOfCodePage) {
    struct Case {
        UINT cp;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {1250, u"Zażółć gęślą jaźń"},       {1252, u"Ärger façade €"}, {28592, u"Łódź, Kraków"},
        {932, u"日本語のテキスト ｱｲｳ abc"}, {936, u"中文文本"},        {949, u"한국어"},
        {65001, u"Zażółć 日本 😀"},          {20127, u"plain ASCII"},
    };
    for (const auto& c : cases) {
        BOOL usedDefault = TRUE;
        std::string bytes = ToBytes(c.cp, c.text, c.cp == 65001 ? nullptr : &usedDefault);
        EXPECT_EQ(c.text, ToWide(c.cp, bytes)) << "code page " << c.cp;
        if (c.cp != 65001) {
            EXPECT_FALSE(usedDefault) << "code page " << c.cp;
        }
    }
    EXPECT_EQ("\x93\xFA\x96\x7B", ToBytes(932, u"日本"));
}

TEST(CodePageConversion, EveryByteOfASingleBytePageSurvivesARoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    for (UINT cp : {1250u, 1252u, 28592u})
        EXPECT_EQ(all, ToBytes(cp, ToWide(cp, all))) << "code page " << cp;
}

TEST(CodePageConversion, UnmappableCharactersBecomeTheDefaultCharacter) {
    BOOL usedDefault = FALSE;
    EXPECT_EQ("Za?\xF3??", ToBytes(1252, u"Zażółć", &usedDefault));
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ("a#b", ToBytes(1250, u"a日b", &usedDefault, "#"));
    EXPECT_TRUE(usedDefault);
    // A character outside the Basic Multilingual Plane is one character, so one replacement.
    EXPECT_EQ("x?y", ToBytes(1250, u"x😀y", &usedDefault));
    EXPECT_EQ("x?y", QnWideToAnsi(u"x\xD800y", 1250));
    bool used = false;
    EXPECT_EQ("?", QnWideToAnsi(u"日", 1250, &used));
    EXPECT_TRUE(used);
}

TEST(CodePageConversion, FollowsTheBufferSizeContract) {
    // -1: the text ends at its zero, which is converted and counted.
    EXPECT_EQ(4, MultiByteToWideChar(1250, 0, "abc", -1, nullptr, 0));
    EXPECT_EQ(3, MultiByteToWideChar(1250, 0, "abc", 3, nullptr, 0));
    WCHAR wide[8];
    std::fill(std::begin(wide), std::end(wide), u'x');
    EXPECT_EQ(4, MultiByteToWideChar(1250, 0, "abc", -1, wide, 4));
    EXPECT_EQ(std::u16string(u"abc\0x", 5), std::u16string(wide, 5));

    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(1250, 0, "abc", -1, wide, 3));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());

    const WCHAR* text = u"\x0105\x0107";
    EXPECT_EQ(3, WideCharToMultiByte(1250, 0, text, -1, nullptr, 0, nullptr, nullptr));
    char narrow[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(3, WideCharToMultiByte(1250, 0, text, -1, narrow, 3, nullptr, nullptr));
    EXPECT_EQ(std::string("\xB9\xE6\0x", 4), std::string(narrow, 4));
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(1250, 0, text, -1, narrow, 2, nullptr, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    // UTF-8 as a target uses no default character.
    BOOL used = FALSE;
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, &used));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(CodePageConversion, RejectsBadArguments) {
    WCHAR wide[4];
    struct Case {
        UINT cp;
        const char* src;
        int srcLen;
        int dstLen;
    };
    for (const Case& c : {Case{1250, "abc", 0, 4}, Case{1250, nullptr, 3, 4}, Case{1250, "abc", -2, 4},
                          Case{1250, "abc", 3, -1}, Case{12345, "abc", 3, 4}}) {
        SetLastError(0);
        EXPECT_EQ(0, MultiByteToWideChar(c.cp, 0, c.src, c.srcLen, wide, c.dstLen));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    }
    EXPECT_FALSE(IsValidCodePage(12345));
    EXPECT_TRUE(IsValidCodePage(1250));
    EXPECT_TRUE(IsValidCodePage(932));
}

TEST(CodePageConversion, DamagedInputFailsOnlyWhenAskedTo) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string lenient;
    };
    const std::vector<Case> cases = {
        {65001, "a\xC3(b", u"a\xFFFD(b"},
        {65001, "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"}, // an encoded surrogate
        {65001, "\xE2\x82", u"\xFFFD"},                 // cut short
        {932, "a\x82", u"a?"},                          // a lead byte without its trail byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lenient, ToWide(c.cp, c.bytes)) << c.cp;
        SetLastError(0);
        EXPECT_EQ(0, MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                         static_cast<int>(c.bytes.size()), nullptr, 0));
        EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
    }
}

TEST(CodePageConversion, LeadBytesOfDoubleBytePages) {
    struct Case {
        UINT cp;
        BYTE b;
        bool lead;
    };
    for (const Case& c :
         {Case{932, 0x81, true}, Case{932, 0x9F, true}, Case{932, 0xA0, false}, Case{932, 0xB1, false},
          Case{932, 0xE0, true}, Case{932, 0xFC, true}, Case{932, 0xFD, false}, Case{932, 'A', false},
          Case{936, 0xFE, true}, Case{949, 0xC9, true}, Case{950, 0x81, true}, Case{950, 0xFF, false},
          Case{1250, 0xA5, false}, Case{65001, 0xC4, false}}) {
        EXPECT_EQ(c.lead, IsDBCSLeadByteEx(c.cp, c.b) != FALSE) << c.cp << " " << int(c.b);
    }
}

TEST(CodePageConversion, Utf8Conveniences) {
    EXPECT_EQ(u"Zażółć 😀", QnUtf8ToWide("Zażółć 😀"));
    EXPECT_EQ("Zażółć 😀", QnWideToUtf8(u"Zażółć 😀"));
    EXPECT_EQ(Cp1250("Gęś"), QnUtf8ToAnsi("Gęś"));
    EXPECT_EQ(std::string("a\0b", 3), QnAnsiToUtf8(std::string("a\0b", 3)));
    EXPECT_EQ("", QnAnsiToUtf8(""));
}

// ---- letter case and ordering (default page 1250) ---------------------------------------------

TEST(CodePageCase, PolishLettersChangeCase) {
    EXPECT_EQ(Cp1250("ąćęłńóśźż zażółć"), Lower(Cp1250("ĄĆĘŁŃÓŚŹŻ ZAŻÓŁĆ")));
    EXPECT_EQ(Cp1250("ĄĆĘŁŃÓŚŹŻ ZAŻÓŁĆ"), Upper(Cp1250("ąćęłńóśźż zażółć")));
    EXPECT_EQ(Cp1250("1;ß§ ążx"), QnLowerAnsi(Cp1250("1;ß§ ĄŻX")));

    std::string partial = Cp1250("ŁŁŁ");
    EXPECT_EQ(2u, CharLowerBuffA(partial.data(), 2));
    EXPECT_EQ(Cp1250("łłŁ"), partial);
    // A character passed in the pointer itself.
    EXPECT_EQ(0xB3u,
              reinterpret_cast<std::uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(std::uintptr_t{0xA3}))));
}

TEST(CodePageCase, ComparisonsOrderBytesUnsignedAndShorterFirst) {
    struct Case {
        std::string a, b;
        int order;
    };
    const std::vector<Case> cases = {
        {"abc", "abd", -1},    {"ab", "abc", -1}, {"", "a", -1}, {"abc", "abc", 0},
        {Cp1250("ą"), "z", 1}, {"Z", "a", -1},    {"a", "A", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.order, MbsCmp(c.a, c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(-c.order, MbsCmp(c.b, c.a)) << c.b << " / " << c.a;
    }
    EXPECT_EQ(0, lstrcmpiA(Cp1250("ŁÓDŹ").c_str(), Cp1250("łódź").c_str()));
    EXPECT_EQ(-1, Sign(lstrcmpiA("ABC", "abd")));
    EXPECT_EQ(-1, Sign(lstrcmpiA(Cp1250("Żaba").c_str(), "zebra"))) << "English: Ż sorts with Z";
    EXPECT_EQ(0, _mbsicmp(reinterpret_cast<const unsigned char*>(Cp1250("Gęś").c_str()),
                          reinterpret_cast<const unsigned char*>(Cp1250("GĘŚ").c_str())));
}

// lstrcmp and lstrcmpi compare as CompareString does in the user's locale: a Polish user's list
// puts "Łza" after "Lato" and "Żaba" after "Zakres", not after every plain letter as the bytes of
// Windows-1250 would.
TEST(UserLocaleOrder, PolishTextsSortByThePolishAlphabet) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const char name[] = "pl-PL";
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "LocaleName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name));
    std::vector<std::string> words;
    for (const char* w : {"Żaba", "Zakres", "Łza", "Lato", "Ćma", "Cena", "dom", "Płeć", "Pora", "Pełne",
                          "Właściciel", "Wydział"})
        words.push_back(Cp1250(w));
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) < 0; });
    std::vector<std::string> expected;
    for (const char* w : {"Cena", "Ćma", "dom", "Lato", "Łza", "Pełne", "Płeć", "Pora", "Właściciel",
                          "Wydział", "Zakres", "Żaba"})
        expected.push_back(Cp1250(w));
    EXPECT_EQ(words, expected);
    EXPECT_EQ(0, lstrcmpiA(Cp1250("ŁÓDŹ").c_str(), Cp1250("łódź").c_str()));
    EXPECT_NE(0, lstrcmpA(Cp1250("ŁÓDŹ").c_str(), Cp1250("łódź").c_str()));
    EXPECT_NE(0, lstrcmpiA("co-op", "coop")) << "only equal texts compare equal";
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "LocaleName"));
    RegCloseKey(key);
}

// CompareString compares in the locale it is given, whatever the user's is: a caller comparing
// many names takes the user's locale once instead of at every comparison.
TEST(UserLocaleOrder, CompareStringTakesTheLocaleGiven) {
    const std::string zaba = Cp1250("Żaba");
    EXPECT_EQ(CSTR_GREATER_THAN,
              CompareStringA(QN_LCID_PL_PL, NORM_IGNORECASE, zaba.c_str(), -1, "Zakres", -1));
    EXPECT_EQ(CSTR_LESS_THAN, CompareStringA(QN_LCID_EN_US, NORM_IGNORECASE, zaba.c_str(), -1, "Zakres", -1));
    EXPECT_EQ(CSTR_EQUAL, CompareStringA(QN_LCID_PL_PL, NORM_IGNORECASE, Cp1250("ŁÓDŹ").c_str(), -1,
                                         Cp1250("łódź").c_str(), -1));
    EXPECT_NE(CSTR_EQUAL,
              CompareStringA(QN_LCID_PL_PL, 0, Cp1250("ŁÓDŹ").c_str(), -1, Cp1250("łódź").c_str(), -1));
    EXPECT_EQ(CSTR_EQUAL, CompareStringA(QN_LCID_EN_US, 0, "abcdef", 3, "abc", -1));
    EXPECT_EQ(Sign(lstrcmpiA(zaba.c_str(), "Zakres")) + 2,
              CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, zaba.c_str(), -1, "Zakres", -1));
    SetLastError(0);
    EXPECT_EQ(0, CompareStringA(QN_LCID_PL_PL, 0, nullptr, -1, "a", -1));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

// ---- the ANSI code page from the registry -----------------------------------------------------

TEST_F(AnsiCodePage, IsReadFromTheRegistryWithADefaultOf1250) {
    EXPECT_EQ(1250u, GetACP());
    SetAcpValue("1252");
    EXPECT_EQ(1252u, GetACP());
    // Cached until reset.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kNlsKey, 0, KEY_ALL_ACCESS, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "ACP"));
    RegCloseKey(key);
    EXPECT_EQ(1252u, GetACP());
    QnResetCodePage();
    EXPECT_EQ(1250u, GetACP());

    for (const char* bad : {"abc", "99999", "", "12x", "1"}) {
        SetAcpValue(bad);
        EXPECT_EQ(1250u, GetACP()) << bad;
    }
}

TEST_F(AnsiCodePage, CaseAndConversionFollowTheCodePage) {
    SetAcpValue("1252");
    ASSERT_EQ(1252u, GetACP());
    EXPECT_EQ("\xE4\xF6\xFC", Lower("\xC4\xD6\xDC")); // ÄÖÜ
    EXPECT_EQ("\xA5", Lower("\xA5"));                 // ¥ here, Ą in 1250
    EXPECT_EQ(u"\u00A5", QnAnsiToWide("\xA5"));
    EXPECT_EQ("\xC4", QnUtf8ToAnsi("Ä"));
}

TEST_F(AnsiCodePage, DoubleBytePageTreatsLeadAndTrailAsOneUnit) {
    SetAcpValue("932");
    ASSERT_EQ(932u, GetACP());
    EXPECT_TRUE(IsDBCSLeadByte(0x83));
    // 0x83 0x41 is katakana A: its trail byte is not the letter 'A'.
    EXPECT_EQ("\x83\x41"
              "b",
              Lower("\x83\x41"
                    "B"));
    // Byte by byte 0x81 sorts before 0xA1 (half-width katakana); as a unit 0x8140 sorts after.
    EXPECT_EQ(1, MbsCmp("\x81\x40", "\xA1"));
    EXPECT_EQ(-1, MbsCmp("\x83\x41", "\x83\x42"));
    EXPECT_EQ(1, MbsCmp("\x83\x41", "\x83"));
    EXPECT_EQ(0, lstrcmpiA("\x83\x41"
                           "ABC",
                           "\x83\x41"
                           "abc"));
    EXPECT_NE(0, lstrcmpiA("\x83\x41", "\x83\x61"));
}

} // namespace

TEST(CodePageInfo, CharacterSizesAndLeadByteRanges) {
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(1250, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    EXPECT_EQ(info.DefaultChar[0], '?');
    EXPECT_EQ(info.LeadByte[0], 0);
    ASSERT_TRUE(GetCPInfo(932, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_EQ((std::vector<int>{info.LeadByte[0], info.LeadByte[1], info.LeadByte[2], info.LeadByte[3],
                                info.LeadByte[4]}),
              (std::vector<int>{0x81, 0x9F, 0xE0, 0xFC, 0}));
    ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
    EXPECT_EQ(info.MaxCharSize, 4u);
    EXPECT_FALSE(GetCPInfo(12345, &info));
}

// GetCPInfoExA names a code page as the system does, the number padded and what it is in
// brackets, in the user's language; the ANSI code page by CP_ACP.
TEST(CodePageInfo, TheNameIsTheSystemsInTheUsersLanguage) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    struct Case {
        const char* locale;
        UINT codePage;
        std::string name; // UTF-8
        UINT number;
    };
    for (const Case& c : {Case{"en-US", CP_ACP, "1250  (ANSI - Central Europe)", 1250},
                          Case{"pl-PL", CP_ACP, "1250  (ANSI - Europa Środkowa)", 1250},
                          Case{"en-US", 932, "932   (ANSI/OEM - Japanese Shift-JIS)", 932},
                          Case{"pl-PL", CP_UTF8, "65001 (UTF-8)", 65001}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, "LocaleName", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.locale),
                                 DWORD(strlen(c.locale) + 1)));
        CPINFOEXA info{};
        ASSERT_TRUE(GetCPInfoExA(c.codePage, 0, &info));
        EXPECT_EQ(info.CodePageName, Cp1250(c.name));
        EXPECT_EQ(info.CodePage, c.number);
    }
    CPINFOEXA info{};
    EXPECT_FALSE(GetCPInfoExA(12345, 0, &info));
    EXPECT_FALSE(GetCPInfoExA(1250, 1, &info));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "LocaleName"));
    RegCloseKey(key);
}
