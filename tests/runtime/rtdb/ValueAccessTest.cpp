// Reading and writing variable values: device-side writes through scaling and
// dead bands, conversions to the variable's type, the user-side access rules,
// the byte layout in a shared area, failures that must store nothing, and the
// compare-and-set store that loses to a writer who came first.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

#include "runtime/drivers/Driver.h"

#include <cmath>

using namespace rtdbtest;

namespace {

class ValueAccessTest : public RecordTest {};

// Reads by way of the user side (FALSE), so the access rules apply, and turns the result into a
// double whatever the type of the variable. EXPECT is used because ASSERT needs a function that
// returns void. A set bit comes back as -1, the number behind VARIANT_TRUE.
double ReadUser(CDBVariableObj* v) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_TRUE(v->GetValue(&out, FALSE));
    VariantChangeType(&out, &out, 0, VT_R8);
    double x = out.dblVal;
    VariantClear(&out);
    return x;
}

// The rows rest on a raw range of 0 to 1000 and an engineering range of 0 to 100, which the test
// itself does not set: raw 500 gives 50, and inverse turns raw 250 into 100 - 25 = 75. Outside the
// raw range a dead band value is stored in place of the scaled one, deadLow below it and deadHigh
// above it.
struct DeviceWriteCase {
    const char* what;
    BYTE type;
    bool inverse, factor, inverseF;
    // Gain and offset have no effect while factor is false: raw 500 gives 50 in spite of a gain of
    // 10. With factor set they come after the linear step: raw 1000 becomes 100, then (100 - 5) /
    // 10 = 9.5.
    double gain, offset, deadLow, deadHigh;
    double raw;
    bool accepted;
    double stored;  // engineering value read back on the user side
};

TEST_F(ValueAccessTest, DeviceWritesScaleRawToEngineeringUnits) {
    // A word rounds a half to the even neighbour, so raw 335 (33.5) and raw 345 (34.5) both store
    // 34. Raw 2000 is above the range and calls for the high dead band, but -1 has no place in an
    // unsigned word, so that write is refused as a whole.
    const DeviceWriteCase cases[] = {
        {"linear middle", enum_VAR_TYPE_DOUBLE, false, false, false, 10, 0, -1, -1, 500, true, 50.0},
        {"linear above range gives high dead band", enum_VAR_TYPE_DOUBLE, false, false, false, 10, 0, -1, -7, 1200,
         true, -7},
        {"linear below range gives low dead band", enum_VAR_TYPE_DOUBLE, false, false, false, 10, 0, -3, -7, -5, true,
         -3},
        {"inverse at raw min", enum_VAR_TYPE_DOUBLE, true, false, false, 10, 0, -1, -1, 0, true, 100.0},
        {"inverse at raw max", enum_VAR_TYPE_DOUBLE, true, false, false, 10, 0, -1, -1, 1000, true, 0.0},
        {"inverse quarter", enum_VAR_TYPE_DOUBLE, true, false, false, 10, 0, -1, -1, 250, true, 75.0},
        {"word rounds 33.3 down", enum_VAR_TYPE_WORD, false, false, false, 10, 0, -1, -1, 333, true, 33},
        {"word rounds 33.5 to even", enum_VAR_TYPE_WORD, false, false, false, 10, 0, -1, -1, 335, true, 34},
        {"word rounds 34.5 to even", enum_VAR_TYPE_WORD, false, false, false, 10, 0, -1, -1, 345, true, 34},
        {"word refuses a negative dead band", enum_VAR_TYPE_WORD, false, false, false, 10, 0, -1, -1, 2000, false, 0},
        {"factor divides after linear", enum_VAR_TYPE_DOUBLE, false, true, false, 10, 5, -1, -1, 1000, true, 9.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDBVariableObj* v = MakeVariable(c.type, true, 10);
        v->EngineeringData = true;
        v->InverseScaling = c.inverse;
        v->Factor = c.factor;
        v->InverseF = c.inverseF;
        v->GainF = c.gain;
        v->OffsetF = c.offset;
        v->DeadBandValue = c.deadLow;
        v->DeadBandValueHigh = c.deadHigh;
        VARIANT raw = MakeR8(c.raw);
        // TRUE marks the device side, which is what brings scaling and dead bands in. The double
        // negation turns the BOOL into a bool, so that any nonzero result compares equal to true.
        EXPECT_EQ(c.accepted, !!v->SetValue(&raw, nullptr, TRUE));
        VariantClear(&raw);
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(c.stored, ReadUser(v));
        }
    }
}

