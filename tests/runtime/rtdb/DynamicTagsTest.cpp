// Tests of dynamic variables: the reference forms, array elements and
// driver addresses made into variables at run time, their names, and one
// tag per reference however many threads ask at once.
#include "platform/platform.h"

#include "RtdbTestProject.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using rtdbtest::LoadPlant;
using rtdbtest::ProjectFolder;

// Lines stay pending for the whole test, so the count includes earlier steps. Each message looked
// for needs a text of its own.
int SystemLinesWith(const char16_t* text) {
    int n = 0;
    for (const auto& line : GetOutputWindow()->FindPage(u"System")->GetPendingLines())
        if (line.text.Find(text) >= 0) ++n;
    return n;
}

// Gives null for a name the module does not export. The caller has to check the pointers before
// using them.
template <class F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Does not start the runtime by itself, since two of the tests need a database that is loaded but
// not started. The project and the database are on the heap so that TearDown can end them before
// the output window goes.
class DynamicTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateHeadlessOutputWindow();
        m_project = std::make_unique<rtdbtest::CTestProject>(m_folder);
        m_db = std::make_unique<CDBVariableDoc>(m_project.get());
        ASSERT_TRUE(LoadPlant(*m_db, m_folder));
    }
    void TearDown() override {
        // Runs in every case, also after a test that never started the runtime and after one that
        // has already stopped it, so the stop must be harmless in both.
        m_db->RequestStop();
        EXPECT_TRUE(testutil::WaitUntil([&] { return m_db->WaitStopped() != FALSE; }, 60000, 20));
        // The database was given a pointer to the project, so it goes first.
        m_db.reset();
        m_project.reset();
        DestroyOutputWindow();
    }
    // After these two calls dynamic references become tags. Before them only names of existing
    // variables resolve.
    void Start() {
        m_db->StartRuntime();
        m_db->StartThreads(nullptr, nullptr);
    }
    ProjectFolder m_folder;
    std::unique_ptr<rtdbtest::CTestProject> m_project;
    std::unique_ptr<CDBVariableDoc> m_db;
};

TEST_F(DynamicTagsTest, ReferenceForms) {
    CDBVariableDoc& db = *m_db;
    struct {
        const char16_t* text;
        // The parsers share one convention: 1 for a good reference, 0 for a reference of another
        // kind, and -1 for the right kind in a bad form. A caller can thus try the next kind on 0
        // and report an error on -1.
        int result;
        const char16_t* a;
        const char16_t* b;
    } drivers[] = {
        {u"[DRV]Plc.DB1.W0", 1, u"Plc", u"DB1.W0"},
        {u"  [drv]Plc.X \t", 1, u"Plc", u"X"},
        {u"[DRV]NoDot", -1, u"", u""},
        {u"[DRV].W0", -1, u"", u""},
        {u"[ARV]A\\1", 0, u"", u""},
    };
    for (const auto& c : drivers) {
        CString a, b;
        // The first dot ends the driver's name, so Plc.DB1.W0 gives Plc and DB1.W0. The kind word
        // is accepted in lower case, and blanks and tabs around the reference are dropped.
        EXPECT_EQ(CDBVariableDoc::ParseDriverReference(c.text, a, b), c.result) << CString(c.text).ToUtf8();
        if (c.result == 1) {
            EXPECT_TRUE(a == c.a && b == c.b) << CString(c.text).ToUtf8();
        }
    }
    struct {
        const char16_t* text;
        int result;
        // Two backslashes introduce a station name. A single one means that no station is given,
        // and the server comes back empty.
        const char16_t* server;
        const char16_t* variable;
    } nets[] = {
        {u"[NET]\\\\Station\\Level", 1, u"Station", u"Level"},
        {u"[NET]\\Level", 1, u"", u"Level"},
        {u"[NET]Level", -1, u"", u""},
    };
    for (const auto& c : nets) {
        CString server, variable;
        EXPECT_EQ(CDBVariableDoc::ParseNetworkReference(c.text, server, variable), c.result);
        if (c.result == 1) {
            EXPECT_TRUE(server == c.server && variable == c.variable) << CString(c.text).ToUtf8();
        }
    }
    struct {
        const char16_t* text;
        int result;
        // Text after a second separator is ignored, so Samples\2\x still gives 2. A missing or
        // negative index and an empty array name are bad forms.
        int index;
    } arrays[] = {{u"[ARV]Samples\\2", 1, 2},
                  {u"[ARV]Samples\\2\\x", 1, 2},
                  {u"[ARV]Samples\\", -1, 0},
                  {u"[ARV]Samples\\-1", -1, 0},
                  {u"[ARV]\\3", -1, 0}};
    for (const auto& c : arrays) {
        CString name;
        // A value that no case expects, so an index that was never written does not pass for a
        // right one.
        int index = -9;
        EXPECT_EQ(CDBVariableDoc::ParseArrayReference(c.text, name, index), c.result) << CString(c.text).ToUtf8();
        if (c.result == 1) {
            EXPECT_EQ(index, c.index);
        }
    }
    struct {
        const char16_t* text;
        int result;
        // Filled when the reference starts with two backslashes, and otherwise left empty, as in
        // Server\Item.
        const char16_t* node;
        const char16_t* server;
        const char16_t* item;
    } opcs[] = {
        {u"[OPC]Server\\Item", 1, u"", u"Server", u"Item"},
        {u"[OPC]\\\\Node\\Server\\Group.Item", 1, u"Node", u"Server", u"Group.Item"},
        {u"[OPC]NoSeparator", -1, u"", u"", u""},
    };
    for (const auto& c : opcs) {
        CString node, server, item;
        EXPECT_EQ(db.ParseOPCReference(c.text, node, server, item, TRUE), c.result) << CString(c.text).ToUtf8();
        if (c.result == 1) {
            EXPECT_TRUE(node == c.node && server == c.server && item == c.item);
        }
    }
    // The bad form is also reported to the user, and once only.
    EXPECT_EQ(SystemLinesWith(u"Invalid OPC Client Dynamic Settings '[OPC]NoSeparator'"), 1);
}

