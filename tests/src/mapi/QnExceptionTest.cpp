#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "mapi/QnException.h"
#include "persist/QnMemoryArchive.h"
#include "platform/mapi/MAPIDefs.h"
#include "platform/win/WinMessage.h"
#include "support/TestSupport.h"

using namespace Error;

namespace {

// Codes the system has no text for.
constexpr HRESULT kNoSystemText = static_cast<HRESULT>(0x80041234);
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

} // namespace

TEST(MapiErrorNames, HoldsEveryRowOnceWithTheNineDescriptions) {
    EXPECT_EQ(MapiErrorNames.size(), 74u);
    std::set<std::string> texts;
    std::set<HRESULT> codes;
    for (const MapiErrorName& row : MapiErrorNames) {
        texts.insert(row.text);
        codes.insert(row.code);
    }
    EXPECT_EQ(texts.size(), 74u);
    EXPECT_EQ(codes.size(), 74u);

    EXPECT_EQ(MapiErrorNames.front().code, MAPI_E_INTERFACE_NOT_SUPPORTED);
    EXPECT_STREQ(MapiErrorNames.front().text, "MAPI_E_INTERFACE_NOT_SUPPORTED");
    EXPECT_EQ(MapiErrorNames.back().code, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_STREQ(MapiErrorNames.back().text, "MAPI_E_NOT_ENOUGH_MEMORY");

    const std::set<std::string> described = {
        "Text string is too long (MAPI_E_STRING_TOO_LONG)",
        "Unknown flags (MAPI_E_UNKNOWN_FLAGS)",
        "Invalid object entry id (MAPI_E_INVALID_ENTRYID)",
        "Element not found (MAPI_E_NOT_FOUND)",
        "MAPI logon failed (MAPI_E_LOGON_FAILED)",
        "Action canceled by the user (MAPI_E_USER_CANCEL)",
        "Network error (MAPI_E_NETWORK_ERROR)",
        "File system error or PST file size exceeded 2GB (MAPI_E_DISK_ERROR)",
        "Access denied (MAPI_E_NO_ACCESS)",
    };
    int withDescription = 0;
    for (const MapiErrorName& row : MapiErrorNames) {
        const std::string text = row.text;
        if (text.find(' ') != std::string::npos) {
            ++withDescription;
            EXPECT_TRUE(described.count(text)) << text;
        } else {
            EXPECT_TRUE(text.rfind("MAPI_E_", 0) == 0 || text.rfind("MAPI_W_", 0) == 0) << text;
        }
    }
    EXPECT_EQ(withDescription, 9);
}

TEST(MapiErrorText, NamesTheCodeOrFallsBackToTheSystemText) {
    EXPECT_EQ(MapiErrorText(MAPI_E_NOT_FOUND), "Element not found (MAPI_E_NOT_FOUND) (0x8004010f).");
    EXPECT_EQ(MapiErrorText(MAPI_W_ERRORS_RETURNED), "MAPI_W_ERRORS_RETURNED (0x40380).");
    // E_ACCESSDENIED is MAPI_E_NO_ACCESS: the table wins over the system text.
    EXPECT_EQ(MapiErrorText(E_ACCESSDENIED), "Access denied (MAPI_E_NO_ACCESS) (0x80070005).");
    // Not in the table: the system text, line end included.
    EXPECT_EQ(MapiErrorText(kFileNotFound), "The system cannot find the file specified.\r\n (0x80070002).");
    EXPECT_EQ(MapiErrorText(kNoSystemText), " (0x80041234).");
    EXPECT_EQ(MapiErrorText(0), " (0).");
}

TEST(QnExceptionMAPI, ComposesMessageAndCodeName) {
    QnExceptionMAPI error(MAPI_E_NOT_FOUND, "Failed to open folder.", "Command", "CExportCommand::Run", 12);
    EXPECT_EQ(error.GetType(), 3u);
    EXPECT_EQ(error.GetMessage(),
              "Failed to open folder. \nElement not found (MAPI_E_NOT_FOUND) (0x8004010f).");

    QnExceptionMAPI unknown(kNoSystemText, "", nullptr, nullptr, 0);
    EXPECT_EQ(unknown.GetMessage(), " (0x80041234).");
    QnExceptionMAPI unknownWithMessage(kNoSystemText, "Failed.", nullptr, nullptr, 0);
    EXPECT_EQ(unknownWithMessage.GetMessage(), "Failed. \n (0x80041234).");
}

TEST(QnExceptionCommon, ComposesSystemTextCodeAndMessage) {
    QnExceptionCommon error("Exporter", "CExporter::Proceed", 40);
    error.SetCode(5);
    error.SetMessage(qntest::Cp1250("Nie można otworzyć pliku:\nC:\\a.csv"));
    EXPECT_EQ(error.GetType(), 2u);
    EXPECT_EQ(error.GetMessage(),
              qntest::Cp1250("Access is denied. (0x5)\n\nNie można otworzyć pliku:\nC:\\a.csv"));

    QnExceptionCommon zero(0, "  message  \r\n", nullptr, nullptr, 0);
    // Only the outer blanks of the whole text go.
    EXPECT_EQ(zero.GetMessage(), "(0)   message");
    QnExceptionCommon noText(kNoSystemText, "", nullptr, nullptr, 0);
    EXPECT_EQ(noText.GetMessage(), "(0x80041234)");
}

TEST(QnException, ReducesTheFileToItsName) {
    EXPECT_EQ(QnExceptionText("C:\\src\\addin\\Exporter.cpp", 1).GetFileName(), "Exporter.cpp");
    EXPECT_EQ(QnExceptionText("src/engine/PropsBagReader", "f", 1).GetFileName(), "PropsBagReader");
    EXPECT_EQ(QnExceptionText(nullptr, 0).GetFileName(), "");
    EXPECT_EQ(QnExceptionText("Exporter", 7).GetFunctionName(), "");
    EXPECT_EQ(QnSourceFileName("/work/src/engine/Exporter.cpp"), "Exporter");

    try {
        throw QnExceptionMAPI(E_FAIL, "x", QN_ERROR_SITE("Test::Raise"));
    } catch (const QnException& error) {
        EXPECT_EQ(error.GetFileName(), "QnExceptionTest");
        EXPECT_EQ(error.GetFunctionName(), "Test::Raise");
        EXPECT_GT(error.GetLine(), 0);
    }
}

TEST(QnException, ShowMessageTrimsOrNamesFileAndLine) {
    qntest::MessageBoxCapture boxes(IDOK);
    QnExceptionText empty("C:\\src\\Exporter", "CExporter::Proceed", 77);
    EXPECT_EQ(empty.ShowMessage(0x50010), IDOK);

    QnExceptionText blanks("Dialog", 5);
    blanks.SetMessage(" \t\r\n\v\f ");
    blanks.ShowMessage(MB_ICONERROR);

    QnExceptionText text(nullptr, 0);
    text.SetMessage(qntest::Cp1250(" \r\nNie wybrano pól.\r\n "));
    text.ShowMessage(MB_ICONEXCLAMATION);

    ASSERT_EQ(boxes.boxes().size(), 3u);
    EXPECT_EQ(boxes.boxes()[0].text, "Unknown error occured\nFile: Exporter, Line: 77");
    EXPECT_EQ(boxes.boxes()[0].caption, "Error");
    EXPECT_EQ(boxes.boxes()[0].style, 0x50010u);
    EXPECT_EQ(boxes.boxes()[1].text, "Unknown error occured\nFile: Dialog, Line: 5");
    EXPECT_EQ(boxes.boxes()[2].text, qntest::Cp1250("Nie wybrano pól."));
    EXPECT_EQ(boxes.boxes()[2].style, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST(QnException, CloneKeepsClassAndFields) {
    QnExceptionMAPI mapi(MAPI_E_NOT_FOUND, "Failed to open folder.", "Command", "Run", 3);
    std::unique_ptr<QnException> copy = mapi.Clone();
    ASSERT_NE(dynamic_cast<QnExceptionMAPI*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetType(), 3u);
    EXPECT_EQ(copy->GetMessage(), mapi.GetMessage());
    EXPECT_EQ(copy->GetFunctionName(), "Run");

    QnExceptionCommon common(5, "m", "F", "G", 1);
    copy = common.Clone();
    EXPECT_EQ(dynamic_cast<QnExceptionMAPI*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetType(), 2u);
    EXPECT_EQ(copy->GetMessage(), common.GetMessage());

    QnExceptionText text("F", 2);
    text.SetMessage("t");
    copy = text.Clone();
    EXPECT_EQ(copy->GetType(), 4u);
    EXPECT_EQ(copy->GetMessage(), "t");
    EXPECT_EQ(copy->GetLine(), 2);
}

TEST(QnException, StoreWritesItemsAndLoadReadsThemBack) {
    QnExceptionMAPI mapi(MAPI_E_NOT_FOUND, "Failed to open folder.", "Command", "Run", 33);
    QnMemoryArchive archive;
    mapi.Store(archive);

    QnMemoryArchive expected;
    expected.WriteString("Command");
    expected.WriteString("Run");
    expected.WriteInt(33);
    expected.WriteInt(MAPI_E_NOT_FOUND);
    expected.WriteString("Failed to open folder.");
    ASSERT_EQ(archive.Used(), expected.Used());
    EXPECT_EQ(0, std::memcmp(archive.Data(), expected.Data(), archive.Used()));

    archive.Seek(0);
    QnExceptionMAPI loaded(0, "", nullptr, nullptr, 0);
    loaded.Load(archive);
    EXPECT_EQ(loaded.GetFileName(), "Command");
    EXPECT_EQ(loaded.GetFunctionName(), "Run");
    EXPECT_EQ(loaded.GetLine(), 33);
    EXPECT_EQ(loaded.GetCode(), MAPI_E_NOT_FOUND);
    EXPECT_EQ(loaded.GetMessage(), mapi.GetMessage());

    QnExceptionText text("Dialog", "CDlgExport::OnExport", 9);
    text.SetMessage(qntest::Cp1250("Nie wybrano pól."));
    QnMemoryArchive textArchive;
    text.Store(textArchive);
    textArchive.Seek(0);
    QnExceptionText textLoaded(nullptr, 0);
    textLoaded.Load(textArchive);
    EXPECT_EQ(textLoaded.GetFileName(), "Dialog");
    EXPECT_EQ(textLoaded.GetFunctionName(), "CDlgExport::OnExport");
    EXPECT_EQ(textLoaded.GetLine(), 9);
    EXPECT_EQ(textLoaded.GetMessage(), qntest::Cp1250("Nie wybrano pól."));
}

TEST(QnException, LoadFromAShortArchiveKeepsWhatIsMissing) {
    QnMemoryArchive archive;
    archive.WriteString("OnlyFile");
    archive.Seek(0);
    QnExceptionCommon error(7, "kept", "Old", "OldFunction", 4);
    error.Load(archive);
    EXPECT_EQ(error.GetFileName(), "OnlyFile");
    EXPECT_EQ(error.GetFunctionName(), "OldFunction");
    EXPECT_EQ(error.GetLine(), 4);
    EXPECT_EQ(error.GetCode(), 7);
    EXPECT_EQ(error.GetText(), "kept");
}

TEST(TrimBlanks, RemovesOnlyOuterBlanks) {
    EXPECT_EQ(TrimBlanks(""), "");
    EXPECT_EQ(TrimBlanks(" \t\r\n\v\f"), "");
    EXPECT_EQ(TrimBlanks("\r\n a \t b \r\n"), "a \t b");
    EXPECT_EQ(TrimBlanks(qntest::Cp1250(" żółw ")), qntest::Cp1250("żółw"));
    // 0xA0 (no-break space in Windows-1250) is no blank.
    EXPECT_EQ(TrimBlanks("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(ComErrorText, DescriptionAndCodeText) {
    struct Case {
        HRESULT code;
        std::string description;
        std::string expected;
    };
    const Case cases[] = {
        {E_ACCESSDENIED, "Outlook", "Outlook - Access is denied."},
        {kNoSystemText, "Outlook", "Outlook - IDispatch error #4148"},
        {static_cast<HRESULT>(0x8004FFFF), "d", "d - IDispatch error #65023"},
        {static_cast<HRESULT>(0x80050000), "d", "d - Unknown error 0x80050000"},
        {0x1234, "d", "d - Unknown error 0x1234"},
        {kNoSystemText, "", "IDispatch error #4148"},
        {E_ACCESSDENIED, "", "Access is denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ComErrorText(c.code, c.description), c.expected);
    }
}

TEST(AppMessageBox, UsesTheApplicationTitle) {
    qntest::MessageBoxCapture boxes(IDOK);
    EXPECT_EQ(AppMessageBox("Unhandled exception!", MB_ICONERROR), IDOK);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Unhandled exception!");
    EXPECT_EQ(boxes.boxes()[0].caption, "Brantwell Fernwick");
    EXPECT_EQ(boxes.boxes()[0].style, static_cast<UINT>(MB_ICONERROR));
}
