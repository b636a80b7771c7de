// The server's alarm and project-service requests over the project's
// services: alarm rows, acknowledge and reset, plans, scripts and
// statistics, each command checked against the source's user level.
#include "platform/platform.h"

#include "runtime/network/ServerProjectRequests.h"

#include "runtime/foundation/PathHelpers.h"
#include "runtime/network/NetSourceMonitor.h"

#include <map>
#include <mutex>

namespace {

INetProjectServices* g_services = nullptr;

// The scheduler name of a plan request: "[child|]scheduler".
void SplitScheduler(const CString& text, CString& child, CString& scheduler) {
    const int bar = text.Find(u'|');
    if (bar < 0) {
        child.Empty();
        scheduler = text;
    } else {
        child = text.Left(bar);
        scheduler = text.Mid(bar + 1);
    }
}

bool MayCommand(CWdeDoc* project, const CNetUser* user) {
    return user && g_services->UserLevel(project, user) >= kRemoteCommandLevel;
}

}  // namespace

void InstallNetProjectServices(INetProjectServices* services) { g_services = services; }
INetProjectServices* GetNetProjectServices() { return g_services; }

// ---- Alarm rows -------------------------------------------------------------------------

CString RunAlarmRowsJob(CWdeDoc* project, NetAlarmQueues q, bool listMode, int32_t countOrId,
                        const netjobs::AlarmClient& client, const std::function<bool(CAlarmThresholdObject*)>& matches,
                        const CString& notFound, const std::function<bool(CAlarmThresholdObject*)>& mayRead) {
    if (!g_services) return notFound;
    const double now = COleDateTime::GetCurrentTime();
    auto format = [&](CAlarmThresholdObject* t, bool idOnly) {
        netjobs::AlarmRowData row;
        g_services->ReadAlarmRow(t, row);
        return netjobs::FormatAlarmRow(row, client, idOnly, now);
    };
    if (!listMode) {
        CAlarmThresholdObject* t = g_services->FindAlarm(project, DWORD(countOrId));
        // A threshold the user may not read is not disclosed.
        if (!t || (mayRead && !mayRead(t))) return notFound;
        return format(t, false);
    }
    const uint32_t count = uint32_t(countOrId);
    CString rows;
    bool fromQueue;
    {
        std::lock_guard guard(q.queueLock);
        fromQueue = !q.queue.empty();
    }
    if (fromQueue) {
        for (uint32_t n = 0; n < count; ++n) {
            CAlarmThresholdObject* t;
            {
                std::lock_guard guard(q.queueLock);
                if (q.queue.empty()) break;
                t = q.queue.front();
                q.queue.pop_front();
            }
            rows += format(t, !matches(t));
        }
        return rows;
    }
    {
        std::lock_guard guard(q.changedLock);
        for (CAlarmThresholdObject* t : q.changed) q.inProgress.push_back(t);
        q.changed.clear();
    }
    uint32_t n = 0;
    for (CAlarmThresholdObject* t : q.inProgress) {
        if (n++ >= count) break;
        rows += format(t, !matches(t));
    }
    q.inProgress.clear();
    return rows;
}

bool MatchesAlarmFilter(CWdeDoc* project, const CNetUser* user, const NetAlarmFilter& f, CAlarmThresholdObject* t) {
    if (!g_services || !t) return false;
    CString area, text;
    DWORD severity = 0;
    int status = 0;
    g_services->ReadAlarmFilterInfo(t, area, text, severity, status);
    if (!f.area.IsEmpty() && !WildcardMatch(area, f.area)) return false;
    if (f.severity != 0) {
        const DWORD wanted = DWORD(f.severity);
        if (f.mode == 0 && severity != wanted) return false;
        if (f.mode == 1 && severity > wanted) return false;
        if (f.mode == 2 && severity < wanted) return false;
    }
    if (!f.text.IsEmpty() && !WildcardMatch(text, f.text)) return false;
    const uint16_t bit = status == 1 ? 0x08 : status == 2 ? 0x04 : status == 3 ? 0x01 : status == 4 ? 0x02 : 0x10;
    if ((f.statusMask & bit) == 0) return false;
    return g_services->CanReadAlarm(project, t, user);
}

