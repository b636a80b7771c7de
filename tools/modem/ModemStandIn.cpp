// The stand-in modem's dialogue.
#include "platform/platform.h"

#include "tools/modem/ModemStandIn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace modemstandin {
namespace {

// Plays a modem on the master side of a pseudo-terminal. Run, on its own thread, gathers bytes and
// cuts them into command lines for Handle or, after AT+CMGS, into a message for Body; both answer
// through Reply. The configuration is also live state: PIN state, message format and service
// centre change as commands arrive. Other threads look at the recorded commands, messages and PIN
// state under m_lock, while the rest of the dialogue belongs to the modem's thread.
std::string Verb(const std::string& line) {
    const size_t end = line.find_first_of("=?");
    return end == std::string::npos ? line : line.substr(0, end);
}

// Takes off one pair of quotes, and only when both are there; a lone quote stays.
std::string Unquoted(std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

// The cast matters: toupper is undefined for a negative char, which a byte above 0x7F can be. The
// length does not change, which Handle relies on.
std::string Upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

ModemStandIn::ModemStandIn(Config config) : m_config(std::move(config)) {}

ModemStandIn::~ModemStandIn() { Stop(); }

// After a failure the master may stay open; Stop or the destructor closes it.
bool ModemStandIn::Start(const std::string& link) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return false;
    const char* slave = ptsname(m_master);
    if (!slave) return false;
    // The slave is opened just long enough to make it raw. Otherwise the terminal would echo the
    // modem's answers back to it and translate line ends.
    int fd = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        close(fd);
    }
    struct stat st;
    // lstat looks at the link itself, so a link left behind whose terminal is gone is found too;
    // symlink would fail on it.
    if (lstat(link.c_str(), &st) == 0) unlink(link.c_str());
    if (symlink(slave, link.c_str()) != 0) return false;
    // Set only once the link exists, so that Stop does not remove a link this object failed to
    // make.
    m_link = link;
    m_thread = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    return m_thread != nullptr;
}

// The thread is waited for before the master is closed, because it polls and writes that
// descriptor. Each member is reset, so the destructor can call this again. m_stop stays set: an
// object serves one run.
void ModemStandIn::Stop() {
    m_stop = true;
    if (m_thread) {
        WaitForSingleObject(m_thread, 5000);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (!m_link.empty()) unlink(m_link.c_str());
    m_link.clear();
    if (m_master >= 0) close(m_master);
    m_master = -1;
}

std::vector<std::string> ModemStandIn::Commands() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

std::vector<Message> ModemStandIn::Messages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

bool ModemStandIn::WaitForMessages(size_t count, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (Messages().size() >= count) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 32. With ms 0 the messages are looked at once.
        if (GetTickCount() - start >= ms) return false;
        Sleep(10);
    }
}

std::string ModemStandIn::PinState() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_config.pinState;
}

DWORD WINAPI ModemStandIn::Main(LPVOID self) {
    plat::SetThreadName("modem-standin");
    static_cast<ModemStandIn*>(self)->Run();
    return 0;
}

void ModemStandIn::Reply(const std::string& text) {
    // The two halves need at least two characters; a shorter text goes out whole.
    if (m_config.replyGap > 0 && text.size() > 1) {
        const size_t half = text.size() / 2;
        Write(text.substr(0, half));
        Sleep(DWORD(m_config.replyGap));
        Write(text.substr(half));
    } else {
        Write(text);
    }
}

