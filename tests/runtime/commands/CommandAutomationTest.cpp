// The automation of commands and command lists through IDispatch, as a
// script sees them: the base and typed objects (absent values, write-back,
// accepted values, rectangles, the hand-over of a destroyed command) and the
// collection (add, insert, move, remove, save to the owner, discard).
#include "platform/platform.h"

#include "runtime/commands/CommandAutomation.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/CommandListAutomation.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/TestUpdater.h"
#include "tests/common/VariantBuilders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testutil::Call;
using testutil::Invoke;
using testutil::VBstr;
using testutil::VI4;

// A script's late-bound read sends both flags at once, since the caller can't tell a property from
// a method without arguments; the getters are tested under that same combination.
constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;

// A failed read is recorded as a test failure naming the property, but the test goes on and still
// gets a number. Reads that are expected to be refused therefore use Invoke directly.
double Get(IDispatch* object, const char16_t* name) {
    Call call;
    Invoke(call, object, name, kGet, {});
    EXPECT_EQ(call.hr, S_OK) << plat::ToUtf8(name);
    return call.Number();
}
// Unlike Get, the HRESULT isn't checked here, so a refused read shows up only as a text that
// differs from the expected one.
CString GetText(IDispatch* object, const char16_t* name) {
    Call call;
    Invoke(call, object, name, kGet, {});
    return call.Text();
}
// The exception code is copied out even when the call succeeds; it means something only together
// with DISP_E_EXCEPTION.
HRESULT Put(IDispatch* object, const char16_t* name, VARIANT value, WORD* code = nullptr) {
    Call call;
    Invoke(call, object, name, DISPATCH_PROPERTYPUT, {value});
    if (code) *code = call.error.wCode;
    return call.hr;
}
// A null return covers both a refused call and a successful one that yields no object. Callers
// that must tell these apart pass hr, as the two SetAtPos calls further down do.
IDispatch* Method(IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> args, HRESULT* hr = nullptr,
                  WORD* code = nullptr) {
    Call call;
    Invoke(call, object, name, DISPATCH_METHOD, args);
    if (hr) *hr = call.hr;
    if (code) *code = call.error.wCode;
    if (call.result.vt != VT_DISPATCH || !call.result.pdispVal) return nullptr;
    IDispatch* d = call.result.pdispVal;
    // The reference taken here belongs to the caller, independent of the result held in the local
    // Call, and must be released by the caller.
    d->AddRef();
    return d;
}
double MethodNumber(IDispatch* object, const char16_t* name, std::initializer_list<VARIANT> args) {
    Call call;
    Invoke(call, object, name, DISPATCH_METHOD, args);
    return call.Number();
}

CString Attr(CCommandInterpreter& command, const char16_t* name) { return command.GetAttribute(name); }

TEST(CommandAutomationTest, TypedObjectsStartFromAbsentValuesAndWriteThemAllBack) {
    CCommandInterpreter command;
    command.SetCommandType(enum_ct_synoptic);
    // The command is loaded again from its own text, so the object starts from a stored form in
    // which no property has been set yet.
    command.SetXMLText(command.GetXML());
    IDispatch* object = GetCommandDispatch(&command);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Get(object, u"XPos"), 100);
    // Here -1 is the automation value for true, and it is stored as Caption "1". For
    // PrintPageWidth below, -1 is a plain number and is stored as "-1".
    EXPECT_EQ(Get(object, u"ShowCaption"), -1);
    EXPECT_EQ(Get(object, u"PrintPageWidth"), -1);
    // One assignment writes the whole set of values back: x, y, width, Caption, Border and PageW
    // appear in the command although only the name was set.
    EXPECT_EQ(Put(object, u"SynopticName", VBstr(u"Main")), S_OK);
    EXPECT_EQ(command.GetType(), enum_ct_synoptic);
    EXPECT_EQ(Attr(command, u"synoptic"), CString(u"Main"));
    EXPECT_EQ(Attr(command, u"x"), CString(u"100"));
    EXPECT_EQ(Attr(command, u"y"), CString(u"100"));
    EXPECT_EQ(Attr(command, u"width"), CString(u"0"));
    EXPECT_EQ(Attr(command, u"Caption"), CString(u"1"));
    EXPECT_EQ(Attr(command, u"Border"), CString(u"1"));
    EXPECT_EQ(Attr(command, u"PageW"), CString(u"-1"));
    object->Release();
}

