// CArchive string round trip (10,000 strings of about 20 characters stored to
// a CMemFile and loaded back) against a raw copy of the same bytes.
#include "platform/platform.h"

#include "platform/mfc/Archive.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>

#include <vector>

namespace {

// The 18 fixed characters and two varying ones make 20. For i = 27 the digit is 7 and the letter
// B, giving Tag_Value_Station_7B; the pairs repeat after 130 strings.
std::vector<CString> MakeStrings() {
    std::vector<CString> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        std::u16string s = u"Tag_Value_Station_";
        s += static_cast<char16_t>(u'0' + i % 10);
        s += static_cast<char16_t>(u'A' + i % 26);
        out.emplace_back(std::move(s));
    }
    return out;
}

void BM_ArchiveStringRoundTrip(benchmark::State& state) {
    const std::vector<CString> strings = MakeStrings();
    // Sized before the loop, so the vector itself is not allocated in the measured time. Later
    // iterations load over the strings of the one before.
    std::vector<CString> back(strings.size());
    size_t bytes = 0;
    for (auto _ : state) {
        // Starts empty in each iteration, so the time includes the growth of the file's memory.
        CMemFile file(64 * 1024);
        {
            CArchive ar(&file, CArchive::store);
            for (const CString& s : strings) ar << s;
            // Closing flushes what the archive still buffers. GetLength below would otherwise miss
            // the tail of the stream.
            ar.Close();
        }
        bytes = static_cast<size_t>(file.GetLength());
        // Storing leaves the position at the end, so loading has to start with a rewind.
        file.SeekToBegin();
        CArchive ar(&file, CArchive::load);
        // The number of strings is not in the stream. The loop relies on back having as many
        // entries as were stored.
        for (CString& s : back) ar >> s;
        benchmark::DoNotOptimize(back.data());
    }
    // Doubled because the stream is written once and read once per iteration; the raw copy counts
    // its two memcpy calls the same way.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes) * 2);
}
BENCHMARK(BM_ArchiveStringRoundTrip);

// The floor: copying the same stream out and back in with memcpy.
void BM_RawCopyOfTheSameBytes(benchmark::State& state) {
    const std::vector<CString> strings = MakeStrings();
    // The stream is produced once, before timing, from the same strings, so its size matches that
    // of the round trip.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        for (const CString& s : strings) ar << s;
        ar.Close();
    }
    const size_t size = static_cast<size_t>(file.GetLength());
    std::vector<BYTE> src(file.GetBuffer(), file.GetBuffer() + size);
    std::vector<BYTE> mid(size), dst(size);
    for (auto _ : state) {
        std::memcpy(mid.data(), src.data(), size);
        benchmark::ClobberMemory();
        std::memcpy(dst.data(), mid.data(), size);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size) * 2);
}
BENCHMARK(BM_RawCopyOfTheSameBytes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t["BM_ArchiveStringRoundTrip"] > 0 && t["BM_RawCopyOfTheSameBytes"] > 0)
        std::printf("ratio: the CArchive string round trip takes %.2f times a raw copy of the same bytes (peer)\n",
                    t["BM_ArchiveStringRoundTrip"] / t["BM_RawCopyOfTheSameBytes"]);
    benchmark::Shutdown();
    return 0;
}
