// Structure variables and their members: member bytes inside the structure's
// value, who hears a member's or the structure's change, quality spread down
// to the members and inherited up from them, and marks passed to the root.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

#include <map>

using namespace rtdbtest;

namespace {

std::map<CStructObj*, std::vector<CDBVariableObj*>> g_members;

class StructureValueTest : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        rtdb::DatabaseServices db = rtdb::GetDatabaseServices();
        db.GetStructMembers = [](CStructObj* s, CVariablePtrList& list) {
            for (CDBVariableObj* m : g_members[s]) list.AddTail(m);
        };
        rtdb::SetDatabaseServices(db);
        motor = new CDBVariableObj(FakeDatabase(), enum_VAR_TYPE_STRUCT, enum_VAR_AREA_FLAG, 0, 4, nullptr);
        motor->Name = u"Motor";
        motor->Shared = false;
        motor->Defined = true;
        speed = Member(u"Speed", enum_VAR_TYPE_WORD, 0);
        state = Member(u"State", enum_VAR_TYPE_BYTE, 2);
        motor->StructCopy = reinterpret_cast<CStructObj*>(&g_members);
        g_members[motor->StructCopy] = {speed, state};
        ASSERT_TRUE(motor->InitValue());
    }
    void TearDown() override {
        g_members.clear();
        motor->StructCopy = nullptr;
        delete speed;
        delete state;
        delete motor;
        RecordTest::TearDown();
    }
    CDBVariableObj* Member(const char16_t* name, BYTE type, DWORD address) {
        auto* m = new CDBVariableObj(FakeDatabase(), type, enum_VAR_AREA_FLAG, address, 0, nullptr);
        m->Name = name;
        m->IsMember = true;
        return m;
    }
    BYTE StructByte(int i) {
        BYTE* data = nullptr;
        SafeArrayAccessData(motor->OwnValue->parray, reinterpret_cast<void**>(&data));
        BYTE b = data[i];
        SafeArrayUnaccessData(motor->OwnValue->parray);
        return b;
    }

    CDBVariableObj *motor = nullptr, *speed = nullptr, *state = nullptr;
};

TEST_F(StructureValueTest, MemberWriteLandsInTheStructureBytesAndReachesBothListeners) {
    ASSERT_EQ(motor, speed->StructParent);
    ASSERT_TRUE(speed->Defined);
    CListener onMotor, onSpeed, onState;
    motor->SetInUse(TRUE, &onMotor, 0, nullptr, TRUE);
    speed->SetInUse(TRUE, &onSpeed, 0, nullptr, TRUE);
    state->SetInUse(TRUE, &onState, 0, nullptr, TRUE);
    VARIANT x = MakeI4(0x0102);
    ASSERT_TRUE(speed->SetValue(&x, nullptr, FALSE));
    EXPECT_EQ(0x02, StructByte(0));
    EXPECT_EQ(0x01, StructByte(1));
    // A member's mark is also a mark on the structure, so every holder hears
    // the structure's change; the member's own holder hears it twice.
    EXPECT_EQ(1u, onMotor.heard.size());
    ASSERT_EQ(2u, onSpeed.heard.size());
    EXPECT_EQ(speed, onSpeed.heard[0].first);
    EXPECT_EQ(motor, onSpeed.heard[1].first);
    ASSERT_EQ(1u, onState.heard.size());
    EXPECT_EQ(motor, onState.heard[0].first);
    EXPECT_DOUBLE_EQ(0x02, motor->GetBitAsDouble(0));
    EXPECT_EQ(CString(u"Motor:Speed"), speed->GetFullName());
    // Marks of the members are also marks of the structure.
    EXPECT_EQ(3, motor->InUseCount);
    state->SetInUse(FALSE, &onState, 0, nullptr, TRUE);
    speed->SetInUse(FALSE, &onSpeed, 0, nullptr, TRUE);
    motor->SetInUse(FALSE, &onMotor, 0, nullptr, TRUE);
    EXPECT_EQ(0, motor->InUseCount);
}

TEST_F(StructureValueTest, StructureQualityReachesEveryMemberInOneNotification) {
    CListener onMotor, onState;
    motor->SetInUse(TRUE, &onMotor, 0, nullptr, TRUE);
    state->SetInUse(TRUE, &onState, 0, nullptr, TRUE);
    motor->SetQuality(QUALITY_BAD, nullptr, nullptr, nullptr);
    EXPECT_EQ(QUALITY_BAD, speed->Quality);
    EXPECT_EQ(QUALITY_BAD, state->Quality);
    EXPECT_EQ(1u, onMotor.heard.size());
    ASSERT_EQ(2u, onState.heard.size());
    EXPECT_EQ(motor, onState.heard[0].first);
    EXPECT_EQ(state, onState.heard[1].first);
    motor->SetInUse(FALSE, &onMotor, 0, nullptr, TRUE);
    state->SetInUse(FALSE, &onState, 0, nullptr, TRUE);
}

TEST_F(StructureValueTest, InheritedQualityFollowsTheWorstMember) {
    motor->InheritQuality = true;
    speed->SetQuality(QUALITY_BAD, nullptr, nullptr, nullptr);
    EXPECT_EQ(QUALITY_BAD, motor->Quality);
    speed->SetQuality(QUALITY_GOOD, nullptr, nullptr, nullptr);
    EXPECT_EQ(QUALITY_GOOD, motor->Quality);
}

TEST_F(StructureValueTest, StructureAcceptsItsBytesAsText) {
    VARIANT t = MakeText(u"(4) 1, 2, 3, 4");
    ASSERT_TRUE(motor->SetValue(&t, nullptr, FALSE));
    VariantClear(&t);
    EXPECT_EQ(4, StructByte(3));
    VARIANT out;
    VariantInit(&out);
    ASSERT_TRUE(speed->GetValue(&out, FALSE));
    EXPECT_EQ(VT_UI2, out.vt);
    EXPECT_EQ(0x0201, out.uiVal);
}

}  // namespace
