// The alarm requests (1015-1019, 1040, 1046, 1047), the source's alarm
// observer slot and its alarm filter.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "runtime/network/MessageText.h"
#include "runtime/network/ServerProjectRequests.h"

#include <algorithm>

using MsgConnect::MCMessage;

namespace {

const CNetUser* UserOf(const CNetSourceMonitor* s) { return s->HasUser ? &s->User : nullptr; }

CString Line(const char16_t* format, int value, uint32_t answer) {
    CString line;
    line.Format(format, value, int(answer));
    return line;
}

}  // namespace

// Takes the request text out and blanks it before the switch, so a reply carries text only where a
// case sets it. Every case fills m->Result.
void CNetworkServer::HandleAlarmRequest(CNetSourceMonitor* s, MCMessage* m, bool& handled) {
    handled = true;
    CString text;
    GetMessageText(*m, text);
    SetMessageText(*m, CString());
    CWdeDoc* project = s->GetProjectDoc();
    INetworkProject* link = GetProjectLink();
    const int32_t param = int32_t(m->Param1);
    switch (m->MsgCode) {
    // Each start of monitoring replaces the whole filter. "A", tab, "B", tab, "500", tab, "1"
    // gives area A, text B, severity 500 and mode 1; with only two or three fields the severity
    // and mode stay 0.
    case 1015: {
        s->AlarmStatusMask = uint16_t(m->Param1 & 0xFFFF);
        s->AlarmAreaFilter.Empty();
        s->AlarmTextFilter.Empty();
        s->AlarmSeverityFilter = 0;
        s->AlarmSeverityMode = 0;
        std::vector<CString> fields;
        // Empty fields are kept because their position carries the meaning: an empty text gives
        // one empty field, and a trailing tab adds one at the end.
        for (int start = 0;;) {
            const int tab = text.Find(u'\t', start);
            fields.push_back(tab < 0 ? text.Mid(start) : text.Mid(start, tab - start));
            if (tab < 0) break;
            start = tab + 1;
        }
        // A text without a tab sets no filter.
        if (fields.size() >= 2) {
            s->AlarmAreaFilter = fields[0];
            s->AlarmTextFilter = fields[1];
        }
        if (fields.size() >= 4) {
            s->AlarmSeverityFilter = _wtol(fields[2].GetString());
            s->AlarmSeverityMode = uint8_t(_wtol(fields[3].GetString()));
        }
        // Only the change from off to on registers the observer; a repeated 1015 just changes the
        // filter. The queue's lock is held while its address is handed over.
        if (!s->AlarmMonitoring.exchange(true) && link) {
            std::lock_guard guard(s->AlarmQueueLock);
            link->RegisterAlarmObserver(s, &s->AlarmQueue);
        }
        m->Result = 1;
        CString line;
        line.Format(u"Requested Alarms monitoring get (%s, %d), Result = %d", text.GetString(), param, 1);
        s->WriteActivityLine(line);
        break;
    }
    case 1016: {
        // Taken before the handshake, so it tells the state in which the request arrived.
        const bool first = !s->IsJobRequested(JobAlarmRows);
        // The lambda stores this request's parameters for the job; an empty text becomes -1. When
        // the handshake returns true, the finished rows are moved into the reply and AlarmResult
        // is emptied.
        if (JobHandshake(s, JobAlarmRows, m, [&] {
                s->AlarmListMode = (m->Param1 & 1) != 0;
                s->AlarmCountOrId = text.IsEmpty() ? -1 : _wtol(text.GetString());
            })) {
            SetMessageText(*m, s->AlarmResult);
            s->AlarmResult.Empty();
            m->Result = 1;
            s->WriteActivityLine(Line(u"Fetched Alarms (%d), Result = %d", param, 1));
        } else if (first) {
            // The sound state travels in the otherwise empty reply, and only when it differs from
            // the last one told: "1" for sounding, "0" for silent.
            const bool sounding = s->Sounding.load();
            if (sounding != s->ReportedSoundState) {
                s->ReportedSoundState = sounding;
                SetMessageText(*m, sounding ? CString(u"1") : CString(u"0"));
            }
        }
        break;
    }
    case 1017:
        // Row and sound monitoring share one registration, so it is given up only when both are
        // off. The exchange makes a second stop skip this step.
        if (s->AlarmMonitoring.exchange(false) && !s->AlarmSoundMonitoring.load() && link)
            link->UnregisterAlarmObserver(s);
        {
            std::lock_guard guard(s->AlarmQueueLock);
            s->AlarmQueue.clear();
        }
        m->Result = 1;
        s->WriteActivityLine(u"Requested Alarms monitoring Stop, Result = 1");
        break;
    case 1018: {
        // The area filter set by the last 1015 also limits what is acknowledged. A probe answer
        // goes back under code 1043 in the same message.
        const NetAlarmAckAnswer a =
            AcknowledgeAlarms(project, UserOf(s), s->AlarmAreaFilter, param, text, s->ClientVersion);
        if (a.probe) m->MsgCode = 1043;
        if (!a.reply.IsEmpty()) SetMessageText(*m, a.reply);
        m->Result = a.answer;
        s->WriteActivityLine(Line(u"Requested Alarms ack (%d), Result = %d", param, a.answer));
        break;
    }
    case 1019: {
        const uint32_t answer = ResetAlarms(project, UserOf(s), s->AlarmAreaFilter, param);
        m->Result = answer;
        s->WriteActivityLine(Line(u"Requested Alarms reset (%d), Result = %d", param, answer));
        break;
    }
    case 1040: m->Result = AlarmAreaState(project, text, param != 0); break;
    case 1046:
        if (!s->AlarmSoundMonitoring.exchange(true)) {
            // Read the state once at the start, since later updates come only through
            // OnAlarmStateChanged. The null queue registers for sound alone, as field 9 of a
            // connect does.
            s->Sounding = link && link->HasSoundingAlarms(UserOf(s));
            if (link) link->RegisterAlarmObserver(s, nullptr);
        }
        m->Result = 1;
        s->WriteActivityLine(u"Start Alarms Sound monitoring, Result = 1");
        break;
    case 1047:
        if (s->AlarmSoundMonitoring.exchange(false)) {
            // The mirror of 1017: the observer stays registered while row monitoring still needs
            // it.
            if (!s->AlarmMonitoring.load() && link) link->UnregisterAlarmObserver(s);
            s->Sounding = false;
        }
        m->Result = 1;
        s->WriteActivityLine(u"Stop Alarms Sound monitoring, Result = 1");
        break;
    default: m->Result = 3; break;
    }
}

