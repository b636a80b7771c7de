// One port instance of the stream driver: its settings from the registry,
// the objects that initialisation wires together, the open handles with
// their receive rings, reads and writes with the platform's time-out rules,
// the dispatch thread that serves the emulated UART, and the serial I/O
// control requests.
#pragma once

#include "platform/platform.h"
#include "platform/win32/Comm.h"

#include "remote/serialport/UartEmulator.h"

#include <atomic>
#include <mutex>
#include <vector>

class LineBridge;
class NetLink;
class SerialEndpoint;

struct OpenHandle {
    PortDevice* port = nullptr;
    DWORD access = 0;
    DWORD share = 0;
    std::atomic<int> calls{0};
    std::atomic<DWORD> waitMask{0};
    std::atomic<DWORD> eventsSeen{0};
    std::atomic<bool> waitAbort{false};
    HANDLE waitEvent = nullptr;
    std::mutex waitLock;
    HANDLE readEvent = nullptr;
    // The receive ring; it wraps, and bytes that find it full are counted
    // as an overrun.
    std::mutex ringLock;
    std::vector<BYTE> ring;
    size_t readPos = 0, writePos = 0;
    // Changed under the ring lock; read without it for the queue count
    // and the flow decisions.
    std::atomic<size_t> used{0};
    std::atomic<bool> overrun{false};

    bool CanRead() const { return access & GENERIC_READ; }
    bool CanWrite() const { return access & GENERIC_WRITE; }
    size_t Free() const { return ring.size() - used; }
};

// Flow-state flags.
enum : DWORD {
    FLOW_STOP = 0x01,
    FLOW_XONXOFF = 0x02,
    FLOW_TX_STOPPED = 0x04,
    FLOW_XOFF_SENT = 0x08,
    FLOW_DTR_DROPPED = 0x10,
    FLOW_RTS_DROPPED = 0x20,
    FLOW_ABORT_READS = 0x40,
    FLOW_ABORT_WRITES = 0x80,
};

struct PortDevice {
    DCB settings{};
    COMMTIMEOUTS timeouts{};
    std::atomic<DWORD> flow{0};
    // The current write.
    const BYTE* writeBuffer = nullptr;
    DWORD writeLength = 0, writePos = 0, writeSent = 0;
    std::atomic<DWORD> pendingOutput{0};
    std::atomic<DWORD> combinedMask{0};
    HANDLE serialEvent = nullptr;
    HANDLE exitEvent = nullptr;
    HANDLE transmitDone = nullptr;
    HANDLE dispatchThread = nullptr;
    std::mutex receiveLock;
    std::mutex portLock;
    std::recursive_mutex transmitLock;
    std::recursive_mutex listLock;
    DWORD priority = 103;
    std::atomic<int> openCount{0};
    std::atomic<OpenHandle*> owner{nullptr};
    std::vector<OpenHandle*> handles;  // under listLock; newest first
    UartEmulator* uart = nullptr;
    LineBridge* bridge = nullptr;
    SerialEndpoint* endpoint = nullptr;
    DWORD mode = 0;
    std::u16string tcpHost;
    WORD tcpPort = 5000;
    bool connectAtOpen = true;

    // The machinery (PortDevice.cpp).
    void EvaluateEvents(DWORD events);
    void DoTransmit();
    bool ApplySettings(const DCB& dcb, OpenHandle* handle);
    void ProcessExiting(OpenHandle* handle);
    bool StartDispatch();
    void StopDispatch();
    void DispatchLoop();
    // Applies settings to every handle with write access (the virtual
    // endpoint's setting operations); false when none holds it.
    bool ApplyToWriters(const DCB& dcb);
    bool IsClientMode() const { return (mode & 0x1) || (mode & 0x4); }
};

#define DURVEL_ENTRY extern "C" __attribute__((visibility("default")))
DURVEL_ENTRY DWORD_PTR COM_Init(LPCWSTR activeKey, LPCVOID);
DURVEL_ENTRY BOOL COM_Deinit(DWORD_PTR device);
DURVEL_ENTRY DWORD_PTR COM_Open(DWORD_PTR device, DWORD access, DWORD share);
DURVEL_ENTRY BOOL COM_Close(DWORD_PTR open);
DURVEL_ENTRY DWORD COM_Read(DWORD_PTR open, LPVOID buffer, DWORD length);
DURVEL_ENTRY DWORD COM_Write(DWORD_PTR open, LPCVOID buffer, DWORD length);
DURVEL_ENTRY DWORD COM_Seek(DWORD_PTR open, LONG amount, WORD type);
DURVEL_ENTRY BOOL COM_IOControl(DWORD_PTR open, DWORD code, PBYTE in, DWORD inLength, PBYTE out, DWORD outLength,
                                PDWORD returned);
DURVEL_ENTRY void COM_PowerDown(DWORD_PTR device);
DURVEL_ENTRY void COM_PowerUp(DWORD_PTR device);