// The factor runs both ways without EngineeringData. A device write of 105 is stored as (105 - 5)
// / 10 = 10, and a device read gives back 10 * 10 + 5 = 105, while the user side sees the 10.
TEST_F(ValueAccessTest, FactorRoundTripsBetweenDeviceAndUser) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
    v->Factor = true;
    v->GainF = 10;
    v->OffsetF = 5;
    VARIANT raw = MakeR8(105);
    ASSERT_TRUE(v->SetValue(&raw, nullptr, TRUE));
    EXPECT_DOUBLE_EQ(10.0, ReadUser(v));
    VARIANT out;
    VariantInit(&out);
    ASSERT_TRUE(v->GetValue(&out, TRUE));
    EXPECT_EQ(VT_R8, out.vt);
    EXPECT_DOUBLE_EQ(105.0, out.dblVal);

    // With the offset still 5, raw 7 is stored as (7 - 5) / 1 = 2. The write also leaves the 1 in
    // GainF itself, so code that reads the field afterwards no longer finds the zero.
    v->GainF = 0;  // a zero gain divides as 1
    raw = MakeR8(7);
    ASSERT_TRUE(v->SetValue(&raw, nullptr, TRUE));
    EXPECT_DOUBLE_EQ(2.0, ReadUser(v));
    EXPECT_DOUBLE_EQ(1.0, v->GainF);
}

// The user side writes engineering units as they are, and the scaling back happens on the device
// read: 25 out of 100 becomes 250 out of 1000.
TEST_F(ValueAccessTest, DeviceReadScalesEngineeringUnitsBackToRaw) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
    v->EngineeringData = true;
    VARIANT x = MakeR8(25);
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE));
    VARIANT out;
    VariantInit(&out);
    ASSERT_TRUE(v->GetValue(&out, TRUE));
    EXPECT_DOUBLE_EQ(250.0, out.dblVal);
    // A user write of 150 is accepted although it lies above the engineering range. The range
    // takes effect on the device read, which hands out the high dead band value in place of a
    // scaled 1500.
    x = MakeR8(150);
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE));
    ASSERT_TRUE(v->GetValue(&out, TRUE));
    EXPECT_DOUBLE_EQ(v->DeadBandValueHigh, out.dblVal);
}

struct ConversionCase {
    const char* what;
    BYTE type;
    VARIANT value;
    bool accepted;
    double stored;
};

