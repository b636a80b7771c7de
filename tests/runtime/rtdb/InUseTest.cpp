// In-use marks: counts, the first mark and the last release queued to the
// notifier, device-side marks that are listed but never queued, marks passed
// to overlapping variables, the I/O totals, and suspended references.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

#include "runtime/drivers/Driver.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <vector>

using namespace rtdbtest;

namespace {

class InUseTest : public RecordTest {};

TEST_F(InUseTest, FirstMarkAndLastReleaseAreQueuedOnce) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    CListener a, b;
    // The third argument tells an ordinary mark, 0, from a device-side one, 1.
    v->SetInUse(TRUE, &a, 0, nullptr, TRUE);
    v->SetInUse(TRUE, &b, 0, nullptr, TRUE);
    EXPECT_EQ(2, v->InUseCount);
    EXPECT_TRUE(v->InUseMarked);
    // Two holders but one entry: the notifier hears of the change from unused to used, not of each
    // holder.
    ASSERT_EQ(1u, World().queued.size());
    EXPECT_EQ(TRUE, World().queued[0].second);
    v->SetInUse(FALSE, &a, 0, nullptr, TRUE);
    EXPECT_EQ(1u, World().queued.size());
    // One holder is left, so the variable is still in use and has no time of release yet.
    EXPECT_EQ(COleDateTime::null, v->TimeNotInUse.GetStatus());
    v->SetInUse(FALSE, &b, 0, nullptr, TRUE);
    ASSERT_EQ(2u, World().queued.size());
    EXPECT_EQ(FALSE, World().queued[1].second);
    EXPECT_EQ(COleDateTime::valid, v->TimeNotInUse.GetStatus());
    EXPECT_TRUE(v->Requesters.IsEmpty());
}

TEST_F(InUseTest, DeviceSideMarksAreListedButNeverQueued) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    CListener driver;
    v->SetInUse(TRUE, &driver, 1, nullptr, TRUE);
    // A device-side mark puts the object on the list of requesters but does not make the variable
    // used.
    EXPECT_EQ(0, v->InUseCount);
    EXPECT_EQ(1, v->Requesters.GetCount());
    EXPECT_TRUE(World().queued.empty());
    // The mark is also noted on the requester itself, not just in the variable's list.
    EXPECT_TRUE(driver.IsDriverRequester());
    v->SetInUse(FALSE, &driver, 1, nullptr, TRUE);
    EXPECT_TRUE(World().queued.empty());
    // A later ordinary mark clears the device-side mark of the object.
    v->SetInUse(TRUE, &driver, 0, nullptr, TRUE);
    EXPECT_FALSE(driver.IsDriverRequester());
    v->SetInUse(FALSE, &driver, 0, nullptr, TRUE);
}

TEST_F(InUseTest, OverlappingAreaVariablesAreMarkedTogether) {
    // The word covers bytes 10 and 11 of the area, so it shares its second byte with the variable
    // at 11.
    CDBVariableObj* word = MakeVariable(enum_VAR_TYPE_WORD, true, 10);
    CDBVariableObj* byte = MakeVariable(enum_VAR_TYPE_BYTE, true, 11);
    // The link is made by hand and in one direction, so marks and writes pass from the word to the
    // byte.
    word->Elements = new CVariablePtrList(10);
    word->Elements->AddTail(byte);
    CListener l;
    word->SetInUse(TRUE, &l, 0, nullptr, TRUE);
    EXPECT_EQ(1, byte->InUseCount);
    // One entry for the word and one for the byte, as both went from unused to used.
    EXPECT_EQ(2u, World().queued.size());
    // A write of the word reaches the holders of the overlapping byte.
    CListener byteOnly;
    byte->SetInUse(TRUE, &byteOnly, 0, nullptr, TRUE);
    // The low byte is stored first, so 0x0100 puts 1 into byte 11 and 0 into byte 10. A value of 1
    // would leave the shared byte unchanged.
    VARIANT x = MakeI4(0x0100);
    ASSERT_TRUE(word->SetValue(&x, nullptr, FALSE));
    EXPECT_EQ(1u, byteOnly.heard.size());
    byte->SetInUse(FALSE, &byteOnly, 0, nullptr, TRUE);
    word->SetInUse(FALSE, &l, 0, nullptr, TRUE);
    EXPECT_EQ(0, byte->InUseCount);
    // Releasing byteOnly queued nothing, since the word's mark still held the byte. Releasing the
    // word then freed both, which takes the entries from 2 to 4.
    EXPECT_EQ(4u, World().queued.size());
}

// A variable without overlaps may have no list at all, which counts as empty here.
std::vector<CDBVariableObj*> LinksOf(const CDBVariableObj* v) {
    std::vector<CDBVariableObj*> links;
    if (v->Elements)
        for (POSITION pos = v->Elements->GetHeadPosition(); pos;) links.push_back(v->Elements->GetNext(pos));
    return links;
}

