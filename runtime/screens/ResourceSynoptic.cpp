// CResourceSynoptic: settings, the settings XML, copies, aliases, the
// parameter file and the background.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticScript.h"

#include "platform/mfc/File.h"
#include "runtime/drawing/core/CodeBlocks.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/screens/ScreenStrings.h"
#include "runtime/shell/drawing/GradientFill.h"
#include "platform/ui/DC.h"
#include "platform/gdi/gdi.h"

#include <cwctype>

// Two CObject bases (document and resource): the run-time class creates
// through the document's.
CObject* CResourceSynoptic::CreateObject() { return static_cast<CDocument*>(new CResourceSynoptic); }
SHMI_IMPLEMENT_RUNTIMECLASS(CResourceSynoptic, CDocument, 0xFFFF, CResourceSynoptic::CreateObject)

namespace {
IScreenProject* g_project = nullptr;
}  // namespace

IScreenProject* GetScreenProject() { return g_project; }
void SetScreenProject(IScreenProject* project) { g_project = project; }

CResourceSynoptic::CResourceSynoptic() {
    RegisterScreenStrings();
    RegisterScreenObjectKinds();
    // The project's resource maps own screens; frames come and go.
    m_bAutoDelete = FALSE;
}

CResourceSynoptic::CResourceSynoptic(CWdeDoc* project, const CString& name, const CString& filePath)
    : CResourceSynoptic() {
    m_pProject = project;
    SetName(name);
    m_strFilePath = filePath;
    if (project && g_project) {
        const ScreenDefaults d = g_project->GetScreenDefaults(project);
        SizeX = d.sizeX;
        SizeY = d.sizeY;
        BkColor = d.bkColor;
        NumColors = d.numColors;
        StatObjBack = d.statObjBack;
    }
}

CResourceSynoptic::~CResourceSynoptic() {
    StopRuntime();
    UnregisterOpenScreen();
    DeleteContents();
    SetScript(nullptr);
    ReleaseAutomationObject();
}

// ---- The resource

CString CResourceSynoptic::GetFilePath() const {
    if (m_bBuiltInMemory) return CString();
    if (!m_strFilePath.IsEmpty()) return m_strFilePath;
    const CString& name = GetName();
    if (name.IsEmpty()) return CString();
    // A name that carries its folder and extension stays.
    if ((name.Find(u'\\') >= 0 || name.Find(u'/') >= 0) && name.Find(u'.') >= 0) return name;
    CString folder = g_project && m_pProject ? g_project->GetResourcesPath(m_pProject) : CString();
    CString path = folder + name;
    CString lower = path;
    lower.MakeLower();
    if (lower.Right(7) != u".hmiscr") path += GetFileExtension();
    return path;
}

CString CResourceSynoptic::GetFolderPath() const {
    if (m_bBuiltInMemory) return CString();
    return GetPathFolder(GetFilePath());
}

CString CResourceSynoptic::GetScreenTitle() const {
    CString path = GetFilePath();
    if (path.IsEmpty()) path = GetName();
    int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    CString file = path.Mid(slash + 1);
    const int dot = file.Find(u'.');
    return dot >= 0 ? file.Left(dot) : file;
}

CString CResourceSynoptic::GetTypeText() const {
    if (!m_strTitleText.IsEmpty()) return m_strTitleText;
    return GetName().IsEmpty() ? GetScreenTitle() : GetName();
}

// The link is asked outside the client lock (the connection takes its own
// locks first and the copy's after them).
IDrawScreen::ClientRegion CResourceSynoptic::GetClientRegion() {
    ClientRegion region;
    if (!IsClientCopy()) return region;
    IScreenClientLink* client = GetServingClient();
    if (!client) return region;
    LONG minutes = 0;
    if (client->GetClientUtcOffset(minutes)) {
        region.hasUtcOffset = true;
        region.utcOffsetMinutes = minutes;
    }
    CString locale;
    if (client->GetClientLocale(locale)) region.locale = locale;
    return region;
}

int32_t CResourceSynoptic::GetClientType() {
    IScreenClientLink* client = IsClientCopy() ? GetServingClient() : nullptr;
    int32_t type = 0;
    return client && client->GetClientType(type) ? type : 0;
}

