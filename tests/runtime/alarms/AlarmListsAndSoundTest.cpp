// The project's alarm lists and area queries from a table of status
// changes, the observers, the alarm sound state, and the sound thread's
// choice of the threshold sound that plays.
#include "platform/platform.h"

#include "platform/ui/Sound.h"
#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmSoundThread.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/DispatchCall.h"
#include "tests/common/TestUpdater.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/alarms/AlarmTestSupport.h"

#include <fstream>
#include <functional>

using namespace alarmtest;

namespace {

// Feeds thresholds status changes and compares what the manager's lists, area queries, observers
// and played sounds then show. Many tests make bare thresholds and call UpdateAlarmLists or
// PlayAlarmSound themselves, so no alarm has to be started or evaluated. Two tests call
// StartAlarms to have the sound thread at work, and both stop it with StopAndWait before their
// thresholds are freed. Played sounds come back through a platform observer that appends file and
// flags to g_sounds, which is read under g_soundLock while the thread may run.
const char16_t kVariables[] =
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Level</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" SndFile=\"\\beep.wav\">Tank</Name></Variable>";

// Keeps the statuses in the order they were heard and ignores the threshold, so that comparing the
// whole vector catches a missing call as well as a doubled one.
class CObserver : public testutil::CTestUpdater {
public:
    CObserver() : CTestUpdater(u"Banner") {}
    void OnAlarmStateChanged(CAlarmThresholdObject*, int status) override { heard.push_back(status); }
    std::vector<int> heard;
};

class AlarmListsTest : public AlarmFixture {
protected:
    AlarmListsTest() : AlarmFixture(kVariables) {}
    // Puts a threshold straight into the alarm's list, with no XML read and no runtime started. No
    // test deletes what this returns; it is left to the alarm, unlike the loose threshold of the
    // general sound test, which is in no alarm's list.
    CAlarmThresholdObject* Make(const char16_t* area, BYTE options = ALARM_OPT_DEFAULT) {
        auto* t = new CAlarmThresholdObject(m_alarm.get());
        t->m_strName = u"T";
        t->Area = area;
        t->Options = options;
        m_alarm->Thresholds.push_back(t);
        return t;
    }
    // Declared before the alarm, which holds a pointer to it: members are destroyed in reverse
    // order, so the alarm goes while its manager still exists.
    CAlarmManager m_manager{&m_project};
    std::unique_ptr<CAlarmObject> m_alarm{new CAlarmObject(&m_manager)};
};

TEST_F(AlarmListsTest, StatusChangesFromATable) {
    struct Case {
        const char* name;
        // The options decide what an OFF leaves behind: after {3, 1} the threshold stays
        // unacknowledged with ALARM_OPT_DEFAULT, but with ALARM_OPT_SUPPORT_RESET alone it is
        // merely active.
        BYTE options;
        std::vector<int> statuses;
        size_t unacknowledged, active;
        // The area is on while the last status is the ON itself, and active as long as the
        // threshold is in the active list: {3, 4} gives false and true.
        bool areaOn, areaActive;
    } cases[] = {
        {"on", ALARM_OPT_DEFAULT, {3}, 1, 1, true, true},
        {"on then acknowledged", ALARM_OPT_DEFAULT, {3, 4}, 0, 1, false, true},
        {"on then off, acknowledge wanted", ALARM_OPT_DEFAULT, {3, 1}, 1, 1, false, true},
        {"on then off, no acknowledge", ALARM_OPT_SUPPORT_RESET, {3, 1}, 0, 1, false, true},
        {"on twice", ALARM_OPT_DEFAULT, {3, 3}, 1, 1, true, true},
        {"gone", ALARM_OPT_DEFAULT, {3, 2, 0}, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAlarmThresholdObject* t = Make(u"North", c.options);
        for (int status : c.statuses) m_manager.UpdateAlarmLists(t, status);
        EXPECT_EQ(m_manager.GetUnacknowledgedList().size(), c.unacknowledged);
        EXPECT_EQ(m_manager.GetActiveList().size(), c.active);
        EXPECT_EQ(m_manager.IsAlarmAreaOn(u"North"), c.areaOn);
        EXPECT_EQ(m_manager.IsAlarmAreaActive(u"North"), c.areaActive);
        // Takes the threshold out of both lists. The cases share one manager and one area, so a
        // leftover would make the next case count 2 active instead of 1, and would keep the area
        // active in the case "gone".
        m_manager.UpdateAlarmLists(t, enum_NOALARM);
    }
    EXPECT_FALSE(m_manager.IsAlarmAreaOn(u"Never"));
    // A threshold without an area still counts as sounding, but it must not turn the empty name
    // into an active area.
    CAlarmThresholdObject* noArea = Make(u"");
    m_manager.UpdateAlarmLists(noArea, enum_ALARMON);
    EXPECT_FALSE(m_manager.IsAlarmAreaActive(u""));
    EXPECT_TRUE(m_manager.HasSoundingAlarms(nullptr));
}

// The ON comes before the registration, so the observer learns of it from the snapshot and not
// from a call. The ACK is heard once although the observer registered twice, and one
// unregistration is enough to miss the final NOALARM: the result is exactly one entry.
TEST_F(AlarmListsTest, ObserversHearEveryChangeOnce) {
    CObserver observer;
    CAlarmThresholdObject* t = Make(u"A");
    m_manager.UpdateAlarmLists(t, enum_ALARMON);
    CThresholdList snapshot;
    m_manager.RegisterAlarmObserver(&observer, &snapshot);
    m_manager.RegisterAlarmObserver(&observer, nullptr);
    EXPECT_EQ(snapshot.size(), 1u);
    m_manager.UpdateAlarmLists(t, enum_ALARMACK);
    m_manager.UnregisterAlarmObserver(&observer);
    m_manager.UpdateAlarmLists(t, enum_NOALARM);
    EXPECT_EQ(observer.heard, std::vector<int>{enum_ALARMACK});
}

// ---- Sound --------------------------------------------------------------------------------

std::vector<std::pair<std::u16string, DWORD>> g_sounds;
// Guards g_sounds, which the observer may fill from the sound thread while a test reads it.
std::mutex g_soundLock;

class AlarmSoundTest : public AlarmFixture {
protected:
    AlarmSoundTest() : AlarmFixture(kVariables) {}
    void SetUp() override {
        AlarmFixture::SetUp();
        WriteWave("beep.wav");
        plat::SetSoundObserver([](const std::u16string& file, DWORD flags) {
            std::lock_guard guard(g_soundLock);
            g_sounds.emplace_back(file, flags);
        });
        // The vector is global and outlives each test, so the sounds of the previous one must go.
        g_sounds.clear();
    }
    // A tenth of a second of silence in the data root.
    void WriteWave(const char* name) {
        std::ofstream wave(m_root.Path() + "/" + name, std::ios::binary);
        const uint32_t rate = 8000, bytes = 800;
        // Writes the bytes in the machine's own order. RIFF wants little-endian numbers, so this
        // holds on little-endian hosts.
        auto u32 = [&](uint32_t v) { wave.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { wave.write(reinterpret_cast<const char*>(&v), 2); };
        wave << "RIFF";
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk
        // and 8 for the data chunk's header make 36, and with 800 samples 836.
        u32(36 + bytes);
        wave << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        // Bytes per second, equal to the sample rate because one channel of 8 bits takes one byte
        // per sample. The 800 bytes thus last 0.1 s.
        u32(rate);
        u16(1);
        u16(8);
        wave << "data";
        u32(bytes);
        // 8-bit wave samples are unsigned with their middle at 0x80, so silence is this value and
        // not zero.
        wave << std::string(bytes, '\x80');
    }
    void TearDown() override {
        plat::SetSoundObserver(nullptr);
        AlarmFixture::TearDown();
    }
    CAlarmThresholdObject* Make(DWORD severity, bool continuous) {
        auto* t = new CAlarmThresholdObject(m_alarm.get());
        t->Severity = severity;
        // Added with OR, so that the options the constructor set stay as they are.
        if (continuous) t->Options |= ALARM_OPT_SOUND_CONTINUOUSLY;
        m_alarm->Thresholds.push_back(t);
        return t;
    }
    CAlarmManager m_manager{&m_project};
    std::unique_ptr<CAlarmObject> m_alarm{new CAlarmObject(&m_manager)};
};

// Calls PlayAlarmSound directly and without StartAlarms, so the choice can be checked after each
// call. Severity 5 displaces severity 1, a second 5 does not displace the first, and ending the
// first 5 brings back the 1.
TEST_F(AlarmSoundTest, TheMostSevereThresholdSoundPlays) {
    CAlarmSoundThread sound(&m_manager);
    CAlarmThresholdObject* low = Make(1, true);
    CAlarmThresholdObject* high = Make(5, true);
    CAlarmThresholdObject* equal = Make(5, false);
    sound.PlayAlarmSound(low, u"\\beep.wav", true);
    EXPECT_EQ(sound.GetPlaying(), low);
    sound.PlayAlarmSound(high, u"\\beep.wav", true);
    EXPECT_EQ(sound.GetPlaying(), high);
    sound.PlayAlarmSound(equal, u"\\beep.wav", true);
    EXPECT_EQ(sound.GetPlaying(), high);  // strictly greater is needed
    // An empty file with false ends this threshold's sound.
    sound.PlayAlarmSound(high, u"", false);
    EXPECT_EQ(sound.GetPlaying(), low);  // the continuous one comes back, looping
    // Declared after the sound object and so released before that is destroyed; a sound reported
    // during its destruction would not wait on this lock.
    std::lock_guard guard(g_soundLock);
    // Low, high, the stop of high and low again make at least four entries. The last two are
    // checked from the end, so additional entries before them do no harm.
    ASSERT_GE(g_sounds.size(), 4u);
    EXPECT_TRUE(g_sounds.back().second & SND_LOOP);
    EXPECT_EQ(g_sounds[g_sounds.size() - 2].first, u"");  // the stop of the severe one
}

TEST_F(AlarmSoundTest, TheGeneralSoundRepeatsWhileWanted) {
    // The global data is shared by the whole process. The general sound plays from this file, and
    // the name is emptied again at the end so that later tests do not hear it.
    GetGlobalData().m_bUsePCSpeaker = false;
    GetGlobalData().m_strAlarmSound = u"\\beep.wav";
    ASSERT_TRUE(m_manager.StartAlarms(true));  // no alarms: only the sound thread
    // In no alarm's list, so the test deletes it, but not before NOALARM has taken it out of the
    // manager's lists and the threads have stopped.
    CAlarmThresholdObject* t = new CAlarmThresholdObject(m_alarm.get());
    m_manager.UpdateAlarmLists(t, enum_ALARMON);  // sounding: the sound is wanted
    // There was a single ON, so a second entry shows that the thread repeats the sound by itself.
    EXPECT_TRUE(testutil::WaitUntil(
        [] {
            std::lock_guard guard(g_soundLock);
            return g_sounds.size() >= 2;
        },
        10000));
    // The first toggle silences the project and sets the system variable to 0, the second brings
    // the sound back and sets it to 1.
    m_manager.ToggleAlarmSound(nullptr);
    EXPECT_TRUE(m_manager.IsProjectSilenced());
    EXPECT_EQ(m_project.systemVariables[u"_SysVar_:AlarmsSoundState"], 0.0);
    m_manager.ToggleAlarmSound(nullptr);
    EXPECT_EQ(m_project.systemVariables[u"_SysVar_:AlarmsSoundState"], 1.0);
    m_manager.UpdateAlarmLists(t, enum_NOALARM);
    EXPECT_TRUE(testutil::StopAndWait(m_manager)) << "the alarm threads stop";
    delete t;
    GetGlobalData().m_strAlarmSound.Empty();
    std::lock_guard guard(g_soundLock);
    EXPECT_EQ(g_sounds.front().first, u"\\beep.wav");
    // Without SND_ASYNC the call returns when the sound has ended, so the repetitions follow one
    // another instead of cutting each other off.
    EXPECT_FALSE(g_sounds.front().second & SND_ASYNC);
}

// An ON sounds the threshold's own file, else its alarm variable's. The
// threshold keeps whether one is there rather than reading the variable at
// each transition; the copy follows every road that changes either file or
// the variable: a script, the threshold's own setter and its copied
// settings, and an alarm started again on a variable whose settings name
// one.
TEST_F(AlarmSoundTest, AnOnSoundsTheThresholdsFileElseItsVariablesWhicheverRoadSetThem) {
    WriteWave("own.wav");
    ASSERT_TRUE(m_manager.StartAlarms(true));  // no alarms: only the sound thread
    // A message: its OFF ends its sound, so that each ON sounds again.
    const CString settings = u"<Style SupportAck=\"0\" SupportReset=\"0\"/>";
    std::unique_ptr<CAlarmObject> alarm(ReadAlarm(&m_manager, u"<Name Variable=\"Level\">A</Name><ThresholdList>" +
                                                                  ThresholdXml(u"H", u"Threshold=\"50\"", settings) +
                                                                  u"</ThresholdList>"));
    ASSERT_TRUE(alarm->StartRuntime());
    CAlarmThresholdObject* t = alarm->Thresholds.front();
    // Serves only as the source for CopyFrom and is never started, so its own threshold makes no
    // sound.
    std::unique_ptr<CAlarmObject> other(
        ReadAlarm(&m_manager, u"<Name Variable=\"Level\">B</Name><ThresholdList>" +
                                  ThresholdXml(u"H", u"Threshold=\"50\"",
                                               u"<Style SupportAck=\"0\" SupportReset=\"0\" SndFile=\"\\own.wav\"/>") +
                                  u"</ThresholdList>"));
    IDispatch* level = m_db[u"Level"]->GetIDispatch(FALSE);
    // Sets the property by name through IDispatch, the way a script reaches the variable, rather
    // than through a C++ setter.
    auto script = [&](const char16_t* file) {
        testutil::Call call;
        testutil::Invoke(call, level, u"SndFileProp", DISPATCH_PROPERTYPUT, {testutil::VBstr(file)});
        EXPECT_TRUE(SUCCEEDED(call.hr));
    };
    // Evaluates on the test's own thread, so the transition is complete on return. With the limit
    // at 50, 60 turns the alarm on and 10 ends it. The variable is asked for anew each time
    // because the last step moves the alarm from Level to Tank.
    auto feed = [&](double value) {
        ASSERT_TRUE(alarm->GetVariable()->SetValueDouble(value, nullptr));
        alarm->Evaluate();
    };
    // The steps build on each other and must run in this order: taking away the threshold's own
    // file yields beep.wav only because the script set it two steps earlier.
    struct Step {
        const char* road;
        std::function<void()> change;
        const char16_t* sounds;  // empty: no sound
    } steps[] = {
        {"neither names one", [] {}, u""},
        {"the variable's, set by a script", [&] { script(u"\\beep.wav"); }, u"\\beep.wav"},
        {"the threshold's own goes first", [&] { t->SetSndFile(u"\\own.wav"); }, u"\\own.wav"},
        {"the threshold's own taken away", [&] { t->SetSndFile(u""); }, u"\\beep.wav"},
        {"the threshold's own from copied settings", [&] { t->CopyFrom(*other->Thresholds.front()); }, u"\\own.wav"},
        {"the threshold's own and the variable's taken away",
         [&] {
             t->SetSndFile(u"");
             script(u"");
         },
         u""},
        {"the alarm started on a variable whose settings name one",
         [&] {
             // Level's file was cleared by the step before, so the sound can come only from the
             // SndFile in Tank's settings, picked up when the alarm starts.
             alarm->StopRuntime();
             alarm->Variable = u"Tank";
             ASSERT_TRUE(alarm->StartRuntime());
         },
         u"\\beep.wav"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.road);
        step.change();
        {
            // Drops whatever the change itself caused to play or stop, so that only the sounds of
            // the coming ON are judged.
            std::lock_guard guard(g_soundLock);
            g_sounds.clear();
        }
        feed(60);
        ASSERT_EQ(t->GetStatus(), enum_ALARMON);
        std::u16string played;
        {
            std::lock_guard guard(g_soundLock);
            for (const auto& [file, flags] : g_sounds)
                if (!file.empty()) played = file;
        }
        EXPECT_EQ(played, std::u16string(step.sounds));
        // Back to NOALARM at once, since neither acknowledge nor reset is supported; otherwise the
        // next 60 would be no transition and would sound nothing.
        feed(10);
        ASSERT_EQ(t->GetStatus(), enum_NOALARM);
    }
    alarm->StopRuntime();
    EXPECT_TRUE(testutil::StopAndWait(m_manager)) << "the sound thread stops";
}

}  // namespace

// Network clients address thresholds by their unique id.
TEST_F(AlarmListsTest, ThresholdsAreFoundByTheirUniqueId) {
    CAlarmThresholdObject* a = Make(u"A");
    CAlarmThresholdObject* b = Make(u"B");
    // An id nobody registered gives null.
    EXPECT_EQ(m_manager.FindUniqueId(7), nullptr);
    m_manager.RegisterUniqueId(7, a);
    m_manager.RegisterUniqueId(8, b);
    EXPECT_EQ(m_manager.FindUniqueId(7), a);
    EXPECT_EQ(m_manager.FindUniqueId(8), b);
    // A second threshold under a taken id replaces the first.
    m_manager.RegisterUniqueId(7, b);
    EXPECT_EQ(m_manager.FindUniqueId(7), b);
}

// The first two thresholds lie in the alarm, more on the heap: the order
// holds across the move and across removals from the front, the middle and
// the end, and the last removal of the alarm's end leaves it empty.
TEST_F(AlarmListsTest, ThresholdListKeepsItsOrderPastItsInlinePart) {
    // Mirrors the expected content; the alarm's list is compared with it after each change.
    std::vector<CAlarmThresholdObject*> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(Make(u"A"));
        ASSERT_EQ(std::vector<CAlarmThresholdObject*>(m_alarm->Thresholds.begin(), m_alarm->Thresholds.end()), made);
    }
    // Starting from thresholds 0 to 4, this removes 2 from the middle, 0 from the front, 4 from
    // the end and 1 from the front, which leaves 3 for RemoveAllThresholds.
    for (size_t at : {size_t(2), size_t(0), size_t(2), size_t(0)}) {
        made[at]->Remove(FALSE, FALSE);
        made.erase(made.begin() + long(at));
        ASSERT_EQ(std::vector<CAlarmThresholdObject*>(m_alarm->Thresholds.begin(), m_alarm->Thresholds.end()), made);
    }
    m_alarm->RemoveAllThresholds();
    EXPECT_TRUE(m_alarm->Thresholds.empty());
    // The emptied list is filled again past two entries, to show that it can be reused. Braces
    // evaluate from left to right, so the order is A, B, C.
    made = {Make(u"A"), Make(u"B"), Make(u"C")};
    EXPECT_EQ(m_alarm->Thresholds.size(), 3u);
    EXPECT_EQ(m_alarm->Thresholds[2], made[2]);
}