TEST_F(InUseTest, StartLinksEveryOverlappingPairInRegistrationOrder) {
    // A double reaches 7 bytes past its start, further than anything after it.
    CDBVariableObj* wide = MakeVariable(enum_VAR_TYPE_DOUBLE, true, 0);
    CDBVariableObj* bit1 = MakeVariable(enum_VAR_TYPE_BIT, true, 20, 1);
    // Covers bytes 7 and 8, so it meets the double in that one last byte.
    CDBVariableObj* word = MakeVariable(enum_VAR_TYPE_WORD, true, 7);
    CDBVariableObj* bit2 = MakeVariable(enum_VAR_TYPE_BIT, true, 20, 2);
    // Lies just behind the word, which ends at 8, and must come out with no links.
    CDBVariableObj* byte9 = MakeVariable(enum_VAR_TYPE_BYTE, true, 9);
    CDBVariableObj* byte8 = MakeVariable(enum_VAR_TYPE_BYTE, true, 8);
    CDBVariableObj* byte6 = MakeVariable(enum_VAR_TYPE_BYTE, true, 6);
    CDBVariableObj* sameBit = MakeVariable(enum_VAR_TYPE_BIT, true, 20, 1);
    // Overlaps four earlier ones whose addresses are not in their order.
    CDBVariableObj* late = MakeVariable(enum_VAR_TYPE_DWORD, true, 5);
    // The last variable covers bytes 5 to 8 and so meets the double, the word and the bytes at 8
    // and 6, but not the one at 9.
    CDBVariableDoc db(nullptr);
    // The order of this list is the order expected in the links: the last variable gets byte 8
    // before byte 6, as they were registered and not as they lie in the area.
    for (CDBVariableObj* v : {wide, bit1, word, bit2, byte9, byte8, byte6, sameBit, late}) db.RegisterAreaVariable(v);
    // Takes the variables out of the database's list and index again. The links are kept in the
    // variables themselves and are still there for the checks below.
    db.AreaVariables.RemoveAll();
    db.AreaVariableIndex.clear();

    using List = std::vector<CDBVariableObj*>;
    EXPECT_EQ(LinksOf(wide), (List{word, byte6, late}));
    EXPECT_EQ(LinksOf(word), (List{wide, byte8, late}));
    EXPECT_EQ(LinksOf(byte8), (List{word, late}));
    EXPECT_EQ(LinksOf(byte6), (List{wide, late}));
    EXPECT_EQ(LinksOf(late), (List{wide, word, byte8, byte6}));
    EXPECT_EQ(LinksOf(byte9), List{});
    // Bits of one byte meet only when they are the same bit.
    EXPECT_EQ(LinksOf(bit1), (List{sameBit}));
    EXPECT_EQ(LinksOf(bit2), List{});
    EXPECT_EQ(LinksOf(sameBit), (List{bit1}));
}

TEST_F(InUseTest, IORequestersCountInTheProcessTotals) {
    // The totals belong to the whole process, so the test compares with the values found here and
    // not with zero.
    const LONG bytesBefore = InUseIOBytes.load(), bitsBefore = InUseIOBits.load();
    CDBVariableObj* dw = MakeVariable(enum_VAR_TYPE_DWORD, true, 0);
    CDBVariableObj* bit = MakeVariable(enum_VAR_TYPE_BIT, true, 4, 1);
    CDriver driver;
    CListener screen;
    // Only a variable that is both in use and served by an I/O requester counts.
    dw->SetInUse(TRUE, &driver, 1, nullptr, TRUE);
    EXPECT_EQ(bytesBefore, InUseIOBytes.load());
    dw->SetInUse(TRUE, &screen, 0, nullptr, TRUE);
    dw->SetInUse(TRUE, &driver, 0, nullptr, TRUE);
    // A DWORD adds its 4 bytes once, although the driver now holds two marks on it.
    EXPECT_EQ(bytesBefore + 4, InUseIOBytes.load());
    bit->SetInUse(TRUE, &driver, 0, nullptr, TRUE);
    EXPECT_EQ(bitsBefore + 1, InUseIOBits.load());
    // The peak is in bytes and takes the bit as a whole one, hence 4 + 1. It is a high-water mark
    // that may have been set earlier, so it can only be compared as a minimum.
    EXPECT_GE(InUseIOPeakBytes.load(), DWORD(bytesBefore + 4 + 1));
    dw->SetInUse(FALSE, &driver, 0, nullptr, TRUE);
    // The ordinary mark is gone, but the driver's device-side mark and the screen's use remain,
    // and together they still count.
    EXPECT_EQ(bytesBefore + 4, InUseIOBytes.load());
    dw->SetInUse(FALSE, &screen, 0, nullptr, TRUE);
    // With the screen gone nobody uses the variable, and the device-side mark alone does not keep
    // it in the totals.
    EXPECT_EQ(bytesBefore, InUseIOBytes.load());
    bit->SetInUse(FALSE, &driver, 0, nullptr, TRUE);
    EXPECT_EQ(bitsBefore, InUseIOBits.load());
    // The driver is a local object, so its last mark has to be taken off before it goes.
    dw->SetInUse(FALSE, &driver, 1, nullptr, TRUE);
}

