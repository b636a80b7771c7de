// The stand-in dispatcher's SMS side.
#include "platform/platform.h"

#include "tools/dispatcher/SmsSender.h"

#include "platform/markup/Markup.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Unicode.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include <unistd.h>

namespace dispatcher {
namespace {

constexpr const char16_t* kSerialPorts = u"Drivers\\SerialPorts";

typedef int (*SendTextProc)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
typedef int (*SendPduProc)(const void*, int, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
typedef int (*LoadSettingsProc)(LPCWSTR);
typedef int (*UnconfirmedProc)();
typedef int (*CancelProc)(int);

// The plug-in's result of a send it cancelled before the modem took it.
constexpr int kCancelled = -12;

// The most messages one record's text goes in.
constexpr size_t kMaxParts = 10;

// The septet of a character of the GSM 7-bit default alphabet, or -1 for
// one without a septet of its own (the escaped ones and everything beyond).
int Septet(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return c;
    if (c == u'@') return 0x00;
    if (c == u'$') return 0x02;
    if (c == u'_') return 0x11;
    if (c == u'\n' || c == u'\r' || (c >= u' ' && c <= u'?' && c != u'$')) return c;
    return -1;
}

void SetPortDevice(const std::u16string& name, const std::u16string& device) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialPorts, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                   DWORD((device.size() + 1) * 2));
    RegCloseKey(key);
}

// "PDUMode" of the plug-in's settings: the dispatcher's configuration writes
// the file, and the mode picks the entry point a message goes through.
bool ReadPduMode(const std::u16string& settings) {
    std::ifstream in(plat::MapPath(settings), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::u16string text;
    for (unsigned char c : bytes) text += char16_t(c);  // ISO-8859-1
    CMarkup xml;
    if (!xml.SetDoc(text.c_str()) || !xml.FindElem(u"SMSSettings") || !xml.IntoElem() ||
        !xml.FindElem(u"GeneralSettings"))
        return false;
    return std::atoi(plat::ToUtf8(xml.GetAttrib(u"PDUMode").GetString()).c_str()) != 0;
}

}  // namespace

bool ParseEntry(const std::u16string& entry, DispatchRecord* record) {
    // "%07d %08X: %d " before the record.
    const size_t colon = entry.find(u": ");
    if (colon == std::u16string::npos) return false;
    const size_t space = entry.find(u' ', colon + 2);
    if (space == std::u16string::npos) return false;
    std::vector<std::u16string> fields(1);
    for (size_t i = space + 1; i < entry.size(); ++i) {
        if (entry[i] == u'|')
            fields.emplace_back();
        else
            fields.back() += entry[i];
    }
    // media, the text, then 15 fields of which country, area and number
    // are the fourth to the sixth.
    if (fields.size() < 17) return false;
    const size_t tail = fields.size() - 15;
    record->media = fields[0];
    record->text.clear();
    for (size_t i = 1; i < tail; ++i) record->text += (i > 1 ? u"|" : u"") + fields[i];
    record->country = fields[tail + 3];
    record->area = fields[tail + 4];
    record->number = fields[tail + 5];
    return true;
}

std::vector<BYTE> PduBlock(const std::u16string& text, int* count) {
    std::vector<int> septets;
    for (char16_t c : text) {
        const int s = Septet(c);
        if (s < 0) {
            septets.clear();
            break;
        }
        septets.push_back(s);
    }
    if (!septets.empty() || text.empty()) {
        std::vector<BYTE> block(8 * (septets.size() + 1), 0);
        block[0] = 2;
        for (size_t k = 0; k < septets.size(); ++k) block[8 * (k + 1)] = BYTE(septets[k]);
        *count = int(septets.size() + 1);
        return block;
    }
    const size_t units = text.size();
    std::vector<BYTE> block(2 + 2 * units + 8, 0);
    for (size_t k = 0; k < units; ++k) {
        block[2 + 2 * k] = BYTE(text[k]);
        block[3 + 2 * k] = BYTE(text[k] >> 8);
    }
    *count = int(units + 1);
    return block;
}

namespace {

// What one message carries in the mode: a budget and each unit's cost.
struct Capacity {
    size_t budget;
    bool septets;
};

bool TextModeSeptets(const std::u16string& text) {
    for (char16_t c : text)
        if (!((c >= 0x20 && c < 0x7F && c != u'`') || c == u'\r' || c == u'\n')) return false;
    return true;
}

Capacity CapacityOf(const std::u16string& text, bool pdu) {
    bool septets = true;
    if (pdu) {
        for (char16_t c : text)
            if (Septet(c) < 0) septets = false;
    } else {
        septets = TextModeSeptets(text);
    }
    return septets ? Capacity{160, true} : Capacity{70, false};
}

size_t Cost(char16_t c, const Capacity& capacity) {
    // Text mode's modem maps these to the GSM alphabet's extension: two
    // septets each. PDU mode sends such texts as UCS-2 (no septet).
    return capacity.septets && std::u16string_view(u"^{}\\[~]|").find(c) != std::u16string_view::npos ? 2 : 1;
}

// Splits into parts of at most room cost units each.
std::vector<std::u16string> Split(const std::u16string& text, const Capacity& capacity, size_t room) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start, used = 0;
        while (end < text.size() && used + Cost(text[end], capacity) <= room) used += Cost(text[end++], capacity);
        if (end == text.size()) {
            parts.push_back(text.substr(start));
            break;
        }
        // A pair of surrogates stays together.
        if (end > start + 1 && text[end - 1] >= 0xD800 && text[end - 1] < 0xDC00) --end;
        // A break at a blank in the part's second half: the blank goes.
        size_t next = end;
        for (size_t b = end; b > start + (end - start) / 2; --b)
            if (text[b] == u' ') {
                end = b;
                next = b + 1;
                break;
            }
        parts.push_back(text.substr(start, end - start));
        start = next;
    }
    return parts;
}

}  // namespace