TEST_F(DynamicTagsTest, BeforeTheStartOnlyNamesResolve) {
    EXPECT_EQ(m_db->GetDynamicVariable(u"[ARV]Samples\\2"), nullptr);
    EXPECT_EQ(m_db->GetDynamicVariable(u"Level"), m_db->FindVariable(u"Level"));
    // Finding a variable by its plain name makes no tag either.
    EXPECT_TRUE(m_db->DynamicTagsByReference.IsEmpty());
}

TEST_F(DynamicTagsTest, ArrayElements) {
    Start();
    CDBVariableDoc& db = *m_db;
    CDBVariableObj* samples = db.FindVariable(u"Samples");
    CDBVariableObj* second = db.GetDynamicVariable(u"[ARV]Samples\\2");
    ASSERT_NE(second, nullptr);
    // A tag is named after the kind word of its reference. The first takes ARV itself and the next
    // one ARV1.
    EXPECT_EQ(second->Name, CString(u"ARV"));
    EXPECT_EQ(second->Type, enum_VAR_TYPE_WORD);
    EXPECT_EQ(second->ArrayParent, samples);
    // Elements are words and counted from 0. Element 1 is at 42 and element 2 at 44, which puts
    // the start of the array at 40.
    EXPECT_EQ(second->Address, 44u);
    EXPECT_TRUE(second->DynamicTag);
    WORD raw = 0x1234;
    // The bytes are put straight into the area, behind the tag's back. Reading them through the
    // tag shows that it uses the array's memory and keeps no copy.
    std::memcpy(db.FlagArea + 44, &raw, 2);
    EXPECT_EQ(second->GetValueAsDouble(), double(0x1234));
    // Blanks around the reference do not make it a different one, so the same object comes back.
    EXPECT_EQ(db.GetDynamicVariable(u" [ARV]Samples\\2 "), second);
    // The element form of a reference makes the next tag.
    CDBVariableObj* first = db.FindReference(u"Samples[1]");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name, CString(u"ARV1"));
    EXPECT_EQ(first->Address, 42u);
    EXPECT_EQ(db.GetReferenceDisplayName(u"[ARV]Samples\\2"), CString(u"ARV"));
    // Out of range: no tag.
    EXPECT_EQ(db.GetDynamicVariable(u"[ARV]Samples\\7"), nullptr);
    EXPECT_EQ(SystemLinesWith(u"Cannot Add the array member 'Samples' : Dynamic Settings '[ARV]Samples\\7'"), 1);
    // Level exists but is not an array.
    EXPECT_EQ(db.GetDynamicVariable(u"[ARV]Level\\0"), nullptr);
    // Just the two tags that were made are registered. The refused references leave no entry
    // behind.
    EXPECT_EQ(db.DynamicTagsByReference.GetCount(), 2);
    ASSERT_NE(samples->Elements, nullptr);
    // The array keeps a link to each tag made from it, which has to go before the tag is deleted.
    EXPECT_TRUE(samples->Elements->Find(second));

    // The stop deletes the tags and unlinks them from their array.
    db.RequestStop();
    ASSERT_TRUE(testutil::WaitUntil([&] { return db.WaitStopped() != FALSE; }, 60000, 20));
    // From here on the pointers to the two tags are dead. The array is a project variable and can
    // still be looked at.
    EXPECT_TRUE(db.DynamicTagsByReference.IsEmpty());
    EXPECT_TRUE(samples->Elements->IsEmpty());
}

