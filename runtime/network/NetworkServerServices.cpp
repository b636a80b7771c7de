// The project service requests: logs and tables (1012-1014), schedulers
// (1034-1036), lists (1037), scripts and events (1038, 1039), recipes (1041)
// and maintenance (6001-6006).
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "runtime/network/MessageText.h"
#include "runtime/network/ServerProjectRequests.h"

#include <algorithm>

using MsgConnect::MCMessage;

namespace {

const CNetUser* UserOf(const CNetSourceMonitor* s) { return s->HasUser ? &s->User : nullptr; }

}  // namespace

void CNetworkServer::HandleProjectServiceRequest(CNetSourceMonitor* s, MCMessage* m, bool& handled) {
    handled = true;
    CString text;
    GetMessageText(*m, text);
    SetMessageText(*m, CString());
    CWdeDoc* project = s->GetProjectDoc();
    const int32_t param = int32_t(m->Param1);
    CString line;
    // A finished job whose request was given up (the client timed out, or
    // its window closed) still waits for its delivery; a request with
    // other parameters on the same session must not get it as its answer.
    auto dropStale = [&](ServerJobKind kind, bool same, CString& result) {
        if (same || !s->IsJobRequested(kind) || !s->IsJobDone(kind)) return;
        s->ClearJob(kind);
        result.Empty();
    };
    // A query job: parameters stored while idle, the result delivered once.
    auto query = [&](ServerJobKind kind, CString& parameters, uint32_t& maxRows, CString& result) {
        dropStale(kind, parameters == text && maxRows == m->Param1, result);
        if (!JobHandshake(s, kind, m, [&] {
                parameters = text;
                maxRows = m->Param1;
            }))
            return false;
        SetMessageText(*m, result);
        result.Empty();
        m->Result = 1;
        return true;
    };
    switch (m->MsgCode) {
    case 1012:
        if (query(JobHistoricalLog, s->HisLogParameters, s->HisLogMaxRows, s->HisLogResult)) {
            line.Format(u"Fetched His Log (%d), Result = %d", param, 1);
            s->WriteActivityLine(line);
        }
        break;
    case 1013: {
        const CString stored = s->DataLoggerParameters;
        if (query(JobDataLoggerQuery, s->DataLoggerParameters, s->DataLoggerMaxRows, s->DataLoggerResult)) {
            line.Format(u"Fetched DLR (%s, %d), Result = %d", stored.GetString(), param, 1);
            s->WriteActivityLine(line);
        }
        break;
    }
    case 1014: {
        const CString stored = s->TraceParameters;
        if (query(JobTraceQuery, s->TraceParameters, s->TraceMaxRows, s->TraceResult)) {
            line.Format(u"Fetched Trace DB (%s, %d), Result = %d", stored.GetString(), param, 1);
            s->WriteActivityLine(line);
        }
        break;
    }
    case 1041:
        dropStale(JobRecipe, s->RecipeParameters == text && s->RecipeOperation == param, s->RecipeResult);
        if (JobHandshake(s, JobRecipe, m, [&] {
                s->RecipeParameters = text;
                s->RecipeOperation = param;
            })) {
            SetMessageText(*m, s->RecipeResult);
            s->RecipeResult.Empty();
            m->Result = 1;
            line.Format(u"Fetched Recipe (%s), Result = %d", s->RecipeParameters.GetString(), 1);
            s->WriteActivityLine(line);
        }
        break;
    case 1036:
    case 1037: {
        const bool schedulers = m->MsgCode == 1036;
        if (JobHandshake(s, schedulers ? JobSchedulerList : JobVariableList, m, [&] { s->ListParameter = text; })) {
            SetMessageText(*m, schedulers ? s->SchedulerListResult : s->VariableListResult);
            m->Result = 1;
        }
        break;
    }
    case 6003:
    case 6004:
    case 6005: {
        const ServerJobKind kind = m->MsgCode == 6003   ? JobRuntimeStatistics
                                   : m->MsgCode == 6004 ? JobScriptStatistics
                                                        : JobLogicStatistics;
        CString& result = kind == JobRuntimeStatistics  ? s->RuntimeStatisticsResult
                          : kind == JobScriptStatistics ? s->ScriptStatisticsResult
                                                        : s->LogicStatisticsResult;
        // The server's sources are counted here, on the main thread that
        // owns their maps; the job runs on a worker.
        if (JobHandshake(s, kind, m, [&] {
                if (kind == JobRuntimeStatistics) s->StatisticsClients = CountClients();
            })) {
            SetMessageText(*m, result);
            result.Empty();
            m->Result = 1;
        }
        break;
    }
    case 1034: {
        CString plan;
        m->Result = ReadSchedulerPlan(project, UserOf(s), param, text, plan);
        if (m->Result == 1) SetMessageText(*m, plan);
        break;
    }
    case 1035: m->Result = WriteSchedulerPlan(project, UserOf(s), param, text); break;
    case 1038: m->Result = RunOrStopScript(project, UserOf(s), param != 0, text); break;
    case 1039: m->Result = RunEvent(project, UserOf(s), text); break;
    case 6001: m->Result = RestartProject(project, UserOf(s)); break;
    case 6002: m->Result = 3; break;
    case 6006: {
        CString reply, script;
        const uint32_t answer = ScriptRemoteTrace(project, UserOf(s), s, param, text, reply, script);
        if (answer == 0) break;
        m->Result = answer;
        if (answer == 1 && param != -1) {
            auto it = std::find(s->TracedScripts.begin(), s->TracedScripts.end(), script);
            if (param == 0 && it != s->TracedScripts.end()) s->TracedScripts.erase(it);
            if (param != 0 && it == s->TracedScripts.end()) s->TracedScripts.push_back(script);
        }
        if (answer == 1 && !reply.IsEmpty()) SetMessageText(*m, reply);
        break;
    }
    default: m->Result = 3; break;
    }
}
