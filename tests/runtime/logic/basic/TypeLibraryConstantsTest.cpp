// The type library's enumerations as the Basic engine resolves them: Long
// constants by any spelling of their names, after the module's own names
// (a variable or constant of the module shadows one), usable in constant
// expressions and under Option Explicit, in code and in expressions.
#include "platform/platform.h"

#include "runtime/logic/basic/TypeLibraryConstants.h"

#include "platform/basic/Engine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::basic::Engine;
using plat::basic::Value;

// Collects what a script prints so that a test can compare it as one string. MsgBox answers 1 at
// once, so no script waits for a user.
class PrintHost : public plat::basic::EngineHost {
public:
    void DebugPrint(std::u16string_view text) override {
        // The separator goes between prints only: printing "a" and then "b" gives "a|b".
        if (!out.empty()) out += "|";
        out += plat::ToUtf8(std::u16string(text));
    }
    void DoEvents() override {}
    LONG MsgBox(std::u16string_view, LONG, std::u16string_view) override { return 1; }
    bool TakeRaisedError(LONG&, std::u16string&) override { return false; }
    std::string out;
};

// Turns each outcome into text, so the tables below can expect an error the same way as a printed
// value. A compile error replaces the output, as in "Error 1002 (compile)"; a run-time error is
// appended after whatever was printed before it.
std::string Printed(const std::string& module) {
    Engine e;
    PrintHost host;
    e.SetHost(&host);
    if (!e.Compile(plat::FromUtf8(module))) return "Error " + std::to_string(e.LastError().number) + " (compile)";
    if (!e.Run(u"Main")) host.out += " Error " + std::to_string(e.LastError().number);
    return host.out;
}

class TypeLibraryConstantsTest : public ::testing::Test {
protected:
    // Runs before each test, so installing the constants again in the same process must do no
    // harm.
    void SetUp() override { InstallTypeLibraryConstants(); }
};

TEST_F(TypeLibraryConstantsTest, EveryKindOfEnumerationReadsAsALong) {
    // The names cover upper, lower and mixed case, and the values include negative ones.
    // -2147220992 still fits a Long, whose lower limit is -2147483648, and must not be widened to
    // another type.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"enum_hba_bottom", "3"},
        {"ENUM_HBA_BOTTOM", "3"},
        {"enum_ALARMON", "3"},
        {"enum_AC_BETWEEN", "6"},
        {"enum_ct_unknown", "12"},
        {"enum_svm_SetSynopticAlias", "18"},
        {"enum_ops_capturesave", "10"},
        {"enum_ops_unload", "4"},
        {"enum_rm_ReadRecipe", "26"},
        {"enum_ac_rststatisticdata", "15"},
        {"enum_sm_WaitTime", "9"},
        {"enum_port_Undefined", "-1"},
        {"enum_port_COM12", "14"},
        {"enum_re_Jpeg", "7"},
        {"enum_ST_FRIDAY", "8"},
        {"enum_ST_PLAN", "12"},
        {"enum_evc_equal", "3"},
        {"enum_eds_TotalTime_Year", "20"},
        {"enum_eds_TimeStamp", "21"},
        {"enum_gdt_E_UNKNOWN", "-2147220992"},
        {"enum_VAR_TYPE_STRUCT", "11"},
        {"enum_VAR_AREA_FLAG", "1"},
        {"enum_opc_readable_writeable", "3"},
        {"enum_FM_UPDOWN", "4"},
        {"enum_ONCHANGE_COMPOSEDMOVE", "17"},
        {"enum_selector3sth", "32"},
        {"enum_rectanglestyle2n_ex", "40"},
        {"enum_selector3sth_ex2", "114"},
        {"enum_TRA_DONTFREEZE", "2"},
        {"enum_MP_SCROLLPREV", "6"},
        {"enum_no_inputoutput", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        // Value and type are joined in a single print, so the first case yields "3/Long" and one
        // comparison checks both.
        EXPECT_EQ(Printed("Sub Main()\nDebug.Print " + n + " & \"/\" & TypeName(" + n + ")\nEnd Sub\n"),
                  std::string(c.value) + "/Long");
    }
}

TEST_F(TypeLibraryConstantsTest, TheModulesOwnNamesComeFirst) {
    // A name declared in the module wins, whether local, constant or module variable. Without a
    // declaration the library constant is used, even under Option Explicit, where an undeclared
    // name would otherwise be refused. An unknown name without Option Explicit reads as Empty, and
    // assigning to a constant already fails at compile time.
    const struct {
        const char* what;
        const char* module;
        const char* printed;
    } cases[] = {
        {"a local variable",
         "Sub Main()\nDim enum_hba_bottom\nenum_hba_bottom = 7\nDebug.Print enum_hba_bottom\nEnd Sub\n", "7"},
        {"a module constant", "Const enum_ALARMON = 9\nSub Main()\nDebug.Print enum_ALARMON\nEnd Sub\n", "9"},
        {"a module variable", "Dim enum_ST_DAY\nSub Main()\nenum_ST_DAY = \"x\"\nDebug.Print enum_ST_DAY\nEnd Sub\n",
         "x"},
        {"a constant expression", "Const after = enum_ST_PLAN + 1\nSub Main()\nDebug.Print after\nEnd Sub\n", "13"},
        {"Option Explicit", "Option Explicit\nSub Main()\nDebug.Print enum_um_EditUsers\nEnd Sub\n", "2"},
        {"an unknown name", "Sub Main()\nDebug.Print TypeName(enum_nosuch)\nEnd Sub\n", "Empty"},
        {"a constant is no variable", "Sub Main()\nenum_hba_top = 5\nEnd Sub\n", "Error 1002 (compile)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Printed(c.module), c.printed);
    }
}

TEST_F(TypeLibraryConstantsTest, ExpressionsSeeThemToo) {
    Engine e;
    // The module mentions none of the constants, so Evaluate has to resolve them by itself.
    ASSERT_TRUE(e.Compile(u"Dim level\n"));
    Value r;
    ASSERT_TRUE(e.Evaluate(u"enum_hba_bottom * 10 + enum_AC_MINOR", r));
    // enum_hba_bottom is 3 and enum_AC_MINOR is 1, so 3 * 10 + 1 gives 31.
    EXPECT_EQ(r.ToString(), u"31");
}

}  // namespace
