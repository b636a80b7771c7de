// The screen's run time and its view: the queues and ticks, start and stop,
// the layer variable, references in the screen's scope, the client texts
// and exclusive access, the view's timers, input lists, dirty painting and
// close queries, and the containers of nested groups.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/ui.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/frames/ScreenFrames.h"
#include "tests/common/Canvas.h"
#include "tests/common/WaitUntil.h"

#include <functional>
#include <thread>

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

// An object that counts what the screen and the view ask of it.
class CProbeObj : public CDrawObj {
public:
    // The base constructor already gets the rectangle, and SetLogicalRect sets the same one as the
    // logical position. Probes are therefore placed exactly where a test puts them, which the
    // paint test relies on when it reads single pixels.
    explicit CProbeObj(const RECT& r, COLORREF colour = 0x0000FF) : CDrawObj(r), colour(colour) { SetLogicalRect(r); }
    // The count goes up before the hook runs, so a hook that deletes another object or sends a
    // message still leaves its own call counted. An empty hook is skipped, which makes a plain
    // probe a pure counter.
    BOOL ProcessPendingChanges() override {
        ++processed;
        if (onProcess) onProcess();
        return TRUE;
    }
    void Draw(HDC dc) override {
        ++drawn;
        HBRUSH b = CreateSolidBrush(colour);
        RECT r = GetDrawRect();
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // The test decides through the events set which handlers the object claims to have. The view's
    // input lists are sorted by these answers, so the set must be filled before the view builds
    // its lists.
    BOOL HasEventHandler(int event) override { return events.count(event) ? TRUE : FALSE; }
    void FireTimerEvent() override { ++timerEvents; }
    BOOL WantsWheel() override { return wheel; }
    // A nonzero argument means suspend, in spite of the method's name. The probe notes the last
    // request and still hands it to the base class, so that the object's real state follows along
    // with the recorded one.
    void SetRuntimeActive(BOOL suspend) override {
        suspended = suspend != FALSE;
        CDrawObj::SetRuntimeActive(suspend);
    }
    int processed = 0, drawn = 0, timerEvents = 0;
    bool suspended = false;
    BOOL wheel = FALSE;
    COLORREF colour;
    std::set<int> events;
    std::function<void()> onProcess;
};

// The returned pointer is for looking at the object while the screen holds it. Code that wants to
// delete a probe must first take it out of the screen, as the test with the handler that deletes
// an object does.
CProbeObj* AddProbe(CResourceSynoptic& screen, RECT r, COLORREF colour = 0x0000FF) {
    auto* o = new CProbeObj(r, colour);
    screen.AddDrawObject(o);
    return o;
}

// A frame with a screen view over the screen, initially updated.
using screentest::ViewFrame;

// The variables are created with a null first argument and an empty name, so they serve only as
// distinct entries for a screen's variable queue. Each list made here has to go through
// FreeVariables at the end of its test.
std::vector<CDBVariableObj*> MakeVariables(int n) {
    std::vector<CDBVariableObj*> v;
    for (int i = 0; i < n; ++i) v.push_back(new CDBVariableObj(nullptr, 0, 0, 0, 0, u""));
    return v;
}

// Call this only when no screen has the variables queued any more. Both callers have seen a queued
// variable count of 0 by then. Clearing the vector afterwards leaves no pointer behind to a
// removed variable.
void FreeVariables(std::vector<CDBVariableObj*>& v) {
    for (CDBVariableObj* x : v) x->Remove(FALSE, FALSE);
    v.clear();
}

// ---- Queues and ticks

TEST(ScreenRuntime, QueuesAndTicksFromATable) {
    CResourceSynoptic screen;
    // The fast limit applies to variables and changed objects separately. Of 120 variables and 55
    // objects, the first tick takes 50 of each and leaves 70 and 5; the second takes 50 and 5 and
    // leaves 20 and 0; the third clears the variables.
    screen.MaxCounterFast = 50;
    // With a slow limit of 2 and three slow objects, the first slow tick serves numbers 0 and 1.
    // The next goes on with number 2 and wraps to number 0, which gives the counts 2, 1, 1. No
    // object is starved by those before it.
    screen.MaxCounterSlow = 2;
    std::vector<CProbeObj*> changed, fast, slow;
    for (int i = 0; i < 55; ++i) changed.push_back(AddProbe(screen, RECT{0, 0, 5, 5}));
    for (int i = 0; i < 3; ++i) fast.push_back(AddProbe(screen, RECT{0, 0, 5, 5}));
    for (int i = 0; i < 3; ++i) slow.push_back(AddProbe(screen, RECT{0, 0, 5, 5}));
    for (CProbeObj* o : fast) screen.RegisterTimedObject(o, false);
    for (CProbeObj* o : slow) screen.RegisterTimedObject(o, true);
    // Registering on the fast list switches LiveUpdates on, while the slow list leaves it off.
    EXPECT_TRUE(fast[0]->LiveUpdates);
    EXPECT_FALSE(slow[0]->LiveUpdates);
    CSynopticView view;
    screen.AddView(&view);

    // From another thread, each twice: one entry each.
    std::vector<CDBVariableObj*> variables = MakeVariables(120);
    std::thread writer([&] {
        for (int pass = 0; pass < 2; ++pass) {
            for (CDBVariableObj* v : variables) screen.OnVariableChanged(v, nullptr);
            for (CProbeObj* o : changed) {
                // Another thread fills the object queue while holding the screen's pending change
                // lock. OnVariableChanged is called without it just above. Tests that queue
                // objects from their own thread do not take the lock either.
                CSingleLock pending(&screen.GetPendingChangeLock(), TRUE);
                screen.QueueChangedObject(o);
            }
        }
    });
    // The writer has to finish before the first tick. Otherwise the tick could find a partly
    // filled queue and the counts in the table would depend on thread timing.
    writer.join();

    // Adding up the calls keeps the check independent of which objects a tick picked; only the
    // number served matters for the changed and the fast objects.
    auto total = [](const std::vector<CProbeObj*>& list) {
        int n = 0;
        for (CProbeObj* o : list) n += o->processed;
        return n;
    };
    // The view has no window: its fast timer does not run, so a slow tick
    // does the fast work as well.
    const struct {
        bool slowTick;
        size_t variablesLeft;
        int changedServed, fastServed;
        std::vector<int> slowServed;
    } steps[] = {
        {false, 70, 50, 3, {0, 0, 0}}, {false, 20, 55, 6, {0, 0, 0}}, {true, 0, 55, 9, {1, 1, 0}},
        {true, 0, 55, 12, {2, 1, 1}},  {false, 0, 55, 15, {2, 1, 1}},
    };
    // The expected numbers are running totals and not values per tick, since the probes are never
    // reset. The fast column grows by 3 on each row, slow ticks included.
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        if (steps[i].slowTick)
            view.OnSlowTick();
        else
            view.OnFastTick();
        EXPECT_EQ(screen.GetQueuedVariableCount(), steps[i].variablesLeft);
        EXPECT_EQ(total(changed), steps[i].changedServed);
        EXPECT_EQ(total(fast), steps[i].fastServed);
        for (size_t k = 0; k < slow.size(); ++k) EXPECT_EQ(slow[k]->processed, steps[i].slowServed[k]) << k;
    }
    // No slow-tick object at all with MaxCounterSlow 0.
    screen.MaxCounterSlow = 0;
    // The total stays at the 2 + 1 + 1 = 4 reached by the table, so a limit of 0 means none and
    // not unlimited.
    view.OnSlowTick();
    EXPECT_EQ(total(slow), 4);
    // The view is a local declared after the screen and is destroyed first. It is taken off the
    // screen before that, so that the screen keeps no pointer to it.
    screen.RemoveView(&view);
    FreeVariables(variables);
}

