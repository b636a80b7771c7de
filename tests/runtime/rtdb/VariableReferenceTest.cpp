// Variable references: every form of the grammar resolved against a small
// project tree (a parent, this project, a child) from one table, and the
// renaming of references.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

#include "runtime/rtdb/VariableReference.h"

#include <map>
#include <set>
#include <memory>
#include <string>

using namespace rtdbtest;

namespace {

// One database of the tree: its variables by name, and the dynamic
// references it answers by their text.
class CFakeScope : public rtdb::CReferenceScope {
public:
    // The map owns the variable and the returned pointer is valid as long as the entry stays.
    // Adding a name a second time would destroy the first variable and leave earlier pointers to
    // it dangling.
    CDBVariableObj* Add(const char16_t* name, BYTE type) {
        auto v = std::make_unique<CDBVariableObj>(FakeDatabase(), type, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->Defined = true;
        CDBVariableObj* raw = v.get();
        variables[name] = std::move(v);
        return raw;
    }
    CDBVariableObj* Dynamic(const char16_t* text, const char16_t* name) {
        CDBVariableObj* v = Add(name, enum_VAR_TYPE_WORD);
        dynamic[text] = v;
        return v;
    }

    // A hidden name is still owned by the map but is not found by a plain lookup. OPC3 uses this,
    // so that it can be reached through LookupDynamicName alone.
    CDBVariableObj* LookupVariable(const CString& name) override {
        auto it = variables.find(name.GetString());
        return it == variables.end() || hidden.count(name.GetString()) ? nullptr : it->second.get();
    }
    BOOL LookupRenamed(const CString& oldName, CString& newName) override {
        auto it = renamed.find(oldName.GetString());
        if (it == renamed.end()) return FALSE;
        newName = it->second.c_str();
        return TRUE;
    }
    CDBVariableObj* LookupDynamicName(const CString& name) override {
        auto it = dynamicNames.find(name.GetString());
        return it == dynamicNames.end() ? nullptr : it->second;
    }
    // As the database does: a text without a dynamic prefix is looked up as a
    // plain reference.
    CDBVariableObj* GetDynamicVariable(const CString& text, BYTE, BOOL allowExpression, const CString&) override {
        auto it = dynamic.find(text.GetString());
        if (it != dynamic.end()) return it->second;
        // A bracketed text that is not in the table ends here with no result. An empty text has
        // the terminating zero as its first character and goes on to FindVariable.
        if (text.GetString()[0] == u'[') return nullptr;
        return rtdb::FindVariable(*this, text, allowExpression, TRUE, TRUE);
    }
    CReferenceScope* ParentScope() override { return parent; }
    CReferenceScope* ChildScope(const CString& name) override {
        auto it = children.find(name.GetString());
        return it == children.end() ? nullptr : it->second;
    }
    // Both questions share one flag, so the tests switch the project and its database on and off
    // together.
    BOOL IsProjectRunning() override { return running; }
    BOOL IsDatabaseRunning() override { return running; }
    CString ChildNetworkServer() override { return CString(); }
    BOOL CheckAreaAddress(CDBVariableObj*) override { return TRUE; }
    BOOL CreateStructMembers(CDBVariableObj*) override { return FALSE; }
    // The key is the structure's name, a colon and the member, such as "Tank:Level". A member
    // therefore has to be entered in this map as well as added as a variable, which SetUp does for
    // both members of Tank.
    CDBVariableObj* FindMember(CDBVariableObj* structure, const CString& member) override {
        auto it = members.find(std::u16string(structure->Name.GetString()) + u":" + member.GetString());
        return it == members.end() ? nullptr : it->second;
    }
    // Keeps the text and the context it was given, so a test can check what was handed over, and
    // returns the variable prepared in expression, or null if none was set.
    CDBVariableObj* RegisterExpression(const CString& text, CDBVariableObj* context) override {
        lastExpression = text.GetString();
        lastContext = context;
        return expression;
    }

    std::map<std::u16string, std::unique_ptr<CDBVariableObj>> variables;
    std::map<std::u16string, CDBVariableObj*> dynamic, dynamicNames, members;
    std::map<std::u16string, std::u16string> renamed;
    std::map<std::u16string, CFakeScope*> children;
    std::set<std::u16string> hidden;
    CFakeScope* parent = nullptr;
    bool running = false;
    CDBVariableObj* expression = nullptr;
    std::u16string lastExpression;
    CDBVariableObj* lastContext = nullptr;
};

class VariableReferenceTest : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        motor = project.Add(u"Motor1", enum_VAR_TYPE_WORD);
        tank = project.Add(u"Tank", enum_VAR_TYPE_STRUCT);
        tank->StructCopy = reinterpret_cast<CStructObj*>(&tank);  // only tested for presence
        level = project.Add(u"Tank:Level", enum_VAR_TYPE_WORD);
        // A member named by a digit makes "Tank.5" ambiguous between a member and bit 5. The table
        // expects the member and no bit, while "Motor1.3" on a plain word is bit 3.
        five = project.Add(u"Tank:5", enum_VAR_TYPE_WORD);
        project.members[u"Tank:Level"] = level;
        project.members[u"Tank:5"] = five;
        values = project.Add(u"Values", enum_VAR_TYPE_ARRAY);
        element = project.Dynamic(u"[ARV]Values\\2", u"Values[2]");
        dotted = project.Add(u"Motor.Speed", enum_VAR_TYPE_WORD);
        CDBVariableObj* sysvars = project.Add(u"_SysVar_", enum_VAR_TYPE_STRUCT);
        sysvars->StructCopy = reinterpret_cast<CStructObj*>(&tank);
        sysvar = project.Add(u"_SysVar_:Second", enum_VAR_TYPE_DWORD);
        project.members[u"_SysVar_:Second"] = sysvar;
        // Declared as a plain variable: "_SysVar_" has no such member.
        sysClock = project.Add(u"_SysVar_:Clock", enum_VAR_TYPE_WORD);
        driverTag = project.Dynamic(u"[DRV]Modbus\\40001", u"DRV1");
        renamedTo = project.Add(u"NewName", enum_VAR_TYPE_WORD);
        project.renamed[u"OldName"] = u"NewName";
        opc3 = project.Add(u"OPC3", enum_VAR_TYPE_WORD);
        project.hidden.insert(u"OPC3");
        project.dynamicNames[u"OPC3"] = opc3;
        expressionVar = project.Add(u"expr", enum_VAR_TYPE_DOUBLE);
        project.expression = expressionVar;
        // Parent and child each have a variable called Pressure, so the pointer that comes back
        // tells which scope answered.
        parentPressure = parent.Add(u"Pressure", enum_VAR_TYPE_FLOAT);
        childPressure = child.Add(u"Pressure", enum_VAR_TYPE_FLOAT);
        project.parent = &parent;
        project.children[u"Line2"] = &child;
    }
    void TearDown() override {
        // StructCopy was given the address of the tank member, which is no CStructObj. It is reset
        // while the variables still exist, so that no destructor finds it. The second structure is
        // looked up by name because SetUp kept no member for it.
        tank->StructCopy = nullptr;
        project.LookupVariable(u"_SysVar_")->StructCopy = nullptr;
        RecordTest::TearDown();
    }

public:
    // These members are public because the table takes addresses such as &T::motor. The test body
    // is a class derived from this one, and a protected member may not be named through the base
    // class in that way.
    CFakeScope project, parent, child;
    CDBVariableObj *motor, *tank, *level, *five, *values, *element, *dotted, *sysvar, *sysClock, *driverTag, *renamedTo,
        *opc3, *expressionVar, *parentPressure, *childPressure;
};

