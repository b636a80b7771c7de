// Variable commands: the modes from one table (start values, attributes,
// expected value and result), digit-by-digit entry as a sequence, the
// strobe with its timer, re-trigger and destruction, the pads and the
// remote entry of served screens.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testutil::CTestDatabase;
using testutil::Number;
using testutil::Text;

// Three serves as step, limit and copy source, which lets the tests tell a linked variable from a
// literal number. E is the one with engineering limits, -5 to 50, which the pad test sets against
// the limits of the command.
const char16_t kVariables[] =
    u"<Variable><Name Type=\"4\" AreaType=\"1\">W</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">W2</Name></Variable>"
    u"<Variable><Name Type=\"4\" AreaType=\"1\">Three</Name></Variable>"
    u"<Variable><Name Type=\"7\" AreaType=\"1\">F</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\">D</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">T</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">T2</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" EngineeringData=\"1\" EUMin=\"-5\" EUMax=\"50\">E</Name></Variable>";

// What the pads, the string table and the trace see.
class CTestHost : public CCommandHost {
public:
    explicit CTestHost(CDBVariableDoc* database) : m_database(database) {}
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_database; }
    // Knows a single id. For another id it returns FALSE and leaves the text alone; the command
    // then writes the id itself, as the row with ID_NONE expects.
    BOOL GetStringFromID(CWdeDoc*, const CString& id, CString& text) override {
        if (id != u"ID_HELLO") return FALSE;
        text = u"Hello";
        return TRUE;
    }
    // The arguments are recorded before confirm is looked at, so a test can check what the pad was
    // given even when the entry is cancelled.
    BOOL AlphaNumericEntry(CString& text, BOOL password, const CString& title, UINT maxChars) override {
        padTitle = title;
        padMaxChars = maxChars;
        padPassword = password;
        if (!confirm) return FALSE;
        text = typed;
        return TRUE;
    }
    // Stands for the numeric pad: it notes the limits and the start value, then either cancels or
    // returns the entered number. It does not compare that number with the limits.
    BOOL NumericEntry(double& value, const CString& title, const double* maximum, const double* minimum, const CString&,
                      int) override {
        padTitle = title;
        padMax = *maximum;
        padMin = *minimum;
        padValue = value;
        if (!confirm) return FALSE;
        value = entered;
        return TRUE;
    }
    void ClearTraceRows(CWdeDoc*, CDBVariableObj* variable) override { traceCleared = variable; }

    // The defaults act as a user who confirms; the table rows for the two pads expect the values
    // of typed and entered, "typed" and 7.
    bool confirm = true;
    CString typed = u"typed";
    double entered = 7;
    CString padTitle;
    UINT padMaxChars = 0;
    BOOL padPassword = FALSE;
    double padMax = 0, padMin = 0, padValue = 0;
    CDBVariableObj* traceCleared = nullptr;

private:
    CDBVariableDoc* m_database;
};

// A screen with an alias, or a copy served to a network client.
class CScreen : public ICommandOwner {
public:
    CWdeDoc* GetCommandDocument() override { return nullptr; }
    bool IsServedToNetworkClient() override { return served; }
    BOOL SetScreenAlias(const CString& alias, const CString& value) override {
        aliasSet = alias + u"=" + value;
        return TRUE;
    }
    // Accepts one request and keeps it, so a further request on the same screen is refused. The
    // pointer is not owned; the test keeps the command alive.
    BOOL RequestRemotePad(CCommandInterpreter& command, CPropertyBaseUpdater*) override {
        if (pending) return FALSE;
        pending = &command;
        return TRUE;
    }
    bool served = false;
    CString aliasSet;
    CCommandInterpreter* pending = nullptr;
};

class VariableCommandTest : public ::testing::Test {
protected:
    void SetUp() override { SetCommandHost(&m_host); }
    void TearDown() override { SetCommandHost(nullptr); }

    // Hands the text over and leaves the conversion to the variable, so numbers and texts are set
    // in the same way. A failing ASSERT leaves this helper, not the test that called it.
    void Set(const char16_t* name, const char16_t* text) {
        CComVariant v(text);
        ASSERT_TRUE(m_db[name]->SetValue(&v, nullptr, FALSE));
    }
    // Creates and binds a Variable command, since Execute works on the links that binding sets up.
    // The result of binding is not checked here because the alias rows name no variable. The owner
    // is a plain pointer and must outlive the command.
    std::unique_ptr<CCommandInterpreter> Make(const CString& attributes, ICommandOwner* owner = nullptr) {
        auto c = std::make_unique<CCommandInterpreter>(
            (u"<CommandType " + attributes + u">Variable</CommandType>").GetString(), owner);
        c->BindVariables(nullptr, nullptr);
        return c;
    }
    // The command is destroyed before Run returns. That suits modes that finish within Execute,
    // but a strobe on its timer would be ended at once by the destructor; those tests hold on to
    // the command from Make.
    BOOL Run(const CString& attributes) { return Make(attributes)->Execute(nullptr, nullptr); }

