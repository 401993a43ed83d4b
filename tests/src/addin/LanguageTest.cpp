// The add-in's language as an installation has it: a copy of the built add-in registered from a
// folder of its own, with the progress modules beside it, and with or without "ResEN.dll" there.
// Through the ribbon button over a folder of 22 mails: the export dialog's item count and the
// result message in the count word forms of each language, and in English not one Polish letter
// in any dialog a user meets (export, field chooser, options, about, progress, message boxes).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AddinFixture.h"
#include "platform/com/OleAuto.h"
#include "platform/gui/Automation.h"
#include "platform/gui/WinUser.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "resources/resource.h"

namespace fs = std::filesystem;

namespace {

using qntest::AddinLoaded;

// The Polish letters, none of which an English text may hold.
const char* const kPolishLetters[] = {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż",
                                      "Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż"};

bool HasPolishLetter(const std::string& utf8) {
    for (const char* letter : kPolishLetters)
        if (utf8.find(letter) != std::string::npos) return true;
    return false;
}

// Every text a window shows: its caption, its controls' texts, the items of its combo boxes and
// the cells of its lists (UTF-8).
void CollectTexts(HWND window, const std::string& where,
                  std::vector<std::pair<std::string, std::string>>& out) {
    auto add = [&](const std::string& ansi) {
        if (!ansi.empty()) out.push_back({where, QnAnsiToUtf8(ansi)});
    };
    add(QnAuto::Text(window));
    for (HWND control : QnAuto::Controls(window)) {
        add(QnAuto::Text(control));
        for (const std::string& item : QnAuto::ComboItems(control))
            add(item);
        for (const QnAuto::ListRow& row : QnAuto::ListRows(control))
            for (const std::string& cell : row.columns)
                add(cell);
    }
}

// The add-in as installed in `folder`: its file and the progress modules, and "ResEN.dll" for
// English. Registered there by qnregsvr32, as the installer does.
void Install(const fs::path& folder, bool english) {
    fs::create_directories(folder);
    const fs::path modules = QN_RESOURCE_MODULE_DIR;
    fs::copy_file(QN_ADDIN_DLL, folder / "QnFernwickExt.dll", fs::copy_options::overwrite_existing);
    std::vector<const char*> files = {"QnRes.dll", "QnResEN.dll"};
    if (english) files.push_back("ResEN.dll");
    for (const char* file : files)
        fs::copy_file(modules / file, folder / file, fs::copy_options::overwrite_existing);
    const std::string command =
        std::string("'") + QN_REGSVR_TOOL + "' /s '" + (folder / "QnFernwickExt.dll").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    QnRegistryReset(); // written by another process
}

struct Case {
    const char* language;
    int count;
    std::string countText;  // the export dialog's item count
    std::string resultHead; // the result message up to the file's path
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.language << " × " << c.count;
}

// One, few and many in each language: Polish "2 elementy", "5 elementów", "22 elementy"; English
// "1 item", then "items" for few and many alike.
const Case kCases[] = {
    {"pl", 1, "(1 element)", "1 element wyeksportowano do pliku:    \n"},
    {"pl", 2, "(2 elementy)", "2 elementy wyeksportowano do pliku:    \n"},
    {"pl", 5, "(5 elementów)", "5 elementów wyeksportowano do pliku:    \n"},
    {"pl", 22, "(22 elementy)", "22 elementy wyeksportowano do pliku:    \n"},
    {"en", 1, "(1 item)", "1 item exported to file:    \n"},
    {"en", 2, "(2 items)", "2 items exported to file:    \n"},
    {"en", 5, "(5 items)", "5 items exported to file:    \n"},
    {"en", 22, "(22 items)", "22 items exported to file:    \n"},
};

class LanguageTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        qntest::StartHostProcess();
        ASSERT_EQ(QnRegisterOfficeTypeLibraries(true), S_OK);
    }
    static void TearDownTestSuite() {
        // The other tests find the built add-in registered.
        ASSERT_EQ(qntest::CallAddinExport("DllRegisterServer"), S_OK);
    }
    void SetUp() override {
        ASSERT_EQ(QnCreateSession(session.Receive()), S_OK);
        ASSERT_EQ(QnSessionAddStore(session.Get(), mailbox.Store()), S_OK);
        english = std::string(GetParam().language) == "en";
        // A user who has not used the add-in yet: no remembered columns (their names stay in
        // the language they were saved in).
        const char* config = std::getenv("XDG_CONFIG_HOME");
        oldConfig = config ? config : "";
        setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        Install(dir.path() / (english ? "English" : "Polish"), english);
    }
    void TearDown() override {
        QnAuto::CancelWhenShown();
        QnAuto::ClearFileAnswers();
        if (addin) {
            addin->OnBeginShutdown(nullptr);
            addin->OnDisconnection(AddInDesignerObjects::ext_dm_HostShutdown, nullptr);
            addin.Release();
        }
        if (application) QnApplicationShutdown(application.Get());
        explorer.Release();
        application.Release();
        session.Release();
        CoFreeUnusedLibraries();
        EXPECT_FALSE(AddinLoaded());
        if (oldConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    }

    // Outlook's start: the application over the mailbox, an Explorer on its Inbox with the first
    // `selected` items chosen, the add-in created through the registry and connected.
    void Start(int selected) {
        ASSERT_EQ(QnCreateApplication(session.Get(), u"16.0.0.0", application.Receive()), S_OK);
        QnIMAPIFolder inbox = mailbox.Folder("Inbox");
        ASSERT_TRUE(inbox);
        ASSERT_EQ(QnOpenExplorer(application.Get(), inbox.Get(), {}, explorer.Receive()), S_OK);
        std::vector<QnIMessage> items = mailbox.Items("Inbox");
        ASSERT_EQ(items.size(), 22u);
        std::vector<IMessage*> chosen;
        for (int i = 0; i < selected; ++i)
            chosen.push_back(items[size_t(i)].Get());
        ASSERT_EQ(QnExplorerSelect(explorer.Get(), chosen), S_OK);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"QnFernwickExt.QnFernwickAddin"), &clsid),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                   AddInDesignerObjects::_IDTExtensibility2::iid,
                                   reinterpret_cast<void**>(addin.Receive())),
                  S_OK);
        ASSERT_EQ(
            addin->OnConnection(application.Get(), AddInDesignerObjects::ext_cm_Startup, nullptr, nullptr),
            S_OK);
        ASSERT_EQ(addin->OnStartupComplete(nullptr), S_OK);
    }

    // Presses the ribbon's Export button; `inDialog` runs in the export dialog once it shows.
    void PressExport(std::function<void(HWND)> inDialog) {
        bool shown = false;
        QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
            shown = true;
            inDialog(d);
        });
        QnComPtr<Office::IRibbonControl> control;
        ASSERT_EQ(QnCreateRibbonControl(u"ExportMail", explorer.Get(), u"", control.Receive()), S_OK);
        QnComPtr<IDispatch> dispatch;
        ASSERT_EQ(dispatch.QueryFrom(addin.Get(), IID_IDispatch), S_OK);
        LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(u"OnExportButtonClicked"))};
        DISPID id = DISPID_UNKNOWN;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_DISPATCH;
        arg.pdispVal = control.Get();
        DISPPARAMS params{&arg, nullptr, 1, 0};
        EXPECT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                   nullptr, nullptr),
                  S_OK);
        EXPECT_TRUE(shown) << "the export dialog did not show";
    }

    qntest::TempDir dir;
    qntest::ItemStore mailbox{qntest::NumberedMailbox(22)};
    qntest::MessageBoxCapture boxes;
    bool english = false;
    std::string oldConfig;
    QnComPtr<IMAPISession> session;
    QnComPtr<Outlook::_Application> application;
    QnComPtr<Outlook::_Explorer> explorer;
    QnComPtr<AddInDesignerObjects::_IDTExtensibility2> addin;
};