TEST_F(ValueAccessTest, ConversionToTheVariableTypeRefusesWhatDoesNotFit) {
    // The type tag of the source matters here, so these helpers set it by hand. The number 200
    // reaches the signed byte once as VT_UI1 and once as VT_I4, and must be refused both times
    // because a signed byte ends at 127.
    auto ui1 = [](BYTE b) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_UI1;
        v.bVal = b;
        return v;
    };
    auto i2 = [](SHORT s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I2;
        v.iVal = s;
        return v;
    };
    // A value that does not fit is refused rather than wrapped: -1 is not stored in a word as
    // 65535, nor 200 in a signed byte as -56. Numeric text is converted like a number, and a bit
    // also understands On and Off.
    const ConversionCase cases[] = {
        {"bit from On", enum_VAR_TYPE_BIT, MakeText(u"On"), true, -1},
        {"bit from Off", enum_VAR_TYPE_BIT, MakeText(u"Off"), true, 0},
        {"bit from 1", enum_VAR_TYPE_BIT, MakeText(u"1"), true, -1},
        {"signbyte refuses UI1 200", enum_VAR_TYPE_SIGNBYTE, ui1(200), false, 0},
        {"signbyte refuses I4 200 by overflow", enum_VAR_TYPE_SIGNBYTE, MakeI4(200), false, 0},
        {"signbyte takes I4 -100", enum_VAR_TYPE_SIGNBYTE, MakeI4(-100), true, -100},
        {"word refuses I2 -1", enum_VAR_TYPE_WORD, i2(-1), false, 0},
        {"word takes text", enum_VAR_TYPE_WORD, MakeText(u"123"), true, 123},
        {"dword refuses I4 -5", enum_VAR_TYPE_DWORD, MakeI4(-5), false, 0},
        {"float refuses a text that is no number", enum_VAR_TYPE_FLOAT, MakeText(u"abc"), false, 0},
    };
    // The row is copied because the table is const and VariantClear needs a VARIANT it may change.
    // The copy holds the same string pointer as the row, so clearing the copy frees the text once,
    // and the row's value must not be used after that.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        CDBVariableObj* v = MakeVariable(c.type);
        EXPECT_EQ(c.accepted, !!v->SetValue(&c.value, nullptr, FALSE));
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(c.stored, ReadUser(v));
        }
        VariantClear(&c.value);
    }
}

// The two texts are swapped on purpose against the field names, to show that the match goes by the
// variable's own texts and not by fixed words. "Open" equals CloseStr and sets the bit, "Closed"
// equals OpenStr and clears it. Bit 5 of byte 3 makes 0x20.
TEST_F(ValueAccessTest, BitTextsFollowTheVariableOwnStateTexts) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_BIT, true, 3, 5);
    v->OpenStr = u"Closed";
    v->CloseStr = u"Open";
    VARIANT t = MakeText(u"Open");
    ASSERT_TRUE(v->SetValue(&t, nullptr, FALSE));
    VariantClear(&t);
    EXPECT_EQ(0x20, m_area[3]);
    t = MakeText(u"Closed");
    ASSERT_TRUE(v->SetValue(&t, nullptr, FALSE));
    VariantClear(&t);
    EXPECT_EQ(0, m_area[3]);
}

TEST_F(ValueAccessTest, AreaBytesAreLittleEndianAtAnyAddress) {
    // Addresses 7 and 21 are no multiples of four, so a store that relied on aligned access would
    // be caught here. The lowest byte 0x04 goes to address 7 and the highest, 0x01, to address 10.
    CDBVariableObj* dw = MakeVariable(enum_VAR_TYPE_DWORD, true, 7);
    VARIANT x = MakeI4(0x01020304);
    ASSERT_TRUE(dw->SetValue(&x, nullptr, FALSE));
    EXPECT_EQ(0x04, m_area[7]);
    EXPECT_EQ(0x01, m_area[10]);
    CDBVariableObj* f = MakeVariable(enum_VAR_TYPE_FLOAT, true, 21);
    x = MakeR8(1.5);
    ASSERT_TRUE(f->SetValue(&x, nullptr, FALSE));
    EXPECT_DOUBLE_EQ(1.5, ReadUser(f));
    // In 0x3FC00000 bit 30 is clear and bit 22 is set, so the sum is 0 + 1. This shows that the
    // bits of a float are taken from its stored pattern and not from its numeric value.
    EXPECT_DOUBLE_EQ(1.0, f->GetBitAsDouble(30) + f->GetBitAsDouble(22));  // 1.5f = 0x3FC00000
}

TEST_F(ValueAccessTest, AreaStringMustLeaveRoomForItsEnd) {
    // Nine characters fill bytes 90 to 98 and the closing zero lands on byte 99. A tenth character
    // would push the zero to byte 100, so that write is refused and the earlier text stays
    // complete, not cut short or half overwritten.
    CDBVariableObj* s = MakeVariable(enum_VAR_TYPE_STRING, true, 90);
    VARIANT t = MakeText(u"123456789");
    EXPECT_TRUE(s->SetValue(&t, nullptr, FALSE));
    VariantClear(&t);
    EXPECT_EQ(0, m_area[99]);
    t = MakeText(u"1234567890");
    EXPECT_FALSE(s->SetValue(&t, nullptr, FALSE));
    VariantClear(&t);
    EXPECT_EQ(CString(u"123456789"), s->GetValueText());
}