TEST_F(InUseTest, SuspendedReferenceDropsItsMarkAndRefreshesOnResume) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    CListener screen;
    {
        CDBVariablePlusBit ref(v, 255);
        ref.AcquireInUse(&screen);
        ref.AcquireInUse(&screen);  // a second acquire is ignored
        EXPECT_EQ(1, v->InUseCount);
        // Suspending takes the reference's mark off the variable. Suspensions are counted, so the
        // second one below needs a second resume.
        ref.SetInUseCounted(TRUE);
        EXPECT_EQ(0, v->InUseCount);
        ref.SetInUseCounted(TRUE);
        ref.SetInUseCounted(FALSE);
        EXPECT_EQ(0, v->InUseCount);
        EXPECT_TRUE(screen.heard.empty());
        ref.SetInUseCounted(FALSE);
        EXPECT_EQ(1, v->InUseCount);
        // The last resume puts the mark back and tells the holder once, so that it can show the
        // value it missed while suspended.
        ASSERT_EQ(1u, screen.heard.size());
        EXPECT_EQ(&screen, screen.heard[0].second);
        ref.SetInUseCounted(TRUE);
        const size_t queued = World().queued.size();
        // The variable lost this mark at the suspension. Taking it off again would release a mark
        // that somebody else may hold.
        ref.ReleaseInUse();  // suspended: no second removal
        EXPECT_EQ(queued, World().queued.size());
        EXPECT_EQ(0, ref.Acquired);
    }
    EXPECT_EQ(0, v->InUseCount);
    {
        CDBVariablePlusBit ref(v, 255);
        ref.AcquireInUse(&screen);
    }  // the destructor releases
    EXPECT_EQ(0, v->InUseCount);
    EXPECT_TRUE(v->Requesters.IsEmpty());
}

TEST_F(InUseTest, ResetRuntimeStateForgetsEveryMark) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    CListener l;
    v->SetInUse(TRUE, &l, 0, nullptr, TRUE);
    v->InitQuality = 7;
    v->ResetRuntimeState();
    // The mark is dropped without a release from its holder, which is why the listener does not
    // release here.
    EXPECT_EQ(0, v->InUseCount);
    EXPECT_FALSE(v->InUseMarked);
    EXPECT_TRUE(v->Requesters.IsEmpty());
    // The quality goes back to the initial one set above, not to a fixed value.
    EXPECT_EQ(7, v->Quality);
}

TEST_F(InUseTest, DriverObjectsOfTheDatabaseCountAsIORequesters) {
    CListener link(u"Link");
    EXPECT_FALSE(CDBVariableObj::IsIORequester(&link));
    // Static because the function below is a plain pointer: a lambda that captured a local
    // variable would not convert to one.
    static CPropertyBaseUpdater* s_driverObject = nullptr;
    s_driverObject = &link;
    // The present set of services is copied, one entry is changed and the whole is put back, so
    // the other services keep working.
    rtdb::DatabaseServices db = rtdb::GetDatabaseServices();
    db.IsDriverObject = [](CPropertyBaseUpdater* o) -> BOOL { return o == s_driverObject; };
    rtdb::SetDatabaseServices(db);
    EXPECT_TRUE(CDBVariableObj::IsIORequester(&link));
    CDriver driver;
    // A CDriver counts by itself, although the database's function does not name it.
    EXPECT_TRUE(CDBVariableObj::IsIORequester(&driver));
    CListener screen;
    EXPECT_FALSE(CDBVariableObj::IsIORequester(&screen));
}

namespace {
// Used for the addresses alone: the start is the other database and one byte further the other
// project, so the two differ. There is no object behind either pointer, so they may be compared
// but not followed.
alignas(8) char g_otherDatabase[8];
CWdeDoc* g_otherProject = reinterpret_cast<CWdeDoc*>(g_otherDatabase + 1);

class CForeignListener : public CListener {
public:
    CWdeDoc* GetProjectDoc() override { return g_otherProject; }
};
}  // namespace

TEST_F(InUseTest, MarkOfAnotherProjectIsQueuedInBothDatabases) {
    rtdb::DatabaseServices db = rtdb::GetDatabaseServices();
    db.GetProjectDatabase = [](CWdeDoc* project) -> CDBVariableDoc* {
        // Any other project, a null one included, gets the test's usual database.
        return project == g_otherProject ? reinterpret_cast<CDBVariableDoc*>(g_otherDatabase) : FakeDatabase();
    };
    rtdb::SetDatabaseServices(db);
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_WORD);
    CForeignListener foreign;
    CListener local;
    v->SetInUse(TRUE, &local, 0, nullptr, TRUE);
    v->SetInUse(FALSE, &local, 0, nullptr, TRUE);
    // The yardstick for what follows: a mark and a release from the variable's own side give one
    // entry each.
    EXPECT_EQ(2u, World().queued.size());
    v->SetInUse(TRUE, &foreign, 0, nullptr, TRUE);
    // The same single mark now gives two entries, one for each database, and the release below
    // does the same, which makes six.
    EXPECT_EQ(4u, World().queued.size());
    v->SetInUse(FALSE, &foreign, 0, nullptr, TRUE);
    EXPECT_EQ(6u, World().queued.size());
}

}  // namespace
