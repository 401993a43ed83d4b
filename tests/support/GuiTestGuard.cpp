// For the test programs that show dialogs: every test starts and ends with no watch, no queued
// message-box or file-dialog answer left by another; a watch whose dialog never comes fails the
// test that set it, naming the dialog; a fatal failure inside a modal loop (an ASSERT in a
// WhenShown action) ends the loops, so that the test returns and fails instead of hanging.
#include <gtest/gtest.h>

#include "platform/gui/Automation.h"

namespace {

class GuiTestGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override { Reset(); }
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        // Ended once the action that failed has returned to the loop.
        if (result.fatally_failed() && QnAuto::InMessageLoop())
            QnAuto::Later([] { QnAuto::EndModalLoops(); });
    }
    static void Reset() {
        QnAuto::CancelWhenShown();
        QnAuto::ClearMessageBoxes();
        QnAuto::ClearFileAnswers();
        QnAuto::ForgetLastInput();
    }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new GuiTestGuard);
    QnAuto::SetMissedWatchHandler([](UINT templateId, int waitedMs) {
        ADD_FAILURE() << "the test waited for dialog " << templateId << ", which did not show within "
                      << waitedMs << " ms";
    });
    return true;
}();

} // namespace