TEST_F(ValueAccessTest, ArrayTextWithCountStoresEveryElement) {
    CDBVariableObj* a = MakeVariable(enum_VAR_TYPE_ARRAY, false, 0, 3);
    a->ElementType = enum_VAR_TYPE_WORD;
    ASSERT_TRUE(a->InitValue());
    VARIANT t = MakeText(u"(3) 1, 2, 3");
    ASSERT_TRUE(a->SetValue(&t, nullptr, FALSE));
    VariantClear(&t);
    // For an array the argument of GetBitAsDouble is an element index, not a bit number: index 2
    // gives the third word.
    EXPECT_DOUBLE_EQ(1, a->GetBitAsDouble(0));
    EXPECT_DOUBLE_EQ(3, a->GetBitAsDouble(2));
    // A text with fewer elements than the array overwrites just those it has. Element 0 becomes 9
    // and element 1 keeps the 2 from the write before.
    t = MakeText(u"9|8|7");  // one element only: "|" is no separator in a text
    ASSERT_TRUE(a->SetValue(&t, nullptr, FALSE));
    VariantClear(&t);
    EXPECT_DOUBLE_EQ(9, a->GetBitAsDouble(0));
    EXPECT_DOUBLE_EQ(2, a->GetBitAsDouble(1));
}

// The same bit number beyond the end of a byte gives two answers. An own value clamps 20 to bit 7
// and reads the 1 of 0x80, whereas a value in the area reads 0.
TEST_F(ValueAccessTest, OwnAndAreaBitReadsClampDifferently) {
    CDBVariableObj* own = MakeVariable(enum_VAR_TYPE_BYTE);
    VARIANT x = MakeI4(0x80);
    ASSERT_TRUE(own->SetValue(&x, nullptr, FALSE));
    EXPECT_DOUBLE_EQ(1.0, own->GetBitAsDouble(20));  // clamped to bit 7
    CDBVariableObj* area = MakeVariable(enum_VAR_TYPE_BYTE, true, 0);
    ASSERT_TRUE(area->SetValue(&x, nullptr, FALSE));
    EXPECT_DOUBLE_EQ(0.0, area->GetBitAsDouble(20));
    ASSERT_TRUE(area->SetBitValue(1.0, 0, nullptr, 0));
    EXPECT_EQ(0x81, m_area[0]);
    // Bit 8 would belong to the neighbouring byte of the area, so the write is refused. Bit 0 was
    // set before (0x80 to 0x81), and toggling bit 7 then leaves 0x01.
    EXPECT_FALSE(area->SetBitValue(1.0, 8, nullptr, 0));
    area->ToggleBit(7, nullptr);
    EXPECT_EQ(0x01, m_area[0]);
}