// One row of the range test: the value put into a property of a fresh command of the given type,
// and whether the setter must take it.
struct AcceptCase {
    const char16_t* type;
    const char16_t* property;
    LONG value;
    bool accepted;
};

TEST(CommandAutomationTest, SettersRefuseValuesOutOfRange) {
    // The accepted values aren't always a simple range up to a maximum: Report refuses action 14
    // but takes 26, System refuses 7 but takes 9, Alarm refuses 10 but takes 15. Level is tested
    // on both sides of its limit, 1024 and 1025.
    const AcceptCase cases[] = {
        {u"Users", u"Level", 1025, false},     {u"Users", u"Level", 1024, true},
        {u"Report", u"PrinterPort", -1, true}, {u"Report", u"PrinterPort", -2, false},
        {u"Report", u"Action", 14, false},     {u"Report", u"Action", 26, true},
        {u"Help", u"Action", 0, false},        {u"Help", u"Action", 1, true},
        {u"System", u"Action", 7, false},      {u"System", u"Action", 9, true},
        {u"Alarm", u"Action", 10, false},      {u"Alarm", u"Action", 15, true},
        {u"Synoptic", u"Action", 11, false},   {u"Variable", u"Action", 18, true},
        {u"Script", u"Action", 5, false},      {u"Report", u"ReportReferencePeriod", 14, false},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(CString(c.type).Str() + u"." + c.property));
        CCommandInterpreter command((CString(u"<CommandType>") + c.type + u"</CommandType>").GetString(), nullptr);
        IDispatch* object = GetCommandDispatch(&command);
        ASSERT_NE(object, nullptr);
        const double before = Get(object, c.property);
        // Taken before the assignment so that a refusal can be shown to leave the command's text
        // untouched, not just the value the object reports.
        const CString xml = command.GetXML();
        WORD code = 0;
        const HRESULT hr = Put(object, c.property, VI4(c.value), &code);
        if (c.accepted) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(Get(object, c.property), double(c.value));
        } else {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_EQ(code, 87);
            EXPECT_EQ(Get(object, c.property), before);
            EXPECT_EQ(command.GetXML(), xml);
        }
        object->Release();
    }
}

TEST(CommandAutomationTest, ReportRectangleMovesAndNormalises) {
    CCommandInterpreter command(
        u"<CommandType x=\"10\" y=\"10\" width=\"100\" Height=\"50\" PathExpDataLogger=\"a.csv\" "
        u"AppendDataExpDataLogger=\"1\">Report</CommandType>",
        nullptr);
    IDispatch* object = GetCommandDispatch(&command);
    // Setting the position moves the rectangle instead of stretching it: x goes from 10 to 50 and
    // the width stays 100.
    EXPECT_EQ(Put(object, u"XPos", VI4(50)), S_OK);
    EXPECT_EQ(Get(object, u"XPos"), 50);
    EXPECT_EQ(Get(object, u"Width"), 100);
    // A negative width puts the right edge left of x: 50 - 30 = 20. The edges are then swapped, so
    // x becomes 20 and the width 30, and it is this normalised form that is written to the
    // attributes.
    EXPECT_EQ(Put(object, u"Width", VI4(-30)), S_OK);
    EXPECT_EQ(Get(object, u"XPos"), 20);
    EXPECT_EQ(Get(object, u"Width"), 30);
    EXPECT_EQ(Attr(command, u"x"), CString(u"20"));
    EXPECT_EQ(Attr(command, u"Height"), CString(u"50"));
    // Kept attributes survive the write-back; the separator is a character code.
    EXPECT_EQ(Attr(command, u"PathExpDataLogger"), CString(u"a.csv"));
    EXPECT_EQ(Attr(command, u"AppendDataExpDataLogger"), CString(u"1"));
    // The attribute is absent from the XML above, so this is the default, 59, the code of a
    // semicolon.
    EXPECT_EQ(Get(object, u"RecipeCSVSeparator"), 59);
    EXPECT_EQ(Get(object, u"ReportShowToolbar"), -1);
    object->Release();
}

