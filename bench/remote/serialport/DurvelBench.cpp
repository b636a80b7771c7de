// Durvel's throughput from an application's writes to a raw TCP client over
// loopback, paced at 115,200 and 921,600 baud (8N1) and unpaced, against a
// direct socket copy of the same bytes (unpaced) and against the line rate
// (paced).
#include "platform/platform.h"

#include "remote/serialport/PortDevice.h"
#include "tests/common/LoopbackSockets.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Creates the key or opens an existing one, then writes the DWORD values and, if stringName is not
// empty, one string value. Values already there under other names stay.
void WriteKey(const std::u16string& key, const std::vector<std::pair<std::u16string, DWORD>>& values,
              const std::u16string& stringName = {}, const std::u16string& stringValue = {}) {
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    for (const auto& [n, v] : values) RegSetValueExW(k, n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    if (!stringName.empty())
        RegSetValueExW(k, stringName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(stringValue.c_str()),
                       DWORD((stringValue.size() + 1) * 2));
    RegCloseKey(k);
}

using testutil::FreePort;

int Connect(WORD port) { return testutil::ConnectTo(port); }

// Reads until at least count bytes have arrived and returns the number received. The result is
// smaller if the sender closes, an error occurs or nothing comes for five seconds, so a stalled
// transfer cannot hang the benchmark.
size_t Drain(int fd, size_t count) {
    size_t got = 0;
    char buf[65536];
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        // The limit starts anew with each wait: it bounds a silence, not the whole transfer, so a
        // slow paced stream is not cut off.
        if (poll(&p, 1, 5000) != 1) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

struct Port {
    DWORD_PTR device = 0, handle = 0;
    int client = -1;
    Port(DWORD baud, bool paced) {
        // A function-local static, so the directory is made and set as data root with the first
        // Port and shared by later ones.
        static std::string root = [] {
            const std::string r = "/tmp/shmi-durvel-bench-" + std::to_string(getpid());
            std::filesystem::create_directories(r);
            plat::SetDataRoot(r);
            return r;
        }();
        const WORD port = FreePort();
        // Both keys must exist before COM_Init, which is given just the Active path; the Key value
        // there leads on to the settings, TCP port included.
        WriteKey(u"Drivers\\BuiltIn\\Bench",
                 {{u"DeviceArrayIndex", 0}, {u"TCPPort", port}, {u"BaudRateEmulation", paced}});
        WriteKey(u"Drivers\\Active\\80", {}, u"Key", u"Drivers\\BuiltIn\\Bench");
        device = COM_Init(u"Drivers\\Active\\80", nullptr);
        handle = COM_Open(device, GENERIC_READ | GENERIC_WRITE, 0);
        // The client connects after the device has been opened with the chosen port.
        client = Connect(port);
        DCB dcb{};
        DWORD r;
        // Reads the current DCB first, so that setting it back changes the baud rate and leaves
        // the other line settings as they were.
        COM_IOControl(handle, IOCTL_SERIAL_GET_DCB, nullptr, 0, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, &r);
        dcb.BaudRate = baud;
        COM_IOControl(handle, IOCTL_SERIAL_SET_DCB, reinterpret_cast<PBYTE>(&dcb), sizeof dcb, nullptr, 0, nullptr);
        // MAXDWORD with two zero read totals makes reads return at once with what is there; the
        // zero write values mean that writes have no timeout.
        COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
        COM_IOControl(handle, IOCTL_SERIAL_SET_TIMEOUTS, reinterpret_cast<PBYTE>(&t), sizeof t, nullptr, 0, nullptr);
        Sleep(300);  // the connect mask and the settings reach the bridge
    }
    // Tears down in reverse: the client first, then the open handle, then the device it belongs
    // to.
    ~Port() {
        close(client);
        COM_Close(handle);
        COM_Deinit(device);
    }
};

// Times a plain copy over loopback. The clock starts once the connection stands, so socket setup
// is not counted.
double SocketCopySeconds(size_t bytes) {
    const WORD port = FreePort();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    // Connecting before accept works on one thread because the kernel completes the handshake for
    // a listening socket and queues the connection.
    const int out = Connect(port);
    const int in = accept(listener, nullptr, nullptr);
    std::string block(1024, 'x');
    const auto start = std::chrono::steady_clock::now();
    // Reading has to run alongside sending: with nobody reading, the socket buffers would fill and
    // a blocking send would wait forever.
    std::thread reader([&] { Drain(in, bytes); });
    for (size_t sent = 0; sent < bytes; sent += block.size()) send(out, block.data(), block.size(), 0);
    // The join comes before the clock is read, so the time ends with the last byte received, not
    // the last one sent.
    reader.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(in);
    close(out);
    close(listener);
    return s;
}

void Throughput(benchmark::State& state) {
    const DWORD baud = DWORD(state.range(0));
    // An argument of 0 stands for the unpaced case. The port is then still set to 115,200 baud,
    // but with BaudRateEmulation at 0.
    const bool paced = baud != 0;
    Port p(paced ? baud : 115200, paced);
    // About half a second of line time per iteration when paced.
    const size_t bytes = paced ? size_t(baud / 10 / 2) : size_t(1) << 20;
    const std::string block(1024, 'y');
    double durvel = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Started before the first write, so the client takes bytes off the socket while the port
        // is still being written.
        std::thread reader([&] { Drain(p.client, bytes); });
        // The last write is cut to what remains: 5,760 bytes go out as five blocks of 1,024 and
        // one of 640. An uncut block would send more than Drain waits for and leave the rest for
        // the next iteration.
        for (size_t sent = 0; sent < bytes; sent += block.size())
            COM_Write(p.handle, block.data(), DWORD(std::min(block.size(), bytes - sent)));
        reader.join();
        durvel += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Seconds per iteration. At 115,200 baud 5,760 bytes are sent; at ten bits per byte on the
    // line they take 0.5 s, which gives 11,520 bytes per second and a ratio of 1.0.
    const double perIteration = durvel / double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    // A paced port is held to its line rate; the unpaced one stands against
    // the socket copy below.
    if (paced) state.counters["ratio_vs_line_rate"] = (double(bytes) / perIteration) / (double(baud) / 10.0);
}

}  // namespace

// Real time is needed because much of the wait is for other threads, which the CPU time of this
// one would not show.
BENCHMARK(Throughput)->Arg(115200)->Arg(921600)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The unpaced port's peer: the same megabyte through a bare loopback socket.
void SocketCopy(benchmark::State& state) {
    // Reports the seconds measured inside the copy, so creating and closing the sockets does not
    // count, as UseManualTime below requires.
    for (auto _ : state) state.SetIterationTime(SocketCopySeconds(size_t(1) << 20));
    state.SetBytesProcessed(int64_t(1 << 20) * state.iterations());
}
BENCHMARK(SocketCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The run with argument 0 is the unpaced one; it moves the same 1,048,576 bytes as SocketCopy,
    // so the two times divide directly.
    const double ours = benchutil::TimesReporter::Find(reporter.times, "Throughput/0");
    const double peer = benchutil::TimesReporter::Find(reporter.times, "SocketCopy");
    if (ours > 0 && peer > 0)
        std::printf(
            "ratio: 1 MB through the unpaced port takes %.1f ms, %.1f times a bare loopback socket copy (peer)\n", ours,
            ours / peer);
    benchmark::Shutdown();
    return 0;
}
