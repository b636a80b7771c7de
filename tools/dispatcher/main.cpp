// The stand-in alarm dispatcher: serves the queue "AlrmDsptchMessages" of
// its data root (xqueue::InstanceQueueName, or the name of --queue) and
// writes every entry it receives as one UTF-8 line to its record file
// ("\DispatcherRecords.txt" of the data root, or the file of --out), so
// that a run can be checked afterwards. It sends nothing on. It ends on
// SIGTERM or SIGINT, when the last client that attached has left (the
// runtime closes its queue before it ends the dispatcher it started), and
// when the process that started it is gone (a runtime killed or ended at
// once leaves its client count as it was); each time after recording what
// its queue still holds. The runtime starts it in a process group of its
// own, so a Ctrl+C in the runtime's terminal does not reach it.
// With an SMS settings file it also sends the "sms" records through the
// SMS plug-in beside it (tools/dispatcher/SmsSender.h); the runtime starts
// it with "/r" alone, so both SMS settings may come from the environment
// (SHMI_DISPATCHER_SMS_SETTINGS, SHMI_DISPATCHER_SMS_PORT) as well. The
// record file keeps the newest records (tools/dispatcher/RecordFile.h): past
// --max-bytes (or SHMI_DISPATCHER_RECORDS_MAX; 4 MB) it is moved to
// "<file>.1" and begun again.
//   Dispatcher [/r] [--out FILE] [--queue NAME] [--sms-settings PATH] [--sms-port COMn:=DEVICE] [--max-bytes N]
#include "platform/platform.h"

#include "platform/win32/Unicode.h"
#include "runtime/alarms/XQueueLayout.h"
#include "tools/dispatcher/QueueServer.h"
#include "tools/dispatcher/RecordFile.h"
#include "tools/dispatcher/SmsSender.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::u16string queue = xqueue::InstanceQueueName(u"AlrmDsptchMessages");
    const char* env = std::getenv("SHMI_DISPATCHER_SMS_SETTINGS");
    std::string smsSettings = env ? env : "";
    env = std::getenv("SHMI_DISPATCHER_SMS_PORT");
    std::string smsPort = env ? env : "";
    env = std::getenv("SHMI_DISPATCHER_RECORDS_MAX");
    std::string maxBytes = env ? env : "";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--queue" && i + 1 < argc)
            queue = plat::FromUtf8(argv[++i]);
        else if (a == "--sms-settings" && i + 1 < argc)
            smsSettings = argv[++i];
        else if (a == "--sms-port" && i + 1 < argc)
            smsPort = argv[++i];
        else if (a == "--max-bytes" && i + 1 < argc)
            maxBytes = argv[++i];
        else if (a == "/r" || a == "/R")
            continue;
        else {
            std::fprintf(
                stderr,
                "usage: Dispatcher [/r] [--out FILE] [--queue NAME] [--sms-settings PATH] [--sms-port COMn:=DEVICE] "
                "[--max-bytes N]\n");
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
    server.SetHeader(xqueue::HDR_SERVER_PROCESS, uint32_t(getpid()));
    server.SetHeader(xqueue::HDR_SERVER_STARTER, uint32_t(getppid()));
    uint64_t bound = 0;
    if (!maxBytes.empty()) {
        char* end = nullptr;
        bound = std::strtoull(maxBytes.c_str(), &end, 10);
        if (!end || *end || maxBytes[0] == '-') {
            std::fprintf(stderr, "Dispatcher: the record bound '%s' is not a number of bytes; 4 MB are kept\n",
                         maxBytes.c_str());
            bound = 0;
        }
    }
    dispatcher::CRecordFile records;
    if (!records.Open(out, bound)) {
        std::fprintf(stderr, "Dispatcher: cannot write %s\n", out.c_str());
        return 1;
    }
    dispatcher::CSmsSender sms;
    // Without its plug-in the dispatcher still serves and records.
    if (!smsSettings.empty()) sms.Start(plat::FromUtf8(smsSettings), smsPort);
    std::printf("Dispatcher: serving %s, records in %s\n", plat::ToUtf8(queue).c_str(), out.c_str());
    std::fflush(stdout);
    std::vector<uint8_t> message;
    // A file that cannot take records is said once, until one goes in again.
    bool writeFailureTold = false;
    const auto take = [&] {
        const std::u16string entry = dispatcher::EntryText(message);
        if (records.Write(plat::ToUtf8(entry))) {
            writeFailureTold = false;
        } else if (!writeFailureTold) {
            std::fprintf(stderr, "Dispatcher: records cannot be written to %s; they go unrecorded\n", out.c_str());
            writeFailureTold = true;
        }
        dispatcher::DispatchRecord record;
        if (dispatcher::ParseEntry(entry, &record)) sms.Take(record);
    };
    bool attached = false;
    // A parent that ends hands its children to another process.
    const pid_t parent = getppid();
    while (!g_stop) {
        if (getppid() != parent) {
            std::printf("Dispatcher: the process that started it has ended; ending too\n");
            std::fflush(stdout);
            break;
        }
        const uint32_t clients = server.Header(xqueue::HDR_CLIENTS);
        if (clients > 0)
            attached = true;
        else if (attached)
            break;
        if (server.Read(message, 200)) take();
    }
    // Whatever way it ends, what its clients wrote before is recorded: the
    // last dispatch of a stop is written just before the runtime leaves.
    while (server.Read(message, 0)) take();
    sms.Stop();
    records.Close();
    return 0;
}