// Several bits in one store: the bits outside the mask stay, and a listener
// hears one change with the final value, never a word with some of the bits
// written and the others not yet.
TEST_F(ValueAccessTest, SeveralBitsChangeInOneStoreAndOneNotification) {
    struct Case {
        const char* what;
        BYTE type;
        bool shared;
    } cases[] = {{"own word", enum_VAR_TYPE_WORD, false},
                 {"area word", enum_VAR_TYPE_WORD, true},
                 {"area byte", enum_VAR_TYPE_BYTE, true},
                 {"own double word", enum_VAR_TYPE_DWORD, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDBVariableObj* v = MakeVariable(c.type, c.shared, 20);
        VARIANT x = MakeI4(0x53);  // bits 0, 1, 4 and 6
        ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE));
        struct Seen : CListener {
            // The value is read inside the callback, so the vector holds what a listener could see
            // at that very moment. A notification sent between two bits would leave an extra or a
            // mixed value in it.
            void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override {
                values.push_back(ReadUser(variable));
                CListener::OnVariableChanged(variable, changer);
            }
            std::vector<double> values;
        } listener;
        v->SetInUse(TRUE, &listener, 0, nullptr, TRUE);
        // The result is (0x53 & ~0xF0) | 0x80 = 0x83. The listener names itself as the writer here
        // and still hears the change.
        ASSERT_TRUE(v->SetValueOfBits(0xF0, 0x80, &listener));  // 4 and 6 off, 7 on
        EXPECT_EQ(listener.values, std::vector<double>{0x83});
        // A driver is told the bits that changed, not the word: 0 and 1
        // are not among them.
        EXPECT_EQ(v->NotifyIndex.load(), CDBVariableObj::kNotifySeveralBits);
        // 0x53 ^ 0x83 = 0xD0, that is bits 4, 6 and 7. Bit 5 lies in the mask too, but it was 0
        // and stays 0, so it is not reported as changed.
        EXPECT_EQ(v->NotifyBits.load(), 0xD0u);
        // The values are compared under the mask of changed bits, since the other bits of
        // NotifyBitValues are of no concern to this check. Bit 7 is on, bits 4 and 6 are off.
        EXPECT_EQ(v->NotifyBitValues.load() & 0xD0u, 0x80u);
        if (c.shared) {
            EXPECT_EQ(0x83, m_area[20]);
        }
        // Writing the same bits again succeeds but adds nothing to the vector, which the
        // comparison after the next store proves. That next store clears bits 0 and 1, from 0x83
        // to 0x80, and reports 0x03.
        ASSERT_TRUE(v->SetValueOfBits(0xF0, 0x80, &listener));  // the same again: no change
        ASSERT_TRUE(v->SetValueOfBits(0x03, 0, &listener));
        EXPECT_EQ(listener.values, (std::vector<double>{0x83, 0x80}));
        EXPECT_EQ(v->NotifyBits.load(), 0x03u);
        ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE));
        EXPECT_EQ(v->NotifyIndex.load(), -1) << "a whole value is written as a word";
        // The listener lives on the stack of this pass, so it has to be signed off before the
        // scope ends, or the variable would keep a pointer to a dead object.
        v->SetInUse(FALSE, &listener, 0, nullptr, TRUE);
    }
}

// A mask grants access when it shares a bit with the user's mask: 0x4 against 0x5 passes, 0x4
// against 0x1 does not. The sides differ in one point: without password management the write mask
// is not enforced, while the read mask still refuses a user who lacks the bit.
struct AccessCase {
    const char* what;
    DWORD readMask, writeMask;
    bool loggedOn;
    DWORD userMask;
    bool passwordMng;
    bool onMainThread;
    bool readAllowed, writeAllowed;
};

TEST_F(ValueAccessTest, UserSideAccessFollowsMasksUserAndThread) {
    const AccessCase cases[] = {
        {"everyone", ACCESS_READ_EVERYONE, 0, true, 0x1, true, true, true, true},
        {"read mask without user", 0x4, 0, false, 0, true, true, true, true},
        {"read mask user lacks", 0x4, 0, true, 0x1, false, false, false, true},
        {"read mask user has", 0x4, 0, true, 0x5, false, false, true, true},
        {"write mask user lacks", ACCESS_READ_EVERYONE, 0x2, true, 0x1, true, false, true, false},
        {"write mask user has", ACCESS_READ_EVERYONE, 0x2, true, 0x2, true, false, true, true},
        {"write mask without password management", ACCESS_READ_EVERYONE, 0x2, true, 0x1, false, false, true, true},
        {"no user on the main thread", ACCESS_READ_EVERYONE, 0x1, false, 0, true, true, true, false},
        {"no user on a worker thread", ACCESS_READ_EVERYONE, 0x1, false, 0, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World().userLoggedOn = c.loggedOn;
        World().userMask = c.userMask;
        World().passwordMng = c.passwordMng;
        // Being on the main thread is a matter of comparing thread ids. Adding 1 makes the running
        // thread count as a worker without starting a second one.
        GetGlobalData().m_dwUIThreadId = c.onMainThread ? GetCurrentThreadId() : GetCurrentThreadId() + 1;
        CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_SIGNDWORD);
        v->AccessLevelRead = c.readMask;
        v->AccessLevelWrite = c.writeMask;
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(c.readAllowed, !!v->GetValue(&out, FALSE));
        VARIANT x = MakeI4(42);
        EXPECT_EQ(c.writeAllowed, !!v->SetValue(&x, nullptr, FALSE));
        // The device side is never checked.
        VARIANT raw = MakeI4(43);
        // The 43 differs from the 42 of the user write, so reading it back shows that the device
        // write was stored even in the rows where the user was refused.
        EXPECT_TRUE(v->SetValue(&raw, nullptr, TRUE));
        EXPECT_TRUE(v->GetValue(&out, TRUE));
        EXPECT_EQ(43, out.lVal);
        VariantClear(&out);
    }
}