    // Declared before m_host, which is built from its database pointer.
    CTestDatabase m_db{kVariables};
    CTestHost m_host{m_db.db.get()};
};

// The value as text: numbers as the variable converts them to text.
CString Shown(CDBVariableObj* v) {
    CComVariant value, text;
    v->GetValue(&value, FALSE);
    if (value.vt == VT_BSTR) return CString(value.bstrVal ? value.bstrVal : u"");
    VariantChangeType(&text, &value, 0, VT_BSTR);
    return text.vt == VT_BSTR ? CString(text.bstrVal) : CString();
}

// Runs one row per mode or edge case against the same variables, so each row first has to bring
// them back to a known state.
TEST_F(VariableCommandTest, ModesFromATable) {
    struct Case {
        const char* name;
        // Often the target, but for copies it is the second variable, because that is where the
        // effect shows.
        const char16_t* variable;  // the variable checked afterwards
        const char16_t* start;  // its start value
        const char16_t* attributes;
        // Two runs show the way back. A number toggles 0, 5, 0; the text "abc" is first emptied
        // and then becomes "5".
        int times;
        // Worked values: bit 3 of 0 gives 8. 95 + 10 is cut to the default maximum 100. 3.5 - 1 =
        // 2.5 is raised to the limit 3. Appending 3 to 12.5 outside decimal entry extends the
        // whole part, 123.5. Bit 1 of 3 is set, so copying it to bit 4 gives 16.
        const char16_t* expected;
        // FALSE is expected where the command lacks something it needs: a second variable or
        // statistics. Reaching a limit, an empty step and an unknown mode count as success
        // although nothing changes.
        BOOL result;
    } cases[] = {
        {"set one bit of a word", u"W", u"0", u"variable=\"W.3\" action=\"0\" value=\"1\"", 1, u"8", TRUE},
        {"set a text", u"T", u"", u"variable=\"T\" action=\"0\" value=\"abc\"", 1, u"abc", TRUE},
        {"reset a number", u"F", u"5", u"variable=\"F\" action=\"1\"", 1, u"0", TRUE},
        {"reset a text", u"T", u"abc", u"variable=\"T\" action=\"1\"", 1, u"", TRUE},
        {"toggle 0 to the value", u"W", u"0", u"variable=\"W\" action=\"2\" value=\"5\"", 1, u"5", TRUE},
        {"toggle twice", u"W", u"0", u"variable=\"W\" action=\"2\" value=\"5\"", 2, u"0", TRUE},
        {"toggle a text", u"T", u"abc", u"variable=\"T\" action=\"2\" value=\"5\"", 1, u"", TRUE},
        {"toggle a text twice", u"T", u"abc", u"variable=\"T\" action=\"2\" value=\"5\"", 2, u"5", TRUE},
        {"synchronous strobe ends where it began", u"W", u"2", u"variable=\"W\" action=\"3\" value=\"1\" strobe=\"1\"",
         1, u"2", TRUE},
        {"increase to the limit", u"W", u"95", u"variable=\"W\" action=\"4\" value=\"10\"", 1, u"100", TRUE},
        {"increase above the limit", u"W", u"120", u"variable=\"W\" action=\"4\" value=\"10\"", 1, u"100", TRUE},
        {"increase at the limit", u"W", u"100", u"variable=\"W\" action=\"4\" value=\"10\"", 1, u"100", TRUE},
        {"increase with a step variable", u"W", u"10", u"variable=\"W\" action=\"4\" value=\"Three\"", 1, u"13", TRUE},
        {"increase with an empty value", u"W", u"10", u"variable=\"W\" action=\"4\"", 1, u"10", TRUE},
        {"decrease to a limit variable", u"W", u"10", u"variable=\"W\" action=\"5\" value=\"1\" min=\"Three\"", 1, u"9",
         TRUE},
        {"decrease a double below the limit", u"D", u"3.5", u"variable=\"D\" action=\"5\" value=\"1\" min=\"Three\"", 1,
         u"3", TRUE},
        {"decrease at the limit", u"W", u"3", u"variable=\"W\" action=\"5\" value=\"1\" min=\"Three\"", 1, u"3", TRUE},
        {"alphanumeric pad", u"T", u"old", u"variable=\"T\" action=\"6\" chars=\"4\"", 1, u"typed", TRUE},
        {"numeric pad", u"W", u"1", u"variable=\"W\" action=\"7\"", 1, u"7", TRUE},
        {"append outside decimal entry", u"F", u"12.5", u"variable=\"F\" action=\"8\" value=\"3\"", 1, u"123.5", TRUE},
        {"remove the last digit", u"W", u"7", u"variable=\"W\" action=\"9\"", 1, u"0", TRUE},
        {"remove the last character", u"T", u"7", u"variable=\"T\" action=\"9\"", 1, u"", TRUE},
        {"change the sign", u"D", u"2.5", u"variable=\"D\" action=\"10\"", 1, u"-2.5", TRUE},
        {"switch decimal entry writes nothing", u"W", u"4", u"variable=\"W\" action=\"11\"", 1, u"4", TRUE},
        {"copy a text", u"T2", u"", u"variable=\"T\" SecondVariable=\"T2\" action=\"12\"", 1, u"7", TRUE},
        {"copy a bit", u"W2", u"0", u"variable=\"Three.1\" SecondVariable=\"W2.4\" action=\"12\"", 1, u"16", TRUE},
        {"copy without second variable", u"W", u"4", u"variable=\"W\" action=\"12\"", 1, u"4", FALSE},
        {"reset statistics without statistics", u"W", u"4", u"variable=\"W\" action=\"13\"", 1, u"4", FALSE},
        {"copy the statistic minimum without statistics", u"W2", u"0",
         u"variable=\"W\" SecondVariable=\"W2\" action=\"14\"", 1, u"0", FALSE},
        {"copy the statistic maximum without statistics", u"W2", u"0",
         u"variable=\"W\" SecondVariable=\"W2\" action=\"15\"", 1, u"0", FALSE},
        {"copy the statistic average without statistics", u"W2", u"0",
         u"variable=\"W\" SecondVariable=\"W2\" action=\"16\"", 1, u"0", FALSE},
        {"string-table text", u"T", u"", u"variable=\"T\" action=\"17\" value=\"ID_HELLO\"", 1, u"Hello", TRUE},
        {"string id not in the table", u"T", u"", u"variable=\"T\" action=\"17\" value=\"ID_NONE\"", 1, u"ID_NONE",
         TRUE},
        {"alias without a variable", u"W", u"4", u"action=\"18\" alias=\"A\" value=\"v\"", 1, u"4", TRUE},
        {"clear the trace", u"W", u"4", u"variable=\"W\" action=\"19\"", 1, u"4", TRUE},
        {"append text", u"W", u"0", u"variable=\"W\" action=\"20\" value=\"4\"", 1, u"4", TRUE},
        {"switch decimal and append text", u"T", u"", u"variable=\"T\" action=\"21\" value=\"5\"", 1, u"0.5", TRUE},
        {"unknown mode", u"W", u"4", u"variable=\"W\" action=\"40\"", 1, u"4", TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The decimal mode belongs to the variable and outlives the command, so a row that
        // switches it on would change how digits are appended in later rows.
        for (const char16_t* name : {u"W", u"W2", u"F", u"D", u"T", u"T2"}) m_db[name]->AppendDecimalMode = false;
        // T and Three get their common values before the row's own start value is set; in the
        // other order a row starting with T = "abc" would lose it. The copied "7" in T2 comes from
        // here.
        Set(u"T", u"7");
        Set(u"Three", u"3");
        Set(c.variable, c.start);
        auto command = Make(c.attributes);
        // Makes a strobe finish inside Execute. The row with start value 2 can then check the
        // restored value straight away, without a timer.
        command->Synchronous = true;
        BOOL result = TRUE;
        // Keeps the result of the last run.
        for (int i = 0; i < c.times; ++i) result = command->Execute(nullptr, nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Shown(m_db[c.variable]), CString(c.expected));
    }
    // The trace row leaves the value unchanged, so its effect is checked here through the variable
    // the host was given.
    EXPECT_EQ(m_host.traceCleared, m_db[u"W"]);
}

// Each step uses a new command, so whatever is remembered between digits must be held by the
// variable: the decimal mode and the count of zeros typed.
TEST_F(VariableCommandTest, DigitEntryInDecimalMode) {
    Set(u"F", u"12");
    EXPECT_TRUE(Run(u"variable=\"F\" action=\"11\""));
    EXPECT_TRUE(m_db[u"F"]->AppendDecimalMode);
    EXPECT_TRUE(Run(u"variable=\"F\" action=\"8\" value=\"5\""));
    EXPECT_EQ(Shown(m_db[u"F"]), CString(u"12.5"));
    EXPECT_TRUE(Run(u"variable=\"F\" action=\"8\" value=\"0\""));
    EXPECT_EQ(Shown(m_db[u"F"]), CString(u"12.5"));
    // A number cannot show the trailing zero of 12.50, so the value stays 12.5 and the zero is
    // counted instead.
    EXPECT_EQ(m_db[u"F"]->DecimalDigitsEntered, 1);
    EXPECT_TRUE(Run(u"variable=\"F\" action=\"8\" value=\"3\""));
    // The counted zero is put in before the new digit: 5, 0, 3 gives 12.503, not 12.53. The count
    // then returns to 0.
    EXPECT_EQ(Shown(m_db[u"F"]), CString(u"12.503"));
    EXPECT_EQ(m_db[u"F"]->DecimalDigitsEntered, 0);
    // Reset clears both the mode and the pending zeros.
    EXPECT_TRUE(Run(u"variable=\"F\" action=\"1\""));
    EXPECT_FALSE(m_db[u"F"]->AppendDecimalMode);

    // Text entry keeps what was typed, separator included.
    Set(u"W", u"0");
    EXPECT_TRUE(Run(u"variable=\"W\" action=\"20\" value=\"4\""));
    // An empty value appends just the decimal separator, and "4" becomes "4.".
    EXPECT_TRUE(Run(u"variable=\"W\" action=\"21\" value=\"\""));
    EXPECT_EQ(Shown(m_db[u"W"]), CString(u"4."));
    EXPECT_TRUE(Run(u"variable=\"W\" action=\"20\" value=\"2\""));
    EXPECT_EQ(Shown(m_db[u"W"]), CString(u"4.2"));
    // Text entry can make a word variable hold "4.2" for the time being; its declared type must
    // not change with it.
    EXPECT_EQ(m_db[u"W"]->Type, enum_VAR_TYPE_WORD);
}

TEST_F(VariableCommandTest, StrobeEndsOnItsTimerAndRestartsWhenTriggeredAgain) {
    Set(u"W", u"0");
    // Not synchronous: Execute writes the 1 and returns, and a timer brings back the old value
    // after the strobe time. The command has to stay alive until then.
    auto strobe = Make(u"variable=\"W\" action=\"3\" value=\"1\" strobe=\"300\"");
    EXPECT_TRUE(strobe->Execute(nullptr, nullptr));
    EXPECT_EQ(Number(m_db[u"W"]), 1.0);
    // A timer other than 0 means that a strobe is pending; it goes back to 0 once the old value is
    // restored.
    EXPECT_NE(strobe->GetStrobeTimer(), 0u);
    ASSERT_TRUE(testutil::WaitUntil([&] { return Number(m_db[u"W"]) == 0.0; }, 10000));
    EXPECT_EQ(strobe->GetStrobeTimer(), 0u);

    // A second strobe while the first is pending restores and starts anew;
    // the value from before the first strobe is what comes back.
    Set(u"W", u"5");
    EXPECT_TRUE(strobe->Execute(nullptr, nullptr));
    // The 9 is lost on purpose: the next Execute first restores 5 and takes that as the value to
    // return to. Remembering 9, or the strobed 1, would leave the variable wrong afterwards.
    Set(u"W", u"9");  // a change by someone else while it is pending
    EXPECT_TRUE(strobe->Execute(nullptr, nullptr));
    EXPECT_EQ(Number(m_db[u"W"]), 1.0);
    ASSERT_TRUE(testutil::WaitUntil([&] { return Number(m_db[u"W"]) == 5.0; }, 10000));

    // Destroying a command with a pending strobe restores at once.
    EXPECT_TRUE(strobe->Execute(nullptr, nullptr));
    EXPECT_EQ(Number(m_db[u"W"]), 1.0);
    strobe.reset();
    // Checked without waiting, since the destructor itself writes back the 5.
    EXPECT_EQ(Number(m_db[u"W"]), 5.0);
}

TEST_F(VariableCommandTest, StrobesOnSeveralThreads) {
    Set(u"W", u"0");
    Set(u"W2", u"0");
    std::vector<std::thread> threads;
    for (const char16_t* name : {u"W", u"W2"})
        threads.emplace_back([this, name] {
            // Every thread creates, runs and destroys its own command on its own variable, so the
            // strobes share no command and must not disturb each other's timers.
            auto c = Make(CString(u"variable=\"") + name + u"\" action=\"3\" value=\"1\" strobe=\"20\"");
            for (int i = 0; i < 20; ++i) {
                c->Execute(nullptr, nullptr);
                // Waits for the end of this strobe, so that the loop makes 20 complete strobes and
                // does not re-trigger a pending one.
                testutil::WaitUntil([&] { return c->GetStrobeTimer() == 0; }, 5000);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Number(m_db[u"W"]), 0.0);
    EXPECT_EQ(Number(m_db[u"W2"]), 0.0);
}

// Order of precedence for pad limits: a linked variable comes first, then the engineering limits,
// then the literal numbers of the command.
TEST_F(VariableCommandTest, PadsUseEngineeringLimitsAndTheLinksFirst) {
    Set(u"E", u"10");
    Set(u"Three", u"3");
    EXPECT_TRUE(Run(u"variable=\"E\" action=\"7\" min=\"1\" max=\"2\""));
    // The literals 1 and 2 give way to the engineering limits of E, 50 and -5.
    EXPECT_EQ(m_host.padMax, 50.0);
    EXPECT_EQ(m_host.padMin, -5.0);
    EXPECT_EQ(m_host.padValue, 10.0);
    EXPECT_EQ(m_host.padTitle, m_db[u"E"]->GetFullName());
    EXPECT_TRUE(Run(u"variable=\"E\" action=\"7\" min=\"Three\""));
    // min now names a variable, and its value 3 wins over the engineering minimum -5.
    EXPECT_EQ(m_host.padMin, 3.0);

    m_host.confirm = false;
    Set(u"T", u"keep");
    // Cancelling the pad counts as success, but the variable keeps its text.
    EXPECT_TRUE(Run(u"variable=\"T\" action=\"6\" chars=\"4\" pwd=\"1\""));
    EXPECT_EQ(Text(m_db[u"T"]), CString(u"keep"));
    EXPECT_EQ(m_host.padMaxChars, 4u);
    EXPECT_TRUE(m_host.padPassword);
}

TEST_F(VariableCommandTest, ServedScreensTakePadEntriesFromTheirClient) {
    // The screens are declared before the commands that point to them, so they are destroyed
    // later.
    CScreen screen;
    screen.served = true;
    CScreen other;
    other.served = true;
    auto pad = Make(u"variable=\"W\" action=\"7\" max=\"100.0\"", &screen);
    EXPECT_TRUE(pad->Execute(nullptr, nullptr));
    // The screen is given the command itself; the client's answer comes back through
    // ApplyRemoteEntry of that same command.
    EXPECT_EQ(screen.pending, pad.get());
    EXPECT_FALSE(pad->Execute(nullptr, nullptr));  // one request at a time

    Set(u"W", u"1");
    // 150 is above the maximum of 100, so the entry is dropped and not cut to the limit: the value
    // stays 1.
    pad->ApplyRemoteEntry(u"150", nullptr);
    EXPECT_EQ(Number(m_db[u"W"]), 1.0);
    pad->ApplyRemoteEntry(u"42", nullptr);
    EXPECT_EQ(Number(m_db[u"W"]), 42.0);

    // Uses another screen, because the first one still holds the numeric request and would refuse
    // this one.
    auto text = Make(u"variable=\"T\" action=\"6\" chars=\"4\"", &other);
    EXPECT_TRUE(text->Execute(nullptr, nullptr));
    text->ApplyRemoteEntry(u"abcdef", nullptr);
    // A remote text is shortened to one character less than chars: with 4, "abcdef" becomes "abc".
    // The local pad row stores its five-character "typed" whole under the same setting.
    EXPECT_EQ(Text(m_db[u"T"]), CString(u"abc"));

    CScreen plain;
    auto alias = Make(u"action=\"18\" alias=\"Tank\" value=\"T2\"", &plain);
    EXPECT_TRUE(alias->Execute(nullptr, nullptr));
    // The value is passed on as the text T2, though a variable of that name exists; its content is
    // not looked up.
    EXPECT_EQ(plain.aliasSet, CString(u"Tank=T2"));
}

}  // namespace