void ModemStandIn::Write(const std::string& text) {
    // One write, so that the answer arrives as one block.
    size_t done = 0;
    // The master does not block, so a full terminal gives EAGAIN and the rest is tried again after
    // 1 ms, until the reader makes room or m_stop is set. Another error drops the rest.
    while (done < text.size() && !m_stop) {
        const ssize_t n = write(m_master, text.data() + done, text.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            Sleep(1);
    }
}

void ModemStandIn::Run() {
    std::string input;
    char buffer[4096];
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        // The short timeout lets the loop see m_stop within about 20 ms when nothing arrives.
        poll(&p, 1, 20);
        if (p.revents & POLLHUP) {
            // Nobody holds the port: forget what a half-sent command left.
            if (!m_config.keepsState) {
                input.clear();
                m_inBody = false;
            }
            // poll returns at once while the line is hung up; without this pause the loop would
            // spin.
            Sleep(10);
            continue;
        }
        if (!(p.revents & POLLIN)) continue;
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0) continue;
        input.append(buffer, size_t(n));
        // One read may hold several commands, or a command with its body. The mode is looked at
        // again for each piece, since Handle may just have set m_inBody; what is incomplete waits
        // in input for the next read.
        for (;;) {
            if (m_inBody) {
                const size_t end = input.find_first_of("\x1A\x1B");
                if (end == std::string::npos) break;
                const bool cancelled = input[end] == '\x1B';
                const std::string body = input.substr(0, end);
                input.erase(0, end + 1);
                m_inBody = false;
                if (cancelled)
                    Reply("\r\nOK\r\n");
                else
                    Body(body);
                continue;
            }
            // Outside a body an ESC is nothing (it cancels a body only).
            const auto lineEnd = std::find(input.begin(), input.end(), '\r');
            // Stops at the first CR, because an ESC behind it may belong to the body that this
            // very command opens, and there it must still cancel.
            input.erase(std::remove(input.begin(), lineEnd, '\x1B'), lineEnd);
            const size_t cr = input.find('\r');
            if (cr == std::string::npos) break;
            std::string line = input.substr(0, cr);
            input.erase(0, cr + 1);
            while (!line.empty() && (line[0] == '\n' || line[0] == ' ')) line.erase(0, 1);
            if (!line.empty()) Handle(line);
        }
    }
}

void ModemStandIn::Unsolicited(const std::string& key) {
    auto it = m_config.unsolicited.find(key);
    if (it == m_config.unsolicited.end()) return;
    Reply(it->second);
    Sleep(DWORD(m_config.unsolicitedPause));
}

// The message is recorded before the delay and the answer, so WaitForMessages can return while the
// sender is still waiting. It stays recorded even if a "BODY" reply then reports an error.
void ModemStandIn::Body(const std::string& body) {
    m_pending.body = body;
    bool good = true;
    if (m_pending.pdu) {
        // The octet count of AT+CMGS leaves out the service-centre part.
        unsigned scaOctets = 0;
        // The first octet gives the length of the service-centre part. A body of 56 digits
        // starting with "07" has 28 octets, and 28 - 1 - 7 = 20 must match AT+CMGS=20.
        if (body.size() >= 2) scaOctets = unsigned(std::strtoul(body.substr(0, 2).c_str(), nullptr, 16));
        good = body.size() % 2 == 0 && int((body.size() / 2) - 1 - scaOctets) == m_pending.length;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (good) m_messages.push_back(m_pending);
    }
    Unsolicited("BODY");
    if (!m_config.confirm) return;
    // Waits in steps of 10 ms so that Stop need not sit out a long delay.
    for (const DWORD start = GetTickCount(); !m_stop && GetTickCount() - start < DWORD(m_config.confirmDelay);)
        Sleep(10);
    if (auto it = m_config.replies.find("BODY"); it != m_config.replies.end()) {
        Reply(it->second);
        return;
    }
    if (!good) {
        Reply("\r\n+CMS ERROR: 304\r\n");
        return;
    }
    // The reference starts at 1 and counts only messages confirmed here.
    Reply("\r\n+CMGS: " + std::to_string(++m_messageReference) + "\r\n\r\nOK\r\n");
}

