// Saved pictures read back: what makes one wrong (no PNG, another size, one colour, a text that
// was not drawn), and where a dialog's controls show their texts.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "platform/gui/Afx.h"
#include "platform/gui/Automation.h"
#include "platform/gui/QnQtHost.h"
#include "support/TestSupport.h"

namespace {

constexpr UINT kDialog = 100;

struct PictureApp {
    PictureApp() {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QnEnsureGuiApplication();
    }
};

// A 40x20 grey picture with a dark mark at 4,4 to 10,10: a letter's few pixels.
QImage Marked() {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(QColor(230, 230, 230));
    QPainter(&picture).fillRect(4, 4, 6, 6, Qt::black);
    return picture;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(PictureCheck, EachWayASavedPictureIsWrongIsTold) {
    PictureApp app;
    qntest::TempDir dir;
    QImage grey(40, 20, QImage::Format_RGB32);
    grey.fill(QColor(230, 230, 230));
    ASSERT_TRUE(Marked().save(QString::fromStdString(dir.file("marked.png")), "PNG"));
    ASSERT_TRUE(grey.save(QString::fromStdString(dir.file("grey.png")), "PNG"));
    // A picture that is another format under the name of a PNG.
    ASSERT_TRUE(Marked().save(QString::fromStdString(dir.file("bitmap.png")), "BMP"));
    std::ofstream(dir.file("text.png")) << "not a picture\n";

    const QnAuto::TextArea onMark{RECT{2, 2, 14, 14}, "the mark"};
    const QnAuto::TextArea besideMark{RECT{20, 2, 36, 16}, "QLabel \"Nazwa:\""};
    struct Case {
        const char* file;
        SIZE size;
        std::vector<QnAuto::TextArea> texts;
        const char* fault; // empty: none
    };
    const Case cases[] = {
        {"marked.png", {40, 20}, {onMark}, ""},
        {"marked.png", {40, 20}, {}, ""},
        {"missing.png", {40, 20}, {}, "missing.png does not exist"},
        {"text.png", {40, 20}, {}, "text.png is not a PNG file"},
        {"bitmap.png", {40, 20}, {}, "bitmap.png is not a PNG file"},
        {"marked.png", {41, 20}, {onMark}, "marked.png is 40x20, not 41x20"},
        {"marked.png", {40, 19}, {onMark}, "marked.png is 40x20, not 40x19"},
        {"grey.png", {40, 20}, {}, "grey.png is of one colour"},
        {"marked.png", {40, 20}, {onMark, besideMark},
         "marked.png: nothing is drawn where QLabel \"Nazwa:\" stands (20,2 to 36,16)"},
        // A text outside the picture was not drawn either.
        {"marked.png", {40, 20}, {QnAuto::TextArea{RECT{50, 30, 60, 40}, "off"}}, "nothing is drawn where off"},
    };
    for (const Case& c : cases) {
        const std::string fault = QnAuto::PictureFault(dir.file(c.file), c.size, c.texts);
        if (*c.fault)
            EXPECT_TRUE(Contains(fault, c.fault)) << c.file << ": \"" << fault << "\", expected \"" << c.fault << "\"";
        else
            EXPECT_EQ(fault, "") << c.file;
    }
}

TEST(PictureCheck, ADialogsScreenshotHasItsTextsWhereItsControlsStand) {
    PictureApp app;
    qntest::TempDir dir;
    CDialog dialog(kDialog, nullptr);
    ASSERT_TRUE(dialog.Create(kDialog));
    dialog.ShowWindow(SW_SHOW);
    QnAuto::Process(50);
    const std::vector<QnAuto::TextArea> texts = QnAuto::TextAreas(dialog.m_hWnd);
    std::vector<std::string> names;
    for (const QnAuto::TextArea& t : texts) {
        names.push_back(t.what);
        EXPECT_LT(t.rect.left, t.rect.right) << t.what;
        EXPECT_LT(t.rect.top, t.rect.bottom) << t.what;
    }
    // The static texts, the buttons and the check box; not the empty edit box, combo box or list.
    for (const char* text : {"\"Nazwa:\"", "\"Licz\"", "\"Zaznacz\"", "\"kliknij\"", "\"OK\"", "\"Anuluj\""})
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [text](const std::string& n) { return Contains(n, text); }), 1)
            << text;
    EXPECT_EQ(texts.size(), 6u);
    // The label stands left of the push button beside it, both in the dialog's top row.
    const auto area = [&texts](const char* text) {
        return *std::find_if(texts.begin(), texts.end(),
                             [text](const QnAuto::TextArea& t) { return Contains(t.what, text); });
    };
    EXPECT_LT(area("Nazwa").rect.right, area("Licz").rect.left);
    EXPECT_LT(area("Licz").rect.bottom, area("Zaznacz").rect.bottom);

    const SIZE size = QnAuto::ScreenshotSize(dialog.m_hWnd);
    EXPECT_GT(size.cx, 0);
    EXPECT_GT(size.cy, 0);
    const std::string path = dir.file("dialog.png");
    ASSERT_TRUE(QnAuto::Screenshot(dialog.m_hWnd, path));
    EXPECT_EQ(QnAuto::ScreenshotFault(dialog.m_hWnd, path), "");

    // With its texts gone from the picture, the check says which.
    QImage picture(QString::fromStdString(path));
    const RECT r = area("Licz").rect;
    QPainter(&picture).fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), Qt::white);
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    const std::string fault = QnAuto::ScreenshotFault(dialog.m_hWnd, path);
    EXPECT_TRUE(Contains(fault, "nothing is drawn where ") && Contains(fault, "\"Licz\" stands")) << fault;

    // A hidden dialog shows no text to check.
    dialog.ShowWindow(SW_HIDE);
    QnAuto::Process(20);
    EXPECT_TRUE(QnAuto::TextAreas(dialog.m_hWnd).empty());
    dialog.DestroyWindow();
    EXPECT_EQ(QnAuto::ScreenshotSize(dialog.m_hWnd).cx, 0);
}
