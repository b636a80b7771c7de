// Cost of CMarkup over tinyxml2: parse and walk of a section-file-like
// document through CMarkup, against tinyxml2 on the same UTF-8 bytes.
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>
#include <tinyxml2.h>

#include <cstring>
#include <string>

namespace {

// About 10 MB of variables, each with attributes and child elements.
const std::string& SectionUtf8() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. Both benchmarks and the UTF-16 copy draw on this one text.
    static const std::string text = [] {
        // The header names UTF-16 although these bytes are UTF-8. tinyxml2 reads its input as
        // UTF-8 whatever the declaration says, so both parsers can share the one source text.
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-16\" ?>\r\n<RealTimeDB>\r\n<VariableList>\r\n";
        // The size is tested before a record is added, so the text passes 10,000,000 bytes by less
        // than one record, plus the closing tags.
        for (int i = 0; s.size() < 10 * 1000 * 1000; ++i) {
            std::string n = std::to_string(i);
            // For i = 7 the record is named Line1_Tank7_Level and has the address 7, so names and
            // addresses differ between records.
            s += "<Variable Name=\"Line1_Tank" + n + "_Level\" Type=\"3\" Retentive=\"false\" Area=\"M\" Address=\"" +
                 n + "\">\r\n<Description>Level of tank " + n +
                 " &amp; its inflow</Description>\r\n"
                 "<Limits Min=\"0\" Max=\"100\" Unit=\"%\"/>\r\n<InitialValue>0</InitialValue>\r\n"
                 "<Scaling Enabled=\"true\" RawMin=\"0\" RawMax=\"27648\"/>\r\n</Variable>\r\n";
        }
        s += "</VariableList>\r\n</RealTimeDB>\r\n";
        return s;
    }();
    return text;
}

const std::u16string& SectionUtf16() {
    static const std::u16string text = plat::FromUtf8(SectionUtf8());
    return text;
}

void BM_CMarkupParseWalk(benchmark::State& state) {
    // Fetched before the loop, so building and converting the text stays out of the measured time.
    const std::u16string& doc = SectionUtf16();
    for (auto _ : state) {
        // A new object per iteration puts setup, parse and teardown into the time, as with the
        // XMLDocument of the peer.
        CMarkup m;
        if (!m.SetDoc(doc.c_str())) state.SkipWithError("parse failed");
        size_t total = 0;
        m.FindElem(u"RealTimeDB");
        m.IntoElem();
        m.FindElem(u"VariableList");
        m.IntoElem();
        // The search goes on from the current element, so the loop steps through the siblings
        // without starting again at the head of the list.
        while (m.FindElem(u"Variable")) {
            total += m.GetAttrib(u"Name").GetLength() + m.GetAttrib(u"Address").GetLength();
            m.IntoElem();
            // The four lookups follow the order in which SectionUtf8 writes the children. The
            // position moves forward with each find, so a changed order here or there would miss
            // elements and lower the total.
            if (m.FindElem(u"Description")) total += m.GetData().GetLength();
            if (m.FindElem(u"Limits")) total += m.GetAttrib(u"Max").GetLength();
            if (m.FindElem(u"InitialValue")) total += m.GetData().GetLength();
            if (m.FindElem(u"Scaling")) total += m.GetAttrib(u"RawMax").GetLength();
            // Goes back up to the Variable just read. Without it the next search would run among
            // its children and end the walk after the first record.
            m.OutOfElem();
        }
        benchmark::DoNotOptimize(total);
    }
    // Counts the UTF-8 size, not the larger UTF-16 one, so the bytes per second of both benchmarks
    // refer to the same amount.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SectionUtf8().size()));
}
BENCHMARK(BM_CMarkupParseWalk)->Unit(benchmark::kMillisecond);

// Attribute and GetText return null when there is nothing to return, and strlen must not be given
// null; such a value adds 0.
size_t Len(const char* s) { return s ? std::strlen(s) : 0; }

void BM_Tinyxml2ParseWalk(benchmark::State& state) {
    const std::string& doc = SectionUtf8();
    for (auto _ : state) {
        tinyxml2::XMLDocument d;
        if (d.Parse(doc.data(), doc.size()) != tinyxml2::XML_SUCCESS) state.SkipWithError("parse failed");
        size_t total = 0;
        tinyxml2::XMLElement* list = d.FirstChildElement("RealTimeDB")->FirstChildElement("VariableList");
        for (auto* v = list->FirstChildElement("Variable"); v; v = v->NextSiblingElement("Variable")) {
            total += Len(v->Attribute("Name")) + Len(v->Attribute("Address"));
            // FirstChildElement starts at the first child on each call, so these lookups, unlike
            // the CMarkup ones, do not depend on the order of the children.
            if (auto* e = v->FirstChildElement("Description")) total += Len(e->GetText());
            if (auto* e = v->FirstChildElement("Limits")) total += Len(e->Attribute("Max"));
            if (auto* e = v->FirstChildElement("InitialValue")) total += Len(e->GetText());
            if (auto* e = v->FirstChildElement("Scaling")) total += Len(e->Attribute("RawMax"));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Tinyxml2ParseWalk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    // Both times must be above zero, which also guards the division. Times of 300 and 100 would
    // print 3.00.
    if (t["BM_CMarkupParseWalk"] > 0 && t["BM_Tinyxml2ParseWalk"] > 0)
        std::printf("ratio: CMarkup's parse and walk takes %.2f times tinyxml2's on the same bytes (peer)\n",
                    t["BM_CMarkupParseWalk"] / t["BM_Tinyxml2ParseWalk"]);
    benchmark::Shutdown();
    return 0;
}
