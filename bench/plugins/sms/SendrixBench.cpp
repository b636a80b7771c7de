// Sendrix's text messages per minute against the stand-in modem at 115,200
// baud, against the floor of the dialogue itself: its four fixed 300 ms
// pauses and the pause of the "TimeOut" setting after each message.
#include "platform/platform.h"

#include "plugins/sms/ModuleApp.h"
#include "tools/modem/ModemStandIn.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

void MessagesPerMinute(benchmark::State& state) {
    const std::string root = "/tmp/shmi-sendrix-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(root);
    plat::SetDataRoot(root);
    // This path is both the registry value for COM3: and the place where the modem is started
    // below; the two must agree for the port to reach it.
    const std::u16string link = plat::FromUtf8(root + "/modem");
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    // The size is in bytes and includes the terminating null: two bytes for each UTF-16 unit.
    RegSetValueExW(k, u"COM3:", 0, REG_SZ, reinterpret_cast<const BYTE*>(link.c_str()), DWORD((link.size() + 1) * 2));
    RegCloseKey(k);
    modemstandin::ModemStandIn modem;
    modem.Start(root + "/modem");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // LoadSettings reads it.
    std::ofstream(root + "/sms.xml")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<SMSSettings><GeneralSettings "
           "PortSettings=\"COM3:115200,n,8,1\" TimeOut=\"100\"/></SMSSettings>\n";
    CModuleApp& app = TheModuleApp();
    app.LoadSettings(u"\\sms.xml");
    double seconds = 0;
    int sent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (app.SendKivMessage(u"Level high in tank 4", u"49", u"171", u"2345678") == SMS_SENT) ++sent;
        // The time of a failed message is added too, while sent stays the same, so failures lower
        // the rate.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perMinute = 60.0 * sent / seconds;
    // Four pauses of 0.3 s and the TimeOut of 100 ms make 1.3 s, about 46.2 messages per minute.
    // Five messages in 7.5 s are 40 per minute, a ratio of about 0.87. A changed TimeOut in the
    // XML has to be followed here.
    const double floorPerMinute = 60.0 / (4 * 0.3 + 0.1);
    state.counters["messages_per_minute"] = perMinute;
    state.counters["ratio_vs_dialogue_floor"] = perMinute / floorPerMinute;
    // The modem is stopped before the directory holding its path is deleted.
    modem.Stop();
    std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(MessagesPerMinute)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
