#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinBase.h"
#include "platform/win/WinError.h"
#include "platform/win/WinMessage.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "support/TestSupport.h"

namespace {

TEST(SystemMessage, GivesThePublishedTexts) {
    struct Case {
        DWORD code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_CANCELLED, "The operation was canceled by the user."},
        {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
        {static_cast<DWORD>(E_FAIL), "Unspecified error"},
        {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure"},
        {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
        {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), "Member not found."},
        {static_cast<DWORD>(DISP_E_TYPEMISMATCH), "Type mismatch."},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
        {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
        {static_cast<DWORD>(STG_E_MEDIUMFULL), "There is insufficient disk space to complete operation."},
        {static_cast<DWORD>(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
        // FACILITY_WIN32 result codes take the text of their error code.
        {static_cast<DWORD>(E_ACCESSDENIED), "Access is denied."},
        {static_cast<DWORD>(E_INVALIDARG), "The parameter is incorrect."},
        {static_cast<DWORD>(E_HANDLE), "The handle is invalid."},
        {static_cast<DWORD>(E_OUTOFMEMORY),
         "Not enough memory resources are available to complete this operation."},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_DISK_FULL)), "There is not enough space on the disk."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.text) + "\r\n", QnSystemMessageText(c.code)) << std::hex << c.code;
}

TEST(SystemMessage, EveryCodeTheSystemMeetsHasOneLineOfText) {
    std::vector<DWORD> codes = {0,    1,    2,    3,    4,    5,    6,    8,    13,   14,   15,   18,   19,
                                21,   25,   29,   30,   31,   32,   33,   38,   39,   50,   80,   82,   87,
                                109,  110,  111,  112,  120,  122,  123,  126,  127,  131,  145,  161,  170,
                                183,  193,  203,  206,  234,  259,  267,  317,  998,  1011, 1012, 1013, 1015,
                                1018, 1113, 1117, 1223, 1400, 1812, 1813, 1814, 1815, 1921};
    for (HRESULT hr : {E_UNEXPECTED,
                       E_NOTIMPL,
                       E_NOINTERFACE,
                       E_POINTER,
                       E_ABORT,
                       E_FAIL,
                       DISP_E_UNKNOWNINTERFACE,
                       DISP_E_MEMBERNOTFOUND,
                       DISP_E_PARAMNOTFOUND,
                       DISP_E_TYPEMISMATCH,
                       DISP_E_UNKNOWNNAME,
                       DISP_E_NONAMEDARGS,
                       DISP_E_BADVARTYPE,
                       DISP_E_EXCEPTION,
                       DISP_E_OVERFLOW,
                       DISP_E_BADINDEX,
                       DISP_E_BADPARAMCOUNT,
                       DISP_E_PARAMNOTOPTIONAL,
                       STG_E_INVALIDFUNCTION,
                       STG_E_FILENOTFOUND,
                       STG_E_ACCESSDENIED,
                       STG_E_INVALIDPOINTER,
                       STG_E_MEDIUMFULL,
                       STG_E_READFAULT,
                       STG_E_WRITEFAULT,
                       STG_E_INVALIDPARAMETER,
                       CLASS_E_NOAGGREGATION,
                       CLASS_E_CLASSNOTAVAILABLE,
                       REGDB_E_CLASSNOTREG,
                       REGDB_E_READREGDB,
                       REGDB_E_WRITEREGDB,
                       CO_E_NOTINITIALIZED})
        codes.push_back(static_cast<DWORD>(hr));
    for (DWORD code : codes) {
        std::string text = QnSystemMessageText(code);
        ASSERT_GE(text.size(), 3u) << std::hex << code;
        EXPECT_EQ("\r\n", text.substr(text.size() - 2)) << std::hex << code;
        EXPECT_EQ(text.size() - 2, text.find_first_of("\r\n")) << std::hex << code;
    }
}

TEST(SystemMessage, FormatMessageFillsABufferOrAllocatesOne) {
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    char buffer[256];
    DWORD n = FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string("Access is denied.\r\n"), std::string(buffer));
    EXPECT_EQ(19u, n);

    SetLastError(0);
    EXPECT_EQ(0u, FormatMessageA(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 19, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());

    char* allocated = nullptr;
    n = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, static_cast<DWORD>(E_NOINTERFACE), 0,
                       reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
    ASSERT_NE(nullptr, allocated);
    EXPECT_EQ(std::string("No such interface supported\r\n"), std::string(allocated));
    EXPECT_EQ(29u, n);
    EXPECT_EQ(nullptr, LocalFree(allocated));
}

// Texts follow the thread's user-interface language where the system has them in Polish, and
// stay English where it has not; an explicit language is taken as asked.
TEST(SystemMessage, PolishTextsWhereThePlatformHasThem) {
    auto format = [](DWORD id, DWORD language) {
        char buffer[512] = {};
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id,
                                 language, buffer, sizeof buffer, nullptr);
        return std::string(buffer, n);
    };
    EXPECT_EQ(GetThreadUILanguage(), 0x0409);
    EXPECT_EQ(format(3, 0x0400), "The system cannot find the path specified.\r\n");
    EXPECT_EQ(format(3, MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)),
              qntest::Cp1250("Nie można odnaleźć określonej ścieżki.\r\n"));
    SetThreadUILanguage(MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT));
    EXPECT_EQ(
        format(32, 0x0400),
        qntest::Cp1250(
            "Proces nie może uzyskać dostępu do pliku, ponieważ jest on używany przez inny proces.\r\n"));
    EXPECT_EQ(format(static_cast<DWORD>(HRESULT_FROM_WIN32(112)), 0),
              qntest::Cp1250("Za mało miejsca na dysku.\r\n"));
    EXPECT_EQ(format(1400, 0), "Invalid window handle.\r\n") << "English where there is no Polish text";
    EXPECT_EQ(format(3, 0x0409), "The system cannot find the path specified.\r\n");
    SetThreadUILanguage(0);
    EXPECT_EQ(QnSystemMessageText(5), "Access is denied.\r\n");
}