TEST_F(ValueAccessTest, InitialValueSkipsTheAccessCheck) {
    World().passwordMng = true;
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    auto* v = new CDBVariableObj(FakeDatabase(), enum_VAR_TYPE_FLOAT, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    // The variable is built by hand because its write mask and initial text must be in place
    // before InitValue runs. It goes into m_variables at once, so that a failing ASSERT, which
    // leaves the test early, does not strand it.
    m_variables.push_back(v);
    v->AccessLevelWrite = 1;
    v->InitialValue = u"2.5";
    v->Defined = true;
    ASSERT_TRUE(v->InitValue());
    EXPECT_DOUBLE_EQ(2.5, ReadUser(v));
}

TEST_F(ValueAccessTest, UndefinedVariableNeitherReadsNorWrites) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    v->Defined = false;
    VARIANT x = MakeI4(1);
    VARIANT out;
    VariantInit(&out);
    EXPECT_FALSE(v->SetValue(&x, nullptr, FALSE));
    EXPECT_FALSE(v->GetValue(&out, FALSE));
    // GetBitAsDouble has no way to report a failure, so an undefined variable reads as 0 there.
    EXPECT_DOUBLE_EQ(0.0, v->GetBitAsDouble(0));
}

TEST_F(ValueAccessTest, FloatOutsideItsAreaFailsWithoutUndefiningTheVariable) {
    // A float at address 98 would need bytes 98 to 101 and so runs past the end of the area. The
    // read fails but Defined stays set, so a corrected address is enough to make the same variable
    // work again.
    CDBVariableObj* f = MakeVariable(enum_VAR_TYPE_FLOAT, true, 98);
    VARIANT out;
    VariantInit(&out);
    EXPECT_FALSE(f->GetValue(&out, FALSE));
    EXPECT_TRUE(f->Defined);
    f->Address = 40;
    VARIANT x = MakeR8(0.25);
    ASSERT_TRUE(f->SetValue(&x, nullptr, FALSE));
    EXPECT_DOUBLE_EQ(0.25, ReadUser(f));
}