void ModemStandIn::Handle(const std::string& line) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.push_back(line);
    }
    const std::string upper = Upper(line);
    // Taken from the upper-case line, so the keys in silent, errors, replies and unsolicited must
    // be upper case to match.
    const std::string verb = Verb(upper);
    if (m_config.echo) Reply(line + "\r");
    Unsolicited(verb);
    // These overrides rank silent, errors, replies, and come after the echo and the unsolicited
    // text. They leave before any state changes: an AT+CMGS answered here opens no body, and the
    // text that follows is read as commands.
    if (m_config.silent.count(verb)) return;
    if (m_config.errors.count(verb)) {
        Reply("\r\nERROR\r\n");
        return;
    }
    if (auto it = m_config.replies.find(verb); it != m_config.replies.end()) {
        Reply(it->second);
        return;
    }
    const std::string ok = "\r\nOK\r\n";
    // Cut from the line as sent, since PINs and quoted text must keep their case; the verb and its
    // "=" are skipped.
    const std::string argument = line.size() > verb.size() + 1 ? line.substr(verb.size() + 1) : std::string();
    if (upper.compare(0, 2, "AT") != 0) {
        Reply("\r\nERROR\r\n");
    } else if (upper == "AT+CPIN?") {
        Reply("\r\n+CPIN: " + PinState() + "\r\n" + ok);
    } else if (verb == "AT+CPIN" || verb == "AT+CPIN2") {
        // Read before the lock below is taken, because PinState locks the same mutex, which is not
        // recursive.
        std::string state = PinState();
        std::string code = argument, newPin;
        if (const size_t comma = argument.find(','); comma != std::string::npos) {
            code = argument.substr(0, comma);
            newPin = Unquoted(argument.substr(comma + 1));
        }
        code = Unquoted(code);
        bool accepted = false;
        std::lock_guard<std::mutex> guard(m_lock);
        if (verb == "AT+CPIN2" && state == "SIM PIN2" && code == m_config.pin2) {
            accepted = true;
        } else if (verb == "AT+CPIN" && state == "SIM PIN" && newPin.empty() && code == m_config.pin) {
            accepted = true;
        } else if (verb == "AT+CPIN" && state == "SIM PUK" && code == m_config.puk && !newPin.empty()) {
            m_config.pin = newPin;
            accepted = true;
        } else if (state == "SIM PIN" && --m_config.pinTries <= 0) {
            m_config.pinState = "SIM PUK";
        }
        if (accepted) m_config.pinState = "READY";
        Reply(accepted ? ok : "\r\n+CME ERROR: 16\r\n");
    } else if (upper == "AT+CSCA?") {
        Reply("\r\n+CSCA: \"" + m_config.serviceCentre + "\",145\r\n" + ok);
    } else if (verb == "AT+CSCA") {
        m_config.serviceCentre = Unquoted(argument.substr(0, argument.find(',')));
        Reply(ok);
    } else if (upper == "AT+CMGF?") {
        Reply("\r\n+CMGF: " + std::to_string(m_config.format) + "\r\n" + ok);
    } else if (verb == "AT+CMGF") {
        if (m_config.formatErrors > 0) {
            --m_config.formatErrors;
            Reply("\r\nERROR\r\n");
        } else {
            m_config.format = std::atoi(argument.c_str());
            Reply(ok);
        }
    } else if (verb == "AT+CSCS") {
        m_charset = Unquoted(argument);
        Reply(ok);
    } else if (verb == "AT+CMGS") {
        // A fresh message, so nothing of an earlier one remains. It takes the character set in
        // force now.
        m_pending = Message();
        m_pending.pdu = m_config.format == 0;
        m_pending.charset = m_charset;
        if (m_pending.pdu)
            m_pending.length = std::atoi(argument.c_str());
        else
            m_pending.destination = Unquoted(argument.substr(0, argument.find(',')));
        // Set even when the prompt is held back, so that what follows is still taken as the body.
        m_inBody = true;
        if (m_config.promptsLost > 0)
            --m_config.promptsLost;
        else
            Reply("\r\n> ");
    } else {
        Reply(ok);  // AT, ATZ, ATE0, AT+CSMP ...
    }
}

}  // namespace modemstandin
