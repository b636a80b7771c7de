// CEmbReportView: the report's view, its pages as bitmap files, and the
// process's one print job.
#include "platform/platform.h"

#include "runtime/reports/EmbReportView.h"

#include "platform/image/Image.h"
#include "platform/print/print.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PrinterHelpers.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/reports/ReportStrings.h"
#include "runtime/shell/drawing/DIBSectionCE.h"

IMPLEMENT_DYNCREATE(CEmbReportView, CSynopticView)

namespace {

// The open job; used under the report command's print-job lock.
struct PrintJob {
    HDC dc = nullptr;
    bool failed = false;
};
PrintJob g_job;

LONG Pixels(LONG mm, int pixelsPerInch) { return static_cast<LONG>(mm * pixelsPerInch / 25.4); }

} // namespace

CEmbReportView::CEmbReportView() = default;
CEmbReportView::~CEmbReportView() = default;

CResourceEmbReport* CEmbReportView::GetReport() const { return dynamic_cast<CResourceEmbReport*>(GetSynoptic()); }

// Laid out like a screen, but nothing of the report runs: its objects show
// values only while a page is composed.
void CEmbReportView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    CResourceEmbReport* report = GetReport();
    if (!report) return;
    report->SetSynopticView(this);
    report->m_zoomX = report->m_zoomY = 1.0;
    report->m_savedZoomX = report->m_savedZoomY = 1.0;
    UpdateDrawingSize();
    const bool running = GetGlobalData().m_bRunning.load();
    const std::vector<CDrawObj*> objects = report->GetObjects();
    for (CDrawObj* object : objects) {
        object->DesignRectTaken = 0;
        object->RecalcPosition(dynamic_cast<CDrawGroup*>(object) ? object : nullptr, FALSE);
        if (running) object->ApplyAliases();
    }
    MarkInitialised();
    InvalidateScreenRect(GetDrawingRect());
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// ---- Pages

