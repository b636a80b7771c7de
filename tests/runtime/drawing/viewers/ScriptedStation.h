// A station channel whose server answers from a script, for the tests of
// the network-bound viewers and data windows: every request is recorded,
// and each outcome comes when the window pumps its channel.
#pragma once

#include "platform/platform.h"

#include "runtime/drawing/viewers/ListWindowFrame.h"
#include "runtime/drawing/viewers/ViewerStation.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace scriptedstation {

struct Sent {
    CString server;
    UINT code, param1, param2;
    CString text;
};

// What the server does with a request: a reply with its result and text,
// a time-out, or nothing yet.
struct Outcome {
    enum Kind { Reply, Timeout, Error, None } kind = None;
    UINT result = 0;
    CString text;
};

struct Script {
    std::vector<Sent> sent;
    std::function<Outcome(const Sent&)> answer;
    bool backup = false;
    int channels = 0;
    // The servers' answer limit (ms), and whether the client counts them in
    // use.
    DWORD answerLimit = 2000;
    bool inUse = true;
};
inline Script* g_script = nullptr;

class ScriptedChannel : public IViewerStationChannel {
public:
    ScriptedChannel(IViewerStationClient& sink, const CString& main, const CString& backup)
        : m_sink(sink), m_main(main), m_backup(backup), m_current(main) {}
    CString GetServerName() const override { return m_current; }
    bool IsServerInUse() override { return g_script->inUse; }
    BOOL Send(UINT code, BYTE, UINT param1, UINT param2, const CString& text, bool reply) override {
        const Sent s{m_current, code, param1, param2, text};
        g_script->sent.push_back(s);
        if (reply && g_script->answer) m_outcomes.push_back({s, g_script->answer(s)});
        return TRUE;
    }
    void Pump() override {
        auto due = std::exchange(m_outcomes, {});
        for (auto& [s, o] : due) {
            if (o.kind == Outcome::None) continue;
            CViewerStationRegistry::Get().Deliver(&m_sink, [&](IViewerStationClient& c) {
                if (o.kind == Outcome::Reply)
                    c.OnServerReply(s.code, s.param1, o.result, o.text);
                else if (o.kind == Outcome::Error)
                    c.OnServerError(s.code, long(o.result));
                else
                    c.OnServerTimeout(s.code);
            });
        }
    }
    DWORD GetAnswerLimit() const override { return g_script->answerLimit; }
    bool SwitchServer() override {
        if (m_backup.IsEmpty()) return false;
        m_current = m_current == m_main ? m_backup : m_main;
        return true;
    }
    ViewerLogOnUser FindLogOnUser() override { return {true, u"op", u"pw", false}; }

private:
    IViewerStationClient& m_sink;
    CString m_main, m_backup, m_current;
    std::vector<std::pair<Sent, Outcome>> m_outcomes;
};

inline std::unique_ptr<IViewerStationChannel> MakeChannel(CDrawObj&, IViewerStationClient& sink, const CString& main,
                                                          const CString& backup) {
    ++g_script->channels;
    return std::make_unique<ScriptedChannel>(sink, main, backup);
}

inline Outcome Reply(UINT result, const CString& text = CString()) { return {Outcome::Reply, result, text}; }
inline Outcome Nothing() { return Outcome{Outcome::None, 0, CString()}; }
inline Outcome TimedOut() { return Outcome{Outcome::Timeout, 0, CString()}; }
// The transport's error code, as the messenger reports a failed delivery.
inline Outcome TransportError(UINT code) { return Outcome{Outcome::Error, code, CString()}; }

// Answers a log-on with session 7 and build 1152.
inline Outcome LogOnOr(const Sent& s, const std::function<Outcome(const Sent&)>& rest) {
    if (s.code == VIEWERNET_LOGON) return Reply(1, u"7|1152");
    return rest(s);
}

inline int CountCode(const Script& script, UINT code) {
    int n = 0;
    for (const Sent& s : script.sent) n += s.code == code;
    return n;
}

}  // namespace scriptedstation
