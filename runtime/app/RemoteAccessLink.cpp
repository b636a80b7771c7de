// The connector's requests reach the active project document. A log writer
// that does not answer in time leaves its request behind: the writer may
// still fill it, so it is not freed.
#include "platform/platform.h"

#include "runtime/app/RemoteAccessLink.h"

#include "runtime/app/RemoteLogs.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/connector/KelmoraConnector.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"

namespace {

CString ToCString(const std::u16string& s) { return CString(s.c_str(), int(s.size())); }
std::u16string ToU16(const CString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }

class CRemoteAccessLink : public IRemoteAccessProject {
public:
    bool IsStartupComplete() override { return GetGlobalData().m_bStartupComplete.load(); }
    bool HasActiveProject() override { return GetGlobalData().m_pDoc != nullptr; }

    bool ListLogs(AvailableLogList& logs, DWORD timeout) override {
        CWdeDoc* doc = GetGlobalData().m_pDoc;
        if (!doc) return false;
        auto* request = new RemoteLogsRequest;
        if (!doc->SignalRuntimeThreadsAndWait(*request, timeout)) return false;
        const std::pair<const std::vector<DataLoggerLogDescriptor>*, WStringPairs*> lists[] = {
            {&request->DataLoggers, &logs.DataLoggers},
            {&request->HistoricalLog, &logs.HistoricalLogs},
            {&request->Trace, &logs.VariableTraces},
        };
        for (const auto& [from, to] : lists)
            for (const DataLoggerLogDescriptor& d : *from) to->emplace_back(ToU16(d.Name), ToU16(d.LastModified));
        delete request;
        return true;
    }

    bool ExportLogs(const LogRequest& request, DWORD timeout) override {
        CWdeDoc* doc = GetGlobalData().m_pDoc;
        if (!doc) return false;
        auto* what = new RemoteLogExportRequest;
        // The data loggers match their quoted table names; a name is only
        // compared, never run as SQL.
        for (const std::u16string& name : request.DataLoggers) {
            CString quoted = ToCString(name);
            QuoteSQLName(quoted);
            what->DataLoggers.push_back(quoted);
        }
        for (const std::u16string& name : request.HistoricalLogs) what->HistoricalLog.push_back(ToCString(name));
        for (const std::u16string& name : request.VariableTraces) what->Trace.push_back(ToCString(name));
        if (!doc->SendLogExportAndWait(*what, timeout)) return false;
        delete what;
        return true;
    }

    void SetIncomingSms(const SmsMessage& sms) override {
        if (CWdeDoc* doc = GetGlobalData().m_pDoc)
            doc->SetSmsSystemVariables(ToCString(sms.Sender), ToCString(sms.Text), ToCString(sms.TimeStamp));
    }
    void SetServiceConnected(LONG value) override {
        if (CWdeDoc* doc = GetGlobalData().m_pDoc) doc->SetRemoteAccessServiceConnected(value);
    }
    void SetSessionCount(LONG value) override {
        if (CWdeDoc* doc = GetGlobalData().m_pDoc) doc->SetRemoteAccessSessionCount(value);
    }
};

CRemoteAccessLink g_link;

}  // namespace

void StartRemoteAccessConnector() { RemoteAccessConnector::Start(&g_link); }
void StopRemoteAccessConnector() { RemoteAccessConnector::Stop(); }