// The walk serves a and b once, b's handler removes c, and the walk begins again with a and b.
// Both end with a count of 2, so a handler must be able to bear being called twice for one queued
// change.
TEST(ScreenRuntime, ObjectRemovedDuringABatchIsNotCalledAfterwards) {
    CResourceSynoptic screen;
    CProbeObj* a = AddProbe(screen, RECT{0, 0, 5, 5});
    CProbeObj* b = AddProbe(screen, RECT{0, 0, 5, 5});
    CProbeObj* c = AddProbe(screen, RECT{0, 0, 5, 5});
    // b's handler deletes c: the walk starts again from the head.
    b->onProcess = [&] {
        // On the second pass c is already null and the handler returns at once. Without this check
        // the restarted walk would remove and delete the same object again.
        if (!c) return;
        // Three steps in this order: out of the run time's queues, out of the screen's object
        // list, then deleted. Deleting earlier would leave a dangling pointer in one of the two.
        screen.RemoveRuntimeObject(c);
        screen.RemoveDrawObject(c);
        delete c;
        c = nullptr;
    };
    for (CDrawObj* o : {static_cast<CDrawObj*>(a), static_cast<CDrawObj*>(b), static_cast<CDrawObj*>(c)})
        screen.QueueChangedObject(o);
    screen.ProcessChangedObjects();
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(a->processed, 2);
    EXPECT_EQ(b->processed, 2);
    EXPECT_EQ(screen.GetQueuedObjectCount(), 0u);
}

// Two links are checked here: Container, which decides what is restarted, and VisibilityParent,
// which decides whether an object can be seen. For a leaf two levels down they point to different
// groups.
TEST(ScreenRuntime, AliasedObjectsRestartThroughTheirOutermostGroup) {
    // The children of a group inside a group take the outermost group as
    // their container and the inner group as their visibility parent: an
    // alias change restarts the whole outer group once, and hiding the
    // inner group hides the child.
    CResourceSynoptic screen;
    auto* outer = new CDrawGroup(RECT{0, 0, 100, 100});
    auto* inner = new CDrawGroup(RECT{10, 10, 50, 50});
    auto* leaf = new CProbeObj(RECT{20, 20, 30, 30});
    auto* other = new CProbeObj(RECT{60, 60, 70, 70});
    // The tree is built from the inside out and only the outermost group is added to the screen.
    // The children are reached through their groups.
    inner->AddChild(leaf);
    outer->AddChild(inner);
    outer->AddChild(other);
    screen.AddDrawObject(outer);
    outer->StartRuntime(TRUE);
    EXPECT_EQ(leaf->Container, outer);
    EXPECT_EQ(leaf->VisibilityParent, inner);
    EXPECT_EQ(inner->Container, outer);
    EXPECT_EQ(other->Container, outer);
    // Only the inner group is switched off, and the leaf's own setting stays as it was. The leaf
    // is hidden because IsVisibleInChain also asks the parents, so that is the call to use for
    // what really shows.
    inner->SetVisible(FALSE);
    EXPECT_FALSE(leaf->IsVisibleInChain());
    inner->SetVisible(TRUE);

    screen.QueueAliasedObject(leaf);
    screen.QueueAliasedObject(other);
    // Both leaves lead to the same outer group, so the second request finds it already queued. Two
    // entries would restart the group twice.
    EXPECT_EQ(screen.GetQueuedObjectCount(), 1u);
    // The start above may have counted calls too. Clearing the count makes the check below speak
    // only of ProcessChangedObjects.
    leaf->processed = 0;
    screen.ProcessChangedObjects();
    // Restarted, not refreshed; still running with the same chain.
    EXPECT_EQ(leaf->processed, 0);
    EXPECT_TRUE(leaf->Running);
    EXPECT_EQ(leaf->Container, outer);
    // The group was started by hand and not by a view, so the test has to stop it by hand before
    // the screen goes.
    outer->StopRuntime();
}

// The queue accepts an object only when VisibleObjectsManager is on and the object is running.
// Shown objects leave the queue when it is processed, while hidden ones stay in it until they have
// been hidden long enough.
TEST(ScreenRuntime, VisibilityQueueKeepsHiddenObjectsAndResumesShownOnes) {
    CResourceSynoptic screen;
    CProbeObj* shown = AddProbe(screen, RECT{0, 0, 5, 5});
    CProbeObj* hidden = AddProbe(screen, RECT{0, 0, 5, 5});
    // This one is never started, so its later request must be refused.
    CProbeObj* idle = AddProbe(screen, RECT{0, 0, 5, 5});
    for (CProbeObj* o : {shown, hidden}) o->StartRuntime(TRUE);
    // Without the manager nothing is queued; an object not running never.
    screen.QueueVisibilityChange(shown);
    EXPECT_EQ(screen.GetVisibilityQueueCount(), 0u);
    screen.VisibleObjectsManager = true;
    hidden->SetVisible(FALSE);
    screen.QueueVisibilityChange(hidden);
    screen.QueueVisibilityChange(idle);
    // A suspended object shown again is resumed at the next slow tick.
    shown->VisibilitySuspended = 1;
    screen.QueueVisibilityChange(shown);
    // The two entries are the hidden and the shown object; the idle one was turned away.
    EXPECT_EQ(screen.GetVisibilityQueueCount(), 2u);
    screen.ProcessVisibilityChanges();
    EXPECT_FALSE(shown->VisibilitySuspended);
    EXPECT_FALSE(shown->suspended);
    // Hidden for less than five seconds: kept in use, still queued.
    EXPECT_FALSE(hidden->VisibilitySuspended);
    EXPECT_EQ(screen.GetVisibilityQueueCount(), 1u);
    // Removing an object from the run time also clears it from the visibility queue. Otherwise a
    // later tick would reach an object that may be gone.
    screen.RemoveRuntimeObject(hidden);
    EXPECT_EQ(screen.GetVisibilityQueueCount(), 0u);
    for (CProbeObj* o : {shown, hidden}) o->StopRuntime();
}

// ---- Start and stop, the layer variable

const char* kLayerScreen = R"(<Execution LayerVariable="Layer"/>
<VariableList><Variable><Name Type="6">Layer</Name></Variable><Variable><Name Type="6">Other</Name></Variable></VariableList>)";

