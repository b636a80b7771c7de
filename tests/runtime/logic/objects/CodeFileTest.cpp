// The file named in the lines of script and IL faults: a script resource's
// own file, the screen file of a screen object, the alarms file of an alarm
// threshold, nothing for an owner without one.
#include "platform/platform.h"

#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/logic/basic/ScriptResource.h"
#include "runtime/logic/objects/CodeFile.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks which file a fault message names for the code of each kind of owner, and how the message
// texts use it. The first test builds one owner of each kind and asks GetCodeFileOf; the second
// passes file names straight to the two formatting functions. An empty string stands for "no file"
// all the way through.
class CPlainObj : public CDrawObj {
public:
    CPlainObj() : CDrawObj(RECT{0, 0, 10, 10}) {}
};

class CFiledProject : public alarmtest::CTestAlarmProject {
public:
    CFiledProject() : CTestAlarmProject(nullptr) {}
    // The threshold has no path of its own; it is linked to the project through its alarm and the
    // manager, and this is the path expected for it.
    CString GetAlarmsFile() override { return u"\\Plant\\plant.hmialr"; }
};

}  // namespace

TEST(CodeFile, EachOwnerNamesTheFileOfItsCode) {
    CScriptResource script(nullptr, u"LevelScript", u"\\Plant\\RESOURCES\\Plant\\LevelScript.hmibas");
    CResourceSynoptic screen(nullptr, u"Main", u"\\Plant\\RESOURCES\\Plant\\Main.hmiscr");
    screen.SetPathName(u"\\Plant\\RESOURCES\\Plant\\Main.hmiscr");
    CPlainObj onScreen, alone;
    // Only this object gets a screen. The other is of the same class, so the screen alone makes
    // the difference.
    onScreen.SetScreen(&screen);
    CFiledProject project;
    CAlarmManager manager(&project);
    CAlarmObject alarm(&manager);
    CAlarmThresholdObject threshold(&alarm);
    struct Case {
        const char* name;
        CPropertyBaseUpdater* owner;
        const char16_t* file;
    } cases[] = {
        {"a script resource", &script, u"\\Plant\\RESOURCES\\Plant\\LevelScript.hmibas"},
        {"an object on a screen", &onScreen, u"\\Plant\\RESOURCES\\Plant\\Main.hmiscr"},
        {"an object on no screen", &alone, u""},
        {"an alarm threshold", &threshold, u"\\Plant\\plant.hmialr"},
        {"no owner", nullptr, u""},
    };
    // A null owner is a valid argument and gives the empty string, like an object without a
    // screen.
    for (const Case& c : cases) EXPECT_EQ(GetCodeFileOf(c.owner), CString(c.file)) << c.name;
    onScreen.SetScreen(nullptr);
}

TEST(CodeFile, TheLinesNameTheFileWhenThereIsOne) {
    EXPECT_EQ(FormatScriptErrorText(u"LevelScript", u"\\P\\LevelScript.hmibas", 3, 5, u"Division by zero"),
              CString(u"Error executing Basic Script 'LevelScript' of the file '\\P\\LevelScript.hmibas' (line 3, "
                      u"offset 5) : \n\n\n\tDivision by zero"));
    // Without a file the whole phrase about it disappears, quotes included, while the line and
    // offset stay.
    EXPECT_EQ(FormatScriptErrorText(u"Knob", u"", 3, 5, u"x"),
              CString(u"Error executing Basic Script 'Knob' (line 3, offset 5) : \n\n\n\tx"));
    EXPECT_EQ(WithCodeFile(u"Button", u"\\P\\Main.hmiscr"), CString(u"Button, file '\\P\\Main.hmiscr'"));
    // The name comes back unchanged, with no trailing comma.
    EXPECT_EQ(WithCodeFile(u"Button", u""), CString(u"Button"));
}
