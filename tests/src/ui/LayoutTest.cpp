// Layouts that a person would see as broken, found without looking: every dialog of the add-in, in
// Polish (its own resources) and in English (ResEN.dll), with the progress window of QnRes.dll and
// QnResEN.dll, is made from its template, and each text is measured with the dialog's own font:
// a static text, a button's or a check box's caption fits its control (a static wraps at words as
// it does on screen and must not run past its control's bottom or side), no two controls overlap
// (a group box around controls aside), and every control lies inside the dialog.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/DialogTemplate.h"
#include "platform/gui/WinGdi.h"
#include "platform/gui/WinUser.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinResource.h"
#include "resources/resource.h"
#include "ui/ResourceLanguage.h"

namespace {

// What a control's text is measured with: the dialog's font selected into a device context, and
// the dialog units of that font (as the dialog turned its template into pixels).
struct Measure {
    HDC dc = nullptr;
    int baseX = 0, baseY = 0; // pixels per 4 horizontal, 8 vertical dialog units

    int X(int dlu) const { return dlu * baseX / 4; }
    int Y(int dlu) const { return dlu * baseY / 8; }
    SIZE Extent(const std::string& text) const {
        SIZE size{};
        GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
        return size;
    }
    // The text wrapped at words into `width` pixels, as a word-wrapping static shows it.
    RECT Wrapped(const std::string& text, int width, bool noPrefix) const {
        RECT r{0, 0, width, 0};
        DrawTextA(dc, text.c_str(), int(text.size()), &r,
                  DT_CALCRECT | DT_WORDBREAK | (noPrefix ? DT_NOPREFIX : 0));
        return r;
    }
};

// A caption as it shows: "&" marks the next letter ("&&" is one "&").
std::string Shown(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

enum class Kind { PushButton, CheckBox, GroupBox, Text, Picture, Line, Other };

Kind KindOf(const QnDialogItem& item) {
    const std::u16string& cls = item.className;
    const bool button = item.classAtom == 0x80 || cls == u"Button" || cls == u"BUTTON";
    const bool statik = item.classAtom == 0x82 || cls == u"Static" || cls == u"STATIC";
    if (button) {
        switch (item.style & BS_TYPEMASK) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            return Kind::PushButton;
        case BS_GROUPBOX:
            return Kind::GroupBox;
        default:
            return Kind::CheckBox; // check boxes and radio buttons: a box, then the text
        }
    }
    if (statik) {
        switch (item.style & SS_TYPEMASK) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
        case SS_LEFTNOWORDWRAP:
            return Kind::Text;
        case SS_ETCHEDHORZ:
            return Kind::Line;
        default:
            return Kind::Picture;
        }
    }
    return Kind::Other;
}

struct Placed {
    const QnDialogItem* item;
    Kind kind;
    RECT rect; // in the dialog's client area, pixels
    std::string text;
};