TEST(CommandAutomationTest, BaseObjectTypeAndXml) {
    CCommandInterpreter command(u"<CommandType variable=\"A\" action=\"2\">Variable</CommandType>", nullptr);
    IDispatch* typed = GetCommandDispatch(&command);
    IDispatch* base = Method(typed, u"GetCommandBaseInterface", {});
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Get(base, u"Type"), enum_ct_variable);
    // The type can't be assigned through the base object; it changes only when XmlSettings brings
    // in a command of another type.
    EXPECT_EQ(Put(base, u"Type", VI4(3)), DISP_E_EXCEPTION);
    // The typed object read the command once: a change through the base is
    // replaced by its next write-back.
    EXPECT_EQ(Put(base, u"XmlSettings", VBstr(u"<CommandType menu=\"M\">Menu</CommandType>")), S_OK);
    EXPECT_EQ(command.GetType(), enum_ct_menu);
    // While the object lives, the command hands out the same one again with a further reference,
    // which needs its own Release.
    IDispatch* again = GetCommandDispatch(&command);
    EXPECT_EQ(again, typed);
    again->Release();
    EXPECT_EQ(Put(typed, u"Value", VBstr(u"7")), S_OK);
    EXPECT_EQ(command.GetType(), enum_ct_variable);
    EXPECT_EQ(Attr(command, u"variable"), CString(u"A"));
    EXPECT_EQ(Attr(command, u"action"), CString(u"2"));
    EXPECT_EQ(Attr(command, u"value"), CString(u"7"));
    // Text that can't be parsed is not reported as an error: the assignment succeeds and the
    // command's type becomes unknown.
    EXPECT_EQ(Put(base, u"XmlSettings", VBstr(u"not xml")), S_OK);
    EXPECT_EQ(Get(base, u"Type"), enum_ct_unknown);

    IDispatch* alarm = nullptr;
    {
        // The inner scope ends the command's life while the alarm reference is still held, which
        // sets up the refused call after it.
        CCommandInterpreter a(u"<CommandType>Alarm</CommandType>", nullptr);
        alarm = GetCommandDispatch(&a);
        Call period;
        Invoke(period, alarm, u"ConvertPeriodNumToString", DISPATCH_METHOD, {VI4(7)});
        EXPECT_EQ(period.Text(), CString(u"Last 30 days"));
        Call none;
        // A period number without a text gives an empty string.
        Invoke(none, alarm, u"ConvertPeriodNumToString", DISPATCH_METHOD, {VI4(14)});
        EXPECT_EQ(none.Text(), CString(u""));
    }
    // Its command is gone: the object refuses calls.
    Call refused;
    Invoke(refused, alarm, u"Action", kGet, {});
    EXPECT_EQ(refused.hr, E_UNEXPECTED);
    alarm->Release();
    base->Release();
    typed->Release();
}

TEST(CommandAutomationTest, ADestroyedCommandIsHandedToItsObject) {
    auto* command = new CCommandInterpreter(u"<CommandType>Help</CommandType>", nullptr);
    IDispatch* object = GetCommandDispatch(command);
    IDispatch* base = Method(object, u"GetCommandBaseInterface", {});
    // The object is still referenced, so the command passes to it instead of being deleted here.
    // Calls are refused from this point on, before the last Release.
    CCommandInterpreter::Destroy(command);
    Call refused;
    Invoke(refused, object, u"Topic", kGet, {});
    EXPECT_EQ(refused.hr, E_UNEXPECTED);
    // Releasing the object destroys the command; the base object it gave out
    // no longer reaches it.
    object->Release();
    Call detached;
    Invoke(detached, base, u"XmlSettings", kGet, {});
    EXPECT_EQ(detached.hr, E_UNEXPECTED);
    base->Release();

    // Nobody else holds it: destroyed at once.
    auto* plain = new CCommandInterpreter(u"<CommandType>Help</CommandType>", nullptr);
    plain->GetAutomationObject(FALSE);
    CCommandInterpreter::Destroy(plain);
}