// ---- Alarm requests ---------------------------------------------------------------------

NetAlarmAckAnswer AcknowledgeAlarms(CWdeDoc* project, const CNetUser* user, const CString& areaFilter, int32_t id,
                                    const CString& comment, int clientVersion) {
    NetAlarmAckAnswer a;
    if (id == -2) {
        a.probe = true;
        return a;
    }
    if (!g_services) {
        a.answer = 3;
        return a;
    }
    if (id == -1) {
        std::vector<DWORD> needComment;
        const bool collect = clientVersion >= 1087;
        g_services->AckAlarms(project, user, areaFilter, nullptr, collect, collect ? &needComment : nullptr);
        for (DWORD uid : needComment) {
            CString n;
            n.Format(u"%lu", static_cast<unsigned long>(uid));
            if (!a.reply.IsEmpty()) a.reply += u"|";
            a.reply += n;
        }
        return a;
    }
    CAlarmThresholdObject* t = g_services->FindAlarm(project, DWORD(id));
    if (!t) {
        a.answer = 3;
        return a;
    }
    if (!g_services->CanWriteAlarm(project, t, user)) {
        a.answer = 1001;
        return a;
    }
    NetAlarmAckInfo info;
    g_services->ReadAlarmAckInfo(t, info);
    if (info.commentOnAck && info.supportAck && (info.status == 3 || info.status == 1) && comment.IsEmpty() &&
        clientVersion >= 1050) {
        auto time = [](const SYSTEMTIME& st) {
            COleDateTime d(st);
            return d.GetStatus() == COleDateTime::valid && (st.wYear || st.wMonth || st.wDay) ? d.Format() : CString();
        };
        const CString off = info.status == 1 || info.status == 2 ? time(info.timeOff) : CString();
        a.reply.Format(u"%s|%s|%s|%s|%s", info.text.GetString(), info.help.GetString(),
                       netjobs::AlarmStatusName(info.status).GetString(), time(info.timeOn).GetString(),
                       off.GetString());
        a.answer = 1043;
        return a;
    }
    if (!comment.IsEmpty()) g_services->SetAlarmComment(t, comment);
    g_services->AckAlarms(project, user, areaFilter, t, false, nullptr);
    return a;
}

uint32_t ResetAlarms(CWdeDoc* project, const CNetUser* user, const CString& areaFilter, int32_t id) {
    if (!g_services) return 3;
    if (id == -1) {
        g_services->ResetAlarms(project, user, areaFilter, nullptr);
        return 1;
    }
    CAlarmThresholdObject* t = g_services->FindAlarm(project, DWORD(id));
    if (!t) return 3;
    if (!g_services->CanWriteAlarm(project, t, user)) return 1001;
    g_services->ResetAlarms(project, user, areaFilter, t);
    return 1;
}

uint32_t AlarmAreaState(CWdeDoc* project, const CString& area, bool on) {
    if (!g_services) return 3;
    return (on ? g_services->IsAlarmAreaOn(project, area) : g_services->IsAlarmAreaActive(project, area)) ? 1 : 3;
}

// ---- Project service requests ----------------------------------------------------------

uint32_t ReadSchedulerPlan(CWdeDoc* project, const CNetUser* user, int form, const CString& text, CString& reply) {
    if (!g_services || form < 0 || form > 3) return 3;
    CString child, scheduler;
    SplitScheduler(text, child, scheduler);
    return g_services->ReadSchedulerPlan(project, user, child, scheduler, form, reply) ? 1 : 3;
}

uint32_t WriteSchedulerPlan(CWdeDoc* project, const CNetUser* user, int form, const CString& text) {
    const int tab = text.Find(u'\t');
    if (!g_services || tab < 0 || form < 0 || form > 3) return 3;
    CString child, scheduler;
    SplitScheduler(text.Left(tab), child, scheduler);
    return g_services->WriteSchedulerPlan(project, user, child, scheduler, form, text.Mid(tab + 1));
}

