// The MPI service object: configuration file, registration, running-instance
// search, start and stop.
#include "platform/platform.h"

#include "driver/s7mpi/MpiService.h"

#include "driver/lib/DriverLog.h"

#include <tinyxml2.h>

#include <climits>

using namespace TrelviUtils;
using TrelviUtils::Registry::Key;

namespace Mpi {
namespace {

constexpr DWORD kVolatile = 1;

struct DwordValue {
    const char16_t* name;
    DWORD value;
};

}  // namespace

const std::u16string& GetConfigPath() {
    static const std::u16string path = u"\\NANDFlash\\MPIServer\\config.xml";
    return path;
}

const std::u16string& GetServiceDllPath() {
    static const std::u16string path = u"\\NANDFlash\\MPIServer\\MPIServer.dll";
    return path;
}

const std::u16string& GetDefaultSerialPort() {
    static const std::u16string port = u"COM1";
    return port;
}

const std::u16string& GetServiceName() {
    static const std::u16string name = u"MPISERVER";
    return name;
}

std::u16string GetServiceKeyPath() { return u"Services\\" + GetServiceName(); }

int32_t ParseInt(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') throw Exception(u"Int conversion failed");
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') throw Exception(u"Int conversion failed");
        v = v * 10 + (text[i] - u'0');
        if (v > int64_t(INT32_MAX) + 1) throw Exception(u"Int conversion failed");
    }
    v = negative ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN) throw Exception(u"Int conversion failed");
    return int32_t(v);
}

// Service control ---------------------------------------------------------

uintptr_t MpiServiceControl::StartService() {
    if (IsServiceRunning()) return 1;
    if (!IsServiceRegistered()) RegisterService(kVolatile);
    HANDLE h = ActivateService(GetServiceName().c_str(), 0);
    if (!h) throw MpiServiceException(u"Failed to start MPI service");
    return reinterpret_cast<uintptr_t>(h);
}

void MpiServiceControl::StopService() {
    int32_t handle = FindRunningService();
    if (handle == -1) return;
    if (!DeactivateService(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(uint32_t(handle)))))
        throw MpiServiceException(u"Failed to shutdown MPI service");
}

bool MpiServiceControl::IsServiceRunning() {
    try {
        return FindRunningService() != -1;
    } catch (const Registry::RegistryException&) {
        return false;
    }
}

int32_t MpiServiceControl::FindRunningService() {
    const std::u16string activePath = u"Drivers\\Active";
    Key active = Key::Open(HKEY_LOCAL_MACHINE, activePath);
    const std::u16string wanted = GetServiceKeyPath();
    for (Registry::SubkeyIterator it(active); it.IsValid();) {
        std::u16string name = it.Next();
        Key entry = Key::Open(HKEY_LOCAL_MACHINE, activePath + u"\\" + name);
        if (!Registry::ValueExists(entry, std::u16string(), u"Key")) continue;
        if (EqualsNoCase(Registry::GetString(entry, u"Key"), wanted)) return int32_t(Registry::GetDword(entry, u"Hnd"));
    }
    return -1;
}

bool MpiServiceControl::IsServiceRegistered() {
    try {
        Key key = Key::Open(HKEY_LOCAL_MACHINE, GetServiceKeyPath());
        Registry::CheckString(key, u"Prefix", u"MPI");
        static const DwordValue dwords[] = {
            {u"Order", 255}, {u"ServiceContext", 1}, {u"Keep", 1}, {u"UserProcGroup", 1}, {u"Flags", 16}};
        for (const DwordValue& d : dwords) Registry::CheckDword(key, d.name, d.value);
        Registry::CheckString(key, u"FriendlyName", u"MPI service");
        Registry::CheckString(key, u"Dll", GetServiceDllPath());
        return true;
    } catch (const Registry::RegistryException&) {
        return false;
    }
}

void MpiServiceControl::RegisterService(DWORD createOptions) {
    Key key = Key::Create(HKEY_LOCAL_MACHINE, GetServiceKeyPath(), createOptions);
    Registry::SetString(key, u"Prefix", u"MPI");
    Registry::SetDword(key, u"Order", 255);
    Registry::SetDword(key, u"ServiceContext", 1);
    Registry::SetDword(key, u"Keep", 1);
    Registry::SetDword(key, u"UserProcGroup", 1);
    Registry::SetDword(key, u"Flags", 16);
    Registry::SetString(key, u"FriendlyName", u"MPI service");
    Registry::SetString(key, u"Dll", GetServiceDllPath());
}

// Service object ----------------------------------------------------------