TEST(ScreenRuntime, LayerVariableChangedOnAnotherThreadAppliesAtTheNextFastTick) {
    // The screen's run time starts with its view only while the project counts as running, which
    // this object provides for as long as it lives. It must therefore exist before the view frame
    // is created.
    screentest::Running running;
    ScreenFiles files("scrlayer");
    files.Write("L.hmiscr", XmlFile(kLayerScreen));
    CResourceSynoptic screen(nullptr, u"L", files.Windows("L.hmiscr"));
    // The local variables are read from the file by this call, so FindLocalVariable can only find
    // them afterwards. The ReleaseResource at the end of the test pairs with it.
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    CDBVariableObj* layer = screen.FindLocalVariable(u"Layer");
    ASSERT_NE(layer, nullptr);
    CProbeObj* onLayer2 = AddProbe(screen, RECT{0, 0, 5, 5});
    // Layer is a bit pattern and not an index. An object on layer 2 is hidden by a mask of 5
    // (binary 101) and shown by a mask of 7 (binary 111).
    onLayer2->Layer = 2;
    {
        // The frame has its own block so that its destructor closes the view and stops the run
        // time before the check that follows the block.
        ViewFrame vf(screen);
        // Every layer is visible until the variable says otherwise (0).
        EXPECT_TRUE(screen.IsRuntimeStarted());
        EXPECT_EQ(screen.GetLayerMask(), 0u);
        std::thread writer([&] {
            // The other thread only sets the value and queues the variable. The mask must not
            // change there, as the checks before the tick show, because visibility belongs to the
            // thread that runs the ticks.
            layer->SetValueDouble(5, nullptr);
            screen.OnVariableChanged(layer, nullptr);
            screen.OnVariableChanged(layer, nullptr);
        });
        writer.join();
        EXPECT_EQ(screen.GetQueuedVariableCount(), 1u);
        EXPECT_EQ(screen.GetLayerMask(), 0u);
        vf.view->OnFastTick();
        EXPECT_EQ(screen.GetLayerMask(), 5u);
        // The changed bits are those in which the old and the new mask differ: from 0 to 5 gives
        // 5, and from 5 to 7 gives 2. They always refer to the last change and do not add up.
        EXPECT_EQ(screen.GetChangedLayerBits(), 5u);
        EXPECT_FALSE(onLayer2->IsVisible());
        layer->SetValueDouble(7, nullptr);
        screen.OnVariableChanged(layer, nullptr);
        vf.view->OnFastTick();
        EXPECT_EQ(screen.GetChangedLayerBits(), 2u);
        EXPECT_TRUE(onLayer2->IsVisible());
    }
    EXPECT_FALSE(screen.IsRuntimeStarted());
    screen.ReleaseResource();
}

