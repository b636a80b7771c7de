// The console trace of a headless runtime: a change is written once, with
// its quality, and a notice that brings nothing new (a poll of an unchanged
// value) writes nothing.
#include "platform/platform.h"

#include "AppTestSupport.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProjectFolder;
using apptest::Section;

const char kDatabase[] = "<AreaData NumInput=\"16\" NumOutput=\"16\" NumFlag=\"16\" UseSharedMemory=\"0\"/>"
                         "<VariableList>"
                         "<Variable><Name Type=\"4\" AreaType=\"2\" Address=\"0\" Shared=\"1\">Level</Name></Variable>"
                         "</VariableList>";

bool Write(CDBVariableObj* v, LONG value) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = value;
    return v->SetValue(&x, nullptr, FALSE) != FALSE;
}

TEST(ValueTraceTest, AChangeIsWrittenOnceAndAnUnchangedValueNotAgain) {
    const DWORD savedUIThread = GetGlobalData().m_dwUIThreadId;
    GetGlobalData().m_dwUIThreadId = GetCurrentThreadId();
    apptest::OutputWindow output;
    ProjectFolder folder;
    folder.Write("Plant.hmiprj", Section("ProjectSettings", ""));
    folder.Write("plant.hmirealtimedb", Section("RealTimeDB", kDatabase));
    CWdeDoc doc;
    doc.TraceValueChanges = true;
    ASSERT_TRUE(doc.OnOpenDocument(folder.Path("Plant.hmiprj")));
    ASSERT_TRUE(doc.RunProject(nullptr));
    CDBVariableObj* level = doc.GetDatabase()->FindVariable(u"Level");
    ASSERT_NE(level, nullptr);

    const auto count = [](const char16_t* text) { return apptest::CountText(apptest::SystemTexts(), text); };
    ASSERT_TRUE(Write(level, 7));
    EXPECT_TRUE(testutil::WaitUntil([&] { return count(u"Level = 7 (quality") == 1; }, 5000));
    // The same value again, then a new one: the new one shows that the
    // notices in between have been handled.
    ASSERT_TRUE(Write(level, 7));
    ASSERT_TRUE(Write(level, 7));
    ASSERT_TRUE(Write(level, 8));
    EXPECT_TRUE(testutil::WaitUntil([&] { return count(u"Level = 8 (quality") == 1; }, 5000));
    EXPECT_EQ(count(u"Level = 7 (quality"), 1u);
    // Back to the earlier value is a change again.
    ASSERT_TRUE(Write(level, 7));
    EXPECT_TRUE(testutil::WaitUntil([&] { return count(u"Level = 7 (quality") == 2; }, 5000));

    doc.StopProject(nullptr);
    GetGlobalData().m_dwUIThreadId = savedUIThread;
}

}  // namespace
