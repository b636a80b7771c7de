// MpiService: the stand-in MPI service program. It reads config.xml beside
// itself (or the file given), listens on 127.0.0.1:102 (or the port of
// --port / SHMI_MPI_PORT) and serves until it is ended.
//   MpiService [--port N] [--config FILE] [--simulate] [--fault NAME]
#include "platform/platform.h"

#include "tools/mpiservice/MpiStandIn.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Gathers the program's settings and then serves on the main thread. main takes the port from the
// environment, lets the arguments override it, reads the XML file last because an argument may
// name it, and hands the settings to one MpiStandIn before Run blocks. Of the file's values only
// the connection limit changes how it serves; the others are printed.
struct Config {
    int address = 15;
    int maxFdl = 31;
    int tcpMaxConn = 20;
    std::string serialPort = "COM1";
};

// A missing or broken file leaves the defaults.
Config ReadConfig(const std::string& path) {
    Config c;
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) return c;
    for (auto* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Name(), "Mpi") == 0) {
            if (const char* v = e->Attribute("SerialPort")) c.serialPort = v;
            // A missing or malformed attribute leaves the target untouched, so the default in
            // Config stays in force.
            e->QueryIntAttribute("Address", &c.address);
            e->QueryIntAttribute("MaxFDL", &c.maxFdl);
        } else if (std::strcmp(e->Name(), "SocketServer") == 0) {
            e->QueryIntAttribute("TcpMaxConn", &c.tcpMaxConn);
        }
    }
    return c;
}

// Takes a decimal number up to 65535 with nothing behind it: 102 passes, 102x and 70000 fail. On
// failure port keeps its old value. 0 passes too and lets the system choose a port.
bool ParsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v > 65535) return false;
    port = uint16_t(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = 102;
    // A bad value here ends the program even when a valid --port is given, as the arguments are
    // looked at later.
    if (const char* p = std::getenv("SHMI_MPI_PORT"); p && !ParsePort(p, port)) {
        std::fprintf(stderr, "MpiService: bad SHMI_MPI_PORT '%s'\n", p);
        return 2;
    }
    std::string configPath = plat::ProgramFolder() + "/config.xml";
    bool simulate = false;
    mpistandin::Fault fault = mpistandin::Fault::None;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but stands last fails this test and the ones after it, and
        // so ends in the usage text.
        if (a == "--port" && i + 1 < argc) {
            if (!ParsePort(argv[++i], port)) {
                std::fprintf(stderr, "MpiService: bad port '%s'\n", argv[i]);
                return 2;
            }
        } else if (a == "--config" && i + 1 < argc) {
            configPath = argv[++i];
        } else if (a == "--simulate") {
            simulate = true;
        } else if (a == "--fault" && i + 1 < argc) {
            std::string f = argv[++i];
            if (f == "truncated")
                fault = mpistandin::Fault::Truncated;
            else if (f == "short")
                fault = mpistandin::Fault::ShortAnswer;
            else if (f == "version")
                fault = mpistandin::Fault::BadVersion;
            else if (f == "overrun")
                fault = mpistandin::Fault::ItemOverrun;
            else {
                std::fprintf(stderr, "MpiService: unknown fault '%s'\n", f.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: MpiService [--port N] [--config FILE] [--simulate] [--fault NAME]\n");
            return 2;
        }
    }
    Config config = ReadConfig(configPath);
    mpistandin::MpiStandIn service;
    std::map<int, size_t> blocks;
    for (int db = 1; db <= 10; ++db) blocks[db] = 1024;
    service.SetDefaultDataBlocks(blocks);
    service.SetMaxConnections(config.tcpMaxConn > 0 ? config.tcpMaxConn : 20);
    service.SetSimulation(simulate);
    service.SetFault(fault);
    std::printf("MpiService: panel address %d, highest address %d, %s, port %u\n", config.address, config.maxFdl,
                config.serialPort.c_str(), unsigned(port));
    // Flushed by hand because Run does not return while it serves, and output to a pipe or file
    // would stay in the buffer.
    std::fflush(stdout);
    if (!service.Run(port)) {
        std::fprintf(stderr, "MpiService: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    return 0;
}