// Everything a stop has to clear is filled first: variables, changed and aliased objects, both
// timed lists and the visibility queue. Work still waiting is dropped and not carried out, which
// is why the processed count stays at 0.
TEST(ScreenRuntime, StartAndStopLeaveNoQueuedWork) {
    screentest::Running running;
    ScreenFiles files("scrstop");
    files.Write("P.hmiscr",
                XmlFile(R"(<VariableList><Variable><Name Type="6">Other</Name></Variable></VariableList>)"));
    CResourceSynoptic screen(nullptr, u"P", files.Windows("P.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    screen.VisibleObjectsManager = true;
    CProbeObj* a = AddProbe(screen, RECT{0, 0, 5, 5});
    CProbeObj* b = AddProbe(screen, RECT{0, 0, 5, 5});
    b->SetVisible(FALSE);
    // A caller's parameters: a start value, read back at the stop.
    screen.m_runtimeValues[u"Other"] = CComVariant(LONG(42));
    screen.m_runtimeTypes[u"Other"] = 8;
    std::vector<CDBVariableObj*> variables = MakeVariables(3);
    // A second opening shows that nothing of the first is left over, and that the same screen can
    // be started again after a stop.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        ViewFrame vf(screen);
        EXPECT_TRUE(a->Running);
        // Hidden when it started: waiting in the visibility queue.
        EXPECT_EQ(screen.GetVisibilityQueueCount(), 1u);
        EXPECT_EQ(screen.FindLocalVariable(u"Other")->Type, 8);
        EXPECT_EQ(screen.FindLocalVariable(u"Other")->GetValueAsDouble(), 42.0);
        // The screen's variable is changed from 42 to 43 during the run so that the read back at
        // the stop can be told apart from the start value.
        screen.FindLocalVariable(u"Other")->SetValueDouble(43, nullptr);
        screen.RegisterTimedObject(a, false);
        screen.RegisterTimedObject(b, true);
        for (CDBVariableObj* v : variables) screen.OnVariableChanged(v, nullptr);
        screen.QueueChangedObject(a);
        screen.QueueAliasedObject(b);
        // Closing the frame stops the run time, so every check on empty queues has to come after
        // this line.
        vf.Close();
        EXPECT_FALSE(screen.IsRuntimeStarted());
        EXPECT_FALSE(a->Running);
        EXPECT_EQ(screen.GetQueuedVariableCount(), 0u);
        EXPECT_EQ(screen.GetQueuedObjectCount(), 0u);
        EXPECT_TRUE(screen.GetFastTimedObjects().empty());
        EXPECT_TRUE(screen.GetSlowTimedObjects().empty());
        EXPECT_EQ(screen.GetVisibilityQueueCount(), 0u);
        EXPECT_EQ(a->processed, 0);
        // The value is converted in a copy because the stored variant need not hold a double. The
        // copy also leaves the parameter itself untouched.
        CComVariant last(screen.m_runtimeValues[u"Other"]);
        ASSERT_EQ(VariantChangeType(&last, &last, 0, VT_R8), S_OK);
        EXPECT_EQ(last.dblVal, 43.0);
        // The stop has written 43 into the parameters. Without setting 42 again the second opening
        // would start from 43 and fail its check of the start value.
        screen.m_runtimeValues[u"Other"] = CComVariant(LONG(42));
    }
    screen.ReleaseResource();
    FreeVariables(variables);
}

// ---- References in the screen's scope

TEST(ScreenRuntime, ReferencesResolveLocalVariablesFirst) {
    ScreenFiles files("scrref");
    files.Write("R.hmiscr", XmlFile(kLayerScreen));
    CResourceSynoptic screen(nullptr, u"R", files.Windows("R.hmiscr"));
    ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
    CDBVariableObj* layer = screen.FindLocalVariable(u"Layer");
    ASSERT_NE(layer, nullptr);
    const struct {
        const char16_t* text;
        CDBVariableObj* variable;
        // A bit of 255 stands for the variable as a whole, and a lower number names one bit of it:
        // "Layer.3" gives the same variable with bit 3.
        BYTE bit;
    } cases[] = {
        {u"Layer", layer, 255},
        {u" \tLayer ", layer, 255},
        {u"Layer.3", layer, 3},
        // A member after ":" or "." of a variable that is no structure, the
        // level above and an empty member: the project's (none here).
        {u"Layer.Member", nullptr, 255},
        {u"Layer:", nullptr, 255},
        {u"..\\Layer", nullptr, 255},
        {u"Missing", nullptr, 255},
    };
    for (const auto& c : cases) {
        // The text is looked up as written in each row, so the row with a space and a tab in front
        // and a space behind shows that blanks around the name are ignored.
        const rtdb::VariableReference ref = screen.GetVariableReference(CString(c.text), TRUE);
        EXPECT_EQ(ref.variable, c.variable) << CString(c.text).ToUtf8();
        // The bit has a meaning only when a variable was found, so it is not compared for
        // references that resolve to nothing.
        if (ref.variable) {
            EXPECT_EQ(ref.bit, c.bit) << CString(c.text).ToUtf8();
        }
    }
    screen.ReleaseResource();
}

// ---- Client texts and exclusive access

struct ClientLink : IScreenClientLink {
    // Every notification is kept in order, so that a test can see repeated ones as well as missing
    // ones.
    void NotifyClient(UINT n) override { heard.push_back(n); }
    std::vector<UINT> heard;
};

// Texts and errors have separate queues with their own notification number, 1020 and 1032. A
// notification is sent when a queue goes from empty to filled, so a client must drain the queue
// completely each time it is told.
TEST(ScreenRuntime, ClientQueuesKeepFiftyAndNotifyOnceWhenFilled) {
    CResourceSynoptic screen;
    ClientLink link;
    screen.SetServingClient(&link);
    // The texts run from "0" to "50", one more than the queue holds. The oldest is dropped to make
    // room, so the first text taken out is "1".
    for (int i = 0; i < 51; ++i) screen.QueueClientMessage(CString(std::to_string(i).c_str()));
    screen.QueueClientErrorMessage(u"bad");
    EXPECT_EQ(link.heard, (std::vector<UINT>{1020, 1032}));
    CString text;
    ASSERT_TRUE(screen.DequeueClientMessage(text));
    EXPECT_EQ(text, u"1");
    // Counting starts at 1 for the text already taken out above; the loop finds 49 more.
    int left = 1;
    while (screen.DequeueClientMessage(text)) ++left;
    EXPECT_EQ(left, 50);
    EXPECT_TRUE(text.IsEmpty());
    // The queue was drained, so this text is the first in an empty queue again and brings a third
    // notification.
    screen.QueueClientMessage(u"again");
    EXPECT_EQ(link.heard.back(), 1020u);
    EXPECT_EQ(link.heard.size(), 3u);
}

// What a copy's objects learn of their client's regional settings and
// type: only a served copy asks its connection, and a connection that keeps
// no locale or type (the default) tells none.
TEST(ScreenRuntime, ClientRegionComesFromTheServingConnection) {
    // Only the offset is overridden here. Locale and type keep the behaviour of the interface,
    // which the second row checks as an empty text and 0.
    struct RegionLink : ClientLink {
        bool GetClientUtcOffset(LONG& minutes) override {
            minutes = -300;
            return true;
        }
    };
    // It builds on RegionLink and so answers all three questions, offset included.
    struct LocaleLink : RegionLink {
        bool GetClientLocale(CString& locale) override {
            locale = u"en-US";
            return true;
        }
        bool GetClientType(int32_t& type) override {
            type = 7778;
            return true;
        }
    };
    RegionLink offsetOnly;
    LocaleLink both;
    // The rows combine two conditions, being a client copy and having a link. The last row has a
    // full link but is no copy, and must still learn nothing.
    const struct {
        bool copy;
        IScreenClientLink* link;
        bool hasOffset;
        const char16_t* locale;
        int32_t type;
    } cases[] = {
        {true, &both, true, u"en-US", 7778},
        {true, &offsetOnly, true, u"", 0},
        {true, nullptr, false, u"", 0},
        {false, &both, false, u"", 0},
    };
    for (const auto& c : cases) {
        CResourceSynoptic screen;
        screen.SetClientCopy(c.copy);
        screen.SetServingClient(c.link);
        const IDrawScreen::ClientRegion region = screen.GetClientRegion();
        // The row's index is printed on a failure, worked out from the distance between the row
        // and the start of the table.
        EXPECT_EQ(region.hasUtcOffset, c.hasOffset) << int(&c - cases);
        // Without an offset the minutes must be 0 and not some leftover value, so callers should
        // look at hasUtcOffset to tell a real offset of 0 from none.
        EXPECT_EQ(region.utcOffsetMinutes, c.hasOffset ? -300 : 0) << int(&c - cases);
        EXPECT_EQ(region.locale, CString(c.locale)) << int(&c - cases);
        EXPECT_EQ(screen.GetClientType(), c.type) << int(&c - cases);
        screen.SetServingClient(nullptr);
    }
}

// Both screens carry the same path, and the path is what the exclusive access is tied to. The
// first one started gets it, and the other runs on without write access.
TEST(ScreenRuntime, ExclusiveWriteAccessGoesToTheFirstScreenOfAPath) {
    CResourceSynoptic first(nullptr, u"X", u"\\Proj\\RESOURCES\\X.hmiscr");
    CResourceSynoptic second(nullptr, u"X", u"\\Proj\\RESOURCES\\X.hmiscr");
    first.ExclusiveWriteAccess = second.ExclusiveWriteAccess = true;
    // Only the second screen is a client copy, because it is the one that will be refused and
    // whose message the test wants to read.
    second.SetClientCopy(true);
    first.StartRuntime();
    second.StartRuntime();
    EXPECT_TRUE(first.HasWriteAccess());
    EXPECT_FALSE(second.HasWriteAccess());
    // A client copy shows no box: the text waits for its client.
    CString text;
    ASSERT_TRUE(second.DequeueClientMessage(text));
    EXPECT_NE(text.Find(u"exclusive Write Access"), -1) << text.ToUtf8();
    // Stopping the holder sets the path free. The second screen does not pick the access up while
    // it runs in this test: it is stopped and started again, and asks anew at that start.
    first.StopRuntime();
    second.StopRuntime();
    second.StartRuntime();
    EXPECT_TRUE(second.HasWriteAccess());
    second.StopRuntime();
}

// ---- What the screen asks of its project

class FakeProject : public IScreenProject {
public:
    // The answers here and below are neutral: empty texts, null pointers and false. What a test
    // wants to steer goes through the public fields at the end of the class, and the document
    // argument is ignored throughout.
    ScreenDefaults GetScreenDefaults(CWdeDoc*) override { return {}; }
    CString GetResourcesPath(CWdeDoc*) override { return {}; }
    CString GetProjectFolder(CWdeDoc*) override { return {}; }
    CString GetDataLoggerPath(CWdeDoc*) override { return {}; }
    CString GetDataPath(CWdeDoc*) override { return {}; }
    bool StoresResourcesCiphered(CWdeDoc*) override { return false; }
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return nullptr; }
    bool IsNormalRun(CWdeDoc*) override { return true; }
    CDocTemplate* GetScreenTemplate(bool) override { return nullptr; }
    void GetCurrentScreen(CWdeDoc*, CString&, CString&, CWdeDoc*&) override {}
    void SetCurrentScreen(CWdeDoc*, const CString&, const CString&, CWdeDoc*) override {}
    void AddScreenToHistory(CWdeDoc*, const CString&, const CString&, CWdeDoc*) override {}
    bool PopHistory(CWdeDoc*, CWdeDoc*&, CString&, CString&) override { return false; }
    CWdeDoc* GetPreviousScreenDocument(CWdeDoc*) override { return nullptr; }
    CString GetPreviousScreenName(CWdeDoc*) override { return {}; }
    CString GetStartupScreenName(CWdeDoc*) override { return {}; }
    bool SetHistoryNavigation(CWdeDoc*, bool) override { return false; }
    BOOL OpenScreen(CWdeDoc*, const CString&, int, const CString&) override { return FALSE; }
    BOOL OpenStartupScreen(CWdeDoc*) override { return FALSE; }
    // An unknown name gives null, which is how a test produces a missing source: it simply leaves
    // the screen out of the map.
    CResourceSynoptic* FindScreen(CWdeDoc*, const CString& name) override {
        auto it = screens.find(name);
        return it == screens.end() ? nullptr : it->second;
    }
    void AddLoadedResource(CWdeDoc*, CResourceSynoptic*) override {}
    void RemoveLoadedResource(CWdeDoc*, CResourceSynoptic*) override {}
    // The speed is handed over even when gestures are off, so the caller has to look at the return
    // value before using it.
    bool GetMouseGestures(CWdeDoc*, BYTE& s) override {
        s = speed;
        return gestures;
    }
    CString GetCurrentStyleSource(CWdeDoc*) override { return styleSource; }
    bool IsExpressionEvaluatorBusy(CWdeDoc*) override { return evaluatorBusy; }
    // Calls are counted so that a test can tell one lowering from a repeated one.
    void LowerExpressionEvaluatorPriority(CWdeDoc*) override { ++priorityLowered; }

    // The map holds plain pointers to screens that live in the test function. It owns none of
    // them.
    std::map<CString, CResourceSynoptic*> screens;
    bool gestures = false;
    BYTE speed = 50;
    CString styleSource;
    bool evaluatorBusy = false;
    int priorityLowered = 0;
};

