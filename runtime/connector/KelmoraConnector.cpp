// The router's requests, one at a time on the connector thread: the log
// list (kind 1), the log export (2), an incoming SMS (3) and the state of the
// remote-access service (4, 6). Nothing here is logged: the router reads the
// results.
#include "platform/platform.h"

#include "runtime/connector/KelmoraConnector.h"

#include <cstring>
#include <iterator>
#include <stdexcept>

#include <utf8.h>

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

// ---- Documents.
XMLSerializer::XMLSerializer() : m_document(true, tinyxml2::PRESERVE_WHITESPACE) {}

std::string XMLSerializer::ToString() {
    Serialize();
    tinyxml2::XMLPrinter printer(nullptr, false);
    m_document.Print(&printer);
    return std::string(printer.CStr());
}

void AvailableLogsSerializer::Serialize() {
    m_document.InsertFirstChild(m_document.NewDeclaration());
    tinyxml2::XMLElement* root = m_document.NewElement("SHMIKelmoraConnector");
    m_document.InsertEndChild(root);
    tinyxml2::XMLElement* list = m_document.NewElement("AvailableLogList");
    root->InsertEndChild(list);
    const std::pair<const char*, const WStringPairs*> sections[] = {
        {"Dataloggers", &m_logs->DataLoggers},
        {"HistoricalLogs", &m_logs->HistoricalLogs},
        {"VariableTraces", &m_logs->VariableTraces},
    };
    for (const auto& [name, logs] : sections) {
        tinyxml2::XMLElement* section = m_document.NewElement(name);
        list->InsertEndChild(section);
        for (const auto& [logName, modified] : *logs) {
            tinyxml2::XMLElement* log = m_document.NewElement("Log");
            section->InsertEndChild(log);
            log->SetAttribute("Name", Utf16ToUtf8(logName).c_str());
            log->SetAttribute("DateTimeLastModified", Utf16ToUtf8(modified).c_str());
        }
    }
}

LogRequestDeserializer::LogRequestDeserializer(std::string text, LogRequest* request)
    : m_text(std::move(text)), m_request(request), m_document(true, tinyxml2::PRESERVE_WHITESPACE) {}

void LogRequestDeserializer::Parse() {
    m_document.Parse(m_text.data(), m_text.size());
    tinyxml2::XMLElement* root = m_document.FirstChildElement();
    m_start = root ? root->FirstChildElement("LogRequest") : nullptr;
    if (!m_start) throw std::logic_error("Required element not present in xml");
    const std::pair<const char*, std::vector<std::u16string>*> sections[] = {
        {"Dataloggers", &m_request->DataLoggers},
        {"HistoricalLogs", &m_request->HistoricalLogs},
        {"VariableTraces", &m_request->VariableTraces},
    };
    for (const auto& [name, list] : sections) {
        tinyxml2::XMLElement* section = m_start->FirstChildElement(name);
        if (!section) throw std::logic_error("Required element not present in xml");
        for (tinyxml2::XMLElement* log = section->FirstChildElement("Log"); log; log = log->NextSiblingElement("Log")) {
            const char* value = log->Attribute("Name");
            if (!value) throw std::logic_error("Name attribute required in xml");
            list->push_back(Utf8ToUtf16(value));
        }
    }
}

AvailableSmsDeserializer::AvailableSmsDeserializer(std::string text, SmsMessage* sms)
    : m_text(std::move(text)), m_sms(sms), m_document(true, tinyxml2::PRESERVE_WHITESPACE) {}

void AvailableSmsDeserializer::Parse() {
    m_document.Parse(m_text.data(), m_text.size());
    m_start = m_document.FirstChildElement();
    if (!m_start) throw std::runtime_error("No root node");
    const struct {
        const char* name;
        const char* missing;
        std::u16string* field;
    } fields[] = {
        {"TimeStamp", "TimeStamp not found", &m_sms->TimeStamp},
        {"Sender", "Sender not found", &m_sms->Sender},
        {"Text", "Text not found", &m_sms->Text},
    };
    for (const auto& f : fields) {
        tinyxml2::XMLElement* e = m_start->FirstChildElement(f.name);
        if (!e) throw std::runtime_error(f.missing);
        // An element without text is an empty value.
        const tinyxml2::XMLNode* first = e->FirstChild();
        *f.field = first && first->ToText() ? Utf8ToUtf16(first->Value()) : std::u16string();
    }
}

bool ReadRouterDocument(const std::vector<uint8_t>& bytes, std::string& text) {
    text.clear();
    if (bytes.empty()) return false;
    const auto* begin = bytes.data();
    const auto* end = static_cast<const uint8_t*>(std::memchr(begin, 0, bytes.size()));
    if (!end) return false;
    size_t i = 0;
    const size_t n = size_t(end - begin);
    if (n >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF) i = 3;
    while (i < n && (begin[i] == ' ' || begin[i] == '\t' || begin[i] == '\r' || begin[i] == '\n')) ++i;
    if (i >= n || begin[i] != '<') return false;
    text.assign(reinterpret_cast<const char*>(begin), n);
    return true;
}

// ---- The handler.
SHMIKelmoraConnector::SHMIKelmoraConnector(SHMIConnectorServer& server, IRemoteAccessProject* project)
    : m_project(project), m_message(RegisterWindowMessageW(u"SHMIKelmoraConnectorIPCMessage")), m_server(&server) {
    server.Router().SetHandler(m_message, this);
}

SHMIKelmoraConnector::~SHMIKelmoraConnector() {
    // Waits for a running request; the window answers later ones itself.
    m_server->Router().SetHandler(m_message, nullptr);
}

