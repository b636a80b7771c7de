// The runtime's end of the remote-access router's link: one registered
// window message to the "SHMIConnector" window, its kinds in wParam, and the
// XML documents that travel in named shared memories.
#pragma once

#include "runtime/connector/MemoryMappedFile.h"
#include "runtime/connector/MessageRouter.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml2.h>

using WStringPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Name and last-modified text of each log: data loggers, historical logs,
// variable traces.
struct AvailableLogList {
    WStringPairs DataLoggers, HistoricalLogs, VariableTraces;
};

struct LogRequest {
    std::vector<std::u16string> DataLoggers, HistoricalLogs, VariableTraces;
};

struct SmsMessage {
    std::u16string Sender, Text, TimeStamp;
};

// What the connector asks of the running program (the application installs
// it). Every call may block; each takes its own time limit.
class IRemoteAccessProject {
public:
    virtual ~IRemoteAccessProject() = default;
    virtual bool IsStartupComplete() = 0;
    virtual bool HasActiveProject() = 0;
    // False when the log writers did not all answer within the time.
    virtual bool ListLogs(AvailableLogList& logs, DWORD timeout) = 0;
    virtual bool ExportLogs(const LogRequest& request, DWORD timeout) = 0;
    virtual void SetIncomingSms(const SmsMessage& sms) = 0;
    virtual void SetServiceConnected(LONG value) = 0;
    virtual void SetSessionCount(LONG value) = 0;
};

std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

class XMLSerializer {
public:
    XMLSerializer();
    virtual ~XMLSerializer() = default;
    virtual void Serialize() = 0;
    std::string ToString();

protected:
    tinyxml2::XMLDocument m_document;
};

class AvailableLogsSerializer : public XMLSerializer {
public:
    explicit AvailableLogsSerializer(const AvailableLogList* logs) : m_logs(logs) {}
    void Serialize() override;

private:
    const AvailableLogList* m_logs;
};

class LogRequestDeserializer {
public:
    LogRequestDeserializer(std::string text, LogRequest* request);
    // Throws std::logic_error on a malformed request.
    void Parse();

private:
    std::string m_text;
    LogRequest* m_request;
    tinyxml2::XMLDocument m_document;
    tinyxml2::XMLElement* m_start = nullptr;
};

class AvailableSmsDeserializer {
public:
    AvailableSmsDeserializer(std::string text, SmsMessage* sms);
    // Throws std::runtime_error on a malformed document.
    void Parse();

private:
    std::string m_text;
    SmsMessage* m_sms;
    tinyxml2::XMLDocument m_document;
    tinyxml2::XMLElement* m_start = nullptr;
};

class SHMIKelmoraConnector : public kovel::MESSAGEHANDLER {
public:
    enum Result : LRESULT { Done = 0, Failed = 1, NoProject = 2 };
    enum Kind : WPARAM { ListLogs = 1, ExportLogs = 2, IncomingSms = 3, ServiceConnected = 4, SessionCount = 6 };
    // How long a request waits for the program's start and for the log
    // writers before it answers Failed.
    static constexpr DWORD kStartupWait = 120000, kServiceWait = 60000;

    SHMIKelmoraConnector(SHMIConnectorServer& server, IRemoteAccessProject* project);
    ~SHMIKelmoraConnector() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    UINT MessageId() const { return m_message; }
    // For tests: shorter waits.
    void SetWaits(DWORD startup, DWORD service) {
        m_startupWait = startup;
        m_serviceWait = service;
    }

    LRESULT SendAvailableLogs();
    LRESULT ExportRemoteLogs();
    LRESULT ReceiveSms();
    void WriteAvailableLogs(const std::string& text);
    // False when the memory is missing or holds no document.
    bool ReadLogRequest(std::string& text);
    bool ReadAvailableSms(std::string& text);

private:
    // The start-up wait, then whether a project serves the request.
    LRESULT Ready();

    std::unique_ptr<MemoryMappedFile> m_availableLogs, m_exportLogs, m_sms;
    IRemoteAccessProject* m_project;
    UINT m_message;
    DWORD m_startupWait = kStartupWait, m_serviceWait = kServiceWait;
    SHMIConnectorServer* m_server;
};

// The shared memories' names.
inline constexpr char16_t kAvailableLogsMemory[] = u"Local\\AvailableLogsSHMIMMF";
inline constexpr char16_t kExportLogsMemory[] = u"Local\\ExportLogsSHMIMMF";
inline constexpr char16_t kSmsMemory[] = u"Local\\AvailableSms";
// The largest document the connector takes from the router.
inline constexpr DWORD kMaxRouterDocument = 16u << 20;

// Checks a memory the router made before anything of it is read: a UTF-8
// XML document ("<" first, after an optional byte-order mark and white
// space) ended by a zero byte within the region. The text before the zero
// byte, or nothing.
bool ReadRouterDocument(const std::vector<uint8_t>& bytes, std::string& text);

// The program's connector: the server, the handler and the thread, made
// once; Stop undoes them.
class RemoteAccessConnector {
public:
    static bool Start(IRemoteAccessProject* project);
    static void Stop();
    static SHMIKelmoraConnector* Handler();
    static SHMIConnectorServer* Server();
};