TEST_F(ValueAccessTest, MemberStoreThatFailsIsAFailedWrite) {
    CListener listener;
    CDBVariableObj* parent = MakeVariable(enum_VAR_TYPE_STRUCT, false, 0, 4);
    // A structure whose byte array is gone: storing the member raises.
    VariantClear(parent->OwnValue);
    parent->OwnValue->vt = VT_ARRAY | VT_UI1;
    parent->OwnValue->parray = nullptr;
    auto* member = new CDBVariableObj(FakeDatabase(), enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    m_variables.insert(m_variables.begin(), member);
    member->StructParent = parent;
    member->Defined = true;
    member->SetInUse(TRUE, &listener, 0, nullptr, TRUE);
    // The bad quality travels with the failing write. If it were taken over before the store, the
    // quality check below would catch it, and the listener shows that nobody is told of a value
    // that was not stored.
    const WORD bad = QUALITY_BAD;
    VARIANT x = MakeI4(5);
    EXPECT_FALSE(member->SetValue(&x, nullptr, FALSE, &bad));
    EXPECT_EQ(QUALITY_GOOD, member->Quality);
    EXPECT_TRUE(listener.heard.empty());
    member->SetInUse(FALSE, &listener, 0, nullptr, TRUE);
    // Drops the array tag, so that the parent is later cleaned up as an ordinary empty value and
    // nobody reaches for the null array.
    parent->OwnValue->vt = VT_EMPTY;
}

TEST_F(ValueAccessTest, RestoredRetentiveValueKeepsItsTimeStampOnTheFirstEqualDeviceRead) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    v->Retentive = true;
    const COleDateTime restored(46000.0), device1(46001.0), device2(46002.0);
    VARIANT x = MakeI4(12);
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE, nullptr, &restored));
    ASSERT_TRUE(v->RetentivePending);
    CDriver driver;
    // The device value compares with the restored one as it arrives: type and bytes.
    x.vt = VT_UI2;
    x.uiVal = 12;
    // The first equal value from a driver ends the pending state and its stamp, device1, is not
    // taken over. The next equal one is treated as usual and brings its own stamp, device2.
    ASSERT_TRUE(v->SetValue(&x, &driver, TRUE, nullptr, &device1));
    EXPECT_FALSE(v->RetentivePending);
    EXPECT_NE(device1.m_dt, v->TimeStamp.m_dt);
    EXPECT_NE(restored.m_dt, v->TimeStamp.m_dt);  // the write without stamp took the clock
    const COleDateTime kept = v->TimeStamp;
    x = MakeI4(12);
    ASSERT_TRUE(v->SetValue(&x, &driver, TRUE, nullptr, &device2));
    EXPECT_EQ(device2.m_dt, v->TimeStamp.m_dt);
    EXPECT_NE(kept.m_dt, v->TimeStamp.m_dt);
}

namespace {
// The prompt lambda captures nothing, so its answer and its call count are kept here. The test
// sets both before the first write, so a repeated run starts from zero.
int g_promptAnswer = 1;
int g_prompts = 0;
}  // namespace

TEST_F(ValueAccessTest, TracedWriteOnTheMainThreadAsksForAComment) {
    rtdb::ProjectServices ps = rtdb::GetProjectServices();
    ps.TraceCommentEntry = [](CWdeDoc*, const CString&, double, double, const CString&, CString& comment) {
        ++g_prompts;
        // The first answer is blanks only and counts as empty, so the prompt comes again. The
        // second has blanks around the word, which are trimmed before it becomes
        // LastChangeComment.
        comment = g_prompts == 1 ? u"  " : u" repaired ";
        return g_promptAnswer;
    };
    rtdb::SetProjectServices(ps);
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DWORD);
    v->EnableTrace = true;
    v->TraceComment = true;
    g_prompts = 0;
    g_promptAnswer = 1;
    VARIANT x = MakeI4(3);
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE));
    EXPECT_EQ(2, g_prompts);  // an empty comment is asked again
    EXPECT_EQ(CString(u"repaired"), v->LastChangeComment);
    // An unchanged value asks nothing.
    x = MakeI4(3);
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE));
    EXPECT_EQ(2, g_prompts);
    // Any answer other than 1 and -1 refuses the write.
    g_promptAnswer = 0;
    x = MakeI4(4);
    EXPECT_FALSE(v->SetValue(&x, nullptr, FALSE));
    EXPECT_DOUBLE_EQ(3, ReadUser(v));
    // A given comment is taken as it is.
    x = MakeI4(5);
    // The prompt answer is still 0, which refused the write just before. That this one succeeds
    // shows that a given comment keeps the prompt from deciding.
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE, nullptr, nullptr, nullptr, nullptr, u"by hand"));
    EXPECT_EQ(CString(u"by hand"), v->LastChangeComment);
}

