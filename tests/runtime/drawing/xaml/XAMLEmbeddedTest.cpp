// XAML objects shown through an embedded screen: each copy takes its placed
// width as the width its fonts hold at, whatever the source object had.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/xaml/XAMLDrawButton.h"
#include "runtime/drawing/xaml/XAMLDrawGauge.h"
#include "runtime/drawing/xaml/XAMLDrawText.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/drawing/xaml/XAMLKinds.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/Canvas.h"

#include <gtest/gtest.h>

namespace {

// A made-up address that only fills the document parameter of the screens; no object lives there,
// so it may be passed on but never dereferenced.
CWdeDoc* const kProject = reinterpret_cast<CWdeDoc*>(0x1000);

// One object of each kind that ReferenceWidthOf knows, with three different widths: 100, 80 and 70
// on a screen of 200 by 100.
const char* kInner = R"X(<General ID="2" SizeX="200" SizeY="100"/><BackGround BkColor="16777215"/>
<ListSynopticDraw>
<child><object>XAMLDrawText</object>
<type x="10" y="10" width="100" height="30" fill="argb(255,250,250,250)" stroke="argb(255,0,0,0)">rect</type>
<Name>Caption</Name><text>Level</text></child>
<child><object>XAMLDrawButton</object>
<type x="10" y="50" width="80" height="30" fill="argb(255,48,160,48)" stroke="argb(255,0,0,0)">normal</type>
<Name>Start</Name><text>Start</text></child>
<child><object>XAMLDrawGauge</object>
<gauge x="120" y="10" width="70" height="70" fill="argb(255,246,246,246)" stroke="argb(255,0,0,0)" stroke-width="0"/>
<style>2</style><Name>Dial</Name></child>
</ListSynopticDraw>)X";

// The inset's 400 by 200 is twice the inner screen both ways, so the copies should come out 200,
// 160 and 140 wide. Its Name has to match the key the inner screen gets in the project.
const char* kOuter = R"X(<General ID="1" SizeX="500" SizeY="300"/><BackGround BkColor="16777215"/>
<Style FitInWindow="0"/>
<ListSynopticDraw><child><object>EmbView</object>
<EmbeddedView x="20" y="20" width="400" height="200" Name="Inner" stroke="rgb(0,0,0)" stroke-width="1"/>
<Name>Inset</Name></child></ListSynopticDraw>)X";

struct EmbedProject : screentest::StubScreenProject {
    EmbedProject() : StubScreenProject(nullptr, u"\\Proj\\") {}
};

// Tries each XAML kind in turn. Any other object gives -1, which no real width equals, so a stray
// kind fails the comparisons below.
int ReferenceWidthOf(CDrawObj* o) {
    if (auto* t = dynamic_cast<CXAMLDrawText*>(o)) return t->ReferenceWidth();
    if (auto* b = dynamic_cast<CXAMLDrawButton*>(o)) return b->ReferenceWidth();
    if (auto* g = dynamic_cast<CXAMLDrawGauge*>(o)) return g->ReferenceWidth();
    return -1;
}

}  // namespace

TEST(XamlEmbedded, CopiesTakeTheirPlacedWidthAsReference) {
    screentest::Running running;
    CXAMLHost::Instance().Resources().SetFolder(SHMI_XAML_TEMPLATE_DIR);
    RegisterDrawObjectKinds();
    RegisterXamlKinds();
    screentest::ScreenFiles files("xamlembedded");
    files.Write("Inner.hmiscr", screentest::XmlFile(kInner));
    files.Write("Outer.hmiscr", screentest::XmlFile(kOuter));
    EmbedProject project;
    for (const char* name : {"Inner", "Outer"})
        project.screens[name] =
            std::make_unique<CResourceSynoptic>(kProject, CString(name), files.Windows(std::string(name) + ".hmiscr"));
    // The project is a local that is only lent here; the pointer is taken back at the end, before
    // the project is destroyed.
    SetScreenProject(&project);
    {
        // The source objects have been laid out at their own size.
        CResourceSynoptic& inner = *project.screens["Inner"];
        ASSERT_TRUE(inner.AcquireResource(nullptr, FALSE));
        testgdi::Canvas canvas(200, 100);
        for (CDrawObj* o : inner.GetObjects()) {
            o->RecalcPosition(nullptr, FALSE);
            o->RecalcLayout(TRUE);
            o->Draw(canvas.dc);
            // Pins the starting point: the sources hold 100, 80 and 70, so a copy that merely
            // inherited its source's reference would fail the check further down.
            EXPECT_EQ(ReferenceWidthOf(o), o->GetLogicalRect().right - o->GetLogicalRect().left);
        }
        CResourceSynoptic& outer = *project.screens["Outer"];
        ASSERT_TRUE(outer.AcquireResource(nullptr, FALSE));
        CDrawWholeSynObj* inset = nullptr;
        for (CDrawObj* o : outer.GetObjects())
            if (auto* e = dynamic_cast<CDrawWholeSynObj*>(o)) inset = e;
        ASSERT_NE(inset, nullptr);
        CSynopticView view;
        outer.AddView(&view);
        view.OnInitialUpdate();
        // Shown at twice the size: each copy holds its fonts at its new width.
        ASSERT_EQ(inset->GetChildren().size(), 3u);
        for (CDrawObj* child : inset->GetChildren()) {
            SCOPED_TRACE(child->Name.ToUtf8());
            const RECT& r = child->GetLogicalRect();
            // 140 is the narrowest source doubled, 2 * 70. Without this bound the next check would
            // also pass for copies left at their source size.
            EXPECT_GE(r.right - r.left, 140);
            EXPECT_EQ(ReferenceWidthOf(child), r.right - r.left);
        }
        // The view is a local of this block, so it is detached before it goes out of scope; the
        // screens are then released in the reverse order of their acquiring.
        outer.RemoveView(&view);
        outer.ReleaseResource();
        inner.ReleaseResource();
    }
    SetScreenProject(nullptr);
}