TEST_P(LanguageTest, CountWordsAndEveryDialogTextInTheLanguage) {
    const Case& c = GetParam();
    Start(c.count);
    const std::string csv = dir.file("out.csv");
    std::string countText;
    std::vector<std::pair<std::string, std::string>> texts; // where, text
    bool progressSeen = false;
    const auto look = std::make_shared<std::function<void()>>();
    PressExport([&](HWND d) {
        // Only the selected items: the count follows the selection.
        EXPECT_TRUE(QnAuto::ChooseCombo(QnAuto::Control(d, IDC_SCOPE), 1));
        countText = QnAnsiToUtf8(QnAuto::Text(QnAuto::Control(d, IDC_ITEM_COUNT)));
        CollectTexts(d, "export dialog", texts);
        HMENU menu = GetSystemMenu(d, FALSE);
        char about[64] = {};
        GetMenuStringA(menu, 16, about, sizeof about, MF_BYCOMMAND);
        texts.push_back({"system menu", QnAnsiToUtf8(about)});

        // The field chooser (modeless), then the options and the about box (modal).
        EXPECT_TRUE(QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS)));
        QnAuto::Process();
        if (HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS)) {
            CollectTexts(chooser, "field chooser", texts);
            QnAuto::Click(QnAuto::Control(chooser, IDC_HIDE_CHOOSER));
        } else {
            ADD_FAILURE() << "the field chooser did not show";
        }
        bool optionsSeen = false, aboutSeen = false;
        QnAuto::WhenShown(IDD_OPTIONS, [&](HWND o) {
            optionsSeen = true;
            CollectTexts(o, "options", texts);
            QnAuto::Key(o, VK_ESCAPE);
        });
        QnAuto::Click(QnAuto::Control(d, IDC_OPTIONS));
        QnAuto::WhenShown(IDD_ABOUT, [&](HWND a) {
            aboutSeen = true;
            CollectTexts(a, "about", texts);
            QnAuto::Key(a, VK_ESCAPE);
        });
        QnAuto::ChooseSystemMenu(d, 16);
        EXPECT_TRUE(optionsSeen);
        EXPECT_TRUE(aboutSeen);

        // A message box: no file given.
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), "");
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

        // The run: its progress window is looked at while the run pumps the messages.
        SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), csv.c_str());
        *look = [&, weak = std::weak_ptr<std::function<void()>>(look)] {
            const auto self = weak.lock();
            if (!self) return; // the test is over
            if (HWND progress = QnAuto::FindDialog(IDD_PROGRESS)) {
                progressSeen = true;
                CollectTexts(progress, "progress", texts);
            } else if (!progressSeen && QnAuto::FindDialog(IDD_EXPORT)) {
                QnAuto::Later(*self);
            }
        };
        QnAuto::Later(*look);
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(countText, c.countText);
    EXPECT_TRUE(progressSeen) << "the progress window did not show";

    ASSERT_EQ(boxes.boxes().size(), 2u);
    const std::string noPath =
        english ? "Please enter the path of the CSV file!" : "Proszę podać scieżkę do pliku CSV!";
    EXPECT_EQ(QnAnsiToUtf8(boxes.boxes()[0].text), noPath);
    EXPECT_EQ(QnAnsiToUtf8(boxes.boxes()[1].text), c.resultHead + csv);
    for (const auto& box : boxes.boxes()) {
        texts.push_back({"message box", QnAnsiToUtf8(box.text)});
        texts.push_back({"message box", QnAnsiToUtf8(box.caption)});
    }
    // The file holds the header and one line per selected item.
    const std::string written = qntest::ReadFileBytes(csv);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), c.count + 1) << written;

    std::string polish;
    for (const auto& [where, text] : texts)
        if (HasPolishLetter(text)) polish += "\n  " + where + ": " + text;
    if (english)
        EXPECT_TRUE(polish.empty()) << "Polish letters in English texts:" << polish;
    else
        EXPECT_FALSE(polish.empty()) << "the Polish dialogs hold Polish letters (the check sees them)";
    for (const char* where :
         {"export dialog", "field chooser", "options", "about", "progress", "system menu"})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.first == where; }))
            << "no text read from the " << where;
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndCounts, LanguageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.language == std::string("en") ? "English"
                                                                                         : "Polish") +
                                    std::to_string(info.param.count);
                         });

} // namespace
