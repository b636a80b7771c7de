// One screen tick at 800x480: 2,000 mixed objects, 200 of them animated
// (moved and coloured by a variable of their own) take a new value each,
// then everything is repainted. The peer: cairo drawing the same shapes,
// the animated ones moved and coloured anew each tick; a memset and a
// memcpy of the surface as floors. The ratios are printed.
#include "platform/platform.h"

#include "platform/com/ComPtr.h"
#include "platform/gdi/gdi.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/TabViewBar.h"

#include <benchmark/benchmark.h>

#include "bench/common/CairoPeer.h"
#include "bench/common/TimesReporter.h"
#include "tests/common/Canvas.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// kCount / kAnimated is 10, so each tenth object is animated: 0, 10, 20 up to 1990.
constexpr int kW = 800, kH = 480, kCount = 2000, kAnimated = 200;

class BenchScreen : public FakeScreen {
public:
    explicit BenchScreen(CDBVariableDoc& db) : m_db(db) {}
    // Gives 255 as the bit for each name and hands back the document's own variable, so the caller
    // must not delete it.
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        return m_db.FindVariable(name.GetString());
    }
    // Left empty, so that painting happens only where a benchmark calls Draw itself.
    void UpdateAllViews(int, CObject*) override {}

private:
    // A reference only: the document has to live as long as anyone asks the screen for variables.
    CDBVariableDoc& m_db;
};

// Built in a fixed order: window, variable document, screen, then the objects that use them. The
// benchmarks share one instance, so shapes moved by one are drawn as they stand by the next.
struct Scene {
    Scene() : surface(kW, kH), copy(kW, kH) {
        CreateHeadlessOutputWindow();
        db = std::make_unique<CDBVariableDoc>(nullptr);
        CString text(u"<RealTimeDB><AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"4096\" "
                     u"UseSharedMemory=\"0\"/><VariableList>");
        // Names the variables V0 to V199. The object loop below builds the same names again to
        // find them, so the two must change together.
        for (int i = 0; i < kAnimated; ++i)
            text += CString(u"<Variable><Name Type=\"8\" AreaType=\"1\">V") + CString(std::to_string(i)) +
                    u"</Name></Variable>";
        text += u"</VariableList></RealTimeDB>";
        markup::CMarkupArchive ar(0);
        ar.SetDoc(text.GetString());
        // The cursor is put inside the root element first, since SerializeXML is given the archive
        // and not the element to read.
        ar.FindElem(u"RealTimeDB");
        ar.IntoElem();
        db->SerializeXML(ar);
        db->StartRuntime();
        // This flag is global to the process and the destructor does not put it back.
        GetGlobalData().m_bRunning = true;
        screen = std::make_unique<BenchScreen>(*db);
        for (int i = 0; i < kCount; ++i) {
            // A fixed spread instead of random places, the same in each run. Object 30 lands at x
            // = 1110 % 740 = 370, y = 1590 % 440 = 270. With x at most 739, a shape 40 wide and
            // shifted by 20 ends at 799, still on the surface.
            const int x = (i * 37) % (kW - 60), y = (i * 53) % (kH - 40);
            auto r = std::make_unique<CDrawRect>(RECT{x, y, x + 40, y + 30});
            r->ShapeKind = i % 4 == 3 ? CDrawRect::ellipse : i % 4;  // rect, rrect, ellipse, line
            // Seven colours in turn; the largest, 7 * 0x102030 = 0x70E150, still fits in 24 bits.
            r->Brush = LOGBRUSH{BS_SOLID, static_cast<COLORREF>(0x102030 * (i % 7 + 1)) & 0xFFFFFF, 0};
            r->Pen = LOGPEN{PS_SOLID, {1, 1}, 0};
            r->SetScreen(screen.get());
            // The count of variables so far is the next number, so object 30 gets V3. The size
            // check matters once kCount is not a multiple of kAnimated: 2,005 objects would
            // otherwise give a 201st animated one with no variable.
            if (i % (kCount / kAnimated) == 0 && static_cast<int>(variables.size()) < kAnimated) {
                const CString name = CString(u"V") + CString(std::to_string(variables.size()));
                r->Dynamics = new CDynamicDrawObj(r.get());
                r->Dynamics->MX.enabled = r->Dynamics->BG.enabled = true;
                r->Dynamics->MX.Var = r->Dynamics->BG.Var = name;
                // The same 20 caps dx in BM_CairoTick; change both or the peer draws other shapes.
                r->Dynamics->MX.High = 20;
                // variables and animated are filled in pairs: entry i of one belongs to entry i of
                // the other, and BM_AnimatedTick relies on that.
                variables.push_back(db->FindVariable(name.GetString()));
                animated.push_back(r.get());
            }
            r->StartRuntime(TRUE);
            r->RecalcPosition(nullptr, FALSE);
            // Moving the unique_ptr leaves the shape where it is, so the raw pointer kept in
            // animated stays good.
            objects.push_back(std::move(r));
        }
    }
    // Stops and detaches the objects while document and screen still exist, destroys them, and
    // only then lets the document and the window go.
    ~Scene() {
        for (auto& o : objects) {
            o->StopRuntime();
            o->SetScreen(nullptr);
        }
        objects.clear();
        db.reset();
        DestroyOutputWindow();
    }

    testgdi::Canvas surface, copy;
    std::unique_ptr<CDBVariableDoc> db;
    std::unique_ptr<BenchScreen> screen;
    std::vector<std::unique_ptr<CDrawRect>> objects;
    std::vector<CDrawRect*> animated;
    std::vector<CDBVariableObj*> variables;
};