std::vector<std::u16string> SmsParts(const std::u16string& text, bool pdu, size_t maxParts, size_t* needed) {
    const Capacity capacity = CapacityOf(text, pdu);
    std::vector<std::u16string> parts = Split(text, capacity, capacity.budget);
    if (parts.size() > 1) {
        // "k/n ": the room it takes depends on how many digits n has.
        for (size_t digits = 1, limit = 10;; ++digits, limit *= 10) {
            parts = Split(text, capacity, capacity.budget - (2 * digits + 2));
            if (parts.size() < limit) break;
        }
        const std::u16string total = plat::FromUtf8(std::to_string(parts.size()));
        for (size_t k = 0; k < parts.size(); ++k)
            parts[k] = plat::FromUtf8(std::to_string(k + 1)) + u"/" + total + u" " + parts[k];
    }
    if (parts.empty()) parts.emplace_back();
    *needed = parts.size();
    if (parts.size() > maxParts) parts.resize(maxParts);
    return parts;
}

bool CSmsSender::Start(const std::u16string& settings, const std::string& port) {
    Stop();
    m_stop = false;
    // The port's mapping goes in before the plug-in is loaded: its own
    // platform layer reads the registry on first use.
    if (!port.empty()) {
        const size_t eq = port.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "Dispatcher: the SMS port must read COMn:=<device>\n");
            return false;
        }
        m_portName = plat::FromUtf8(port.substr(0, eq));
        m_hadOldDevice =
            plat::RegGetString(HKEY_LOCAL_MACHINE, kSerialPorts, m_portName.c_str(), &m_oldDevice) == ERROR_SUCCESS;
        SetPortDevice(m_portName, plat::FromUtf8(port.substr(eq + 1)));
    }
    // From the dispatcher's own folder only: a bare name is looked for
    // there first, and elsewhere when it is missing there.
    const std::string path = plat::ProgramFolder() + "/Sendrix.so";
    if (access(path.c_str(), R_OK) == 0) m_module = LoadLibraryW(u"Sendrix.dll");
    auto bind = [&](const char* name) {
        return m_module ? reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)) : nullptr;
    };
    auto load = reinterpret_cast<LoadSettingsProc>(bind("ModuleLoadSettings"));
    m_sendText = bind("SendKivMessage");
    m_sendPdu = bind("SendPDUMessage");
    m_lastUnconfirmed = bind("LastSendUnconfirmed");
    m_cancel = bind("CancelSends");
    if (!load || !m_sendText || !m_sendPdu) {
        std::fprintf(stderr, "Dispatcher: the SMS plug-in %s cannot be loaded\n", path.c_str());
        RestorePort();
        return false;
    }
    if (!load(settings.c_str())) {
        std::fprintf(stderr, "Dispatcher: the SMS settings %s cannot be read\n", plat::ToUtf8(settings).c_str());
        RestorePort();
        return false;
    }
    m_pduMode = ReadPduMode(settings);
    // A stop before this one left the plug-in cancelling.
    if (m_cancel) reinterpret_cast<CancelProc>(m_cancel)(0);
    m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    if (!m_thread) {
        RestorePort();
        return false;
    }
    std::printf("Dispatcher: SMS through %s in %s mode\n", path.c_str(), m_pduMode ? "PDU" : "text");
    std::fflush(stdout);
    return true;
}

