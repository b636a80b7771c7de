// Retentive value files: a variable's ".var" file written after a change and
// read back as at a start, against the same bytes written (temporary file
// and rename, as the save does) and read with stdio (the peer); prints the
// ratios.
#include "platform/platform.h"

#include "bench/common/TimesReporter.h"
#include "runtime/rtdb/DBVarObj.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kFolder = "/tmp/shmi-retentivebench-" + std::to_string(getpid());

// file: a name in the data root, which is kFolder.
std::unique_ptr<CDBVariableObj> Retentive(const std::string& file) {
    auto v = std::make_unique<CDBVariableObj>(nullptr, enum_VAR_TYPE_DOUBLE, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    v->Name = u"Level";
    v->Shared = false;
    v->Defined = true;
    v->InitValue();
    v->Retentive = true;
    v->VarFileName = CString(("\\" + file).c_str());
    return v;
}

void BM_SaveVarFile(benchmark::State& state) {
    auto v = Retentive("save.var");
    double value = 0;
    for (auto _ : state) {
        v->SetValueDouble(value += 1.25, nullptr);
        if (!v->SaveVarFile()) {
            state.SkipWithError("save failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveVarFile);

void BM_LoadVarFile(benchmark::State& state) {
    auto v = Retentive("load.var");
    v->SetValueDouble(73.5, nullptr);
    v->SaveVarFile();
    for (auto _ : state)
        if (!v->LoadVarFile()) {
            state.SkipWithError("load failed");
            break;
        }
}
BENCHMARK(BM_LoadVarFile);

// The bytes of a saved file, for the peer.
std::vector<char> SavedBytes() {
    auto v = Retentive("bytes.var");
    v->SetValueDouble(73.5, nullptr);
    v->SaveVarFile();
    std::vector<char> bytes;
    if (FILE* f = std::fopen((kFolder + "/bytes.var").c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void BM_StdioWriteRename(benchmark::State& state) {
    const std::vector<char> bytes = SavedBytes();
    const std::string file = kFolder + "/peer.var", temporary = file + ".tmp";
    for (auto _ : state) {
        FILE* f = std::fopen(temporary.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0 ||
            std::rename(temporary.c_str(), file.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_StdioWriteRename);

void BM_StdioRead(benchmark::State& state) {
    const std::vector<char> bytes = SavedBytes();
    std::vector<char> in(bytes.size() + 1);
    const std::string file = kFolder + "/bytes.var";
    for (auto _ : state) {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(std::fread(in.data(), 1, in.size(), f));
        std::fclose(f);
    }
}
BENCHMARK(BM_StdioRead);

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::create_directories(kFolder);
    plat::SetDataRoot(kFolder);
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t["BM_StdioWriteRename"] > 0 && t["BM_StdioRead"] > 0)
        std::printf("ratio: saving a retentive value file takes %.2f times writing its bytes with stdio and a rename "
                    "(peer); loading it %.2f times reading them (peer)\n",
                    t["BM_SaveVarFile"] / t["BM_StdioWriteRename"], t["BM_LoadVarFile"] / t["BM_StdioRead"]);
    benchmark::Shutdown();
    plat::SetDataRoot("");
    std::error_code ec;
    std::filesystem::remove_all(kFolder, ec);
    return 0;
}