bool CResourceSynoptic::IsNonDestroyable() const { return NonDestroyable && !m_bClientCopy; }

bool CResourceSynoptic::IsFitToWindow() const {
    if (FitInWindow) {
        const bool projectStat = m_pProject && g_project ? g_project->GetScreenDefaults(m_pProject).statObjBack : true;
        if (!(projectStat && StatObjBack)) return true;
    }
    return m_bClientCopy;
}

void CResourceSynoptic::ReportMessage(UINT id, int colour, const CString& argument) {
    if (m_bClientCopy) {
        CString text;
        text.Format(LoadStringResource(id).GetString(), argument.GetString());
        QueueClientMessage(text);
        return;
    }
    GetGlobalData().LogSystemMessage(id, colour, argument);
}

// ---- The settings XML

void CResourceSynoptic::LoadXmlSettings(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) return;
    if (ar.FindElem(u"General")) {
        ar.ReadLongAttrib(u"ID", ID);
        ar.ReadLongAttrib(u"SizeX", SizeX);
        ar.ReadLongAttrib(u"SizeY", SizeY);
        ar.ReadLongAttrib(u"MaxClientDocSizeX", MaxClientDocSizeX);
        ar.ReadLongAttrib(u"MaxClientDocSizeY", MaxClientDocSizeY);
        ar.ReadLongAttrib(u"MaxClientPacketSizeX", MaxClientPacketSizeX);
        ar.ReadLongAttrib(u"MaxClientPacketSizeY", MaxClientPacketSizeY);
        ar.ReadByteAttrib(u"WebClientQuality", WebClientQuality);
        ar.ReadLongAttrib(u"XBackImage", XBackImage);
        ar.ReadLongAttrib(u"YBackImage", YBackImage);
        ar.ReadLongAttrib(u"CXBackImage", CXBackImage);
        ar.ReadLongAttrib(u"CYBackImage", CYBackImage);
    }
    if (CXBackImage == 0) CXBackImage = -1;
    if (CYBackImage == 0) CYBackImage = -1;
    if (SizeX < 1) SizeX = 1;
    if (SizeY < 1) SizeY = 1;
    if (ar.FindElem(u"BackGround")) {
        ar.ReadByteAttrib(u"GradientFill", GradientFill);
        ar.ReadDWordAttrib(u"GradientColor", GradientColor);
        if (!ar.GetAttrib(u"BackImageFile").IsEmpty()) BackImageFile = ar.GetAttrib(u"BackImageFile");
        ar.ReadDWordAttrib(u"BkColor", BkColor);
    }
    if (ar.FindElem(u"Style")) {
        ar.ReadBoolAttrib(u"NonDestroyable", NonDestroyable);
        ar.ReadBoolAttrib(u"GlobalContainerName", GlobalContainerName);
        ar.ReadBoolAttrib(u"FitInWindow", FitInWindow);
        ar.ReadBoolAttrib(u"ShowSynopticBorder", ShowSynopticBorder);
        // Missing here means off, whatever the project's default.
        StatObjBack = false;
        ar.ReadBoolAttrib(u"StatObjBack", StatObjBack);
        ar.ReadBoolAttrib(u"EnableScrollBars", EnableScrollBars);
        ar.ReadBoolAttrib(u"SynapsisVisibled", SynapsisVisibled);
        ar.ReadByteAttrib(u"NumColors", NumColors);
    }
    if (ar.FindElem(u"Execution")) {
        if (!ar.GetAttrib(u"LayerVariable").IsEmpty()) LayerVariable = ar.GetAttrib(u"LayerVariable");
        ar.ReadBoolAttrib(u"ExecuteSynapse", ExecuteSynapse);
        ar.ReadBoolAttrib(u"CyclicSynapseExecution", CyclicSynapseExecution);
        if (!ar.GetAttrib(u"SynopticPublicSource").IsEmpty())
            SynopticPublicSource = ar.GetAttrib(u"SynopticPublicSource");
        if (!ar.GetAttrib(u"SynopticStyleSource").IsEmpty()) SynopticStyleSource = ar.GetAttrib(u"SynopticStyleSource");
        ar.ReadBoolAttrib(u"StyleSourceBackColor", StyleSourceBackColor);
        ar.ReadDWordAttrib(u"FastTimerFreq", FastTimerFreq);
        ar.ReadDWordAttrib(u"SlowTimerFreq", SlowTimerFreq);
        ar.ReadDWordAttrib(u"MaxCounterFast", MaxCounterFast);
        ar.ReadDWordAttrib(u"MaxCounterSlow", MaxCounterSlow);
        ar.ReadBoolAttrib(u"SeparateThread", SeparateThread);
        ar.ReadBoolAttrib(u"VisibleObjectsManager", VisibleObjectsManager);
        ar.ReadDWordAttrib(u"WaitExpressionsTime", WaitExpressionsTime);
        ar.ReadBoolAttrib(u"ExclusiveWriteAccess", ExclusiveWriteAccess);
        ar.ReadDWordAttrib(u"TimeDeferClosingWnd", TimeDeferClosingWnd);
    }
    if (ISynopticScriptHost* script = GetSynopticScriptHost()) {
        m_pScript = script->ReadCodeXML(*this, m_pScript, ar);
        ar.ResetMainPos();
    }
    if (ICodeBlockHost* code = GetCodeBlockHost()) m_pILCode = code->ReadILXML(m_requester, m_pILCode, ar);
    m_nObjectCounter = 0;
    if (ar.FindElem(u"ListSynopticDraw")) {
        ar.IntoElem();
        while (ar.FindElem(u"child")) {
            ar.IntoElem();
            LoadXmlObject(ar);
            ar.OutOfElem();
        }
        ar.OutOfElem();
    }
    if (ar.FindElem(u"VariableList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Variable")) LoadXmlVariable(ar);
        ar.OutOfElem();
    }
    // The aliases may stand anywhere among the sections.
    ar.ResetMainPos();
    if (!m_aliases) m_aliases = std::make_unique<CMapStringToString>();
    ReadStringMap(ar, u"AliasesList", *m_aliases);
    if (m_aliases->IsEmpty()) m_aliases.reset();
}