TEST_F(DynamicTagsTest, OneTagWhenManyThreadsAskAtOnce) {
    Start();
    CDBVariableDoc& db = *m_db;
    constexpr int kThreads = 8;
    // Sized in advance, with one slot for each thread, so the threads can store their results
    // without a lock.
    std::vector<CDBVariableObj*> got(kThreads, nullptr);
    std::atomic<int> ready{0};
    // A manual-reset event that starts unset: one SetEvent lets all eight threads go together,
    // which makes them meet in the lookup.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            plat::SetThreadName("rtdb-dyn-test");
            // A thread may be counted here before it is waiting. It still gets through, because
            // the event stays set.
            ++ready;
            WaitForSingleObject(go, INFINITE);
            got[i] = db.GetDynamicVariable(u"[ARV]Samples\\3");
        });
    }
    while (ready < kThreads) std::this_thread::yield();
    SetEvent(go);
    // The results may be read once all threads have ended.
    for (auto& t : threads) t.join();
    CloseHandle(go);
    ASSERT_NE(got[0], nullptr);
    for (CDBVariableObj* v : got) EXPECT_EQ(v, got[0]);
    // A tag made twice and then dropped could still be left in one of the places where it is
    // entered, so the map by reference, the map by name and the links of the array are each
    // counted.
    EXPECT_EQ(db.DynamicTagsByReference.GetCount(), 1);
    EXPECT_EQ(db.DynamicTagsByName.GetCount(), 1);
    EXPECT_EQ(db.FindVariable(u"Samples")->Elements->GetCount(), 1);
}

TEST_F(DynamicTagsTest, DriverAddresses) {
    CDBVariableDoc& db = *m_db;
    // A project variable holds the kind word: the first tag takes the next name.
    auto* taken = new CDBVariableObj(&db, enum_VAR_TYPE_BYTE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    taken->Name = u"DRV";
    db.Variables.SetAt(u"DRV", taken);
    Start();
    HMODULE module = LoadLibraryW(u"\\DRIVERS\\RtdbTestDriver.dll");
    ASSERT_NE(module, nullptr);
    // The module is the one the database uses, so writes made here come from the running driver.
    auto write = Export<INT (*)(LPCWSTR, LONG)>(module, "RtdbTestDriver_Write");
    auto log = Export<void (*)(char16_t*, int)>(module, "RtdbTestDriver_InUseLog");
    auto refuseNext = Export<void (*)()>(module, "RtdbTestDriver_RefuseNext");
    ASSERT_TRUE(write && log && refuseNext);

    CDBVariableObj* tag = db.GetDynamicVariable(u"[DRV]TestDriver.W10");
    ASSERT_NE(tag, nullptr);
    // DRV is taken by a project variable, so the numbering starts at once with DRV1.
    EXPECT_EQ(tag->Name, CString(u"DRV1"));
    EXPECT_EQ(tag->Type, enum_VAR_TYPE_WORD);
    EXPECT_EQ(tag->InUseAux, 0);  // in-use management is on: the notifier keeps the count
    char16_t buffer[1024];
    log(buffer, 1024);
    EXPECT_NE(CString(buffer).Find(u"<dyn file,1>"), -1) << CString(buffer).ToUtf8();
    // The driver addresses the tag by its generated name, not by the reference it was made from.
    ASSERT_EQ(write(u"DRV1", 5), 1);
    EXPECT_EQ(tag->GetValueAsDouble(), 5.0);
    // The type comes from probing the address with the driver: W10 gave a word, and F1 gives a
    // float.
    EXPECT_EQ(db.GetDynamicVariable(u"[DRV]TestDriver.F1")->Type, enum_VAR_TYPE_FLOAT);

    // Each case fails one step later than the one before: the form, the installed driver, the
    // probing of the type, and the driver's consent to the settings.
    struct {
        const char16_t* reference;
        const char16_t* message;
    } refused[] = {
        {u"[DRV]TestDriver", u"Invalid IO Comm. Driver Dynamic Settings '[DRV]TestDriver'"},
        {u"[DRV]Nobody.W1", u"The IO Comm. Driver 'Nobody' not installed"},
        {u"[DRV]TestDriver.X1", u"Cannot probe dynamic var type for the IO Comm. Driver 'TestDriver'"},
        {u"[DRV]TestDriver.W2", u"Cannot Add the IO Comm. Driver settings for the driver 'TestDriver'"},
    };
    // Set before the loop but meant for its last case. The first three fail before any settings
    // are offered to the driver, so the refusal is still waiting when W2 comes.
    refuseNext();
    const INT_PTR before = db.DynamicTagsByReference.GetCount();
    for (const auto& c : refused) {
        EXPECT_EQ(db.GetDynamicVariable(c.reference), nullptr) << CString(c.reference).ToUtf8();
        EXPECT_EQ(SystemLinesWith(c.message), 1) << CString(c.message).ToUtf8();
    }
    // None of the four failures may leave a registered tag behind.
    EXPECT_EQ(db.DynamicTagsByReference.GetCount(), before);
    FreeLibrary(module);
}

}  // namespace