struct InstalledProject {
    // The constructor installs the project and the destructor takes it out. The tests declare this
    // object before their screens, so the screens are destroyed first and the project is still in
    // place while they go.
    InstalledProject() { SetScreenProject(&project); }
    ~InstalledProject() { SetScreenProject(nullptr); }
    FakeProject project;
    int anchor = 0;
    // The address of an int serves as the document. It is only a non-null value to pass around and
    // compare; no CWdeDoc lies behind it, so FakeProject must not read through the pointer.
    CWdeDoc* doc() { return reinterpret_cast<CWdeDoc*>(&anchor); }
};

// The rows fit 200 minus twice the speed with a lower bound of 1: speed 0 gives 200, 50 gives 100,
// and both 100 and 120 end at 1. A threshold of 0 is kept for gestures that are off.
TEST(ScreenRuntime, GestureThresholdFromTheProjectsSettings) {
    InstalledProject installed;
    const struct {
        bool on;
        BYTE speed;
        double threshold;
    } cases[] = {{false, 50, 0}, {true, 50, 100}, {true, 100, 1}, {true, 120, 1}, {true, 0, 200}};
    for (const auto& c : cases) {
        installed.project.gestures = c.on;
        installed.project.speed = c.speed;
        CResourceSynoptic screen(installed.doc(), u"G");
        // The project is asked when the run time starts, so each row sets its gestures and speed
        // before this call and uses a new screen.
        screen.StartRuntime();
        EXPECT_DOUBLE_EQ(screen.GetGestureThreshold(), c.threshold) << c.on << " " << int(c.speed);
        screen.StopRuntime();
    }
}

TEST(ScreenRuntime, PublicSymbolsAndStyleSourceComeFromOtherScreens) {
    InstalledProject installed;
    CResourceSynoptic library(installed.doc(), u"Lib");
    CProbeObj* pump = AddProbe(library, RECT{0, 0, 5, 5});
    pump->SetName(u"Pump");
    // This probe gets no name on purpose. Looking up an empty name must give null and not this
    // object.
    AddProbe(library, RECT{0, 0, 5, 5});
    CResourceSynoptic styles(installed.doc(), u"Styles");
    styles.GradientFill = 2;
    styles.BkColor = 0x123456;
    // The group acts as the template for its class. FindStyleTemplate looks by runtime class, so
    // the name plays no part.
    styles.AddDrawObject(new CDrawGroup(RECT{0, 0, 10, 10}));
    CResourceSynoptic other(installed.doc(), u"Other");
    // Built here, not from files: kept loaded, no hold loads them.
    for (CResourceSynoptic* s : {&library, &styles, &other}) s->SetStayLoaded(true);
    installed.project.screens = {{u"Lib", &library}, {u"Styles", &styles}, {u"Other", &other}};

    CResourceSynoptic screen(installed.doc(), u"S");
    screen.SynopticPublicSource = u"Lib";
    screen.SynopticStyleSource = u"Styles";
    // With this flag the screen takes over the back colour of its style source, which is checked
    // below together with the gradient.
    screen.StyleSourceBackColor = true;
    screen.StartRuntime();
    EXPECT_EQ(screen.FindPublicSymbol(u"Pump"), pump);
    EXPECT_EQ(screen.FindPublicSymbol(u""), nullptr);
    EXPECT_NE(screen.FindStyleTemplate(RUNTIME_CLASS(CDrawGroup)), nullptr);
    EXPECT_EQ(screen.BkColor, 0x123456u);
    EXPECT_EQ(screen.GradientFill, 2);
    // The user's style source wins over the screen's own.
    installed.project.styleSource = u"Other";
    // Loading again replaces the templates of the former source. The new source contains no group,
    // so the lookup that worked before now gives null, and nothing of "Styles" remains.
    screen.LoadStyleSource();
    EXPECT_EQ(screen.GetStyleSourceName(), u"Other");
    EXPECT_EQ(screen.FindStyleTemplate(RUNTIME_CLASS(CDrawGroup)), nullptr);
    screen.StopRuntime();

    // Missing sources: a client copy queues the messages for its client.
    installed.project.styleSource.Empty();
    CResourceSynoptic copy(installed.doc(), u"C");
    copy.SetClientCopy(true);
    copy.SynopticPublicSource = u"Nowhere";
    // The screen names itself as its style source. The map has no entry "C", so this is reported
    // like any other missing source.
    copy.SynopticStyleSource = u"C";
    copy.StartRuntime();
    CString text;
    // The two messages come out in the order the sources are loaded: first the public symbols,
    // then the style.
    ASSERT_TRUE(copy.DequeueClientMessage(text));
    EXPECT_NE(text.Find(u"Public Symbol resource container 'Nowhere'"), -1) << text.ToUtf8();
    ASSERT_TRUE(copy.DequeueClientMessage(text));
    EXPECT_NE(text.Find(u"Style Symbol resource container 'C'"), -1) << text.ToUtf8();
    copy.StopRuntime();
}

// The waiting time decides whether a busy evaluator matters at all. Objects held back stay queued
// and are not lost, so a later call serves them.
TEST(ScreenRuntime, ChangedObjectsWaitForABusyExpressionEvaluator) {
    InstalledProject installed;
    CResourceSynoptic screen(installed.doc(), u"W");
    CProbeObj* o = AddProbe(screen, RECT{0, 0, 5, 5});
    DWORD start = 0;
    // Without a waiting time nothing waits.
    installed.project.evaluatorBusy = true;
    EXPECT_FALSE(screen.WaitForExpressions(&start));
    screen.QueueChangedObject(o);
    screen.ProcessChangedObjects();
    EXPECT_EQ(o->processed, 1);
    // With one: held back while the evaluator is busy, its priority lowered
    // once; served as soon as it is idle.
    screen.WaitExpressionsTime = 600000;
    EXPECT_TRUE(screen.WaitForExpressions(&start));
    // The first refusal writes a start time through the pointer. The caller keeps it between
    // calls, with 0 meaning that no wait has begun.
    EXPECT_NE(start, 0u);
    screen.QueueChangedObject(o);
    screen.ProcessChangedObjects();
    screen.ProcessChangedObjects();
    EXPECT_EQ(o->processed, 1);
    // The evaluator was found busy several times during the wait, yet its priority was lowered a
    // single time.
    EXPECT_EQ(installed.project.priorityLowered, 1);
    installed.project.evaluatorBusy = false;
    EXPECT_FALSE(screen.WaitForExpressions(&start));
    screen.ProcessChangedObjects();
    EXPECT_EQ(o->processed, 2);
}

// ---- The view

