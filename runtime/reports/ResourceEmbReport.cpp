// CResourceEmbReport: settings, the settings file and the report command.
#include "platform/platform.h"

#include "runtime/reports/ResourceEmbReport.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/FrameWnd.h"
#include "platform/win32/PathMap.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/reports/EmbReportView.h"
#include "runtime/reports/ReportObjects.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/ReportStrings.h"
#include "runtime/screens/ScreenProject.h"

#include <atomic>
#include <cmath>

CObject* CResourceEmbReport::CreateObject() { return static_cast<CDocument*>(new CResourceEmbReport); }
SHMI_IMPLEMENT_RUNTIMECLASS(CResourceEmbReport, CResourceSynoptic, 0xFFFF, CResourceEmbReport::CreateObject)

namespace {

IReportProject* g_reportProject = nullptr;

// Pages printed by the earlier reports of the job in progress.
std::atomic<LONG> g_pageOffset{0};

// Keeps the report loaded for the scope.
class CReportLoader {
public:
    explicit CReportLoader(CResourceEmbReport& report) : m_report(report) {
        m_loaded = report.AcquireResource(nullptr, FALSE) != FALSE;
    }
    ~CReportLoader() {
        if (m_loaded) m_report.ReleaseResource();
    }
    CReportLoader(const CReportLoader&) = delete;
    CReportLoader& operator=(const CReportLoader&) = delete;
    bool Loaded() const { return m_loaded; }

private:
    CResourceEmbReport& m_report;
    bool m_loaded = false;
};

// The statements of the report, put back when the command ends.
struct QueryRestore {
    CResourceEmbReport& report;
    CString query, querySQLCE;
    explicit QueryRestore(CResourceEmbReport& r) : report(r), query(r.Query), querySQLCE(r.QuerySQLCE) {}
    ~QueryRestore() {
        report.Query = query;
        report.QuerySQLCE = querySQLCE;
    }
};

LONG MillimetresToPixels(LONG mm, int pixelsPerInch) { return static_cast<LONG>(mm * pixelsPerInch / 25.4); }

LONG PixelsToMm(LONG pixels, int pixelsPerInch) {
    if (pixelsPerInch <= 0) return 0;
    const double mm = pixels * 25.4 / pixelsPerInch;
    return static_cast<LONG>(mm < 0 ? std::ceil(mm - 0.5) : std::floor(mm + 0.5));
}

void PostClose(CFrameWnd* frame) {
    if (frame && frame->GetSafeHwnd()) ::PostMessageW(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

// A blank-safe command-line argument: the host path of the file, quoted.
CString QuotedHostPath(const CString& windowsPath) {
    const CString host(plat::MapPath(windowsPath.Str()));
    return u"\"" + host + u"\"";
}

}  // namespace

IReportProject* GetReportProject() { return g_reportProject; }
void SetReportProject(IReportProject* project) { g_reportProject = project; }

CResourceEmbReport::CResourceEmbReport() {
    RegisterReportStrings();
    ResetReportSettings();
}

CResourceEmbReport::CResourceEmbReport(CWdeDoc* project, const CString& name, const CString& filePath)
    : CResourceSynoptic(project, name, filePath) {
    RegisterReportStrings();
    ResetReportSettings();
}

CResourceEmbReport::~CResourceEmbReport() { CloseDataSource(); }

// ---- Settings

void CResourceEmbReport::ResetReportSettings() {
    SizeX = 210;
    SizeY = 297;
    Landscape = UseReportSettings = false;
    BandsTitle = true;
    DataSource = 0;
    EventType = 0;
    szMaxRec = 0;
    StatisticValues = false;
    DLR.Empty();
    Query.Empty();
    QuerySQLCE.Empty();
    FormatDateTime.Empty();
    FormatDuration.Empty();
    m_nPageCount = m_nPageNumber = m_nPageHeight = 0;
    m_nRecordCount = m_nProgressiveRow = 0;
    m_pPrintSettings = nullptr;
    const CGlobalData& data = GetGlobalData();
    CResourceSynoptic::SizeX = MillimetresToPixels(SizeX, data.m_nLogPixelsX);
    CResourceSynoptic::SizeY = MillimetresToPixels(SizeY, data.m_nLogPixelsY);
    BkColor = 0xFFFFFF;
    NumColors = 0;
    ApplyReportScreenDefaults();
    m_nObjectRecord = -1;
    ResetBands();
}

void CResourceEmbReport::ApplyReportScreenDefaults() {
    ID = 0;
    MaxClientDocSizeX = MaxClientDocSizeY = MaxClientPacketSizeX = MaxClientPacketSizeY = 0;
    WebClientQuality = 100;
    EnableScrollBars = true;
    NonDestroyable = GlobalContainerName = FitInWindow = StatObjBack = SeparateThread = false;
    VisibleObjectsManager = SynapsisVisibled = CyclicSynapseExecution = ExecuteSynapse = false;
    ExclusiveWriteAccess = StyleSourceBackColor = false;
    FastTimerFreq = MaxCounterFast = 50;
    SlowTimerFreq = 500;
    MaxCounterSlow = 10;
    TimeDeferClosingWnd = 5000;
    WaitExpressionsTime = 0;
    LayerVariable.Empty();
    SynopticPublicSource.Empty();
    SynopticStyleSource.Empty();
    SetScript(nullptr);
}

void CResourceEmbReport::PixelsToMillimetres(LONG widthPixels, LONG heightPixels, LONG& widthMm, LONG& heightMm) const {
    const CGlobalData& data = GetGlobalData();
    widthMm = PixelsToMm(widthPixels, data.m_nLogPixelsX);
    heightMm = PixelsToMm(heightPixels, data.m_nLogPixelsY);
}

int CResourceEmbReport::GetDisplayInfo(CString& name, CString& typeText, BOOL noMark) {
    name = GetName();
    IScreenProject* host = GetScreenProject();
    CWdeDoc* project = GetProject();
    CString folder = host && project ? host->GetProjectFolder(project) : CString();
    CString lowerName = name, lowerFolder = folder;
    lowerName.MakeLower();
    lowerFolder.MakeLower();
    if (!folder.IsEmpty() && lowerName.Find(lowerFolder) >= 0) name = name.Mid(folder.GetLength());
    if (!noMark && IsModified()) name += u"*";
    typeText = LoadStringResource(IDS_REPORT_TYPE_TEXT);
    return GetImageIndex();
}

// ---- The settings file

namespace {

// Why a report file gave the archive nothing it could parse.
void LogUnreadableFile(const CString& path) {
    CGlobalData& settings = GetGlobalData();
    CFile file;
    CFileException error;
    if (!file.Open(path.GetString(), CFile::modeRead | CFile::shareDenyNone, &error)) {
        const bool missing = error.m_cause == CFileException::fileNotFound || error.m_cause == CFileException::badPath;
        settings.LogSystemMessage(IDS_REPORT_FILE_UNREADABLE, LOG_COLOUR_ALARM, path,
                                  CString(missing ? u"it does not exist" : u"access is denied"));
        return;
    }
    // Shorter than two bytes holds no form the archive knows.
    if (file.GetLength() < 2)
        settings.LogSystemMessage(IDS_REPORT_FILE_EMPTY, LOG_COLOUR_ALARM, path);
    else
        settings.LogSystemMessage(IDS_REPORT_FILE_NOT_XML, LOG_COLOUR_ALARM, path);
}

}  // namespace

bool CResourceEmbReport::LoadResource(const char16_t* filePath, BOOL) {
    const CString path = filePath ? CString(filePath) : GetFilePath();
    if (path.IsEmpty()) return IsBuiltInMemory();
    markup::CMarkupArchive ar(4);
    // No box: reports are printed from worker threads too; the command logs.
    if (!ar.Open(path.GetString(), false)) {
        // The archive names a file it refused or could not parse; why it
        // read nothing else is said here, before the command's own line.
        if (!ar.FailureTold()) LogUnreadableFile(path);
        return false;
    }
    bool ok = false;
    if (ar.FindElem(u"KivResource")) {
        ar.IntoElem();
        LoadXmlSettings(ar);
        LoadReportXml(ar);
        FitPageToBands();
        AssignObjectsToBands();
        ok = true;
    } else {
        GetGlobalData().LogSystemMessage(IDS_REPORT_FILE_NO_REPORT, LOG_COLOUR_ALARM, path);
    }
    ar.Close();
    if (!ok) DeleteContents();
    return ok;
}

void CResourceEmbReport::UnloadResource() { DeleteContents(); }

void CResourceEmbReport::LoadReportXml(markup::CMarkupArchive& ar) {
    ApplyReportScreenDefaults();
    PixelsToMillimetres(CResourceSynoptic::SizeX, CResourceSynoptic::SizeY, SizeX, SizeY);
    // After the screen's sections, in this order; the bands' own elements
    // are read by the bands.
    ar.ResetMainPos();
    if (ar.FindElem(u"ListBands")) {
        ar.IntoElem();
        LONG offset = 0;
        for (auto& band : m_bands) {
            const LONG height = band->GetHeight();
            band->LogicalRect = RECT{0, offset, CResourceSynoptic::SizeX, offset + height};
            CString element;
            element.Format(u"Band%u", band->Kind);
            if (ar.FindElem(element.GetString())) {
                ar.IntoElem();
                band->LoadBandXml(ar);
                ar.OutOfElem();
            }
            offset += band->GetHeight();
        }
        ar.OutOfElem();
    }
    if (!ar.FindElem(u"ERObjects")) return;
    ar.ReadBoolAttrib(u"Landscape", Landscape);
    ar.ReadBoolAttrib(u"UseReportSettings", UseReportSettings);
    ar.ReadBoolAttrib(u"BandsTitle", BandsTitle);
    ar.ReadLongAttrib(u"SizeX", SizeX);
    ar.ReadLongAttrib(u"SizeY", SizeY);
    ar.ReadByteAttrib(u"DataSource", DataSource);
    DLR = ar.GetAttrib(u"DLR");
    ar.ReadByteAttrib(u"EventType", EventType);
    Query = ar.GetAttrib(u"Query");
    QuerySQLCE = ar.GetAttrib(u"QuerySQLCE");
    ar.ReadDWordAttrib(u"szMaxRec", szMaxRec);
    ar.ReadBoolAttrib(u"StatisticValues", StatisticValues);
    FormatDateTime = ar.GetAttrib(u"FormatDateTime");
    FormatDuration = ar.GetAttrib(u"FormatDuration");
}

void CResourceEmbReport::SaveReportXml(markup::CMarkupArchive& ar) {
    ApplyReportScreenDefaults();
    ar.AddElem(u"ListBands");
    ar.IntoElem();
    for (auto& band : m_bands) {
        CString element;
        element.Format(u"Band%u", band->Kind);
        ar.AddElem(element.GetString());
        ar.IntoElem();
        band->SaveBandXml(ar);
        ar.OutOfElem();
    }
    ar.OutOfElem();
    ar.AddElem(u"ERObjects");
    auto number = [](long long value) {
        CString text;
        text.Format(u"%lld", value);
        return text;
    };
    if (Landscape) ar.SetAttrib(u"Landscape", u"1");
    if (UseReportSettings) ar.SetAttrib(u"UseReportSettings", u"1");
    if (!BandsTitle) ar.SetAttrib(u"BandsTitle", u"0");
    ar.SetAttrib(u"SizeX", number(SizeX));
    ar.SetAttrib(u"SizeY", number(SizeY));
    ar.SetAttrib(u"DataSource", number(DataSource));
    ar.SetAttrib(u"DLR", DLR);
    ar.SetAttrib(u"EventType", number(EventType));
    ar.SetAttrib(u"Query", Query);
    ar.SetAttrib(u"QuerySQLCE", QuerySQLCE);
    ar.SetAttrib(u"szMaxRec", number(szMaxRec));
    ar.SetAttrib(u"StatisticValues", StatisticValues ? u"1" : u"0");
    ar.SetAttrib(u"FormatDateTime", FormatDateTime);
    ar.SetAttrib(u"FormatDuration", FormatDuration);
}

void CResourceEmbReport::Serialize(CArchive& ar) {
    if (ar.IsStoring()) ApplyReportScreenDefaults();
    CResourceSynoptic::Serialize(ar);
    for (auto& band : m_bands) band->SerializeBand(ar);
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(SizeX) << static_cast<int32_t>(SizeY) << Landscape << UseReportSettings << BandsTitle
           << DataSource << DLR << EventType << Query << QuerySQLCE << static_cast<uint32_t>(szMaxRec)
           << StatisticValues << FormatDateTime << FormatDuration;
        return;
    }
    int32_t width = 0, height = 0;
    uint32_t maxRecords = 0;
    ar >> width >> height >> Landscape >> UseReportSettings >> BandsTitle >> DataSource >> DLR >> EventType >> Query >>
        QuerySQLCE >> maxRecords >> StatisticValues >> FormatDateTime >> FormatDuration;
    SizeX = width;
    SizeY = height;
    szMaxRec = maxRecords;
    ApplyReportScreenDefaults();
    // The objects' places on the page, which the bands are matched with.
    for (CDrawObj* object : GetObjects())
        object->RecalcPosition(dynamic_cast<CDrawGroup*>(object) ? object : nullptr, FALSE);
    AssignObjectsToBands();
}

void CResourceEmbReport::DeleteContents() {
    m_cloneRecords.clear();
    m_detailFields.clear();
    for (auto& band : m_bands)
        if (band) band->Objects.clear();
    m_columnNumbers.clear();
    m_columnAliases.clear();
    CResourceSynoptic::DeleteContents();
}

CDocTemplate* CResourceEmbReport::GetFrameTemplate(bool ownWindow) {
    IReportProject* host = GetReportProject();
    return host ? host->GetReportTemplate(ownWindow) : nullptr;
}

// ---- The report command

std::recursive_mutex& CResourceEmbReport::GetPrintJobLock() {
    static std::recursive_mutex lock;
    return lock;
}

LONG CResourceEmbReport::GetPageOffset() { return g_pageOffset.load(); }

BOOL CResourceEmbReport::ShowInOwnFrame(RECT* rect, DWORD style) {
    if (CFrameWnd* frame = GetFrame()) {
        if (auto* child = dynamic_cast<CChildFrame*>(frame)) {
            child->ReactivateScreen();
            return TRUE;
        }
        if (auto* own = dynamic_cast<CChildNotMDIFrame*>(frame)) {
            own->ReactivateScreen();
            return TRUE;
        }
    }
    try {
        OpenSynoptic(enum_ops_openframe, nullptr, rect, 0, style, nullptr, 0);
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
    return GetFrame() != nullptr;
}

BOOL CResourceEmbReport::Paginate(SIZE& pageSize) {
    m_nPageCount = 0;
    CEmbReportView* view = GetViewCount() ? dynamic_cast<CEmbReportView*>(GetView(0)) : nullptr;
    if (!view || !view->GetPrintArea(pageSize)) return FALSE;
    AssignObjectsToBands();
    m_detailFields.clear();
    m_pagination = PaginateReport(m_nPageHeight);
    m_nPageCount = m_pagination.pageCount;
    LogOversizedBands(m_nPageHeight);
    for (CDrawObj* object : GetObjects())
        if (dynamic_cast<CDrawEREditObj*>(object)) CreateSpecialFieldVariables(*object);
    return TRUE;
}

BOOL CResourceEmbReport::RunReportCommand(const CString* queryOverride, LONG period, const COleDateTimeSpan* duration,
                                          const COleDateTime* from, const COleDateTime* to, LONG mode,
                                          const CString& outputFile, PrintSettings* print, RECT* rect, DWORD style,
                                          LONG reportIndex, LONG reportCount) {
    std::lock_guard job(GetPrintJobLock());
    auto failed = [this] {
        CString name, type;
        GetDisplayInfo(name, type, TRUE);
        GetGlobalData().LogSystemMessage(IDS_REPORT_PRINT_FAILED, LOG_COLOUR_ALARM, name);
        return FALSE;
    };
    CReportLoader loader(*this);
    if (!loader.Loaded()) return failed();
    if (mode == REPORT_MODE_SHOW) return ShowInOwnFrame(rect, style);
    if (mode < REPORT_MODE_PRINT) return FALSE;

    CFrameWnd* created = nullptr;
    if (!GetFrame()) {
        ShowInOwnFrame(rect, style);
        created = GetFrame();
        if (!created) return FALSE;
        created->ShowWindow(SW_HIDE);
    }
    struct CloseCreated {
        CFrameWnd*& frame;
        ~CloseCreated() { PostClose(frame); }
    } closeCreated{created};

    auto* view = GetViewCount() ? dynamic_cast<CEmbReportView*>(GetView(0)) : nullptr;
    // A frame without a report view prints nothing: that is no success.
    if (!view) return failed();
    CFrameWnd* frame = GetFrame();
    if ((dynamic_cast<CChildNotMDIFrame*>(frame) && frame->IsWindowVisible()) || view->IsActiveScreen())
        return TRUE;  // on display: not printed

    const bool first = reportIndex == 1 || reportIndex < 0;
    const bool last = reportIndex == reportCount;
    m_bBatch = reportCount > 1;
    if (first) g_pageOffset = 0;
    m_pPrintSettings = print;
    struct ForgetSettings {
        PrintSettings*& settings;
        ~ForgetSettings() { settings = nullptr; }
    } forgetSettings{m_pPrintSettings};
    m_strPrinterName.Empty();
    m_strPortAddress.Empty();
    m_nPortNumber = -1;
    if (print) {
        m_strPrinterName = print->printerName;
        m_nPortNumber = print->port;
        m_strPortAddress = print->portSettings;
        if (UseReportSettings) {
            print->landscape = Landscape;
            print->pageWidth = SizeX;
            print->pageHeight = SizeY;
        }
    }
    QueryRestore restore(*this);
    if (queryOverride && !queryOverride->IsEmpty()) Query = QuerySQLCE = *queryOverride;
    COleDateTime fromTime = from ? *from : COleDateTime(), toTime = to ? *to : COleDateTime();
    const COleDateTimeSpan span = duration ? *duration : COleDateTimeSpan();
    if ((DataSource != 0 || !DLR.IsEmpty()) && !RunFilteredQuery(period, span, fromTime, toTime, szMaxRec))
        return failed();
    // The pages hold what they show once printed: rows the limit left unread
    // would keep the source's cursor open, and with it an in-memory table's
    // read lock, which stops its data logger's writes until the next report.
    struct CloseSource {
        CResourceEmbReport& report;
        ~CloseSource() { report.CloseDataSource(); }
    } closeSource{*this};

    view->m_bPdf = mode == REPORT_MODE_VIEW;
    if (first && !view->StartPrintJob(outputFile, mode == REPORT_MODE_SAVE)) return FALSE;
    if (!PrintPages(*view, mode, outputFile, last)) return FALSE;
    g_pageOffset += m_nPageCount;
    return TRUE;
}

BOOL CResourceEmbReport::PrintPages(CEmbReportView& view, LONG mode, const CString& outputFile, bool last) {
    SIZE pageSize{};
    Paginate(pageSize);
    // Each page is composed straight onto the printer's page, so that its
    // text stays text in the file (no page images in between).
    view.PrintComposedPages();

    BOOL good = CEmbReportView::IsPrintJobGood();
    // A file that could not be written whole is no success either.
    if ((last || !good) && !view.EndPrintJob()) good = FALSE;
    if (!good) return FALSE;
    if (last && mode == REPORT_MODE_VIEW && !outputFile.IsEmpty()) {
        DWORD error = 0;
        // Start failures are logged by the helper.
        ExecuteProgramAndWait(GetGlobalData().m_strPdfViewer + u" " + QuotedHostPath(outputFile), error, 5000, true);
        ForceRemoveFile(outputFile);
    }
    return TRUE;
}