bool CResourceSynoptic::LoadFromXml(const CString& path) {
    markup::CMarkupArchive ar(4);
    if (!ar.Open(path.GetString(), true)) {
        // The archive names what it could read but not parse; a file too
        // short for any form is said here.
        CFileStatus status;
        if (CFile::GetStatus(path.GetString(), status) && status.m_size < 2)
            GetGlobalData().LogSystemText(u"The screen file '" + path + u"' is empty: the screen is not shown",
                                          LOG_COLOUR_ALARM);
        return false;
    }
    bool ok = false;
    if (ar.FindElem(u"KivResource")) {
        ar.IntoElem();
        LoadXmlSettings(ar);
        ok = true;
    } else {
        GetGlobalData().LogSystemText(u"The file '" + path + u"' holds no screen: the screen is not shown",
                                      LOG_COLOUR_ALARM);
    }
    ar.Close();
    return ok;
}

// ---- The IL program

CString CResourceSynoptic::GetILCodeText(int& start, int& length) const {
    start = length = 0;
    ICodeBlockHost* host = GetCodeBlockHost();
    return m_pILCode && host ? host->GetILText(*m_pILCode, &start, &length) : CString();
}

void CResourceSynoptic::SetILCodeText(const CString& text, int start, int length) {
    if (ICodeBlockHost* host = GetCodeBlockHost())
        m_pILCode = host->SetILText(m_requester, m_pILCode, text, start, length);
}

// ---- Copies