uint32_t RunOrStopScript(CWdeDoc* project, const CNetUser* user, bool stop, const CString& script) {
    if (!g_services) return 3;
    if (!MayCommand(project, user)) return 1001;
    // The name of one of the project's scripts and nothing else: no path to
    // a file elsewhere, no parameters behind a comma.
    if (!IsProjectResourceName(script, false) || script.Find(u',') >= 0) return 3;
    return g_services->RunScript(project, script, stop) ? 1 : 3;
}

uint32_t RunEvent(CWdeDoc* project, const CNetUser* user, const CString& event) {
    if (!g_services) return 3;
    if (!MayCommand(project, user)) return 1001;
    return g_services->ExecuteEvent(project, event) ? 1 : 3;
}

uint32_t RestartProject(CWdeDoc* project, const CNetUser* user) {
    // The level is asked whether or not password management is on: a restart
    // stops the plant's whole run.
    if (!g_services || !user || g_services->UserLevel(project, user) < kRestartLevel) return 3;
    g_services->RequestRestart(project, user->Name);
    return 1;
}

namespace {

// Who holds the trace of a script: one source at a time. Keyed by project and
// the script's name in lower case (script names are not case-sensitive).
std::mutex g_traceLock;
std::map<std::pair<CWdeDoc*, std::u16string>, const void*> g_traceHolders;

std::pair<CWdeDoc*, std::u16string> TraceKey(CWdeDoc* project, const CString& script) {
    CString lower = script;
    lower.MakeLower();
    return {project, lower.Str()};
}

}  // namespace

uint32_t ScriptRemoteTrace(CWdeDoc* project, const CNetUser* user, const void* source, int32_t claim,
                           const CString& text, CString& reply, CString& script) {
    reply.Empty();
    if (text.IsEmpty()) return 0;
    const int tab = text.Find(u'\t');
    if (!g_services || tab < 0) return 3;
    if (!MayCommand(project, user)) return 1001;
    script = text.Left(tab);
    if (!g_services->HasScriptExecuter(project, script)) return 3;
    {
        std::lock_guard guard(g_traceLock);
        const auto key = TraceKey(project, script);
        const auto held = g_traceHolders.find(key);
        // Only the holder releases the trace or exchanges its lines: another
        // source could otherwise end it or take its lines.
        if (claim == 0) {
            if (held == g_traceHolders.end() || held->second != source) return 9;
            g_services->SetScriptTrace(project, script, false);
            g_traceHolders.erase(held);
        } else if (claim != -1) {
            if (held != g_traceHolders.end() || !g_services->SetScriptTrace(project, script, true)) return 9;
            g_traceHolders[key] = source;
        } else if (held != g_traceHolders.end() && held->second != source) {
            return 9;
        }
    }
    const CString input = text.Mid(tab + 1);
    if (!input.IsEmpty()) g_services->QueueScriptInput(project, script, input);
    g_services->TakeScriptOutput(project, script, reply);
    return 1;
}

void ReleaseScriptTrace(CWdeDoc* project, const CString& script, const void* source) {
    std::lock_guard guard(g_traceLock);
    const auto held = g_traceHolders.find(TraceKey(project, script));
    if (held == g_traceHolders.end() || held->second != source) return;
    if (g_services) g_services->SetScriptTrace(project, script, false);
    g_traceHolders.erase(held);
}

// ---- Lists and statistics --------------------------------------------------------------

CString RunSchedulerListJob(CWdeDoc* project, const CNetUser* user, const CString& child) {
    CString list;
    if (!g_services) return list;
    CWdeDoc* target = child.IsEmpty() ? project : g_services->GetChildProject(project, child);
    if (child.IsEmpty() || target) g_services->GetSchedulerNameList(target, user, list);
    return list;
}

CString RunVariableListJob(CWdeDoc* project, const CNetUser* user, const CString& child) {
    CString list;
    if (!g_services) return list;
    CWdeDoc* target = child.IsEmpty() ? project : g_services->GetChildProject(project, child);
    if (child.IsEmpty() || target) g_services->GetVariableNameList(target, user, list);
    return list;
}

CString RunStatisticsJob(CWdeDoc* project, int kind, const NetClientCounts& clients) {
    return g_services ? g_services->GetStatisticsXml(project, kind, clients) : CString();
}