// A thread starts in the user's display language, which the environment's message locale gives,
// as Windows gives every thread the account's: a Polish desktop reads Polish system texts in any
// host, not only in the command line that sets the language itself.
TEST(SystemMessage, ThreadsStartInTheUsersLanguage) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LANGID expected;
    };
    const LANGID polish = MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT), english = 0x0409;
    for (const Case& c : {Case{nullptr, nullptr, "pl_PL.UTF-8", polish}, Case{nullptr, nullptr, "en_GB.UTF-8", english},
                          Case{nullptr, "pl_PL.UTF-8", "en_US.UTF-8", polish}, Case{"C.UTF-8", "pl_PL.UTF-8", "pl_PL", english},
                          Case{nullptr, nullptr, nullptr, english}}) {
        auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
        put("LC_ALL", c.lcAll);
        put("LC_MESSAGES", c.lcMessages);
        put("LANG", c.lang);
        LANGID seen = 0, reset = 0;
        std::string text;
        std::thread([&] {
            seen = GetThreadUILanguage();
            text = QnSystemMessageText(3);
            SetThreadUILanguage(english);
            reset = SetThreadUILanguage(0);
        }).join();
        EXPECT_EQ(seen, c.expected) << (c.lang ? c.lang : "");
        EXPECT_EQ(reset, c.expected);
        EXPECT_EQ(text, c.expected == polish ? qntest::Cp1250("Nie można odnaleźć określonej ścieżki.\r\n")
                                             : std::string("The system cannot find the path specified.\r\n"));
    }
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
}

TEST(SystemMessage, MapiCodesHaveNoSystemText) {
    const DWORD flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    for (DWORD code :
         {0x80040107u, 0x8004010Fu, 0x80040115u, 0x80040102u, 0x80040600u, 0x80040201u, 0x8007FFFFu}) {
        char* allocated = nullptr;
        SetLastError(0);
        EXPECT_EQ(0u,
                  FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<LPSTR>(&allocated), 0, nullptr))
            << std::hex << code;
        EXPECT_EQ(nullptr, allocated);
        EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());
        EXPECT_EQ("", QnSystemMessageText(code));
    }
}