void CResourceSynoptic::CopyFrom(const CResourceSynoptic& s) {
    if (ISynopticScriptHost* script = GetSynopticScriptHost())
        m_pScript = script->CopyCode(*this, m_pScript, s.m_pScript);
    if (ICodeBlockHost* code = GetCodeBlockHost()) m_pILCode = code->CopyIL(m_requester, m_pILCode, s.m_pILCode);
    SetName(s.GetName());
    SetAlternativeName(s.GetAlternativeName());
    m_pProject = s.m_pProject;
    m_strFilePath = s.m_strFilePath;
    ID = s.ID;
    SizeX = s.SizeX;
    SizeY = s.SizeY;
    MaxClientDocSizeX = s.MaxClientDocSizeX;
    MaxClientDocSizeY = s.MaxClientDocSizeY;
    MaxClientPacketSizeX = s.MaxClientPacketSizeX;
    MaxClientPacketSizeY = s.MaxClientPacketSizeY;
    WebClientQuality = s.WebClientQuality;
    XBackImage = s.XBackImage;
    YBackImage = s.YBackImage;
    CXBackImage = s.CXBackImage;
    CYBackImage = s.CYBackImage;
    m_nBackImageWidth = s.m_nBackImageWidth;
    m_nBackImageHeight = s.m_nBackImageHeight;
    m_backImage = s.m_backImage;
    GradientFill = s.GradientFill;
    GradientColor = s.GradientColor;
    BackImageFile = s.BackImageFile;
    BkColor = s.BkColor;
    NumColors = s.NumColors;
    NonDestroyable = s.NonDestroyable;
    GlobalContainerName = s.GlobalContainerName;
    FitInWindow = s.FitInWindow;
    StatObjBack = s.StatObjBack;
    EnableScrollBars = s.EnableScrollBars;
    ShowSynopticBorder = s.ShowSynopticBorder;
    SynapsisVisibled = s.SynapsisVisibled;
    ExecuteSynapse = s.ExecuteSynapse;
    CyclicSynapseExecution = s.CyclicSynapseExecution;
    StyleSourceBackColor = s.StyleSourceBackColor;
    SeparateThread = s.SeparateThread;
    VisibleObjectsManager = s.VisibleObjectsManager;
    ExclusiveWriteAccess = s.ExclusiveWriteAccess;
    TimeDeferClosingWnd = s.TimeDeferClosingWnd;
    WaitExpressionsTime = s.WaitExpressionsTime;
    LayerVariable = s.LayerVariable;
    SynopticPublicSource = s.SynopticPublicSource;
    SynopticStyleSource = s.SynopticStyleSource;
    // The timer settings stay this screen's own.
    m_strParameterFile = s.m_strParameterFile;
    CopyObjectsFrom(s);
    CopyVariablesFrom(s);
    if (s.m_aliases) {
        if (!m_aliases) m_aliases = std::make_unique<CMapStringToString>();
        POSITION pos = s.m_aliases->GetStartPosition();
        while (pos) {
            CString key, value;
            s.m_aliases->GetNextAssoc(pos, key, value);
            m_aliases->SetAt(key, value);
        }
    }
}

CResourceSynoptic* CResourceSynoptic::Duplicate(CWdeDoc* project) {
    auto* copy = new CResourceSynoptic(project ? project : m_pProject, GetName(), m_strFilePath);
    copy->CopyFrom(*this);
    if (project) copy->m_pProject = project;
    return copy;
}

// ---- Names, aliases, parameters

void CResourceSynoptic::ResolveVariableName(CString& name) const {
    if (!m_pProject) return;
    // A name with no blanks around it and no "..\\" in front stays as it is.
    const std::u16string_view whole = name.Str();
    if (plat::Trim(whole).size() == whole.size() && whole.compare(0, 3, u"..\\") != 0) return;
    CString trimmed = CString(plat::Trim(name.Str()));
    CString rest = trimmed;
    int n = 0;
    while (rest.Left(3) == u"..\\") {
        rest = rest.Mid(3);
        ++n;
    }
    // A local variable addressed from an embedded copy: one level less.
    if (FindLocalVariable(rest) && n > 0) {
        CString result;
        for (int i = 1; i < n; ++i) result += u"..\\";
        name = u"..\\" + result + rest;
        return;
    }
    if (!FindLocalVariable(rest)) name = trimmed;
}

void CResourceSynoptic::ResolveAliasedName(CString& name) {
    ResolveVariableName(name);
    if (!m_parameters) return;
    CString value;
    if (m_parameters->Lookup(name, value)) {
        name = value;
        return;
    }
    if (name.FindOneOf(u"()+-/*") < 0) return;
    // An expression: every whole name that has a parameter value.
    CString out;
    const int len = name.GetLength();
    int i = 0;
    auto isNameChar = [](char16_t c) { return std::iswalnum(c) || c == u'_' || c == u':' || c == u'.' || c == u'\\'; };
    while (i < len) {
        if (isNameChar(name[i])) {
            int j = i;
            while (j < len && isNameChar(name[j])) ++j;
            CString word = name.Mid(i, j - i);
            CString replacement;
            out += m_parameters->Lookup(word, replacement) ? replacement : word;
            i = j;
        } else {
            out += name[i];
            ++i;
        }
    }
    name = out;
}

