// Load of a 50,000-element section file through the XML archive in each
// stored form, against tinyxml2's bare parse of the same text.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>
#include <tinyxml2.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using markup::CMarkupArchive;

namespace {

// One generated document feeds both sides: the archive loads it from a file written beforehand in
// the form under test, while tinyxml2 parses it from memory. An archive time therefore includes
// opening and reading the file, and the peer's does not. The mode number ties the parts together,
// as it selects the stored form, goes into the file name and forms the benchmark name that main
// looks up.
constexpr int kElements = 50000;

// 10,000 variables of five elements each.
const std::u16string& SectionBody() {
    // Built on the first call and kept for the process; the callers fetch it before their timed
    // loops.
    static const std::u16string text = [] {
        std::string s = "<RealTimeDB>\r\n<VariableList>\r\n";
        for (int i = 0; i < kElements / 5; ++i) {
            const std::string n = std::to_string(i);
            s += "<Variable Name=\"Tank" + n + "_Level\" Type=\"3\" Address=\"" + n +
                 "\">\r\n<Description>Level of tank " + n +
                 "</Description>\r\n<Limits Min=\"0\" Max=\"100\"/>\r\n"
                 "<InitialValue>0</InitialValue>\r\n<Scaling RawMax=\"27648\"/>\r\n</Variable>\r\n";
        }
        s += "</VariableList>\r\n</RealTimeDB>\r\n";
        return plat::FromUtf8(s);
    }();
    return text;
}

// Process id and mode in the name keep parallel runs and other forms from overwriting each other's
// file. It lands in the working directory, and the caller removes it.
std::string FileFor(UINT mode) {
    const std::string path = "shmi_xmlbench_" + std::to_string(getpid()) + "_" + std::to_string(mode) + ".xml";
    CMarkupArchive ar(CMarkupArchive::ArchiveWrite | mode);
    ar.Open(CString(plat::FromUtf8(path)));
    ar.SetDoc(SectionBody().c_str());
    ar.Close();
    return path;
}

void BM_ArchiveLoad(benchmark::State& state) {
    const UINT mode = UINT(state.range(0));
    const std::string path = FileFor(mode);
    const CString name(plat::FromUtf8(path));
    for (auto _ : state) {
        // The same argument serves every form: the loader is not told which mode the file was
        // written with.
        CMarkupArchive ar(0x04);
        if (!ar.Open(name, false)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(ar.IsOpen());
    }
    std::remove(path.c_str());
}
// ArgName puts mode: before the number in the reported name, as in BM_ArchiveLoad/mode:0, the key
// that main builds.
BENCHMARK(BM_ArchiveLoad)
    ->ArgName("mode")
    ->Arg(0)  // 8-bit
    ->Arg(CMarkupArchive::ArchiveUnicode)  // UTF-16
    ->Arg(CMarkupArchive::ArchiveEncrypted)  // ciphered
    ->Arg(CMarkupArchive::ArchiveCompressed)  // gzip
    ->Arg(CMarkupArchive::ArchiveEncrypted | CMarkupArchive::ArchiveCompressed)
    ->Unit(benchmark::kMillisecond);

void BM_Tinyxml2BareParse(benchmark::State& state) {
    // SectionBody has no XML declaration, so one is added here. The text is plain ASCII, whose
    // bytes are the same in UTF-8 and ISO-8859-1.
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n" + plat::ToUtf8(SectionBody());
    for (auto _ : state) {
        tinyxml2::XMLDocument doc;
        if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.RootElement());
    }
}
BENCHMARK(BM_Tinyxml2BareParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    const double bare = t["BM_Tinyxml2BareParse"];
    // A form added to the Arg list needs a row here too, or its ratio is not printed.
    const struct {
        int mode;
        const char* name;
    } modes[] = {{0, "8-bit"},
                 {CMarkupArchive::ArchiveUnicode, "UTF-16"},
                 {CMarkupArchive::ArchiveEncrypted, "ciphered"},
                 {CMarkupArchive::ArchiveCompressed, "gzip"},
                 {CMarkupArchive::ArchiveEncrypted | CMarkupArchive::ArchiveCompressed, "ciphered gzip"}};
    for (const auto& m : modes) {
        const double load = t["BM_ArchiveLoad/mode:" + std::to_string(m.mode)];
        if (load > 0 && bare > 0)
            std::printf("ratio: loading the %s section file takes %.2f times tinyxml2's bare parse (peer)\n", m.name,
                        load / bare);
    }
    benchmark::Shutdown();
    return 0;
}