TEST(MessageBoxSeam, HandlerSeesEveryBoxAndAnswersIt) {
    const std::string text = qntest::Cp1250("Błąd zapisu"), caption = "Brantwell Fernwick";
    {
        qntest::MessageBoxCapture capture(IDRETRY);
        EXPECT_EQ(IDRETRY,
                  MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_RETRYCANCEL | MB_ICONERROR));
        EXPECT_EQ(IDRETRY, MessageBoxA(nullptr, "second", nullptr, MB_OK));
        ASSERT_EQ(2u, capture.boxes().size());
        EXPECT_EQ(text, capture.boxes()[0].text);
        EXPECT_EQ(caption, capture.boxes()[0].caption);
        EXPECT_EQ(MB_RETRYCANCEL | MB_ICONERROR, capture.boxes()[0].style);
        EXPECT_EQ("Error", capture.boxes()[1].caption); // no caption: Windows shows "Error"

        // Installing returns the handler it replaces; putting it back restores it.
        auto previous =
            QnSetMessageBoxHandler([](HWND, const std::string&, const std::string&, UINT) { return IDYES; });
        EXPECT_EQ(IDYES, MessageBoxA(nullptr, "x", "y", MB_YESNO));
        ASSERT_TRUE(previous);
        QnSetMessageBoxHandler(previous);
        EXPECT_EQ(IDRETRY, MessageBoxA(nullptr, "x", "y", MB_OK));
        EXPECT_EQ(3u, capture.boxes().size());
    }
    EXPECT_FALSE(QnSetMessageBoxHandler(nullptr)); // the capture put the default back
}

TEST(MessageBoxSeam, DefaultWritesToStandardErrorAndAnswersByStyle) {
    struct Case {
        UINT style;
        int answer;
    };
    for (const Case& c :
         {Case{MB_OK | MB_ICONERROR, IDOK}, Case{MB_OKCANCEL, IDCANCEL}, Case{MB_ABORTRETRYIGNORE, IDABORT},
          Case{MB_YESNOCANCEL, IDCANCEL}, Case{MB_YESNO, IDNO}, Case{MB_RETRYCANCEL, IDCANCEL}}) {
        ::testing::internal::CaptureStderr();
        int answer =
            MessageBoxA(nullptr, qntest::Cp1250("Zażółć").c_str(), qntest::Cp1250("Błąd").c_str(), c.style);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.answer, answer) << c.style;
        EXPECT_EQ("[Błąd] Zażółć\n", err);
    }
}

// MessageBoxW passes the same seam: the handler has the ANSI texts and, while that box is shown,
// the whole ones (a box it shows from within has only its own); no handler: UTF-8 on standard error.
TEST(MessageBoxSeam, TheWideBoxGivesItsWholeTextsBesideTheAnsiOnes) {
    ASSERT_EQ(GetACP(), 1250u);
    const QnWideString text = QnUtf8ToWide("Проект – łódź 😀"), caption = QnUtf8ToWide("Błąd");
    std::vector<std::string> seen;
    const unsigned long long lostBefore = QnUnmappedCharacterCount();
    auto previous = QnSetMessageBoxHandler([&](HWND, const std::string& t, const std::string& c, UINT style) {
        const QnWideBoxText* whole = QnMessageBoxWideText();
        seen.push_back(t + "|" + c + "|" +
                       (whole ? QnWideToUtf8(whole->text) + "|" + QnWideToUtf8(whole->caption) : "-"));
        if (style == MB_OK) MessageBoxA(nullptr, "inner", "x", MB_YESNO);
        return IDYES;
    });
    EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK), IDYES);
    EXPECT_EQ(QnMessageBoxWideText(), nullptr);
    QnSetMessageBoxHandler(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], qntest::Cp1250("?????? – łódź ?|Błąd|") + "Проект – łódź 😀|Błąd");
    EXPECT_EQ(seen[1], "inner|x|-");
    // The "?" of the ANSI texts are no loss: the box shows the whole ones.
    EXPECT_EQ(QnUnmappedCharacterCount(), lostBefore);

    previous = QnSetMessageBoxHandler(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), nullptr, MB_YESNO), IDNO);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Error] Проект – łódź 😀\n");
    QnSetMessageBoxHandler(previous);
}

TEST(MessageBoxSeam, HandlerSlotIsSafeAcrossThreads) {
    auto yes = [](HWND, const std::string&, const std::string&, UINT) { return IDYES; };
    auto ok = [](HWND, const std::string&, const std::string&, UINT) { return IDOK; };
    QnSetMessageBoxHandler(yes);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t < 2) {
                    QnSetMessageBoxHandler(i % 2 ? QnMessageBoxHandler(yes) : QnMessageBoxHandler(ok));
                } else {
                    int answer = MessageBoxA(nullptr, "text", "caption", MB_YESNO);
                    if (answer != IDYES && answer != IDOK) ++wrong;
                }
            }
        });
    for (auto& th : threads)
        th.join();
    QnSetMessageBoxHandler(nullptr);
    EXPECT_EQ(0, wrong.load());
}

} // namespace
