// A stand-in for the panel's MPI service: it accepts the driver's links on
// TCP (RFC 1006 packets, transport connect, S7 set-up) and answers S7 read
// and write jobs from one memory image per MPI address, with the PLC's
// error codes for a missing data block or an address out of range. A test
// mode answers with malformed or truncated frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mpistandin {

enum class Area { Input, Output, Peripheral, Flag, DataBlock, Timer, Counter };

// Faulty answers to read and write jobs (connect and set-up stay sound).
enum class Fault {
    None,
    BadVersion,  // packet header version 2
    ZeroLength,  // packet length 0
    HugeLength,  // packet length beyond any answer
    Truncated,  // packet header promises more than is sent, then the link closes
    ShortAnswer,  // a sound packet holding 10 bytes of S7 answer
    WrongSequence,  // answer to another sequence number
    WrongItemCount,  // item count one more than asked
    ItemOverrun,  // a read's first item runs past the answer; a write's codes are missing
    Nak,  // error class and code set
    NoAnswer,  // the job is not answered at all
};

struct PlcImage {
    std::map<int, std::vector<uint8_t>> dataBlocks;
    std::vector<uint8_t> inputs = std::vector<uint8_t>(1024, 0);
    std::vector<uint8_t> outputs = std::vector<uint8_t>(1024, 0);
    std::vector<uint8_t> peripheral = std::vector<uint8_t>(1024, 0);
    std::vector<uint8_t> flags = std::vector<uint8_t>(4096, 0);
    std::vector<uint8_t> timers = std::vector<uint8_t>(512, 0);  // 256 words
    std::vector<uint8_t> counters = std::vector<uint8_t>(512, 0);  // 256 words
    bool draining = false;  // the simulated tank's direction
};

// The simulated tank (DB1.DBW0, mm): it fills 1 mm a second up to the high
// mark, then drains to the low mark and fills again, as a pump kept between
// two level switches has it. A level put past a mark from outside goes back
// towards the other one.
constexpr int kTankLowMark = 100;
constexpr int kTankHighMark = 900;

class MpiStandIn {
public:
    MpiStandIn();
    ~MpiStandIn();
    MpiStandIn(const MpiStandIn&) = delete;
    MpiStandIn& operator=(const MpiStandIn&) = delete;

    // Listens on address:port (127.0.0.1 when empty; port 0: a free one) and
    // serves on a thread of its own; false when it cannot be bound.
    bool Start(uint16_t port, const std::string& address = std::string());
    // Closes every link and the listener, and joins the thread.
    void Stop();
    // Serves on the calling thread until Stop (the program's main loop).
    bool Run(uint16_t port);
    uint16_t Port() const { return m_port; }

    // Data blocks every new image gets (number -> size).
    void SetDefaultDataBlocks(const std::map<int, size_t>& blocks);
    void AddDataBlock(int mpi, int number, size_t size);
    void Write(int mpi, Area area, int number, uint32_t offset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Read(int mpi, Area area, int number, uint32_t offset, uint32_t n);
    void SetFault(Fault fault) { m_fault = fault; }
    // Changes a few values every second (the tank's level in DB1.DBW0
    // between its marks, M0.0 toggles).
    void SetSimulation(bool on) { m_simulate = on; }
    // One second's changes of the simulation (the serving loop's tick).
    void Simulate();
    void SetMaxConnections(int n) { m_maxConnections = n; }

    std::atomic<int> connections{0};  // transport connections accepted
    std::atomic<int> jobs{0};  // read and write jobs answered
    std::atomic<int> wireBytes{0};  // bytes received and sent on job packets
    std::atomic<int> lastSequence{-1};  // of the last job

private:
    struct Client;
    bool Listen(uint16_t port);
    void Loop();
    void Serve(Client& client);
    bool HandlePacket(Client& client, const std::vector<uint8_t>& packet);
    std::vector<uint8_t> AnswerJob(int mpi, const std::vector<uint8_t>& s7);
    PlcImage& Image(int mpi);
    std::vector<uint8_t>* Memory(PlcImage& plc, Area area, int number);

    std::mutex m_lock;  // images
    std::map<int, PlcImage> m_images;
    std::map<int, size_t> m_defaultBlocks;
    std::atomic<Fault> m_fault{Fault::None};
    std::atomic<bool> m_simulate{false};
    std::atomic<bool> m_stop{false};
    int m_maxConnections = 20;
    uintptr_t m_listener;
    uint16_t m_port = 0;
    std::string m_address;  // of the listener; empty: the loopback
    std::thread m_thread;
    bool m_started = false;
};

}  // namespace mpistandin