bool CResourceSynoptic::GetAlias(const CString& name, CString& value) const {
    if (!m_aliases) return false;
    return m_aliases->Lookup(name, value) != FALSE;
}

bool CResourceSynoptic::SetAlias(const CString& name, const CString& value) {
    if (!m_aliases) {
        m_aliases = std::make_unique<CMapStringToString>();
        m_aliases->InitHashTable(17);
    }
    m_aliases->SetAt(name, value);
    auto it = m_aliasUsers.find(name);
    if (it == m_aliasUsers.end() || it->second.empty()) return false;
    // Its users restart, so that their links follow the new value.
    if (GetGlobalData().m_bRunning.load())
        for (CDrawObj* user : it->second) QueueAliasedObject(user);
    return true;
}

void CResourceSynoptic::AddAliasUser(const CString& alias, CDrawObj* user) {
    std::vector<CDrawObj*>& users = m_aliasUsers[alias];
    if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
}

bool CResourceSynoptic::GetParameter(const CString& alias, CString& value) const {
    return m_parameters && m_parameters->Lookup(alias, value);
}

namespace {
// The path with "." and ".." steps worked out; empty when ".." climbs above
// the root.
CString NormalisePath(const CString& path) {
    std::vector<CString> parts;
    CString part;
    const bool rooted = !path.IsEmpty() && (path[0] == u'\\' || path[0] == u'/');
    auto flush = [&]() -> bool {
        if (part.IsEmpty() || part == u".") {
        } else if (part == u"..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
        part.Empty();
        return true;
    };
    for (int i = 0; i < path.GetLength(); ++i) {
        const char16_t c = path[i];
        if (c == u'\\' || c == u'/') {
            if (!flush()) return CString();
        } else {
            part += c;
        }
    }
    if (!flush()) return CString();
    CString out = rooted ? CString(u"\\") : CString();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += u"\\";
        out += parts[i];
    }
    return out;
}

bool IsInside(const CString& path, const CString& folder) {
    if (folder.IsEmpty()) return false;
    CString p = NormalisePath(path), f = NormalisePath(folder);
    if (p.IsEmpty() || f.IsEmpty()) return false;
    p.MakeLower();
    f.MakeLower();
    return p.GetLength() > f.GetLength() && p.Left(f.GetLength()) == f && p[f.GetLength()] == u'\\';
}
}  // namespace

