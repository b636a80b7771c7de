// Benchmarks of the XML tables: loading a 10 MB file against expat's bare
// parse of the same file (the physical floor: the loader parses with
// expat), and a path query over the 100,000 records of that file against
// basex evaluating the same query on the same document.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"

#include "platform/win32/PathMap.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/SharedMemory.h"
#include "runtime/imdb/xml/XmlOperations.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The ids run from 0 to 99999. File() computes i * 7919 in int, which stays in range here (99999 *
// 7919 is 791,892,081) but would overflow for i above 271,181.
constexpr int kRecords = 100000;

// The folder of the run's file, removed at exit.
std::string g_root;

// The folder is made on the first call, so a run whose benchmarks never ask for it leaves g_root
// empty and main has nothing to remove. The process id in the name keeps parallel runs apart.
const std::string& Root() {
    if (g_root.empty()) {
        g_root = "/tmp/imdbxmlbench-" + std::to_string(getpid());
        std::filesystem::create_directories(g_root);
        plat::SetDataRoot(g_root);
    }
    return g_root;
}

// About 10 MB: records of an attribute and three children.
const std::string& File() {
    // The static initializer writes the file once per process, and later calls only return its
    // path. The stream is closed when the lambda ends, so a reader opening the path finds the
    // complete file.
    static const std::string file = [] {
        std::string path = Root() + "/log.xml";
        std::ofstream f(path, std::ios::binary);
        f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<log>\n";
        char buf[256];
        for (int i = 0; i < kRecords; ++i) {
            // Record 3661, for example, gets the time 07:01:01, v = 459 (28,991,459 % 1000) and
            // state 6. A record is under 100 bytes, well within buf.
            std::snprintf(
                buf, sizeof buf,
                "<rec id=\"%d\"><t>2024-05-06 07:%02d:%02d</t><v>%d</v><s>state %d of the line, all well</s></rec>\n",
                i, (i / 60) % 60, i % 60, (i * 7919) % 1000, i % 17);
            f << buf;
        }
        f << "</log>\n";
        return path;
    }();
    return file;
}

struct Database {
    std::unique_ptr<CImdbHandle> db;
    Database() {
        // Registration and the mapping name are process-wide, while each benchmark builds its own
        // Database, so the static initializer runs them once, before the first Open.
        static bool once = [] {
            Imdb::RegisterSqlCompiler();
            ImdbXml::RegisterXmlOperations();
            Imdb::SetSharedMappingName(plat::FromUtf8("ImdbXmlBench-" + std::to_string(getpid())).c_str());
            return true;
        }();
        (void)once;
        db = std::make_unique<CImdbHandle>();
        (*db)->m_sharedSize = 16 << 20;
        (*db)->Open(nullptr);
    }
    ~Database() { (*db)->Close(); }
    bool Exec(const char16_t* s) { return (*db)->ExecXql(s) != 0; }
};

void ExpatParse(benchmark::State& state) {
    const std::string& path = File();
    for (auto _ : state) {
        std::ifstream f(path, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(
            p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
        // A short read marks the end of the file. If the size is an exact multiple of 1 MiB, one
        // more pass reads 0 bytes and hands expat an empty final chunk, which ends the document.
        for (;;) {
            f.read(chunk.data(), std::streamsize(chunk.size()));
            std::streamsize n = f.gcount();
            bool final = n < std::streamsize(chunk.size());
            XML_Parse(p, chunk.data(), int(n), final);
            if (final) break;
        }
        XML_ParserFree(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(ExpatParse)->Unit(benchmark::kMillisecond);

void LoadXmlFile(benchmark::State& state) {
    // Called for its effect: it writes log.xml and sets the data root before the statements below
    // name the file without a folder.
    File();
    Database d;
    for (auto _ : state) {
        // Emptying the table is kept out of the time. The result of DROP is not checked, because L
        // does not exist yet on the first pass.
        state.PauseTiming();
        d.Exec(u"DROP TABLE L");
        d.Exec(u"CREATE TABLE L");
        state.ResumeTiming();
        if (!d.Exec(u"LOAD 'log.xml' INTO L")) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(File())));
}
BENCHMARK(LoadXmlFile)->Unit(benchmark::kMillisecond);

void PathQuery(benchmark::State& state) {
    File();
    Database d;
    d.Exec(u"CREATE TABLE L");
    d.Exec(u"LOAD 'log.xml' INTO L");
    int64_t rows = 0;
    for (auto _ : state) {
        if (!d.Exec(u"FOR $r IN L/log/rec WHERE $r/v > 990 RETURN $r/@id/text()")) state.SkipWithError("query failed");
        // Reset on each pass, so the counter shows the rows of one query and not a sum. As 7919
        // and 1000 share no factor, v takes each value from 0 to 999 once per 1000 records; 9 of
        // them exceed 990, which makes 900 rows expected.
        rows = 0;
        while ((*d.db)->FetchNextRow()) ++rows;
        (*d.db)->CloseCursor();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(PathQuery)->Unit(benchmark::kMillisecond);

// basex evaluating the same query on the same file (its own timing of the
// evaluation, averaged over 10 runs; its start-up and load are not timed).
void BasexPathQuery(benchmark::State& state) {
    if (std::system("command -v basex > /dev/null 2>&1") != 0) {
        state.SkipWithError("basex is not installed");
        return;
    }
    // The single quotes keep the shell from expanding $r in the query.
    std::string command =
        "basex -V -r10 -i " + File() + " 'for $r in /log/rec where $r/v > 990 return string($r/@id)' 2>/dev/null";
    double ms = -1;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        char line[512];
        while (pipe && fgets(line, sizeof line, pipe))
            if (std::sscanf(line, "Evaluating: %lf ms", &ms) == 1) break;
        if (pipe) pclose(pipe);
        // The time parsed from basex's output is in milliseconds and the library wants seconds:
        // 12.5 becomes 0.0125.
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["evaluate_ms"] = ms;
}
// Manual time makes the reported figure the one set from basex's output, not the wall time of the
// child process. One iteration is enough because basex repeats the query itself.
BENCHMARK(BasexPathQuery)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchutil::InitializeInterleaved(argc, argv, 3);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.times;
    double expat = benchutil::TimesReporter::Find(t, "ExpatParse");
    double load = benchutil::TimesReporter::Find(t, "LoadXmlFile");
    double query = benchutil::TimesReporter::Find(t, "PathQuery");
    double basex = benchutil::TimesReporter::Find(t, "BasexPathQuery");
    if (expat > 0 && load > 0) std::printf("ratio load / expat bare parse: %.1f\n", load / expat);
    if (basex > 0 && query > 0) std::printf("ratio path query / basex: %.2f\n", query / basex);
    benchmark::Shutdown();
    if (!g_root.empty()) std::filesystem::remove_all(g_root);
    return 0;
}
