// The forms of qnoutlook's script commands: which words each command takes, and the refusal of
// those that do not fit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/qnoutlook/ScriptText.h"

namespace {

using namespace qnoutlook;

TEST(ScriptForm, CommandsAreCheckedAgainstTheirForms) {
    const struct {
        const ScriptForm& form;
        const char* line;
        std::string error; // empty: the words fit
    } cases[] = {
        {kFolder, "folder Inbox", ""},
        {kFolder, "folder", "expected \"folder PATH\""},
        {kFolder, "folder Inbox Outbox", "expected \"folder PATH\""},
        // Positions from 1, as many as given, none too.
        {kSelect, "select", ""},
        {kSelect, "select 1 3 7", ""},
        {kSelect, "select 1 0", "expected \"select N... (positions from 1)\""},
        {kSelect, "select 1 x", "expected \"select N... (positions from 1)\""},
        // A choice is one of the words the usage shows, whole and in its case.
        {kPress, "press ribbon", ""},
        {kPress, "press menu", ""},
        {kPress, "press rib", "expected \"press ribbon|toolbar|menu\""},
        {kPress, "press Ribbon", "expected \"press ribbon|toolbar|menu\""},
        {kPress, "press ribbon|toolbar", "expected \"press ribbon|toolbar|menu\""},
        {kAbsent, "absent toolbar", ""},
        {kAnswerMessage, "answer-message NO", ""},
        {kAnswerMessage, "answer-message MAYBE", "expected \"answer-message OK|CANCEL|YES|NO\""},
        {kSignal, "signal TERM", ""},
        {kSignal, "signal KILL", "expected \"signal TERM|INT\""},
        {kExpectDialog, "expect-dialog 6001", ""},
        {kExpectDialog, "expect-dialog 6001x", "expected \"expect-dialog ID\""},
        {kExpectMessage, "expect-message \"two words\"", ""},
        {kQuit, "quit", ""},
        {kQuit, "quit now", "expected \"quit\""},
        {kText, "text 6013 \"C:\\\\a b.csv\"", ""},
        {kText, "text name x", "expected \"text ID TEXT\""},
        {kChoose, "choose 6010 x", "expected \"choose ID INDEX\""},
        // A control's id, then rows: any number of them.
        {kSelectRows, "select-rows 1012", ""},
        {kSelectRows, "select-rows 1012 0 2", ""},
        {kSelectRows, "select-rows", "expected \"select-rows ID N...\""},
        {kSelectRows, "select-rows 1012 0 x", "expected \"select-rows ID N...\""},
        {kClickCell, "click-cell 1012 0 1", ""},
        {kClickCell, "click-cell 1012 0", "expected \"click-cell ID ROW COLUMN\""},
        {kClickCell, "click-cell 1012 0 1 2", "expected \"click-cell ID ROW COLUMN\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(ParseScript(c.line, commands, error)) << error;
        ASSERT_EQ(commands.size(), 1u);
        ASSERT_EQ(commands[0].words[0], c.form.Name());
        error.clear();
        EXPECT_EQ(CheckScriptWords(c.form, commands[0], error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