MpiService::MpiService(int32_t address, int32_t maxFdl, bool owns) : ownsService(owns) {
    error = 0;
    try {
        std::u16string fault;
        if (ReadConfig(&fault)) {
            Update(address, maxFdl);
        } else {
            SetDefaults();
            Address = address;
            MaxFDL = maxFdl;
            WriteConfig(GetConfigPath());
            // A file that was there but could not be used is not replaced
            // silently.
            if (!fault.empty())
                shmi_driver_lib::HostLog::Instance().Write(
                    "The MPI service configuration '" + plat::ToUtf8(GetConfigPath()) + "' cannot be used (" +
                    plat::ToUtf8(fault) + "): it has been replaced by the defaults (serial port " +
                    plat::ToUtf8(SerialPort) + ", address " + std::to_string(Address) + ", highest address " +
                    std::to_string(MaxFDL) + ", " + std::to_string(TcpMaxConn) + " connections)\n");
        }
        if (ownsService) control.StartService();
    } catch (const TrelviUtils::Exception&) {
        error = -1;
    }
}

MpiService::~MpiService() {
    error = 0;
    if (!ownsService) return;
    try {
        control.StopService();
    } catch (const TrelviUtils::Exception&) {
        error = -1;
    } catch (...) {
        error = -1;
    }
}

uintptr_t MpiService::Start() {
    error = 0;
    try {
        return control.StartService();
    } catch (const TrelviUtils::Exception&) {
        error = -1;
        return 0;
    }
}

void MpiService::SetDefaults() {
    SerialPort = GetDefaultSerialPort();
    Address = 15;
    MaxFDL = 31;
    TcpMaxConn = 20;
}

void MpiService::Update(int32_t address, int32_t maxFdl) {
    bool changed = false;
    if (Address != address) {
        Address = address;
        changed = true;
    }
    if (MaxFDL != maxFdl) {
        MaxFDL = maxFdl;
        changed = true;
    }
    if (changed) WriteConfig(GetConfigPath());
}

bool MpiService::ReadConfig(std::u16string* fault) {
    try {
        LoadConfig(GetConfigPath());
        return true;
    } catch (const TrelviUtils::Exception& e) {
        // A first start has no file: nothing to say.
        if (fault && !plat::MapPath(GetConfigPath()).empty() &&
            GetFileAttributesW(GetConfigPath().c_str()) != INVALID_FILE_ATTRIBUTES)
            *fault = e.Message();
        return false;
    }
}

void MpiService::LoadConfig(const std::u16string& path) {
    tinyxml2::XMLDocument document;
    Xml::LoadDocument(document, path);
    for (const tinyxml2::XMLElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::u16string name = Utf8ToWide(e->Name());
        if (name == u"Mpi") {
            SerialPort = Xml::GetAttribute(*e, "SerialPort");
            Address = ParseInt(Xml::GetAttribute(*e, "Address"));
            MaxFDL = ParseInt(Xml::GetAttribute(*e, "MaxFDL"));
        } else if (name == u"SocketServer") {
            TcpMaxConn = ParseInt(Xml::GetAttribute(*e, "TcpMaxConn"));
        }
    }
}

void MpiService::WriteConfig(const std::u16string& path) {
    // A folder that is a link out of the data folder would have the file
    // replaced wherever it points (the file itself is renamed over, so a
    // link in its place is harmless): refused before anything is made.
    const std::u16string folder = IO::GetDirectoryPart(path);
    const std::string hostFolder = plat::MapPath(folder.empty() ? path : folder);
    if (!folder.empty() && !hostFolder.empty() && !plat::IsBelowDataRoot(hostFolder)) {
        shmi_driver_lib::HostLog::Instance().Write("The MPI service configuration folder '" + plat::ToUtf8(folder) +
                                                   "' lies outside the data folder: '" + plat::ToUtf8(path) +
                                                   "' is not written\n");
        throw Xml::XmlException(u"the folder lies outside the data folder");
    }
    UnprotectFlash();
    try {
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* root = document.NewElement("MpiServiceSettings");
        document.InsertEndChild(root);
        tinyxml2::XMLElement* mpi = document.NewElement("Mpi");
        mpi->SetAttribute("SerialPort", plat::ToUtf8(SerialPort).c_str());
        mpi->SetAttribute("Address", std::to_string(Address).c_str());
        mpi->SetAttribute("MaxFDL", std::to_string(MaxFDL).c_str());
        root->InsertEndChild(mpi);
        tinyxml2::XMLElement* socket = document.NewElement("SocketServer");
        socket->SetAttribute("TcpMaxConn", std::to_string(TcpMaxConn).c_str());
        root->InsertEndChild(socket);
        if (!folder.empty() && !IO::IsDirectory(folder)) IO::CreateDirectoryTree(folder);
        Xml::SaveDocument(document, path);
    } catch (const Xml::XmlException&) {
        ProtectFlash();
        throw;
    }
    ProtectFlash();
}

}  // namespace Mpi
