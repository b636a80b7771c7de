// The project's screens: their documents by file, opening by name, the
// start-up screen, the main window's history and the screen-ID index; and
// the project services the screens ask for (IScreenProject).
#include "platform/platform.h"

#include "runtime/app/ProjectNavBar.h"
#include "runtime/app/WdeDoc.h"

#include "platform/ui/DocTemplate.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/File.h"
#include "runtime/app/KivXCEApp.h"
#include "runtime/app/ProjectMenus.h"
#include "runtime/app/StartupProject.h"
#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/logic/objects/ExpEvaluatorThread.h"
#include "runtime/shell/MainFrame.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/ScreenSeams.h"
#include "runtime/screens/ScreenStrings.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <deque>
#include <mutex>

struct ProjectScreenState {
    std::recursive_mutex lock;
    // Every screen document made for a file, by lower-cased path; owned.
    std::map<CString, CResourceSynoptic*> documents;
    std::map<CString, CResourceSynoptic*> loaded;
    bool openEnable = false;
    CString lastOpened;
    CString currentPath, currentParameters;
    CWdeDoc* currentDocument = nullptr;
    CString lastHistoryName;
    CWdeDoc* lastHistoryDocument = nullptr;
    bool historyNavigation = false;
    std::deque<CWdeDoc::ScreenHistoryEntry> history;
    std::map<LONG, CString> index;
    bool indexBuilt = false;

    ~ProjectScreenState() {
        loaded.clear();
        for (auto& [path, screen] : documents) delete screen;
    }
};

namespace {
std::mutex g_stateLock;

ProjectScreenState& State(CWdeDoc& doc, std::shared_ptr<ProjectScreenState>& holder) {
    std::lock_guard guard(g_stateLock);
    if (!holder) holder = std::make_shared<ProjectScreenState>();
    return *holder;
}

CString Lower(CString text) {
    text.MakeLower();
    return text;
}

bool IsFile(const CString& path) {
    const DWORD a = GetFileAttributesW(path.GetString());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The first file of that name (any letter case) below the folder.
CString SearchBelow(const CString& folder, const CString& fileName, int depth = 0) {
    if (folder.IsEmpty() || depth > 8) return CString();
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + u"*").GetString(), &data);
    if (find == INVALID_HANDLE_VALUE) return CString();
    std::vector<CString> folders;
    CString found;
    do {
        const CString name(data.cFileName);
        if (name == u"." || name == u"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(folder + name + u"\\");
        else if (Lower(name) == Lower(fileName))
            found = folder + name;
    } while (found.IsEmpty() && FindNextFileW(find, &data));
    FindClose(find);
    for (size_t i = 0; found.IsEmpty() && i < folders.size(); ++i) found = SearchBelow(folders[i], fileName, depth + 1);
    return found;
}

// The project's screen files: the file list, else the resources folder.
std::vector<CString> ScreenFiles(CWdeDoc& doc) {
    std::vector<CString> files;
    POSITION pos = doc.ProjectFiles.GetHeadPosition();
    while (pos) {
        const CString& f = doc.ProjectFiles.GetNext(pos);
        if (Lower(f).Find(u".hmiscr") >= 0) files.push_back(f);
    }
    if (!files.empty()) return files;
    const CString folder = doc.GetProjectPath();
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + u"*.hmiscr").GetString(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + CString(data.cFileName));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(files.begin(), files.end(), [](const CString& a, const CString& b) { return Lower(a) < Lower(b); });
    return files;
}

}  // namespace

// ---- Finding screens

