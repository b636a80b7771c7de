// The stand-in dispatcher's SMS side: it loads the SMS plug-in (Sendrix)
// from the dispatcher's own folder, hands it its settings file, maps the
// plug-in's "COMn:" port to a device for the time it runs, and sends the
// text of every "sms" record that names a number, one message at a time on
// a thread of its own, so that the queue is read on while a message goes
// out. With "PDUMode" set in the settings file the text goes as encoded
// user data (SendPDUMessage), else as text (SendKivMessage); a text longer
// than one message goes in several. A message is sent once: one the modem
// may have sent without confirming it is logged so, not sent again.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace dispatcher {

// One queue record: "media|text|severity|group|recipient|country|area|
// number|...|email||0" (the text may itself hold '|').
struct DispatchRecord {
    std::u16string media, text, country, area, number;
};
// False when the entry ("%07d %08X: %d <record>") does not hold a record.
bool ParseEntry(const std::u16string& entry, DispatchRecord* record);

// The user-data block of SendPDUMessage for a text: 7-bit default alphabet
// (coding 2, one 8-byte element per septet) when every character has a
// septet of its own, else UCS-2 (coding 0, the text from byte 2). count:
// the element count to pass with it. The text is taken whole: one longer
// than a message carries (SmsParts) is refused by the plug-in, not cut.
std::vector<BYTE> PduBlock(const std::u16string& text, int* count);

// The messages a text goes out in, each within what one message carries in
// the mode: 160 septets of the GSM alphabet (text mode: ASCII, where each
// of "^{}\[~]|" takes two; PDU mode: the characters with a septet of their
// own) or else 70 UCS-2 units. A longer text is split, at a blank where
// one is near, and each part begins "k/n " so that the reader sees it is
// one of several. At most maxParts are given; needed: how many the whole
// text takes.
std::vector<std::u16string> SmsParts(const std::u16string& text, bool pdu, size_t maxParts, size_t* needed);

// The SMS waiting for the modem, bounded in messages and in bytes: a modem
// that takes a minute a message (or none) must not let a flood of alarms
// grow the program without end. A record that does not fit is refused; the
// records file has it all the same.
class CPendingSms {
public:
    CPendingSms(size_t maxMessages, size_t maxBytes) : m_maxMessages(maxMessages), m_maxBytes(maxBytes) {}
    bool Push(DispatchRecord record);
    bool Pop(DispatchRecord& record);
    size_t size() const { return m_records.size(); }
    size_t bytes() const { return m_bytes; }
    void clear() {
        m_records.clear();
        m_bytes = 0;
    }
    static size_t BytesOf(const DispatchRecord& r) {
        return sizeof(DispatchRecord) +
               sizeof(char16_t) * (r.media.size() + r.text.size() + r.country.size() + r.area.size() + r.number.size());
    }

private:
    size_t m_maxMessages, m_maxBytes, m_bytes = 0;
    std::deque<DispatchRecord> m_records;
};

class CSmsSender {
public:
    CSmsSender() = default;
    ~CSmsSender() { Stop(); }
    CSmsSender(const CSmsSender&) = delete;
    CSmsSender& operator=(const CSmsSender&) = delete;

    // settings: the plug-in's settings file (a platform path); port:
    // "COMn:=<device>" or empty to leave the port's mapping alone. False
    // (with the reason on standard error) when the plug-in cannot be used.
    bool Start(const std::u16string& settings, const std::string& port);
    // Takes a record for sending; records of other media or without a
    // number are left.
    void Take(const DispatchRecord& record);
    // Gives the port its old mapping back and ends the sender thread: a
    // message under way ends at the plug-in's next wait (one the modem took
    // already is said to be unconfirmed); returns once the thread is gone.
    void Stop();

private:
    static DWORD WINAPI Main(LPVOID self);
    void Run();
    void Send(const DispatchRecord& record);
    void RestorePort();

    HMODULE m_module = nullptr;
    // The two send entry points, bound by name.
    void (*m_sendText)() = nullptr;
    void (*m_sendPdu)() = nullptr;
    // Whether a -9 may have been sent; null for a plug-in without it.
    void (*m_lastUnconfirmed)() = nullptr;
    // Ends the plug-in's waits; null for a plug-in without it.
    void (*m_cancel)() = nullptr;
    bool m_pduMode = false;
    std::u16string m_portName, m_oldDevice;
    bool m_hadOldDevice = false;
    HANDLE m_thread = nullptr;
    HANDLE m_wake = nullptr;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    CPendingSms m_pending{1000, 1u << 20};
    // The queue was full: said once until it has room again.
    bool m_fullSaid = false;
};

}  // namespace dispatcher