void CResourceSynoptic::LoadParameterFile() {
    m_parameters.reset();
    if (m_strParameterFile.IsEmpty()) return;
    m_parameters = std::make_unique<CMapStringToString>();
    m_parameters->InitHashTable(17);
    CString withExt = m_strParameterFile;
    if (withExt.Find(u'.') < 0) withExt += u".hmipar";
    const CString folder = GetFolderPath();
    const CString resources = g_project && m_pProject ? g_project->GetResourcesPath(m_pProject) : CString();
    const CString projectFolder = g_project && m_pProject ? g_project->GetProjectFolder(m_pProject) : CString();
    std::vector<CString> candidates;
    auto add = [&](const CString& base, const CString& name) {
        if (base.IsEmpty()) return;
        CString p = name;
        ResolveProjectPath(base, p);
        candidates.push_back(p);
    };
    // The base is a file path; its folder is what counts.
    add(folder + u"x", withExt);
    add(folder + u"x", m_strParameterFile);
    add(resources + u"x", m_strParameterFile);
    // Parameter files are named by commands and scripts: only files in the
    // project's folders (or the screen's own) are read.
    auto allowed = [&](const CString& p) {
        return IsInside(p, folder) || IsInside(p, resources) || IsInside(p, projectFolder);
    };
    HANDLE file = INVALID_HANDLE_VALUE;
    CString tried;
    bool refused = false;
    for (const CString& p : candidates) {
        tried = p;
        if (!allowed(p)) {
            refused = true;
            continue;
        }
        file = CreateFileW(p.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (refused && candidates.size() && !allowed(candidates.back()))
            ReportMessage(IDS_SCREEN_PARAMETER_OUTSIDE, LOG_COLOUR_ALARM, m_strParameterFile);
        else
            ReportMessage(61729, LOG_COLOUR_ALARM, tried);
        return;
    }
    const DWORD size = GetFileSize(file, nullptr);
    std::vector<char16_t> text(size / 2 + 1, 0);
    DWORD read = 0;
    const BOOL ok = size == 0 || ReadFile(file, text.data(), size, &read, nullptr);
    CloseHandle(file);
    if (!ok) {
        ReportMessage(61733, LOG_COLOUR_ALARM, m_strParameterFile);
        return;
    }
    const size_t chars = read / 2;
    // The byte-order mark is skipped; lines end at CR (LF optional).
    size_t i = chars ? 1 : 0;
    while (i < chars) {
        size_t end = i;
        while (end < chars && text[end] != u'\r' && text[end] != u'\n') ++end;
        std::vector<CString> tokens;
        CString token;
        for (size_t k = i; k <= end && tokens.size() < 2; ++k) {
            const char16_t c = k < end ? text[k] : u',';
            if (c == u',' || c == u'\t') {
                if (!token.IsEmpty()) tokens.push_back(token);
                token.Empty();
            } else {
                token += c;
            }
        }
        if (tokens.size() >= 2) m_parameters->SetAt(tokens[0], tokens[1]);
        i = end;
        while (i < chars && (text[i] == u'\r' || text[i] == u'\n')) ++i;
    }
}

// ---- Background

void CResourceSynoptic::FillBackground(CDC* dc, const RECT& rect) const {
    if (!dc) return;
    if (GradientFill != 0) {
        FillGradientRect(dc, rect, TranslateColor(BkColor), GradientFill, TranslateColor(GradientColor));
        return;
    }
    HBRUSH brush = CreateSolidBrush(TranslateColor(BkColor));
    dc->FillRect(&rect, brush);
    DeleteObject(brush);
}

void CResourceSynoptic::DrawBackground(CDC* dc) {
    if (!dc || BackImageFile.IsEmpty()) return;
    const std::u16string name(BackImageFile.GetString());
    const SIZE native = m_backImage.Open(name);
    if (m_nBackImageWidth == -1) m_nBackImageWidth = native.cx;
    if (m_nBackImageHeight == -1) m_nBackImageHeight = native.cy;
    const LONG w = CXBackImage == -1 ? native.cx : CXBackImage;
    const LONG h = CYBackImage == -1 ? native.cy : CYBackImage;
    if (w <= 0 || h <= 0) return;
    m_backImage.Draw(name, *dc, static_cast<int>(XBackImage * m_zoomX), static_cast<int>(YBackImage * m_zoomY),
                     static_cast<int>(w * m_zoomX), static_cast<int>(h * m_zoomY));
}

SIZE CResourceSynoptic::GetBackImageSize() {
    if (BackImageFile.IsEmpty()) return SIZE{0, 0};
    const SIZE native = m_backImage.Open(std::u16string(BackImageFile.GetString()));
    if (m_nBackImageWidth == -1) m_nBackImageWidth = native.cx;
    if (m_nBackImageHeight == -1) m_nBackImageHeight = native.cy;
    return native;
}

void CResourceSynoptic::DrawBackImage(CDC* dc, int left, int top, int width, int height) {
    if (!dc || BackImageFile.IsEmpty() || width <= 0 || height <= 0) return;
    const std::u16string name(BackImageFile.GetString());
    m_backImage.Open(name);
    m_backImage.Draw(name, *dc, left, top, width, height);
}

void CResourceSynoptic::PaintScreen(HDC dc, const RECT& clip) {
    CDC* cdc = CDC::FromHandle(dc);
    const RECT drawing{0, 0, SizeX, SizeY};
    RECT area{};
    if (!IntersectRect(&area, &clip, &drawing)) area = clip;
    FillBackground(cdc, drawing);
    DrawBackground(cdc);
    PaintObjects(dc, clip);
}

CString CResourceSynoptic::GetDataPath() {
    return g_project && m_pProject ? g_project->GetDataPath(m_pProject) : CString();
}

// ---- Views

void CResourceSynoptic::UpdateAllViews(int hint, CObject* what) { CDocument::UpdateAllViews(nullptr, hint, what); }