std::string Describe(const Placed& p) {
    return "control " + std::to_string(short(LOWORD(p.item->id))) +
           (p.text.empty() ? "" : " \"" + p.text + "\"");
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The faults of one layout, each a line naming the control. `placed` holds the controls where the
// dialog put them (a control may come more than once, with each text it can show), `client` the
// dialog's client size.
std::vector<std::string> LayoutFaults(const std::vector<Placed>& placed, SIZE client, const Measure& m) {
    std::vector<std::string> faults;
    // Frame and focus rectangle of a push button; the box and its gap before a check box's text.
    const int buttonFrame = 3;
    const int checkBox = m.X(12);
    for (const Placed& p : placed) {
        const int width = p.rect.right - p.rect.left, height = p.rect.bottom - p.rect.top;
        const bool noPrefix = p.kind == Kind::Text && (p.item->style & SS_NOPREFIX);
        const std::string shown = noPrefix ? p.text : Shown(p.text);
        if (!shown.empty()) {
            const SIZE extent = m.Extent(shown);
            int room = width, roomY = height;
            switch (p.kind) {
            case Kind::PushButton:
                room = width - 2 * buttonFrame;
                roomY = height - 2 * buttonFrame;
                break;
            case Kind::CheckBox:
                room = width - checkBox;
                break;
            default:
                break;
            }
            if (p.kind == Kind::PushButton || p.kind == Kind::CheckBox) {
                if (extent.cx > room || extent.cy > roomY)
                    faults.push_back(Describe(p) + ": the text needs " + std::to_string(extent.cx) + "x" +
                                     std::to_string(extent.cy) + " pixels, the control has " +
                                     std::to_string(room) + "x" + std::to_string(roomY));
            } else if (p.kind == Kind::Text) {
                const bool wraps = (p.item->style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP;
                const RECT r = wraps ? m.Wrapped(p.text, width, noPrefix) : RECT{0, 0, extent.cx, extent.cy};
                if (r.right > width)
                    faults.push_back(Describe(p) + ": the text runs " + std::to_string(r.right - width) +
                                     " pixels past the control's side");
                if (r.bottom > height)
                    faults.push_back(Describe(p) + ": the text takes " + std::to_string(r.bottom) +
                                     " pixels in height (" +
                                     std::to_string(r.bottom / std::max<LONG>(1, extent.cy)) +
                                     " lines), the control has " + std::to_string(height));
            }
        }
        if (!Inside(p.rect, RECT{0, 0, client.cx, client.cy}))
            faults.push_back(Describe(p) + ": lies partly outside the dialog");
    }
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed &a = placed[i], &b = placed[j];
            if (a.item == b.item) continue; // one control with another of its texts
            // A group box frames the controls inside it.
            if ((a.kind == Kind::GroupBox && Inside(b.rect, a.rect)) ||
                (b.kind == Kind::GroupBox && Inside(a.rect, b.rect)))
                continue;
            if (std::max(a.rect.left, b.rect.left) < std::min(a.rect.right, b.rect.right) &&
                std::max(a.rect.top, b.rect.top) < std::min(a.rect.bottom, b.rect.bottom))
                faults.push_back(Describe(a) + " and " + Describe(b) + " overlap");
        }
    return faults;
}

// The measure of a dialog: its font, and its dialog units worked out from that font's letters.
Measure MeasureOf(HWND dialog) {
    Measure m;
    m.dc = GetDC(dialog);
    SelectObject(m.dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    const SIZE letters = m.Extent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m.baseX = (letters.cx / 26 + 1) / 2;
    m.baseY = letters.cy;
    return m;
}

INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

std::string LoadText(HMODULE module, UINT id) {
    char buffer[1024] = {};
    const int n = LoadStringA(module, id, buffer, sizeof buffer);
    return std::string(buffer, size_t(std::max(n, 0)));
}

// A text that the program puts into a control at run time, in its longest form.
struct RuntimeText {
    UINT dialog;
    int control;
    std::string text;
};

struct Language {
    const char* name;
    HMODULE dialogs;  // the templates and strings of the add-in's dialogs
    HMODULE progress; // the progress window's module
};

class Layouts : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string dir = QN_RESOURCE_MODULE_DIR;
        if (std::string(GetParam()) == "pl") {
            language_ = {"Polish", ResourceLanguage::CodeModule(),
                         LoadLibraryA((dir + "/QnRes.dll").c_str())};
        } else {
            english_ = LoadLibraryA(QN_RESEN_DLL);
            language_ = {"English", english_, LoadLibraryA((dir + "/QnResEN.dll").c_str())};
        }
        ASSERT_TRUE(language_.dialogs);
        ASSERT_TRUE(language_.progress);
    }
    void TearDown() override {
        if (language_.progress) FreeLibrary(language_.progress);
        if (english_) FreeLibrary(english_);
    }

    // Makes the dialog from its template and returns its layout's faults; fails the test when the
    // dialog cannot be made or placed its controls otherwise than its template says.
    std::vector<std::string> FaultsOf(HMODULE module, UINT id, const std::vector<RuntimeText>& runtime) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
        EXPECT_TRUE(found) << id;
        if (!found) return {};
        QnDialogTemplate tpl;
        std::string error;
        EXPECT_TRUE(QnParseDialogTemplate(LockResource(LoadResource(module, found)),
                                          SizeofResource(module, found), tpl, error))
            << error;
        HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(id), nullptr, PlainDialog, 0);
        EXPECT_TRUE(dialog) << id;
        if (!dialog) return {};
        const Measure m = MeasureOf(dialog);
        RECT client{};
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, m.X(tpl.cx)) << "dialog " << id << ": its dialog units are not the font's";
        EXPECT_EQ(client.bottom, m.Y(tpl.cy)) << "dialog " << id;

        std::vector<Placed> placed;
        for (const QnDialogItem& item : tpl.items) {
            Placed p{&item,
                     KindOf(item),
                     {m.X(item.x), m.Y(item.y), m.X(item.x + item.cx), m.Y(item.y + item.cy)},
                     item.titleIsOrdinal ? std::string() : QnWideToAnsi(item.title)};
            const int control = short(LOWORD(item.id));
            if (HWND window = control != IDC_STATIC ? GetDlgItem(dialog, control) : nullptr) {
                // Where the dialog really put it (a drop-down list is as high as its edit field,
                // not as its list).
                RECT r{};
                GetWindowRect(window, &r);
                POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
                ScreenToClient(dialog, &topLeft);
                ScreenToClient(dialog, &bottomRight);
                p.rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
            }
            for (const RuntimeText& t : runtime)
                if (t.dialog == id && t.control == control) {
                    Placed shown = p;
                    shown.text = t.text;
                    placed.push_back(shown);
                }
            placed.push_back(p);
        }
        std::vector<std::string> faults = LayoutFaults(placed, SIZE{client.right, client.bottom}, m);
        ReleaseDC(dialog, m.dc);
        DestroyWindow(dialog);
        return faults;
    }

    Language language_;
    HMODULE english_ = nullptr;
};