TEST(SynopticView, TimersRunOnlyWhileTheScreenRuns) {
    CResourceSynoptic screen;
    {
        // Before the initial update no timer runs; with the project not
        // running the view runs its clock but the screen does not start.
        CCreateContext ctx;
        // The frame creates the view itself from this class and attaches it to the screen as its
        // document, so the test fetches the view from the frame afterwards.
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = &screen;
        auto* frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"S", WS_POPUP, CRect(0, 0, 50, 50), nullptr, nullptr, 0, &ctx));
        auto* view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->IsFastTimerRunning());
        EXPECT_FALSE(view->IsSlowTimerRunning());
        // This is the step that leads to the view's initial update. Up to here the view exists but
        // has no timer.
        frame->InitialUpdateFrame(&screen, TRUE);
        EXPECT_TRUE(view->IsFastTimerRunning());
        EXPECT_FALSE(screen.IsRuntimeStarted());
        // The frame was made with new and is not deleted here, since a CFrameWnd frees itself once
        // its window is destroyed.
        frame->DestroyWindow();
    }
    // Declared only now, because the block above needs a project that is not running.
    screentest::Running running;
    CProbeObj* timed = AddProbe(screen, RECT{0, 0, 5, 5});
    screen.FastTimerFreq = 10;
    ViewFrame vf(screen);
    EXPECT_TRUE(vf.view->IsFastTimerRunning());
    EXPECT_TRUE(vf.view->IsSlowTimerRunning());
    EXPECT_TRUE(vf.view->IsCacheTimerRunning());
    // The fast timer serves a timed object without anybody calling a tick.
    screen.RegisterTimedObject(timed, false);
    // Timer messages reach the view only when somebody reads the queue, so the wait has to
    // dispatch messages between its checks. It gives up after 5000 ms and returns false.
    auto pumpUntil = [](const std::function<bool()>& done) {
        return testutil::WaitUntil(
            [&] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                return done();
            },
            5000);
    };
    // Two calls and not one show that the timer repeats.
    EXPECT_TRUE(pumpUntil([&] { return timed->processed >= 2; }));
    // Resized three times before the queue is read: one recalculation.
    for (int w : {120, 140, 160}) vf.view->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, 80));
    int recalcs = 0;
    MSG msg;
    // The filter takes only this one message of this one window. The resizes were sent and handled
    // at once, while the recalculation was posted and still waits here, so the number found is the
    // number posted.
    while (
        PeekMessageW(&msg, vf.view->GetSafeHwnd(), WM_SYNOPTIC_RECALC_LAYOUT, WM_SYNOPTIC_RECALC_LAYOUT, PM_REMOVE)) {
        ++recalcs;
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(recalcs, 1);
    // Hidden by its frame: the fast timer stops, the slow one goes on.
    vf.view->SendMessage(0x0016 /* WM_ENDSESSION */, TRUE, 0);
    EXPECT_TRUE(vf.view->IsSuspended());
    EXPECT_FALSE(vf.view->IsFastTimerRunning());
    EXPECT_TRUE(vf.view->IsSlowTimerRunning());
    // IsRunning follows the suspended state, even though the slow timer still ticks.
    EXPECT_FALSE(vf.view->IsRunning());
    vf.view->SendMessage(0x0016, FALSE, 0);
    EXPECT_FALSE(vf.view->IsSuspended());
    EXPECT_TRUE(vf.view->IsFastTimerRunning());
    EXPECT_TRUE(vf.view->IsRunning());
    vf.Close();
    EXPECT_FALSE(screen.IsRuntimeStarted());
}

// A screen's frame posts the resume of its showing but sends its hiding:
// screens changed twice in one turn of the loop hide the screen again
// before the resume is read. The stale resume
// leaves it suspended, and the next showing brings it back running, taking
// input again.
TEST(SynopticView, AHideThatOvertakesTheResumeLeavesTheScreenRunningWhenShown) {
    CResourceSynoptic screen;
    screentest::Running running;
    ViewFrame vf(screen);
    ASSERT_TRUE(vf.view->IsRunning());
    // This reads the queue until it is empty. Posted resumes take effect only here, which lets the
    // test decide exactly when they arrive.
    const auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    // The suspension is sent and has taken effect when the call returns.
    const auto hide = [&] {
        vf.frame->ShowWindow(SW_HIDE);
        vf.view->SendMessage(0x0016 /* WM_ENDSESSION */, TRUE, 0);
    };
    // The resume is posted and waits in the queue until the next pump, so a hide called after a
    // show still acts before it.
    const auto show = [&] {
        vf.frame->ShowWindow(SW_SHOW);
        vf.view->PostMessage(0x0016, FALSE, 0);
    };
    // After these three calls the view is suspended, the frame is hidden and one resume waits in
    // the queue. When the pump delivers it the frame is hidden, and the view must not start again.
    hide();
    show();
    hide();
    pump();
    EXPECT_TRUE(vf.view->IsSuspended());
    EXPECT_FALSE(vf.view->IsRunning());
    EXPECT_FALSE(vf.view->IsFastTimerRunning());
    show();
    pump();
    EXPECT_FALSE(vf.view->IsSuspended());
    EXPECT_TRUE(vf.view->IsRunning());
    EXPECT_TRUE(vf.view->IsFastTimerRunning());
    // Hidden twice with no showing between: shown once, it runs.
    hide();
    hide();
    show();
    pump();
    EXPECT_TRUE(vf.view->IsRunning());
    vf.Close();
}

class LogPage : public IOutputWindow {
public:
    // The page number is ignored; text and colour are kept as a pair so that a test can check both
    // for the same line.
    void AddPageLine(UINT, const CString& text, int colour) override { lines.emplace_back(text, colour); }
    std::vector<std::pair<CString, int>> lines;
};

struct InstalledLog {
    // The global pointer does not own the page. The destructor sets it to null before the page
    // member itself is destroyed.
    InstalledLog() { GetGlobalData().m_pOutputWnd = &page; }
    ~InstalledLog() { GetGlobalData().m_pOutputWnd = nullptr; }
    LogPage page;
};

// A plain CDrawObj is used here and not a probe, because the instance test compares settings such
// as text, pen and size and needs no counting.
CDrawObj* AddPlain(CResourceSynoptic& screen, RECT r, const char16_t* text, COLORREF pen) {
    auto* o = new CDrawObj(r);
    o->SetLogicalRect(r);
    o->Text = text;
    o->Pen.lopnColor = pen;
    screen.AddDrawObject(o);
    return o;
}