void CSmsSender::Take(const DispatchRecord& record) {
    if (!m_thread || record.media != u"sms" || record.number.empty()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pending.Push(record)) {
            if (!m_fullSaid)
                std::printf("Dispatcher: %zu SMS are waiting for the modem: the SMS to %s and those after it until "
                            "there is room are not sent\n",
                            m_pending.size(), plat::ToUtf8(record.number).c_str());
            std::fflush(stdout);
            m_fullSaid = true;
            return;
        }
        m_fullSaid = false;
    }
    SetEvent(m_wake);
}

void CSmsSender::RestorePort() {
    if (m_portName.empty()) return;
    if (m_hadOldDevice) {
        SetPortDevice(m_portName, m_oldDevice);
    } else {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialPorts, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, m_portName.c_str());
            RegCloseKey(key);
        }
    }
    m_portName.clear();
}

void CSmsSender::Stop() {
    m_stop = true;
    // A message under way has its port open already.
    RestorePort();
    if (m_thread) {
        // The plug-in's waits end at once (a modem that keeps refusing the
        // message format holds a send for a minute); without its cancel a
        // send ends by the plug-in's own time limits. Either way the
        // thread is joined: it uses this object to the last.
        if (m_cancel) reinterpret_cast<CancelProc>(m_cancel)(1);
        SetEvent(m_wake);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (m_wake) CloseHandle(m_wake);
    m_wake = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pending.size()) std::printf("Dispatcher: %zu SMS not sent\n", m_pending.size());
    m_pending.clear();
    // The plug-in stays loaded: it cannot be unloaded.
}

bool CPendingSms::Push(DispatchRecord record) {
    const size_t bytes = BytesOf(record);
    if (m_records.size() >= m_maxMessages || m_bytes + bytes > m_maxBytes) return false;
    m_bytes += bytes;
    m_records.push_back(std::move(record));
    return true;
}

bool CPendingSms::Pop(DispatchRecord& record) {
    if (m_records.empty()) return false;
    record = std::move(m_records.front());
    m_records.pop_front();
    m_bytes -= BytesOf(record);
    return true;
}

DWORD WINAPI CSmsSender::Main(LPVOID self) {
    plat::SetThreadName("dispatcher-sms");
    static_cast<CSmsSender*>(self)->Run();
    return 0;
}

void CSmsSender::Run() {
    while (!m_stop) {
        DispatchRecord record;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_pending.Pop(record);
        }
        if (record.media.empty()) {
            WaitForSingleObject(m_wake, 500);
            continue;
        }
        Send(record);
    }
}

void CSmsSender::Send(const DispatchRecord& r) {
    const std::string to = plat::ToUtf8(r.country + r.area + r.number);
    size_t needed = 0;
    const std::vector<std::u16string> parts = SmsParts(r.text, m_pduMode, kMaxParts, &needed);
    if (needed > parts.size())
        std::printf("Dispatcher: the SMS to %s needs %zu messages: the first %zu are sent, the rest of its text is "
                    "not\n",
                    to.c_str(), needed, parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string which = parts.size() > 1 ? " " + std::to_string(k + 1) + "/" + std::to_string(needed) : "";
        if (m_stop) {
            std::printf("Dispatcher: ending: SMS%s and after to %s not sent\n", which.c_str(), to.c_str());
            break;
        }
        int result;
        if (m_pduMode) {
            int count = 0;
            const std::vector<BYTE> block = PduBlock(parts[k], &count);
            result = reinterpret_cast<SendPduProc>(m_sendPdu)(block.data(), count, r.country.c_str(), r.area.c_str(),
                                                              r.number.c_str(), u"");
        } else {
            result = reinterpret_cast<SendTextProc>(m_sendText)(parts[k].c_str(), r.country.c_str(), r.area.c_str(),
                                                                r.number.c_str(), u"");
        }
        // The plug-in's -9 may be a message the modem took without saying
        // so: sent again, it would arrive twice. Without the plug-in's word
        // every -9 counts as such.
        const bool unsure =
            result == -9 && (!m_lastUnconfirmed || reinterpret_cast<UnconfirmedProc>(m_lastUnconfirmed)() != 0);
        if (result == kCancelled) {
            std::printf("Dispatcher: ending: SMS%s and after to %s not sent\n", which.c_str(), to.c_str());
            break;
        }
        const char* meaning = result == 0    ? "sent"
                              : unsure       ? "may have been sent: the modem did not confirm it; not sent again"
                              : result == -9 ? "refused by the modem, not sent"
                                             : "not sent";
        std::printf("Dispatcher: SMS%s to %s: %d (%s)\n", which.c_str(), to.c_str(), result, meaning);
        std::fflush(stdout);
    }
    std::fflush(stdout);
}

}  // namespace dispatcher
