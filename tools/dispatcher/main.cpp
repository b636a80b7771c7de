// The stand-in alarm dispatcher: serves the queue "AlrmDsptchMessages" and
// writes every entry it receives as one UTF-8 line to its record file
// ("\DispatcherRecords.txt" of the data root, or the file of --out), so
// that a run can be checked afterwards. It sends nothing on. It ends on
// SIGTERM or SIGINT, and when the last client that attached has left (the
// runtime closes its queue before it ends the dispatcher it started).
//   Dispatcher [/r] [--out FILE] [--queue NAME]
#include "platform/platform.h"

#include "platform/win32/Unicode.h"
#include "runtime/alarms/XQueueLayout.h"
#include "tools/dispatcher/QueueServer.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv) {
    std::string out;
    std::u16string queue = u"AlrmDsptchMessages";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--queue" && i + 1 < argc) queue = plat::FromUtf8(argv[++i]);
        else if (a == "/r" || a == "/R") continue;
        else {
            std::fprintf(stderr, "usage: Dispatcher [/r] [--out FILE] [--queue NAME]\n");
            return 2;
        }
    }
    if (out.empty()) out = plat::MapPath(u"\\DispatcherRecords.txt");
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    dispatcher::CQueueServer server;
    if (!server.Create(queue)) {
        std::fprintf(stderr, "Dispatcher: the queue cannot be created\n");
        return 1;
    }
    std::FILE* records = std::fopen(out.c_str(), "a");
    if (!records) {
        std::fprintf(stderr, "Dispatcher: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("Dispatcher: serving, records in %s\n", out.c_str());
    std::fflush(stdout);
    std::vector<uint8_t> message;
    bool attached = false;
    while (!g_stop) {
        const uint32_t clients = server.Header(xqueue::HDR_CLIENTS);
        if (clients > 0) attached = true;
        else if (attached) break;
        if (!server.Read(message, 200)) continue;
        std::fprintf(records, "%s\n", plat::ToUtf8(dispatcher::EntryText(message)).c_str());
        std::fflush(records);
    }
    std::fclose(records);
    return 0;
}