// The view's start refreshes every instance from its public symbol, keeping
// what the instance's Pres* options keep; a name the source lacks is
// reported, and the source is let go afterwards.
TEST(SynopticView, InstancesTakeTheirPublicSymbolsWhenTheViewStarts) {
    screentest::Running running;
    InstalledProject installed;
    InstalledLog log;
    CResourceSynoptic library(installed.doc(), u"Lib");
    library.SetStayLoaded(true);
    // The symbol measures 30 by 10. An instance at 100, 20 with a size of 40 by 40 takes over the
    // size but keeps its upper left corner, which gives 100, 20, 130, 30.
    AddPlain(library, RECT{0, 0, 30, 10}, u"Symbol", 0x0000FF)->Name = u"Pump";
    installed.project.screens = {{u"Lib", &library}};

    CResourceSynoptic screen(installed.doc(), u"S");
    screen.SynopticPublicSource = u"Lib";
    const struct {
        const char* what;
        const char16_t* pubName;
        DWORD keep;
        const char16_t* text;
        COLORREF pen;
        RECT rect;
    } cases[] = {
        {"nothing kept: the symbol's settings and size", u"Pump", 0, u"Symbol", 0x0000FF, RECT{100, 20, 130, 30}},
        {"text and colours kept", u"Pump", CDrawObj::kPresText | CDrawObj::kPresCol, u"Kept", 0x00FF00,
         RECT{100, 20, 130, 30}},
        {"size kept", u"Pump", CDrawObj::kPresSize, u"Symbol", 0x0000FF, RECT{100, 20, 140, 60}},
        {"a symbol the source lacks", u"Ghost", 0, u"Kept", 0x00FF00, RECT{100, 20, 140, 60}},
        {"no public name", u"", 0, u"Kept", 0x00FF00, RECT{100, 20, 140, 60}},
    };
    std::vector<CDrawObj*> objects;
    for (const auto& c : cases) {
        // All instances start out alike. Differences at the end can come only from the public name
        // and the options of the row.
        CDrawObj* o = AddPlain(screen, RECT{100, 20, 140, 60}, u"Kept", 0x00FF00);
        o->Name = u"Tank";
        o->PubName = c.pubName;
        // The row packs the options into one number, and each bit is turned into its own flag on
        // the object here and in the next two lines.
        o->PresSize = (c.keep & CDrawObj::kPresSize) != 0;
        o->PresText = (c.keep & CDrawObj::kPresText) != 0;
        o->PresCol = (c.keep & CDrawObj::kPresCol) != 0;
        objects.push_back(o);
    }
    {
        // Creating the frame starts the view, and the instances are refreshed during that start.
        // The objects must therefore be complete before this line.
        ViewFrame vf(screen, 300, 100);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.what);
            // Taken over in place: the list still holds the same objects.
            ASSERT_EQ(screen.GetObjects()[i], objects[i]);
            EXPECT_EQ(objects[i]->Text, CString(c.text));
            EXPECT_EQ(objects[i]->Pen.lopnColor, c.pen);
            EXPECT_EQ(objects[i]->PubName, CString(c.pubName));
            const RECT r = objects[i]->GetLogicalRect();
            EXPECT_TRUE(EqualRect(&r, &c.rect)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
        // Exactly one line is expected. The object with an empty public name asks for no symbol
        // and must not be reported, and "Ghost" must not be reported twice.
        int missing = 0;
        for (const auto& [text, colour] : log.page.lines)
            if (text.Find(u"'Ghost' cannot be found") != -1) {
                ++missing;
                // The message names the object and its screen, so that somebody reading the log
                // can find the instance.
                EXPECT_NE(text.Find(u"'Tank - S'"), -1) << text.ToUtf8();
                EXPECT_EQ(colour, LOG_COLOUR_ALARM);
            }
        EXPECT_EQ(missing, 1);
        // The source is let go with its symbols: nothing points into it.
        EXPECT_EQ(screen.FindPublicSymbol(u"Pump"), nullptr);
        vf.Close();
    }
}

// The position is read from the list's own window and not from the object, so it shows what the
// user sees. If the call fails, the zeroed structure gives 0.
int ListScrollPosition(CDrawListBox& list) {
    SCROLLINFO si{};
    // GetScrollInfo requires the size to be filled in before the call.
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    ::GetScrollInfo(list.GetControl()->GetSafeHwnd(), SB_VERT, &si);
    return si.nPos;
}

// A drag on a list box of a real view scrolls it a line against the finger,
// and the flick at its end goes on scrolling on the view's timer, slowing
// until it stops; with gestures off the drag is ordinary mouse input.
TEST(SynopticView, DragOnAListBoxScrollsItAndAFlickGoesOnOnTheTimer) {
    screentest::Running running;
    InstalledProject installed;
    const struct {
        bool gestures;
        int afterDrag;
        bool flicks;
    } cases[] = {{true, 1, true}, {false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gestures ? "gestures on" : "gestures off");
        installed.project.gestures = c.gestures;
        installed.project.speed = 100;  // an interval of 1 ms between steps
        CResourceSynoptic screen(installed.doc(), u"L");
        screen.FastTimerFreq = 10;
        auto* list = new CDrawListBox(RECT{10, 10, 110, 90});
        CString data;
        // The rows are joined with a bar between them and none in front, as in "R0|R1|R2" and so
        // on up to "R39".
        for (int i = 0; i < 40; ++i) data += CString(i ? u"|R" : u"R") + CString(std::to_string(i));
        list->ListData = data;
        screen.AddDrawObject(list);
        ViewFrame vf(screen, 200, 100);
        ASSERT_TRUE(list->GetControl() && list->GetControl()->GetSafeHwnd());
        SCROLLINFO si{};
        si.cbSize = sizeof(si);
        si.fMask = SIF_ALL;
        ASSERT_TRUE(::GetScrollInfo(list->GetControl()->GetSafeHwnd(), SB_VERT, &si));
        // The last position that can be reached is the highest row less the page, plus one. With a
        // range of 0 to 39 and a page of 5 this gives 35. The inner maximum covers a page of 0,
        // which would otherwise add one.
        const int last = si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0);
        // The list needs room to go on scrolling after the drag's single row, or the flick would
        // have nothing to show.
        ASSERT_GT(last, 1);
        ASSERT_EQ(ListScrollPosition(*list), 0);

        // At least 2 ms pass on the tick counter, which is more than the 1 ms between steps.
        // Without the pause the mouse messages could fall into the same tick and show no time
        // passing.
        auto nextTick = [] {
            const DWORD t = GetTickCount();
            ASSERT_TRUE(testutil::WaitUntil([&] { return GetTickCount() - t >= 2; }, 1000));
        };
        // The finger goes down inside the list at height 70, moves up to 40 and is lifted at 20.
        // Moving up scrolls the list down by one row, from 0 to 1.
        vf.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 70));
        nextTick();
        vf.view->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 40));
        EXPECT_EQ(ListScrollPosition(*list), c.afterDrag);
        nextTick();
        vf.view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, 20));
        // Lifting the finger decides about the flick, and KineticDirection holds its state until
        // the scrolling has ended.
        EXPECT_EQ(list->KineticDirection != CDrawListBox::kineticNone, c.flicks);
        if (c.flicks) {
            // How far a flick runs follows its measured speed, which a loaded
            // machine lowers: it must go on past the drag's row on the timer
            // and end by itself.
            EXPECT_TRUE(testutil::WaitUntil(
                [&] {
                    MSG msg;
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                    return list->KineticDirection == CDrawListBox::kineticNone;
                },
                10000));
            EXPECT_GT(ListScrollPosition(*list), c.afterDrag + 1);
            // The view fits the screen meanwhile, so the last position is the one
            // of the list's size now.
            ASSERT_TRUE(::GetScrollInfo(list->GetControl()->GetSafeHwnd(), SB_VERT, &si));
            EXPECT_LE(si.nPos, si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0));
        } else
            EXPECT_EQ(ListScrollPosition(*list), 0);
        for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
        vf.Close();
    }
}