LRESULT SHMIKelmoraConnector::HandleMessage(HWND, UINT, WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    case ListLogs: return SendAvailableLogs();
    case ExportLogs: return ExportRemoteLogs();
    case IncomingSms: return ReceiveSms();
    case ServiceConnected:
    case SessionCount: {
        const LRESULT ready = Ready();
        if (ready != Done) return ready;
        const LONG value = LONG(int32_t(lParam));
        if (wParam == ServiceConnected)
            m_project->SetServiceConnected(value);
        else
            m_project->SetSessionCount(value);
        return Done;
    }
    default: return Failed;
    }
}

LRESULT SHMIKelmoraConnector::Ready() {
    if (!m_project) return NoProject;
    // The sender stays blocked meanwhile: the wait is bounded.
    for (DWORD waited = 0; !m_project->IsStartupComplete(); waited += 200) {
        if (waited >= m_startupWait) return Failed;
        Sleep(200);
    }
    return m_project->HasActiveProject() ? Done : NoProject;
}

LRESULT SHMIKelmoraConnector::SendAvailableLogs() {
    const LRESULT ready = Ready();
    if (ready != Done) return ready;
    AvailableLogList logs;
    if (!m_project->ListLogs(logs, m_serviceWait)) return Failed;
    try {
        AvailableLogsSerializer serializer(&logs);
        WriteAvailableLogs(serializer.ToString());
    } catch (const std::exception&) {
        // Invalid UTF-16 in a name, or the memory could not be made.
        return Failed;
    }
    return Done;
}

void SHMIKelmoraConnector::WriteAvailableLogs(const std::string& text) {
    const size_t n = text.size();
    if (n + 1 > 0xFFFFFFFFu) throw std::logic_error("CreateFileMapping failed");
    if (!m_availableLogs)
        m_availableLogs = std::make_unique<MemoryMappedFile>(kAvailableLogsMemory, DWORD(n + 1));
    else if (m_availableLogs->Size() < n + 1) {
        try {
            m_availableLogs->Resize(DWORD(n + 1));
        } catch (...) {
            m_availableLogs.reset();
            throw;
        }
    }
    std::memcpy(m_availableLogs->View(), text.data(), n);
    static_cast<char*>(m_availableLogs->View())[n] = 0;
}

namespace {
bool ReadMemory(std::unique_ptr<MemoryMappedFile>& holder, const char16_t* name, std::string& text) {
    try {
        if (!holder) holder = std::make_unique<MemoryMappedFile>(name);
    } catch (const std::exception&) {
        return false;
    }
    if (holder->Size() > kMaxRouterDocument) return false;
    std::vector<uint8_t> bytes;
    holder->ReadAll(bytes);
    return ReadRouterDocument(bytes, text);
}
}  // namespace

bool SHMIKelmoraConnector::ReadLogRequest(std::string& text) {
    return ReadMemory(m_exportLogs, kExportLogsMemory, text);
}

bool SHMIKelmoraConnector::ReadAvailableSms(std::string& text) { return ReadMemory(m_sms, kSmsMemory, text); }

LRESULT SHMIKelmoraConnector::ExportRemoteLogs() {
    const LRESULT ready = Ready();
    if (ready != Done) return ready;
    LRESULT result = Failed;
    std::string text;
    if (ReadLogRequest(text)) {
        try {
            LogRequest request;
            LogRequestDeserializer(text, &request).Parse();
            if (m_project->ExportLogs(request, m_serviceWait)) result = Done;
        } catch (const std::exception&) {
            // A malformed request exports nothing.
        }
    }
    // The next request opens the router's memory afresh.
    m_exportLogs.reset();
    return result;
}

LRESULT SHMIKelmoraConnector::ReceiveSms() {
    const LRESULT ready = Ready();
    if (ready != Done) return ready;
    try {
        std::string text;
        if (ReadAvailableSms(text)) {
            SmsMessage sms;
            AvailableSmsDeserializer(text, &sms).Parse();
            m_project->SetIncomingSms(sms);
        }
    } catch (...) {
        // A bad document sets nothing.
    }
    m_sms.reset();
    return Done;
}

// ---- The program's connector.
namespace {
struct ConnectorObjects {
    SHMIConnectorServer* server = nullptr;
    SHMIKelmoraConnector* handler = nullptr;
    WindowsThread* thread = nullptr;
};
ConnectorObjects& Objects() {
    static ConnectorObjects objects;
    return objects;
}
}  // namespace

bool RemoteAccessConnector::Start(IRemoteAccessProject* project) {
    ConnectorObjects& o = Objects();
    if (o.server) return true;
    o.server = new SHMIConnectorServer;
    o.handler = new SHMIKelmoraConnector(*o.server, project);
    o.thread = new WindowsThread;
    o.thread->Start(o.server);
    return true;
}

void RemoteAccessConnector::Stop() {
    ConnectorObjects& o = Objects();
    if (!o.server) return;
    // The thread is stopped and joined before anything it uses goes, also
    // when the program ends moments after the start.
    o.thread->Stop();
    if (!o.thread->Ended()) {
        // A loop that does not end keeps what it uses: the program is ending.
        o = ConnectorObjects{};
        return;
    }
    delete o.thread;
    delete o.handler;
    delete o.server;
    o = ConnectorObjects{};
}

SHMIKelmoraConnector* RemoteAccessConnector::Handler() { return Objects().handler; }
SHMIConnectorServer* RemoteAccessConnector::Server() { return Objects().server; }
