// What a variable answers as a property owner: its list image by type, the
// "used" image, its type text, the base behaviour it keeps, and the values an
// initialisation gives it by type.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

using namespace rtdbtest;

namespace {

class PropertyOwnerTest : public RecordTest {};

TEST_F(PropertyOwnerTest, ObjectInfoImagesFollowTheType) {
    // Indexed by the type number, so it needs an entry for each value up to enum_VAR_TYPE_STRUCT;
    // a new type below that one would shift the entries or read past the end.
    const int images[] = {2, 4, 3, 6, 5, 8, 7, 9, 10, 11, 12, 13};
    for (BYTE type = 0; type <= enum_VAR_TYPE_STRUCT; ++type) {
        SCOPED_TRACE(int(type));
        // Built anew for each type: a logger list left over from the pass before would turn the
        // first, unused answer into the used one.
        CDBVariableObj v(FakeDatabase(), type, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v.Name = u"V";
        CString name, typeText;
        EXPECT_EQ(images[type], v.GetObjectInfo(name, typeText, FALSE));
        EXPECT_EQ(CString(u"Variable (Tag)"), typeText);
        // A variable used by a data logger only counts as used.
        v.DataLoggerList = new CStringList(10);
        v.DataLoggerList->AddTail(u"Log1");
        // The used images sit 12 above the plain ones. Plain runs from 2 to 13 and used from 14 to
        // 25, so the two ranges never overlap; type 0 goes from 2 to 14.
        EXPECT_EQ(images[type] + 12, v.GetObjectInfo(name, typeText, FALSE));
    }
    // 42 lies beyond the last type: the image falls back to 0 and initialisation refuses.
    CDBVariableObj bad(FakeDatabase(), 42, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    CString name, typeText;
    EXPECT_EQ(0, bad.GetObjectInfo(name, typeText, FALSE));
    EXPECT_FALSE(bad.InitValue());
}

TEST_F(PropertyOwnerTest, PrototypeMembersAndBaseSlots) {
    CDBVariableObj member(FakeDatabase(), enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    member.IsMember = true;
    CString name, typeText;
    member.GetObjectInfo(name, typeText, FALSE);
    EXPECT_EQ(CString(u"Struct Member"), typeText);
    EXPECT_EQ(2, member.GetStateImage());
    EXPECT_EQ(nullptr, member.GetOpenWindow());
    EXPECT_TRUE(member.CanRemove());
    EXPECT_FALSE(member.IsModified());
    member.SetModified();
    EXPECT_TRUE(member.IsModified());
    // The object lives on the stack, so Remove must not free it; the state image is asked again
    // afterwards to show it still answers.
    member.Remove(TRUE, FALSE);  // kept alive
    EXPECT_EQ(2, member.GetStateImage());
    bool thrown = false;
    try {
        member.CopyFrom(member);
    } catch (CException* e) {
        // The exception arrives by pointer, so the catcher has to release it with Delete.
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

TEST_F(PropertyOwnerTest, CloneCopiesTheDefinition) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_FLOAT);
    v->Description = u"Flow";
    v->EUMax = 42;
    v->AlarmList = new CStringList(10);
    v->AlarmList->AddTail(u"HighFlow");
    auto* copy = static_cast<CDBVariableObj*>(v->Clone(FALSE, nullptr));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(v->Name, copy->Name);
    EXPECT_EQ(enum_VAR_TYPE_FLOAT, copy->Type);
    EXPECT_EQ(CString(u"Flow"), copy->Description);
    EXPECT_DOUBLE_EQ(42, copy->EUMax);
    ASSERT_NE(nullptr, copy->AlarmList);
    // The clone needs a list of its own, or a change to one variable's alarms would show in the
    // other.
    EXPECT_NE(v->AlarmList, copy->AlarmList);
    EXPECT_EQ(FakeDatabase(), copy->Database);
    copy->Remove(FALSE, FALSE);
}

TEST_F(PropertyOwnerTest, InitialisationGivesEachTypeItsValue) {
    struct Case {
        BYTE type, elementType;
        WORD bit;
        VARTYPE vt;
        SHORT size;
    };
    // For arrays the bit argument is the element count: 3 DWORDs of 4 bytes give size 12, and 0
    // elements give an empty value of size 0, still with OwnValue allocated. For a struct it is
    // the size in bytes.
    const Case cases[] = {
        {enum_VAR_TYPE_BIT, 0, 0, VT_BOOL, -1},
        {enum_VAR_TYPE_SIGNWORD, 0, 0, VT_I2, 2},
        {enum_VAR_TYPE_DOUBLE, 0, 0, VT_R8, 8},
        {enum_VAR_TYPE_STRING, 0, 0, VT_BSTR, 2},
        {enum_VAR_TYPE_ARRAY, enum_VAR_TYPE_DWORD, 3, VT_ARRAY | VT_UI4, 12},
        {enum_VAR_TYPE_ARRAY, enum_VAR_TYPE_DWORD, 0, VT_EMPTY, 0},
        {enum_VAR_TYPE_STRUCT, 0, 6, VT_ARRAY | VT_UI1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        CDBVariableObj v(FakeDatabase(), c.type, enum_VAR_AREA_FLAG, 0, c.bit, nullptr);
        // A 0 in the table means BYTE, so a case cannot ask for the element type numbered 0.
        v.ElementType = c.elementType ? c.elementType : BYTE(enum_VAR_TYPE_BYTE);
        v.Shared = false;
        v.Retentive = false;
        ASSERT_TRUE(v.InitValue());
        ASSERT_NE(nullptr, v.OwnValue);
        EXPECT_EQ(c.vt, v.OwnValue->vt);
        EXPECT_EQ(c.size, v.ValueSize);
    }
    // Four elements, yet refused: the bit element type fails here, not the count, since even the
    // empty DWORD array above initialises.
    CDBVariableObj bitArray(FakeDatabase(), enum_VAR_TYPE_ARRAY, enum_VAR_AREA_FLAG, 0, 4, nullptr);
    bitArray.ElementType = enum_VAR_TYPE_BIT;
    bitArray.Shared = false;
    EXPECT_FALSE(bitArray.InitValue());
}

}  // namespace