// The lists are filled from what each object answers about its handlers. Click and wheel objects
// also count as input objects, while a timer handler alone does not make an object take input.
TEST(SynopticView, InputListsLeaveHolesAndTimerEventsFireRoundRobin) {
    screentest::Running running;
    CResourceSynoptic screen;
    CProbeObj* clicker = AddProbe(screen, RECT{0, 0, 5, 5});
    clicker->events = {7};
    CProbeObj* ticker = AddProbe(screen, RECT{0, 0, 5, 5});
    ticker->events = {17};
    CProbeObj* wheel = AddProbe(screen, RECT{0, 0, 5, 5});
    wheel->wheel = TRUE;
    CSynopticView view;
    screen.AddView(&view);
    // The view has no window or frame here, so the initial update and the ticks are called by
    // hand, and no timer adds ticks of its own.
    view.OnInitialUpdate();
    using V = CSynopticView;
    auto in = [&](V::eObjectList list, CDrawObj* o) {
        const auto& v = view.GetObjectList(list);
        return std::find(v.begin(), v.end(), o) != v.end();
    };
    const struct {
        CProbeObj* object;
        V::eObjectList list;
        bool member;
    } cases[] = {
        {clicker, V::LIST_CLICK, true}, {clicker, V::LIST_INPUT, true},    {clicker, V::LIST_TIMER, false},
        {ticker, V::LIST_TIMER, true},  {ticker, V::LIST_INPUT, false},    {wheel, V::LIST_WHEEL, true},
        {wheel, V::LIST_INPUT, true},   {wheel, V::LIST_MOUSEDOWN, false},
    };
    for (const auto& c : cases) EXPECT_EQ(in(c.list, c.object), c.member) << c.list;
    EXPECT_TRUE(clicker->InputObject);
    EXPECT_FALSE(ticker->InputObject);

    // Timer events on every eleventh fast tick by default, and only while no
    // input or posted message waits: the queue is emptied first.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // With one round on every eleventh tick, 22 ticks give two timer events.
    for (int i = 0; i < 22; ++i) view.OnFastTick();
    EXPECT_EQ(ticker->timerEvents, 2);
    EXPECT_EQ(clicker->timerEvents, 0);

    // Forgotten: a hole in each list that held it, never offered again.
    view.ForgetObject(ticker);
    EXPECT_EQ(view.GetHoleCount(V::LIST_TIMER), 1);
    // The entry is blanked and the list keeps its length of 1. Code that walks a list must expect
    // such holes until the next rebuild.
    EXPECT_EQ(view.GetObjectList(V::LIST_TIMER).size(), 1u);
    for (int i = 0; i < 22; ++i) view.OnFastTick();
    EXPECT_EQ(ticker->timerEvents, 2);
    view.RebuildObjectLists();
    EXPECT_EQ(view.GetHoleCount(V::LIST_TIMER), 0);
    // No frame closes this view, so the test undoes its start itself: first the objects, then the
    // screen, and at last the view is taken off before it is destroyed.
    for (CDrawObj* o : screen.GetObjects()) o->StopRuntime();
    screen.StopRuntime();
    screen.RemoveView(&view);
}

TEST(SynopticView, DirtyPaintRedrawsOnlyWhatChangedAndMatchesAFullPaint) {
    CResourceSynoptic screen;
    screen.SizeX = 120;
    screen.SizeY = 60;
    // Without fitting, one unit of the screen is one pixel of the canvas, so rectangles and pixel
    // positions can be compared directly.
    screen.FitInWindow = false;
    screen.BkColor = 0x00FF00;
    CProbeObj* left = AddProbe(screen, RECT{5, 5, 25, 25}, 0x0000FF);
    CProbeObj* right = AddProbe(screen, RECT{80, 20, 110, 50}, 0xFF0000);
    CSynopticView view;
    screen.AddView(&view);
    view.OnInitialUpdate();
    testgdi::Canvas target(120, 60);
    CDC* dc = CDC::FromHandle(target.dc);
    view.OnDraw(dc);
    EXPECT_EQ(left->drawn, 1);
    EXPECT_EQ(right->drawn, 1);

    right->colour = 0x00FFFF;
    // Changing the colour alone tells the view nothing. The call marks the object's area as
    // changed, and the next OnDraw repaints that area only.
    view.InvalidateObject(right);
    view.OnDraw(dc);
    EXPECT_EQ(left->drawn, 1) << "outside the changed area";
    EXPECT_EQ(right->drawn, 2);

    // A second canvas receives a complete paint of the same state. Comparing every pixel finds
    // areas that the partial paint left out as well as those it spoilt.
    testgdi::Canvas full(120, 60);
    screen.PaintScreen(full.dc, RECT{0, 0, 120, 60});
    int differing = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) differing += target.Rgb(x, y) != full.Rgb(x, y);
    EXPECT_EQ(differing, 0) << target.Picture(0xFFFF00);
    // The point lies inside the right object. A COLORREF keeps red in its lowest byte and the
    // canvas reads red in the highest, so the colour 0x00FFFF comes back as 0xFFFF00.
    EXPECT_EQ(target.Rgb(90, 30), 0xFFFF00u);
    screen.RemoveView(&view);
}

// An answer of 1 lets the view close and 0 refuses. A busy tick, another user of the screen or the
// wish to stay loaded each refuse, and only low memory overrules the last of these.
TEST(SynopticView, CloseQueryFromATable) {
    screentest::Running running;
    bool lowMemory = false;
    // The lambda given as the probe captures nothing, so it reaches the test's local through this
    // static pointer. The pointer is assigned separately because a static is initialised only
    // once, while the local is new in each run of the test.
    static bool* s_low = nullptr;
    s_low = &lowMemory;
    SetMemoryLowProbe([] { return *s_low; });
    ScreenFiles files("scrclose");
    files.Write("Q.hmiscr", XmlFile("<General SizeX=\"50\" SizeY=\"50\"/>"));
    const struct {
        const char* name;
        bool keep, low, busy, inUseElsewhere;
        // The first message parameter tells a closing from a mere deactivation, and the second
        // asks for the memory check. Low memory counts only when that check is asked for, and then
        // the screen also loses its NonDestroyable flag.
        WPARAM closing;
        LPARAM memoryCheck;
        LRESULT answer;
        bool keepAfter;
    } cases[] = {
        {"plain", false, false, false, false, 1, 0, 1, false},
        {"busy", false, false, true, false, 1, 0, 0, false},
        {"kept", true, false, false, false, 1, 1, 0, true},
        {"kept, deactivated", true, false, false, false, 0, 1, 0, true},
        {"kept, low memory", true, true, false, false, 1, 1, 1, false},
        {"kept, low memory not asked", true, true, false, false, 1, 0, 0, true},
        {"used elsewhere", false, false, false, true, 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CResourceSynoptic screen;
        screen.NonDestroyable = c.keep;
        lowMemory = c.low;
        if (c.inUseElsewhere) {
            screen.SetFilePath(files.Windows("Q.hmiscr"));
            // Two holds make the screen count as used elsewhere besides the view. They are given
            // back one by one at the end of the row.
            ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
            ASSERT_TRUE(screen.AcquireResource(nullptr, FALSE));
        }
        CProbeObj* probe = AddProbe(screen, RECT{0, 0, 5, 5});
        ViewFrame vf(screen);
        // No row expects -2, so a query that is never sent from inside the tick fails the check
        // and cannot pass by chance.
        LRESULT answer = -2;
        if (c.busy) {
            // Asked from inside a tick (a handler that pumps messages).
            probe->onProcess = [&] { answer = vf.view->SendMessage(WM_QUERYENDSESSION, c.closing, c.memoryCheck); };
            screen.RegisterTimedObject(probe, false);
            // The tick serves the timed probe, whose hook sends the query while the tick is still
            // under way. The view must refuse then, since closing would destroy it beneath its own
            // running code.
            vf.view->OnFastTick();
        } else {
            answer = vf.view->SendMessage(WM_QUERYENDSESSION, c.closing, c.memoryCheck);
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(screen.NonDestroyable, c.keepAfter);
        vf.Close();
        if (c.inUseElsewhere) {
            screen.ReleaseResource();
            screen.ReleaseResource();
        }
    }
    // The probe reads a local of this test through the static pointer, so it must be removed
    // before the test returns.
    SetMemoryLowProbe(nullptr);
}

}  // namespace