// The sound state is asked for afresh over all alarms of the user, because one threshold falling
// silent doesn't mean the others have. A threshold that changes three times before the list is
// emptied stands in it once.
void CNetSourceMonitor::OnAlarmStateChanged(CAlarmThresholdObject* threshold, int) {
    INetworkProject* link = Server ? Server->GetProjectLink() : nullptr;
    if (AlarmSoundMonitoring.load()) Sounding = link && link->HasSoundingAlarms(HasUser ? &User : nullptr);
    if (AlarmMonitoring.load() && threshold) {
        std::lock_guard guard(ChangedAlarmLock);
        if (std::find(ChangedAlarms.begin(), ChangedAlarms.end(), threshold) == ChangedAlarms.end())
            ChangedAlarms.push_back(threshold);
    }
}

BOOL CNetSourceMonitor::MatchesAlarmFilter(CAlarmThresholdObject* threshold) {
    NetAlarmFilter filter;
    filter.area = AlarmAreaFilter;
    filter.text = AlarmTextFilter;
    filter.severity = AlarmSeverityFilter;
    filter.mode = AlarmSeverityMode;
    filter.statusMask = AlarmStatusMask;
    // The leading :: picks the free function; without it the name would find this method.
    return ::MatchesAlarmFilter(GetProjectDoc(), HasUser ? &User : nullptr, filter, threshold) ? TRUE : FALSE;
}