CResourceSynoptic* CWdeDoc::FindScreenDocument(const CString& requested, const char16_t* extension, int renamedTable,
                                               ScreenDocumentMaker make) {
    CString name = requested;
    if (name.Left(3) == u"..\\")
        return m_pParent ? m_pParent->FindScreenDocument(name.Mid(3), extension, renamedTable, make) : nullptr;
    const CString project = GetProjectPath();
    if (!project.IsEmpty() && Lower(name).Find(Lower(project)) == 0) name = name.Mid(project.GetLength());
    if (name.IsEmpty()) return nullptr;
    ProjectScreenState& st = State(*this, m_screens);
    const int extensionLength = CString(extension).GetLength();
    auto lookup = [&](const CString& n) -> CResourceSynoptic* {
        const CString path = FindResourceFile(n, extension);
        if (path.IsEmpty()) return nullptr;
        std::lock_guard guard(st.lock);
        CResourceSynoptic*& document = st.documents[Lower(path)];
        if (!document) {
            CString title = path.Mid(std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/')) + 1);
            document = make(this, title.Left(title.GetLength() - extensionLength), path);
        }
        return document;
    };
    if (CResourceSynoptic* s = lookup(name)) return s;
    if (EnableRenamingMng) {
        CString renamed;
        if (RenamedResources[renamedTable].Lookup(Lower(name), renamed)) return lookup(renamed);
    }
    return nullptr;
}

CString CWdeDoc::FindResourceFile(const CString& name, const char16_t* extension) const {
    const CString project = GetProjectPath();
    CString withExt = name;
    if (Lower(withExt).Find(extension) < 0) withExt += extension;
    CString path = withExt;
    const bool hasFolder = withExt.Find(u'\\') == 0 || withExt.Find(u':') >= 0;
    if (!hasFolder) path = project + withExt;
    if (!IsFile(path)) {
        if (IsFile(withExt))
            path = withExt;
        else {
            const int slash = std::max(withExt.ReverseFind(u'\\'), withExt.ReverseFind(u'/'));
            path = project.IsEmpty() ? CString() : SearchBelow(project, withExt.Mid(slash + 1));
        }
    }
    return !path.IsEmpty() && IsFile(path) ? path : CString();
}

CResourceSynoptic* CWdeDoc::FindScreenResource(const CString& requested) {
    return FindScreenDocument(requested, u".hmiscr", 0, [](CWdeDoc* p, const CString& title, const CString& path) {
        return new CResourceSynoptic(p, title, path);
    });
}

CResourceEmbReport* CWdeDoc::GetEmbeddedReport(const CString& requested) {
    CResourceSynoptic* found =
        FindScreenDocument(requested, CResourceEmbReport::GetFileExtension(), 4,
                           [](CWdeDoc* p, const CString& title, const CString& path) -> CResourceSynoptic* {
                               return new CResourceEmbReport(p, title, path);
                           });
    return dynamic_cast<CResourceEmbReport*>(found);
}

CResourceSynoptic* CWdeDoc::GetScreenResource(const CString& name) {
    ProjectScreenState& st = State(*this, m_screens);
    {
        std::lock_guard guard(st.lock);
        auto it = st.loaded.find(name);
        if (it != st.loaded.end()) return it->second;
    }
    CResourceSynoptic* found = FindScreenResource(name);
    if (!found) return nullptr;
    std::lock_guard guard(st.lock);
    auto it = st.loaded.find(found->GetFilePath());
    return it != st.loaded.end() ? it->second : found;
}

CString CWdeDoc::GetLastOpenedScreenName() {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    return st.lastOpened;
}

size_t CWdeDoc::GetLoadedScreenCount() {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    return st.loaded.size();
}

void CWdeDoc::AddLoadedScreen(CResourceSynoptic* screen) {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    st.loaded[screen->GetFilePath()] = screen;
}

void CWdeDoc::RemoveLoadedScreen(CResourceSynoptic* screen) {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    auto it = st.loaded.find(screen->GetFilePath());
    if (it != st.loaded.end() && it->second == screen) st.loaded.erase(it);
}

// ---- Opening

BOOL CWdeDoc::OpenScreen(const CString& name, int mode, const CString& parameters, RECT* rect, DWORD style,
                         const SynopticPrintOptions* print) {
    ProjectScreenState& st = State(*this, m_screens);
    if (!st.openEnable) return FALSE;
    if (mode == enum_ops_openmodal && !(m_runState.load() & RUNSTATE_RUNNING)) return FALSE;
    // A screen opened while another opens (its load script) is refused;
    // closing is not held back.
    st.openEnable = false;
    struct Restore {
        bool& flag;
        ~Restore() { flag = true; }
    } restore{st.openEnable};
    if (mode == enum_ops_close) st.openEnable = true;
    if (name == u"* Screen Navigation *") return m_pNavigation ? m_pNavigation->OpenNavigationScreen() : FALSE;
    CResourceSynoptic* screen = GetScreenResource(name);
    if (!screen) {
        RegisterScreenStrings();
        GetGlobalData().LogSystemMessage(547, LOG_COLOUR_ALARM, name);
        return FALSE;
    }
    const BOOL result =
        screen->OpenSynoptic(mode, parameters.IsEmpty() ? nullptr : parameters.GetString(), rect, 0, style, print, 0);
    if (result) st.lastOpened = name;
    return result;
}

BOOL CWdeDoc::OpenStartupScreen() {
    if (m_pParent) return GetRootDocument()->OpenStartupScreen();
    if (StartupSynoptic.IsEmpty()) return FALSE;
    if (EffectiveStartupScreen.IsEmpty()) SelectStartupScreen(nullptr);
    return OpenScreen(EffectiveStartupScreen, enum_ops_opennormal);
}

void CWdeDoc::SelectStartupScreen(const char16_t* name) {
    if (name && *name) {
        EffectiveStartupScreen = name;
        return;
    }
    if (!StartupSynoptic.IsEmpty()) {
        EffectiveStartupScreen = StartupSynoptic;
        return;
    }
    if (m_pNavigation) {
        const CString first = m_pNavigation->GetFirstDiagramScreen();
        if (!first.IsEmpty()) {
            EffectiveStartupScreen = first;
            return;
        }
    }
    CString first;
    const CString project = Lower(GetProjectPath());
    for (const CString& file : ScreenFiles(*this)) {
        CString lower = Lower(file);
        if (!project.IsEmpty() && lower.Find(project) == 0) lower = lower.Mid(project.GetLength());
        const int ext = lower.Find(u".hmiscr");
        CString bare = file.Mid(file.GetLength() - lower.GetLength(), ext);
        if (first.IsEmpty()) first = bare;
        if (Lower(bare) == u"main") {
            EffectiveStartupScreen = bare;
            return;
        }
    }
    EffectiveStartupScreen = first;
}

// ---- Current screen and history (kept in the root project)

void CWdeDoc::SetCurrentScreen(const CString& path, const CString& parameters, CWdeDoc* owner) {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    st.currentPath = path;
    st.currentParameters = parameters;
    st.currentDocument = owner;
}

CString CWdeDoc::GetCurrentScreenName() {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    return st.currentPath;
}

CString CWdeDoc::GetCurrentScreenParameterFile() {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    return st.currentParameters;
}

CWdeDoc* CWdeDoc::GetCurrentScreenDocument() {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    return st.currentDocument;
}

void CWdeDoc::AddScreenToHistory(const CString& name, const CString& parameters, int monitor) {
    ProjectScreenState& own = State(*this, m_screens);
    if (own.historyNavigation || name.IsEmpty()) {
        own.lastHistoryName.Empty();
        return;
    }
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    st.lastHistoryName = name;
    st.lastHistoryDocument = st.currentDocument;
    st.history.push_front(ScreenHistoryEntry{st.currentDocument, monitor, name, parameters});
    // The navigation bar's settings limit the list.
    const UINT most = root->GetScreenNavigation() ? root->GetScreenNavigation()->BackButtonMaxHistory : 10;
    if (st.history.size() > most) st.history.pop_back();
}

void CWdeDoc::ClearScreenHistory() {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    st.history.clear();
}

void CWdeDoc::ResetScreenRunState() {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    // The history lives with the root project: a child's start leaves it.
    if (!m_pParent) st.history.clear();
    st.lastOpened.Empty();
    st.lastHistoryName.Empty();
    st.lastHistoryDocument = nullptr;
}

CString CWdeDoc::GetLastHistoryScreenName() {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    return st.lastHistoryName;
}

CWdeDoc* CWdeDoc::GetLastHistoryDocument() {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    return st.lastHistoryDocument;
}

std::vector<CWdeDoc::ScreenHistoryEntry> CWdeDoc::GetScreenHistory() {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    return {st.history.begin(), st.history.end()};
}

bool CWdeDoc::PopScreenHistory(ScreenHistoryEntry& entry) {
    CWdeDoc* root = GetRootDocument();
    ProjectScreenState& st = State(*root, root->m_screens);
    std::lock_guard guard(st.lock);
    if (st.history.empty()) return false;
    entry = st.history.front();
    st.history.pop_front();
    return true;
}

bool CWdeDoc::SetHistoryNavigation(bool on) {
    ProjectScreenState& st = State(*this, m_screens);
    const bool old = st.historyNavigation;
    st.historyNavigation = on;
    return old;
}

// ---- The screen-ID index

namespace {
void BuildIndex(CWdeDoc& doc, ProjectScreenState& st) {
    if (st.indexBuilt) return;
    for (const CString& file : ScreenFiles(doc)) {
        CResourceSynoptic* screen = doc.GetScreenResource(file);
        if (!screen || !screen->AcquireResource(nullptr, FALSE)) continue;
        if (screen->ID > 0) st.index[screen->ID] = screen->GetFilePath();
        screen->ReleaseResource();
    }
    st.indexBuilt = true;
}
}  // namespace

CString CWdeDoc::GetNextScreen(LONG id) {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    BuildIndex(*this, st);
    auto it = st.index.find(id);
    if (it == st.index.end() || ++it == st.index.end()) return CString();
    return it->second;
}

CString CWdeDoc::GetPreviousScreen(LONG id) {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    BuildIndex(*this, st);
    auto it = st.index.find(id);
    if (it == st.index.end() || it == st.index.begin()) return CString();
    return std::prev(it)->second;
}

CString CWdeDoc::GetScreenByID(LONG id) {
    ProjectScreenState& st = State(*this, m_screens);
    std::lock_guard guard(st.lock);
    BuildIndex(*this, st);
    auto it = st.index.find(id);
    return it == st.index.end() ? CString() : it->second;
}

namespace {
std::once_flag g_diskCacheOnce;
}  // namespace

void CWdeDoc::StartScreens() {
    ProjectScreenState& st = State(*this, m_screens);
    {
        std::lock_guard guard(st.lock);
        st.lastOpened.Empty();
        st.index.clear();
        st.indexBuilt = false;
        st.openEnable = true;
    }
    // The picture cache is the process's: the root project sizes it. The
    // disk cache keeps the settings it was made with, so it is made here,
    // before any screen asks for a picture.
    if (GetRootDocument() != this) return;
    RCImage::ImageCache& cache = RCImage::GetImageCache();
    cache.SetMemoryLimit(MemoryCacheSize);
    std::call_once(g_diskCacheOnce, [&] {
        cache.ConfigureDiskCache(DiskCacheSize);
        cache.GetDiskCache();
    });
}

void CWdeDoc::LoadNotDestroyableScreens() {
    ShowStatus(1213);
    CStringList files;
    GetProjectFiles(files, FALSE, FALSE);
    ShowStatus(1214);
    if (m_pDialog) m_pDialog->SetRange(0, int(files.GetCount()));
    const CString project = Lower(GetProjectPath());
    for (POSITION pos = files.GetHeadPosition(); pos;) {
        const CString file = files.GetNext(pos);
        if (m_pDialog) m_pDialog->StepIt();
        CString lower = Lower(file);
        if (lower.Find(u".hmiscr") < 0) continue;
        if (!project.IsEmpty() && lower.Find(project) == 0) lower = lower.Mid(project.GetLength());
        const CString name = file.Mid(file.GetLength() - lower.GetLength(), lower.Find(u".hmiscr"));
        CResourceSynoptic* screen = GetScreenResource(name);
        if (!screen) continue;
        // Held loaded while its settings are looked at.
        const bool held = screen->AcquireResource(nullptr, FALSE) != FALSE;
        if (screen->IsNonDestroyable()) {
            const CString title = screen->GetScreenTitle();
            ShowStatusText(FormatResourceString(1215, title.IsEmpty() ? name : title));
            OpenScreen(name, 0);
        }
        if (held) screen->ReleaseResource();
    }
}

void CWdeDoc::StopScreens() {
    ProjectScreenState& st = State(*this, m_screens);
    {
        std::lock_guard guard(st.lock);
        st.openEnable = false;
        st.index.clear();
        st.indexBuilt = false;
    }
    CResourceSynoptic::ClearOpenScreens();
}

bool CWdeDoc::IsClosingOrStopping() {
    // The stopping state is the root project's, for every child.
    CWdeDoc* root = GetRootDocument();
    return root->IsInStoppingMode() || (root->GetRunState() & RUNSTATE_SCREENS_OPEN) == 0;
}

// ---- What the screens ask of the project

namespace {
class CAppScreenProject : public IScreenProject {
public:
    ScreenDefaults GetScreenDefaults(CWdeDoc* p) override {
        ScreenDefaults d;
        d.sizeX = p->DefScreenSizeX;
        d.sizeY = p->DefScreenSizeY;
        d.bkColor = p->DefScreenColor;
        d.numColors = p->DefScreenNumColor;
        d.statObjBack = p->StatObjBack;
        return d;
    }
    CString GetResourcesPath(CWdeDoc* p) override { return p->GetProjectPath(); }
    CString GetProjectFolder(CWdeDoc* p) override { return p->GetProjectFolder(); }
    CString GetDataLoggerPath(CWdeDoc* p) override { return p->GetDataLoggerRecipePath(); }
    CString GetDataPath(CWdeDoc* p) override { return p->GetDataPath(); }
    bool StoresResourcesCiphered(CWdeDoc* p) override { return p->CryptProjectResources; }
    CDBVariableDoc* GetDatabase(CWdeDoc* p) override { return p->GetDatabase(); }
    bool IsNormalRun(CWdeDoc*) override { return !GetGlobalData().m_bSafeMode; }
    CDocTemplate* GetScreenTemplate(bool ownWindow) override {
        auto* app = dynamic_cast<CKivXCEApp*>(AfxGetApp());
        if (!app) return nullptr;
        return ownWindow ? static_cast<CDocTemplate*>(app->GetScreenTemplateNotMDI())
                         : static_cast<CDocTemplate*>(app->GetScreenTemplate());
    }
    void GetCurrentScreen(CWdeDoc* p, CString& path, CString& parameters, CWdeDoc*& owner) override {
        path = p->GetCurrentScreenName();
        parameters = p->GetCurrentScreenParameterFile();
        owner = p->GetCurrentScreenDocument();
    }
    void SetCurrentScreen(CWdeDoc* p, const CString& path, const CString& parameters, CWdeDoc* owner) override {
        p->SetCurrentScreen(path, parameters, owner);
    }
    void AddScreenToHistory(CWdeDoc* p, const CString& name, const CString& parameters, CWdeDoc*) override {
        p->AddScreenToHistory(name, parameters);
    }
    bool PopHistory(CWdeDoc* p, CWdeDoc*& owner, CString& name, CString& parameters) override {
        CWdeDoc::ScreenHistoryEntry e;
        if (!p->PopScreenHistory(e)) return false;
        owner = e.owner;
        name = e.name;
        parameters = e.parameters;
        return true;
    }
    CWdeDoc* GetPreviousScreenDocument(CWdeDoc* p) override { return p->GetLastHistoryDocument(); }
    CString GetPreviousScreenName(CWdeDoc* p) override { return p->GetLastHistoryScreenName(); }
    CString GetStartupScreenName(CWdeDoc* p) override { return p->GetRootDocument()->EffectiveStartupScreen; }
    void AddNavigationObjects(CWdeDoc* p, CResourceSynoptic* screen) override {
        if (CScreenNavigationEditor* navigation = p ? p->GetScreenNavigation() : nullptr)
            navigation->AddNavigationButtons(*screen);
    }
    bool SetHistoryNavigation(CWdeDoc* p, bool on) override { return p->SetHistoryNavigation(on); }
    BOOL OpenScreen(CWdeDoc* p, const CString& name, int mode, const CString& parameters) override {
        return p->OpenScreen(name, mode, parameters);
    }
    CString GetScreenNameById(CWdeDoc* p, int id) override {
        const CString path = p->GetScreenByID(id);
        if (path.IsEmpty()) return path;
        // The file's title: the name operators and string variables use.
        CString name = path.Mid(path.ReverseFind(u'\\') + 1);
        const int dot = name.ReverseFind(u'.');
        return dot > 0 ? name.Left(dot) : name;
    }
    BOOL OpenStartupScreen(CWdeDoc* p) override { return p->OpenStartupScreen(); }
    bool GetMouseGestures(CWdeDoc* p, BYTE& speed) override {
        CWdeDoc* root = p->GetRootDocument();
        speed = root->MouseGestureSpeed;
        return root->MouseGestures;
    }
    CString GetCurrentStyleSource(CWdeDoc* p) override { return p->GetStyleSource(); }
    CString GetActiveUserName(CWdeDoc* p) override {
        return p->GetUserManager() ? p->GetUserManager()->GetActiveUserName() : CString();
    }
    IDispatch* GetActiveUserDispatch(CWdeDoc* p) override {
        CUser* user = p->GetUserManager() ? p->GetUserManager()->GetActiveUser() : nullptr;
        return user ? user->GetIDispatch(TRUE) : nullptr;
    }
    bool IsClosingOrStopping(CWdeDoc* p) override { return p->IsClosingOrStopping(); }
    void MarkScreenShown(CWdeDoc* p) override { p->MarkScreenShown(); }
    bool IsExpressionEvaluatorBusy(CWdeDoc* p) override {
        bool busy = false;
        WithExpressionEvaluator(p->GetDatabase(), [&](CExpEvaluatorThread& evaluator) { busy = evaluator.IsBusy(); });
        return busy;
    }
    void LowerExpressionEvaluatorPriority(CWdeDoc* p) override {
        WithExpressionEvaluator(p->GetDatabase(),
                                [](CExpEvaluatorThread& evaluator) { evaluator.LowerPriorityWhileBusy(); });
    }
    CResourceSynoptic* FindScreen(CWdeDoc* p, const CString& name) override { return p->GetScreenResource(name); }
    void AddLoadedResource(CWdeDoc* p, CResourceSynoptic* s) override { p->AddLoadedScreen(s); }
    void RemoveLoadedResource(CWdeDoc* p, CResourceSynoptic* s) override { p->RemoveLoadedScreen(s); }
    void ApplyScreenMenu(CWdeDoc* p, CResourceSynoptic* screen, bool reload) override {
        if (!p || !screen) return;
        // Named by the screen's title: its file's name without folder and
        // extension, else its own name.
        CString title = screen->GetFilePath();
        title = title.Mid(title.ReverseFind(u'\\') + 1);
        if (title.IsEmpty()) title = screen->GetName();
        if (auto* own = dynamic_cast<CChildNotMDIFrame*>(screen->GetFrame())) {
            // A frame of its own (or a modal one) shows only the screen's menu.
            own->SetMenuResource(p->GetScreenMenu(title, false));
        } else if (CMainFrame* main = GetMainFrame()) {
            CResourceMenu* menu = p->GetScreenMenu(title, true);
            // Texts that changed (language, user) need the menu read and
            // made anew; the frame lets go of its bar first.
            if (reload) {
                if (main->GetProjectMenu()) main->RemoveProjectMenu(menu == nullptr);
                if (menu) menu->Reload();
            }
            main->SetScreenMenu(menu);
        }
        if (p->ActivateScreenAccelerator(title) && reload)
            if (CResourceAccelerator* keys = p->GetActiveAccelerator()) keys->Reload();
    }
};
}  // namespace

// ---- Screen commands

void InstallScreenProject() {
    static CAppScreenProject project;
    SetScreenProject(&project);
    InstallScreenSeams();
}