// Stands in for the owner of a command list: it holds the stored strings, can be told to refuse a
// save, and counts the saves it accepted.
class COwner : public testutil::CTestUpdater {
public:
    BOOL ReplaceCommandList(const CStringList* current, const CStringList& newList) override {
        // The list is recognised by its address, so the collection must pass back the very pointer
        // it was constructed with.
        if (current != &list || refuse) return FALSE;
        // The old content goes before the new is copied, so newList must be a different list
        // object from the stored one.
        list.RemoveAll();
        for (POSITION pos = newList.GetHeadPosition(); pos;) list.AddTail(newList.GetNext(pos));
        ++saves;
        return TRUE;
    }
    CStringList list;
    bool refuse = false;
    int saves = 0;
};

class CommandListTest : public ::testing::Test {
protected:
    IDispatch* Open() {
        auto* collection = new CCommandsListCmdTarget(&m_owner.list, &m_owner);
        // No reference is added, so the caller takes over the one from construction, and releasing
        // the returned pointer ends the collection.
        return collection->GetIDispatch(FALSE);
    }
    // Reads the types by position, so that a single comparison checks both the content and the
    // order after an edit.
    std::vector<LONG> Types(IDispatch* list) {
        std::vector<LONG> out;
        const LONG n = LONG(MethodNumber(list, u"GetTotNumCommands", {}));
        for (LONG i = 0; i < n; ++i) out.push_back(LONG(MethodNumber(list, u"GetCommandTypeAtPos", {VI4(i)})));
        return out;
    }
    COwner m_owner;
};

TEST_F(CommandListTest, AnEmptyListKeepsNoBaseline) {
    IDispatch* list = Open();
    EXPECT_EQ(MethodNumber(list, u"GetTotNumCommands", {}), 0);
    // The remove methods answer as automation booleans: 0 when there was nothing to remove, -1 on
    // success.
    EXPECT_EQ(MethodNumber(list, u"RemoveFromHead", {}), 0);
    IDispatch* added = Method(list, u"AddToTail", {VI4(enum_ct_variable)});
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Put(added, u"Variable", VBstr(u"Tank")), S_OK);
    added->Release();
    EXPECT_EQ(MethodNumber(list, u"SaveChanges", {}), -1);
    ASSERT_EQ(m_owner.list.GetCount(), 1);
    EXPECT_GE(m_owner.list.GetHead().Find(u"Tank"), 0);
    // The collection was opened on an empty list, so discarding leads back to empty even after a
    // save, while the owner keeps the saved command. A collection opened with commands goes back
    // to the last saved list instead, as the end of the next test shows.
    Method(list, u"DiscardChanges", {});
    EXPECT_EQ(MethodNumber(list, u"GetTotNumCommands", {}), 0);
    EXPECT_EQ(m_owner.list.GetCount(), 1);
    list->Release();
}