TEST_F(ValueAccessTest, EmptyWriteOnlyRefreshesTheTimeStamp) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    const COleDateTime old(40000.0);
    VARIANT x = MakeI4(1);
    ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE, nullptr, &old));
    VARIANT empty;
    VariantInit(&empty);
    // An empty device write never touches the value here, just the stamp. While InUseAux is
    // nonzero the old stamp stays; once it is 0 the write takes a newer one. The day count 40000.0
    // lies far enough back for the greater-than check to hold.
    v->InUseAux = 1;  // fed by a dynamic source: the stamp is the source's
    ASSERT_TRUE(v->SetValue(&empty, nullptr, TRUE));
    EXPECT_EQ(old.m_dt, v->TimeStamp.m_dt);
    v->InUseAux = 0;
    ASSERT_TRUE(v->SetValue(&empty, nullptr, TRUE));
    EXPECT_GT(v->TimeStamp.m_dt, old.m_dt);
    EXPECT_DOUBLE_EQ(1, ReadUser(v));
}

// A compare-and-set store over the state read before: it stores and tells
// like SetValue while nobody else wrote; after another write (of a new value
// or the same value with a new time stamp) it stores nothing and tells nobody.
TEST_F(ValueAccessTest, CompareAndSetLosesToAWriterWhoCameFirst) {
    struct Case {
        const char* what;
        bool otherWrites;
        double otherValue;
        bool stored;
    };
    const Case cases[] = {
        {"nobody wrote in between", false, 0, true},
        {"another value was written", true, 7, false},
        {"the same value with a new time stamp", true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DOUBLE);
        VARIANT x = MakeR8(1);
        const COleDateTime first(40000.0), other(40001.0), server(40002.0);
        ASSERT_TRUE(v->SetValue(&x, nullptr, FALSE, nullptr, &first));
        VARIANT before;
        VariantInit(&before);
        COleDateTime beforeStamp;
        // The value and its stamp are taken in one call, as the pair that is later held against
        // the current state.
        ASSERT_TRUE(v->GetValueState(&before, &beforeStamp));
        CListener listener, writer(u"Writer"), client(u"Client");
        v->SetInUse(TRUE, &listener, 0, nullptr, FALSE);
        if (c.otherWrites) {
            VARIANT y = MakeR8(c.otherValue);
            ASSERT_TRUE(v->SetValue(&y, &writer, FALSE, nullptr, &other, nullptr, nullptr, u"operator's"));
        }
        // The listener has also heard the other writer. Clearing the list leaves just what the
        // compare-and-set store itself causes.
        listener.heard.clear();
        VARIANT z = MakeR8(42);
        const WORD quality = 0x40;
        bool changed = !c.stored;
        EXPECT_EQ(c.stored, !!v->CompareAndSetValue(before, beforeStamp, &z, &client, FALSE, &quality, &server, nullptr,
                                                    nullptr, &changed));
        EXPECT_EQ(!c.stored, changed);
        if (c.stored) {
            EXPECT_DOUBLE_EQ(42, ReadUser(v));
            EXPECT_EQ(server.m_dt, v->TimeStamp.m_dt);
            EXPECT_EQ(0x40, v->GetQuality());
            ASSERT_EQ(1u, listener.heard.size());
            // The listener is told who made the change, and that is the client handed to the
            // store.
            EXPECT_EQ(&client, listener.heard[0].second);
        } else {
            // After a lost race every trace of the other writer must stay: value, stamp and
            // comment, with neither the quality 0x40 nor the server's stamp mixed in.
            EXPECT_DOUBLE_EQ(c.otherValue, ReadUser(v));
            EXPECT_EQ(other.m_dt, v->TimeStamp.m_dt);
            EXPECT_NE(0x40, v->GetQuality());
            EXPECT_EQ(CString(u"operator's"), v->LastChangeComment);
            EXPECT_TRUE(listener.heard.empty());
        }
        v->SetInUse(FALSE, &listener, 0, nullptr, FALSE);
        VariantClear(&before);
    }
}

}  // namespace