// Built at the first call, which each benchmark makes ahead of its timed loop, so the setup is not
// measured.
Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_AnimatedTick(benchmark::State& state) {
    Scene& s = GetScene();
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        for (size_t i = 0; i < s.variables.size(); ++i) {
            // Values run from 0 to 24 and step by 7 modulo 25, so each variable changes on each
            // tick: V3 gets 10, 17, 24, then 6.
            CComVariant v(static_cast<double>((tick * 7 + static_cast<int>(i)) % 25));
            s.variables[i]->SetValue(&v, nullptr, FALSE);
            // The object is told directly, after its variable holds the new value and before the
            // drawing starts.
            s.animated[i]->OnVariableValueChanged(s.variables[i]);
        }
        for (auto& o : s.objects) o->Draw(s.surface.dc);
        benchmark::DoNotOptimize(s.surface.bits);
    }
}
BENCHMARK(BM_AnimatedTick)->Unit(benchmark::kMillisecond);

// The drawing share of a tick: no variable changes here, so main can tell from tick / paint what
// the updates add.
void BM_RepaintOnly(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state) {
        for (auto& o : s.objects) o->Draw(s.surface.dc);
        benchmark::DoNotOptimize(s.surface.bits);
    }
}
BENCHMARK(BM_RepaintOnly)->Unit(benchmark::kMillisecond);

// Kinds without a case of their own, the ellipse among them, become an ellipse.
benchpeer::Shape::Kind PeerKind(int kind) {
    switch (kind) {
    case CDrawRect::rect: return benchpeer::Shape::rect;
    case CDrawRect::rrect: return benchpeer::Shape::roundRect;
    case CDrawRect::line: return benchpeer::Shape::line;
    default: return benchpeer::Shape::ellipse;
    }
}

// The peer's tick: the animated shapes take their new place and colour from
// their value, then all are drawn.
void BM_CairoTick(benchmark::State& state) {
    Scene& s = GetScene();
    benchpeer::CairoCanvas canvas(kW, kH);
    std::vector<benchpeer::Shape> shapes;
    std::vector<size_t> moving;
    std::vector<RECT> home;
    for (auto& o : s.objects) {
        const RECT p = o->GetShapeRect();
        // Taken before the push, the size is the index this shape is about to get. Objects are
        // visited in scene order, so moving[3] is object 30, the one bound to V3.
        if (o->Dynamics) moving.push_back(shapes.size());
        home.push_back(p);
        shapes.push_back({PeerKind(o->ShapeKind), int(p.left), int(p.top), int(p.right), int(p.bottom),
                          static_cast<uint32_t>(o->Brush.lbColor), 0, int(o->DrawRoundness.x),
                          int(o->DrawRoundness.y)});
    }
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        for (size_t i = 0; i < moving.size(); ++i) {
            // The same formula as in BM_AnimatedTick, so both sides go through the same values.
            const int value = (tick * 7 + static_cast<int>(i)) % 25;
            benchpeer::Shape& shape = shapes[moving[i]];
            const RECT& at = home[moving[i]];
            const int dx = std::min(value, 20);
            // Counted from the home place and not from the last one, or the shifts would add up
            // from tick to tick.
            shape.left = at.left + dx;
            shape.right = at.right + dx;
            // A grey: the top value 24 gives 0xF0F0F0, so no byte carries into the next.
            shape.fill = 0x0A0A0Au * static_cast<uint32_t>(value);
        }
        canvas.Draw(shapes);
        benchmark::DoNotOptimize(canvas.Data());
    }
}
BENCHMARK(BM_CairoTick)->Unit(benchmark::kMillisecond);

void BM_MemsetSurface(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state) {
        // 800 * 480 * 4 = 1,536,000 bytes, the whole surface at four bytes a pixel.
        std::memset(s.surface.bits, 0x7F, static_cast<size_t>(kW) * kH * 4);
        benchmark::DoNotOptimize(s.surface.bits);
        // Makes the compiler treat the written memory as read, so it cannot drop the fill.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetSurface)->Unit(benchmark::kMillisecond);

void BM_MemcpySurface(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state) {
        std::memcpy(s.copy.bits, s.surface.bits, static_cast<size_t>(kW) * kH * 4);
        benchmark::DoNotOptimize(s.copy.bits);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpySurface)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys must equal the benchmark function names; a renamed function needs its key changed
    // here too.
    const double tick = reporter.cpu["BM_AnimatedTick"], paint = reporter.cpu["BM_RepaintOnly"];
    const double cairo = reporter.cpu["BM_CairoTick"];
    const double set = reporter.cpu["BM_MemsetSurface"], copy = reporter.cpu["BM_MemcpySurface"];
    // No ratio is printed when a time it needs is 0. Only the repaint time may be missing, and its
    // ratio then shows as 0.00.
    if (tick > 0 && cairo > 0)
        std::printf("ratio: a tick of %d objects (%d animated) at %dx%d takes %.2f times cairo drawing the same "
                    "shapes (peer); %.2f times the repaint alone\n",
                    kCount, kAnimated, kW, kH, tick / cairo, paint > 0 ? tick / paint : 0.0);
    if (tick > 0 && set > 0 && copy > 0)
        std::printf("ratio: the tick takes %.1f times a memset and %.1f times a memcpy of the surface\n", tick / set,
                    tick / copy);
    benchmark::Shutdown();
    return 0;
}