TEST_F(CommandListTest, EditSaveAndDiscard) {
    m_owner.list.AddTail(u"<CommandType synoptic=\"A\">Synoptic</CommandType>");
    m_owner.list.AddTail(u"<CommandType variable=\"B\">Variable</CommandType>");
    IDispatch* list = Open();
    EXPECT_EQ(Types(list), (std::vector<LONG>{enum_ct_synoptic, enum_ct_variable}));
    EXPECT_EQ(MethodNumber(list, u"GetCommandTypeAtPos", {VI4(-1)}), enum_ct_unknown);
    EXPECT_EQ(MethodNumber(list, u"RemoveAtPos", {VI4(-1)}), 0);

    HRESULT hr = S_OK;
    WORD code = 0;
    // Type 13 raises an exception, whereas a valid type at the missing position 5 succeeds without
    // giving an object. Neither call changes the list.
    EXPECT_EQ(Method(list, u"SetAtPos", {VI4(5), VI4(13)}, &hr, &code), nullptr);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(code, 87);
    EXPECT_EQ(Method(list, u"SetAtPos", {VI4(5), VI4(2)}, &hr), nullptr);
    EXPECT_EQ(hr, S_OK);

    // Moving the head to the head, or swapping a command with itself, counts as success and leaves
    // the order alone.
    EXPECT_EQ(MethodNumber(list, u"MoveToHead", {VI4(0)}), -1);
    EXPECT_EQ(MethodNumber(list, u"SwapCommands", {VI4(1), VI4(1)}), -1);
    EXPECT_EQ(Types(list), (std::vector<LONG>{enum_ct_synoptic, enum_ct_variable}));
    EXPECT_EQ(MethodNumber(list, u"MoveToTail", {VI4(0)}), -1);
    EXPECT_EQ(Types(list), (std::vector<LONG>{enum_ct_variable, enum_ct_synoptic}));

    // The command is added even though no object comes back for this type; the order checked below
    // has it at the head.
    EXPECT_EQ(Method(list, u"AddToHead", {VI4(enum_ct_remote_assistance)}), nullptr);
    // Type 12 is taken, but as a command of unknown type. It lands at position 1, giving remote
    // assistance, unknown, variable, synoptic; the help command then goes in before position 3,
    // ahead of synoptic.
    IDispatch* none = Method(list, u"InsertAfter", {VI4(0), VI4(12)});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Get(none, u"Type"), enum_ct_unknown);
    none->Release();
    IDispatch* help = Method(list, u"InsertBefore", {VI4(3), VI4(enum_ct_help)});
    ASSERT_NE(help, nullptr);
    help->Release();
    EXPECT_EQ(Types(list), (std::vector<LONG>{enum_ct_remote_assistance, enum_ct_unknown, enum_ct_variable,
                                              enum_ct_help, enum_ct_synoptic}));

    // Discard returns to the owner's list; nothing reached it.
    Method(list, u"DiscardChanges", {});
    EXPECT_EQ(Types(list), (std::vector<LONG>{enum_ct_synoptic, enum_ct_variable}));
    EXPECT_EQ(m_owner.saves, 0);

    EXPECT_EQ(MethodNumber(list, u"RemoveFromTail", {}), -1);
    // A refused save returns 0 and keeps the pending edit, so the same removal can be saved once
    // the owner accepts it.
    m_owner.refuse = true;
    EXPECT_EQ(MethodNumber(list, u"SaveChanges", {}), 0);
    EXPECT_EQ(MethodNumber(list, u"GetTotNumCommands", {}), 1);
    m_owner.refuse = false;
    EXPECT_EQ(MethodNumber(list, u"SaveChanges", {}), -1);
    EXPECT_EQ(m_owner.list.GetCount(), 1);
    EXPECT_GE(m_owner.list.GetHead().Find(u"Synoptic"), 0);
    // After a successful save, the saved list is what discarding returns to: one synoptic command,
    // not the original two.
    Method(list, u"DiscardChanges", {});
    EXPECT_EQ(Types(list), (std::vector<LONG>{enum_ct_synoptic}));
    list->Release();
}

TEST_F(CommandListTest, ARemovedCommandStaysUsableUntilTheCollectionEnds) {
    m_owner.list.AddTail(u"<CommandType topic=\"t\">Help</CommandType>");
    IDispatch* list = Open();
    IDispatch* help = Method(list, u"GetCommandInterfaceAtPos", {VI4(0)});
    ASSERT_NE(help, nullptr);
    // The result is 0 although a command was removed, so the count on the next line is what shows
    // the effect.
    EXPECT_EQ(MethodNumber(list, u"RemoveAll", {}), 0);
    EXPECT_EQ(MethodNumber(list, u"GetTotNumCommands", {}), 0);
    EXPECT_EQ(GetText(help, u"Topic"), CString(u"t"));
    EXPECT_EQ(Put(help, u"Topic", VBstr(u"u")), S_OK);
    // The collection keeps removed commands alive, so its end is also the end of the command
    // behind help. The object itself remains valid to call and to release, but answers with
    // E_UNEXPECTED.
    list->Release();
    Call refused;
    Invoke(refused, help, u"Topic", kGet, {});
    EXPECT_EQ(refused.hr, E_UNEXPECTED);
    help->Release();

    // An owner that went away leaves a collection that refuses every call.
    auto* orphan = new CCommandsListCmdTarget(&m_owner.list, &m_owner);
    orphan->DetachOwner();
    Call call;
    Invoke(call, orphan->GetIDispatch(FALSE), u"GetTotNumCommands", DISPATCH_METHOD, {});
    EXPECT_EQ(call.hr, E_UNEXPECTED);
    // GetIDispatch(FALSE) added no reference above, so this drops the one from construction.
    orphan->ExternalRelease();
}

}  // namespace
