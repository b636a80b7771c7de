// The components the runtime registers at start-up (the Basic engine
// control, the database components on request) and the instance manager
// that counts the running runtimes.
//
// The original delivers its components as libraries beside the program and
// registers them through their DllRegisterServer exports. Here they are
// part of the program: each one is a module of this process under its file
// name whose DllRegisterServer enters its classes in the class registry, so
// the same registration path gives the same result (the ProgIDs resolve).
#include "platform/platform.h"

#include "runtime/app/KivXCEApp.h"

#include "platform/adoce/AdoCe.h"
#include "platform/basic/EngineObject.h"
#include "platform/image/Imaging.h"
#include "platform/ui/OXInstanceManager.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/imdb/compiler/SqlCompiler.h"
#include "runtime/imdb/xml/XmlOperations.h"

#include <mutex>

namespace {

HRESULT RegisterScriptEngine() {
    plat::basic::RegisterBasicEngineClass();
    return S_OK;
}

HRESULT RegisterAdoCeClasses() {
    plat::RegisterAdoCe();
    return S_OK;
}

// Libraries whose classes come with another one's registration.
HRESULT RegisterNothing() { return S_OK; }

struct BuiltInComponent {
    const char16_t* file;
    HRESULT (*registerServer)();
};

// "wb9ent.ocx" is the Basic engine control; the ADO CE connection library
// carries the connection, record-set and engine classes.
const BuiltInComponent kBuiltIn[] = {
    {u"wb9ent.ocx", &RegisterScriptEngine},  {u"adoce31.dll", &RegisterAdoCeClasses},
    {u"adosync.dll", &RegisterNothing},      {u"fileosp.dll", &RegisterNothing},
    {u"msdadc.dll", &RegisterNothing},       {u"msdaosp.dll", &RegisterNothing},
    {u"adoxce31.dll", &RegisterNothing},     {u"sqlceca30.dll", &RegisterNothing},
    {u"sqlceoledb30.dll", &RegisterNothing},
};

// The database components, in the order they are copied; the registered
// ones are registered in this order too.
struct DatabaseComponent {
    const char16_t* file;
    bool registered;
};
const DatabaseComponent kDatabaseComponents[] = {
    {u"adoce31.dll", true},      {u"adosync.dll", true},         {u"fileosp.dll", true},
    {u"msdadc.dll", true},       {u"msdaer.dll", false},         {u"msdaosp.dll", true},
    {u"adoxce31.dll", true},     {u"Adoceoledb31.dll", false},   {u"msdaeren.dll", false},
    {u"sqlceca30.dll", true},    {u"sqlcecompact30.dll", false}, {u"sqlceer30EN.dll", false},
    {u"sqlceoledb30.dll", true}, {u"sqlceqp30.dll", false},      {u"sqlceme30.dll", false},
    {u"sqlcese30.dll", false},
};

void RegisterBuiltInModules() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const BuiltInComponent& c : kBuiltIn)
            plat::RegisterSystemExport(c.file, "DllRegisterServer",
                                       reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(c.registerServer)));
    });
}

CString FileNameOf(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/') cut = i;
    return path.Mid(cut + 1);
}

bool IsBuiltIn(const CString& file) {
    for (const BuiltInComponent& c : kBuiltIn)
        if (file.CompareNoCase(c.file) == 0) return true;
    return false;
}

// The program's own type library: its automation classes describe
// themselves from their dispatch maps, so there is nothing to enter.
bool RegisterProgramTypeLibrary() { return true; }

// The class identifier of the database provider, resolved once per process.
bool ResolveAdoCe() {
    static std::once_flag once;
    static bool resolved = false;
    std::call_once(once, [] {
        CLSID clsid{};
        resolved = SUCCEEDED(CLSIDFromProgID(u"ADOCE.Connection.3.1", &clsid));
    });
    return resolved;
}

}  // namespace

CString CKivXCEApp::GetProgramFolder() const {
    const CString path = GetProgramPath();
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/') cut = i;
    return path.Left(cut + 1);
}

bool CKivXCEApp::RegisterComponent(const CString& path) {
    RegisterBuiltInModules();
    const CString file = FileNameOf(path);
    HMODULE module = LoadLibraryW(IsBuiltIn(file) ? file.GetString() : path.GetString());
    if (!module) return false;
    bool ok = false;
    using RegisterServer = HRESULT (*)();
    if (FARPROC entry = GetProcAddress(module, "DllRegisterServer")) {
        const HRESULT hr = reinterpret_cast<RegisterServer>(reinterpret_cast<void (*)()>(entry))();
        ok = SUCCEEDED(hr) && RegisterProgramTypeLibrary();
    }
    FreeLibrary(module);
    return ok;
}

void CKivXCEApp::InstallDatabaseComponents() {
    static std::once_flag once;
    std::call_once(once, [this] {
        const CString from = GetProgramFolder();
        const CString to = u"\\Windows\\";
        CopyFileW((from + kDatabaseComponents[0].file).GetString(), (to + kDatabaseComponents[0].file).GetString(),
                  TRUE);
        if (!RegisterComponent(to + kDatabaseComponents[0].file)) return;
        std::vector<CString> toRegister;
        for (size_t i = 1; i < std::size(kDatabaseComponents); ++i) {
            const DatabaseComponent& c = kDatabaseComponents[i];
            CopyFileW((from + c.file).GetString(), (to + c.file).GetString(), TRUE);
            if (c.registered) toRegister.push_back(to + c.file);
        }
        for (const CString& copy : toRegister) RegisterComponent(copy);
        m_componentsInstalled = true;
        GetGlobalData().m_bDBComponentsPresent = ResolveAdoCe();
    });
}

// Start-up's component step: the platform's own components first (the
// imaging factory, the SQL compiler of the in-memory database, the database
// provider, which a device carries installed), then the script engine
// control, then the database installation when the setting asks for it.
void CKivXCEApp::RegisterStartupComponents() {
    CGlobalData& g = GetGlobalData();
    plat::RegisterImagingFactory();
    Imdb::RegisterSqlCompiler();
    ImdbXml::RegisterXmlOperations();
    plat::RegisterAdoCe();
    g.m_bScriptEnginePresent = RegisterComponent(GetProgramFolder() + u"wb9ent.ocx");
    g.m_bDBComponentsPresent = ResolveAdoCe();
    if (GetProfileInt(u"General", u"InstallComponents", 0) != 0) InstallDatabaseComponents();
}

bool CKivXCEApp::StartInstanceManager() {
    m_pInstanceManager = new COXInstanceManager(m_instanceName.GetString());
    const DWORD uiThread = m_uiThread;
    m_pInstanceManager->SetActivationHandler(
        [uiThread] { PostThreadMessageW(uiThread, WM_APP_ACTIVATE_INSTANCE, 0, 0); });
    if (m_pInstanceManager->GetNumberOfInstances() <= 1)
        m_pInstanceManager->SetMaxAllowedInstances(static_cast<int>(GetGlobalData().m_nMaxAppInstances));
    return m_pInstanceManager->CheckMaxAllowedInstances(TRUE) != FALSE;
}