BOOL CEmbReportView::RenderPageToFile(const CString& fileName, int width, int height) {
    CResourceEmbReport* report = GetReport();
    if (!report || width <= 0 || height <= 0) return FALSE;
    HDC window = ::GetDC(GetSafeHwnd());
    HDC memory = CreateCompatibleDC(window);
    HBITMAP bitmap = report->NumColors == 1 ? CreateBitmap(width, height, 1, 1, nullptr)
                                            : CreateCompatibleBitmap(window, width, height);
    ::ReleaseDC(GetSafeHwnd(), window);
    if (!memory || !bitmap) {
        if (memory) DeleteDC(memory);
        if (bitmap) DeleteObject(bitmap);
        return FALSE;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT white{0, 0, width, height};
    FillRect(memory, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The design page at its own scale: a page shorter than the design cuts
    // it, a taller one stays white below it.
    const RECT design{0, 0, report->CResourceSynoptic::SizeX, report->CResourceSynoptic::SizeY};
    OnPrint(memory, design);
    RestorePrintedObjects();
    SelectObject(memory, old);
    DeleteDC(memory);
    CDIBSectionCE dib;
    const BOOL saved = dib.SetBitmap(bitmap) && dib.Save(fileName.GetString());
    DeleteObject(bitmap);
    return saved;
}

// ---- The print job

BOOL CEmbReportView::IsPrintJobOpen() { return g_job.dc != nullptr; }
BOOL CEmbReportView::IsPrintJobGood() { return g_job.dc && !g_job.failed; }

BOOL CEmbReportView::StartPrintJob(const CString& pdfFile, BOOL pdf) {
    if (g_job.dc) return TRUE;
    CResourceEmbReport* report = GetReport();
    PrintSettings* print = report ? report->GetPrintSettings() : nullptr;
    const bool landscape = print && print->landscape;
    CString output;
    HDC dc = nullptr;
    if (m_bPdf || pdf || !print || !print->showPrintDialog) {
        plat::PrinterInfo printer = plat::DefaultPrinter();
        if (m_bPdf || pdf) {
            plat::FindPrinter(u"PDF", &printer);
            output = pdfFile;
        } else if (report && !report->GetPrinterName().IsEmpty()) {
            plat::FindPrinter(report->GetPrinterName().Str(), &printer);
        }
        // A printer on the file port writes the file its address names.
        if (!(m_bPdf || pdf) && report && report->GetPortNumber() == 9) output = report->GetPortAddress();
        DEVMODEW mode{};
        plat::DefaultDevMode(printer, &mode);
        if (print && print->pageWidth > 0 && print->pageHeight > 0) {
            mode.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
            mode.dmPaperWidth = static_cast<short>(print->pageWidth * 10);
            mode.dmPaperLength = static_cast<short>(print->pageHeight * 10);
        }
        mode.dmFields |= DM_ORIENTATION;
        mode.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dc = CreateDCW(printer.driver.c_str(), printer.name.c_str(), nullptr, &mode);
    } else {
        // A cancelled dialog gives no job and no message.
        dc = GetPrinterDC(TRUE, landscape);
        if (!dc) return FALSE;
    }
    const CString title = report ? report->GetScreenTitle() : CString();
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = title.GetString();
    info.lpszOutput = output.IsEmpty() ? nullptr : output.GetString();
    if (!dc || StartDocW(dc, &info) <= 0) {
        if (dc) DeleteDC(dc);
        CString name, type;
        if (report) report->GetDisplayInfo(name, type, TRUE);
        GetGlobalData().LogSystemMessage(IDS_REPORT_PRINT_FAILED, LOG_COLOUR_ALARM, name);
        return FALSE;
    }
    g_job.dc = dc;
    g_job.failed = false;
    return TRUE;
}

BOOL CEmbReportView::GetPrintArea(SIZE& pageSize) {
    if (!g_job.dc) {
        EndPrintJob();
        return FALSE;
    }
    CResourceEmbReport* report = GetReport();
    if (!report) return FALSE;
    HDC dc = g_job.dc;
    const int ppiX = GetDeviceCaps(dc, LOGPIXELSX), ppiY = GetDeviceCaps(dc, LOGPIXELSY);
    // The page is the printer's (the job made it from the print settings);
    // the printer has no margins of its own.
    LONG left = 0, top = 0, right = 0, bottom = 0;
    if (const PrintSettings* print = report->GetPrintSettings()) {
        if (print->leftMargin != -1) left = print->leftMargin;
        if (print->topMargin != -1) top = print->topMargin;
        if (print->rightMargin != -1) right = print->rightMargin;
        if (print->bottomMargin != -1) bottom = print->bottomMargin;
    }
    const LONG x = Pixels(left, ppiX), y = Pixels(top, ppiY);
    const LONG width = GetDeviceCaps(dc, PHYSICALWIDTH) - x - Pixels(right, ppiX);
    const LONG height = GetDeviceCaps(dc, PHYSICALHEIGHT) - y - Pixels(bottom, ppiY);
    if (width <= 0 || height <= 0) return FALSE;
    m_rcPrintable = RECT{x, y, x + width, y + height};
    const LONG reportWidth = report->CResourceSynoptic::SizeX;
    const LONG pageHeight = static_cast<LONG>(static_cast<double>(height) * reportWidth / width);
    report->SetPageHeight(pageHeight);
    pageSize = SIZE{reportWidth, pageHeight};
    return TRUE;
}

void CEmbReportView::PrintReportPages() {
    SIZE page{};
    CResourceEmbReport* report = GetReport();
    if (!report || !GetPrintArea(page)) return;
    HDC dc = g_job.dc;
    const CStringArray& files = report->GetPageFiles();
    for (INT_PTR i = 0; i < files.GetSize(); ++i) {
        if (StartPage(dc) <= 0) g_job.failed = true;
        HBITMAP image = files[i].IsEmpty() ? nullptr : SHLoadDIBitmap(files[i].GetString());
        if (image) {
            BITMAP info{};
            GetObjectW(image, sizeof info, &info);
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, image);
            StretchBlt(dc, m_rcPrintable.left, m_rcPrintable.top, m_rcPrintable.right - m_rcPrintable.left,
                       m_rcPrintable.bottom - m_rcPrintable.top, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
            DeleteObject(image);
        }
        if (EndPage(dc) <= 0) g_job.failed = true;
    }
}

BOOL CEmbReportView::EndPrintJob() {
    if (!g_job.dc) return FALSE;
    const bool written = EndDoc(g_job.dc) > 0 && !g_job.failed;
    if (!written) GetGlobalData().LogSystemMessage(IDS_REPORT_NOT_ALL_PRINTED, LOG_COLOUR_NORMAL);
    DeleteDC(g_job.dc);
    g_job = PrintJob{};
    return written ? TRUE : FALSE;
}

void CEmbReportView::AbandonPrintJob() {
    if (!g_job.dc) return;
    AbortDoc(g_job.dc);
    DeleteDC(g_job.dc);
    g_job = PrintJob{};
}