TEST_F(VariableReferenceTest, EveryReferenceFormResolves) {
    struct Case {
        const char16_t* text;
        bool allowExpression, running;
        CDBVariableObj* VariableReferenceTest::*expected;  // null member: nothing
        // 255 stands for no bit. The number is kept in a byte: "Motor1.259" comes out as 259 - 256
        // = 3, and "Motor1.255" cannot be told from a reference without a bit.
        int bit;
    };
    using T = VariableReferenceTest;
    // An index that is no number needs both an allowed expression and a running project. If either
    // is missing, "Values[Idx]" falls back to the array itself, whereas "Motor1 + 1" without
    // permission gives nothing. OPC3 is likewise found only while the project runs.
    const Case cases[] = {
        {u"", false, false, nullptr, 255},
        {u"  \t", false, false, nullptr, 255},
        {u" Motor1\t", false, false, &T::motor, 255},
        {u"Motor1.3", false, false, &T::motor, 3},
        {u"Motor1.e3", false, false, &T::motor, 3},
        {u"Motor1.E3", false, false, &T::motor, 3},
        {u"Motor1.259", false, false, &T::motor, 3},
        {u"Motor1.255", false, false, &T::motor, 255},
        {u"Tank.Level", false, false, &T::level, 255},
        {u"Tank:Level", false, false, &T::level, 255},
        {u"Tank.5", false, false, &T::five, 255},
        {u"Tank:", false, false, nullptr, 255},
        {u"Values.2", false, false, &T::element, 255},
        {u"Values[2]", false, false, &T::element, 255},
        {u"Values[]", false, false, nullptr, 255},
        {u"Values[2]x", false, false, nullptr, 255},
        {u"Values[Idx]", false, true, &T::values, 255},
        {u"Values[Idx]", true, true, &T::expressionVar, 255},
        {u"Values[Idx]", true, false, &T::values, 255},
        {u"Motor.Speed", false, false, &T::dotted, 255},
        {u"_SysVar_:Second", false, false, &T::sysvar, 255},
        {u"_SysVar_:Clock", false, false, &T::sysClock, 255},
        {u"_SysVar_:Clock.3", false, false, &T::sysClock, 3},
        {u"_SysVar_:Missing", false, false, nullptr, 255},
        {u"[DRV]Modbus\\40001", false, false, &T::driverTag, 255},
        {u"..\\Pressure", false, false, &T::parentPressure, 255},
        {u"Line2\\Pressure", false, false, &T::childPressure, 255},
        {u"Line9\\Pressure", false, false, nullptr, 255},
        {u"OldName", false, false, &T::renamedTo, 255},
        {u"OldName.2", false, false, &T::renamedTo, 2},
        {u"OPC3", false, false, nullptr, 255},
        {u"OPC3", false, true, &T::opc3, 255},
        {u"Motor1 + 1", true, true, &T::expressionVar, 255},
        {u"Motor1 + 1", false, true, nullptr, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // The flag stays in the scope from one row to the next, so it is set anew for each row
        // before the reference is resolved.
        project.running = c.running;
        rtdb::VariableReference ref = rtdb::GetVariableReference(project, c.text, c.allowExpression);
        EXPECT_EQ(c.expected ? this->*c.expected : nullptr, ref.variable);
        EXPECT_EQ(c.bit, ref.bit);
    }
}

// The table shows which variable comes back; this test shows what was registered: the whole text
// with its brackets, and the array as the context. The project must be running, or the array
// itself would be the answer.
TEST_F(VariableReferenceTest, ExpressionsAreHandedOverWithTheirArray) {
    project.running = true;
    EXPECT_EQ(expressionVar, rtdb::FindVariable(project, u"Values[Idx]", TRUE, TRUE, TRUE));
    EXPECT_EQ(u"Values[Idx]", project.lastExpression);
    EXPECT_EQ(values, project.lastContext);
}

TEST_F(VariableReferenceTest, RenamingRewritesTheBaseAndKeepsTheRest) {
    struct Case {
        const char16_t* before;
        const char16_t* after;
    };
    // Just the parent knows this new name, so "..\Old.1" can be rewritten only if the lookup
    // follows the path to the parent. The path and the bit are put back around the new name.
    parent.renamed[u"Old"] = u"New";
    const Case cases[] = {
        {u"OldName", u"NewName"},       {u"OldName.2", u"NewName.2"}, {u"OldName:Member", u"NewName:Member"},
        {u"OldName[3]", u"NewName[3]"}, {u"Motor1.3", u"Motor1.3"},   {u"..\\Old.1", u"..\\New.1"},
    };
    for (const auto& c : cases) {
        CString text = c.before;
        // The text is changed in place and stays as it was when no new name is known, as with
        // "Motor1.3". The rest need not exist: NewName is a plain word, yet the member and index
        // forms are rewritten too.
        rtdb::GetRenamedVariableName(project, text);
        EXPECT_EQ(CString(c.after), text);
    }
}

// Needs no project tree, so it is a plain TEST. The form is the same one under which SetUp
// registers the element Values[2].
TEST(ArrayElementReference, IsTheArrayPrefixedForm) {
    EXPECT_EQ(CString(u"[ARV]Values\\7"), rtdb::BuildArrayElementReference(u"Values", 7));
}

}  // namespace