TEST_P(Layouts, EveryTextFitsAndNoControlsOverlap) {
    const HMODULE strings = language_.dialogs;
    const std::string many = "2147483647";
    const std::vector<RuntimeText> runtime = {
        {IDD_EXPORT, IDC_ITEM_COUNT, "(" + many + " " + LoadText(strings, IDS_ITEM_MANY) + ")"},
        {IDD_EXPORT, IDC_ITEM_COUNT, "(" + many + " " + LoadText(strings, IDS_ITEM_FEW) + ")"},
        {IDD_PROGRESS, IDC_PROGRESS_TITLE, LoadText(strings, IDS_EXPORTING_DATA)},
        {IDD_PROGRESS, IDC_PROGRESS_TITLE, LoadText(strings, IDS_SCANNING_FOLDER)},
        {IDD_PROGRESS, IDC_PROGRESS_STATUS, many + "/" + many},
    };
    for (const RuntimeText& t : runtime)
        ASSERT_FALSE(t.text.empty() || t.text == "(" + many + " )") << t.dialog << "/" << t.control;
    const struct {
        HMODULE module;
        UINT id;
    } dialogs[] = {
        {language_.dialogs, IDD_EXPORT},    {language_.dialogs, IDD_AVAIL_FIELDS},
        {language_.dialogs, IDD_OPTIONS},   {language_.dialogs, IDD_ABOUT},
        {language_.progress, IDD_PROGRESS},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(std::string(language_.name) + " dialog " + std::to_string(d.id));
        const std::vector<std::string> faults = FaultsOf(d.module, d.id, runtime);
        std::string all;
        for (const std::string& f : faults)
            all += "\n  " + QnAnsiToUtf8(f);
        EXPECT_TRUE(faults.empty()) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Layouts, ::testing::Values("pl", "en"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "pl" ? "Polish" : "English";
                         });

// The checks themselves, on a layout with one fault of each kind beside controls that are right.
TEST(LayoutChecks, FindEachKindOfFaultAndPassWhatIsRight) {
    HWND dialog = CreateDialogParamA(ResourceLanguage::CodeModule(), MAKEINTRESOURCEA(IDD_ABOUT), nullptr,
                                     PlainDialog, 0);
    ASSERT_TRUE(dialog);
    const Measure m = MeasureOf(dialog);
    ASSERT_GT(m.baseX, 0);
    const SIZE letter = m.Extent("M");
    const int w = m.Extent("Cancel").cx;
    auto item = [](WORD atom, DWORD style, int id) {
        QnDialogItem i;
        i.classAtom = atom;
        i.style = style;
        i.id = DWORD(id);
        return i;
    };
    const QnDialogItem button = item(0x80, BS_PUSHBUTTON, 1), narrow = item(0x80, BS_PUSHBUTTON, 2),
                       check = item(0x80, BS_AUTOCHECKBOX, 3), text = item(0x82, SS_LEFT, 4),
                       wrapped = item(0x82, SS_LEFT, 5), group = item(0x80, BS_GROUPBOX, 6),
                       inGroup = item(0x80, BS_PUSHBUTTON, 7), past = item(0x82, SS_LEFT, 8),
                       prefix = item(0x80, BS_PUSHBUTTON, 9);
    const int line = letter.cy;
    const std::vector<Placed> placed = {
        {&button, Kind::PushButton, {0, 0, w + 8, line + 8}, "Cancel"},    // fits
        {&narrow, Kind::PushButton, {0, 40, w, 40 + line + 8}, "Cancel"},  // too narrow
        {&check, Kind::CheckBox, {0, 80, w + 4, 80 + line}, "Cancel"},     // no room for the box
        {&text, Kind::Text, {0, 120, 3 * w, 120 + line}, "Cancel Cancel"}, // fits on one line
        {&wrapped, Kind::Text, {0, 140, 3 * w, 140 + line}, "Cancel Cancel Cancel Cancel"}, // wraps, too low
        {&group, Kind::GroupBox, {200, 0, 400, 200}, ""},
        {&inGroup, Kind::PushButton, {210, 20, 210 + w + 8, 20 + line + 8}, "Cancel"}, // framed: no overlap
        {&past, Kind::Text, {380, 190, 520, 190 + line}, ""},                          // overlaps, runs out
        {&prefix,
         Kind::PushButton,
         {0, 170, m.Extent("Cancel").cx + 6, 170 + line + 8},
         "&Cancel"}, // "&" unseen
    };
    const std::vector<std::string> faults = LayoutFaults(placed, SIZE{500, 300}, m);
    ReleaseDC(dialog, m.dc);
    DestroyWindow(dialog);
    std::string all;
    for (const std::string& f : faults)
        all += "\n  " + f;
    ASSERT_EQ(faults.size(), 5u) << all;
    EXPECT_EQ(faults[0].rfind("control 2 \"Cancel\": the text needs", 0), 0u) << faults[0];
    EXPECT_EQ(faults[1].rfind("control 3 \"Cancel\": the text needs", 0), 0u) << faults[1];
    EXPECT_EQ(faults[2].rfind("control 5 \"Cancel Cancel Cancel Cancel\": the text takes", 0), 0u)
        << faults[2];
    EXPECT_EQ(faults[3], "control 8: lies partly outside the dialog");
    EXPECT_EQ(faults[4], "control 6 and control 8 overlap");
}

} // namespace
