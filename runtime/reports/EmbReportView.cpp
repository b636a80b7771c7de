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
#include "runtime/logging/FileRefusal.h"
#include "runtime/reports/ResourceEmbReport.h"
#include "runtime/reports/ReportStrings.h"
#include "runtime/reports/DrawBand.h"

#include <algorithm>
#include <cmath>
#include "runtime/shell/drawing/DIBSectionCE.h"

IMPLEMENT_DYNCREATE(CEmbReportView, CSynopticView)

namespace {

// The open job; used under the report command's print-job lock.
struct PrintJob {
    HDC dc = nullptr;
    bool failed = false;
    std::u16string printer;  // the printer's name, for the messages
    CString output;  // the file the job writes (a PDF, a file port), if any
    DWORD error = 0;  // the system's error of the first page that failed
};

PrintJob g_job;

void PageFailed() {
    if (!g_job.failed) g_job.error = GetLastError();
    g_job.failed = true;
}

// Why the job's file could not be written, after the generic line.
void LogFileRefused(const CString& output, DWORD error) {
    GetGlobalData().LogSystemMessage(IDS_REPORT_FILE_REFUSED, LOG_COLOUR_ALARM, output,
                                     WhyFileCannotBeWritten(output, error));
}

LONG Pixels(LONG mm, int pixelsPerInch) { return static_cast<LONG>(mm * pixelsPerInch / 25.4); }

}  // namespace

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
    ComposePage(memory, report->GetPageNumber(), 1.0, POINT{0, 0});
    SelectObject(memory, old);
    DeleteDC(memory);
    CDIBSectionCE dib;
    const BOOL saved = dib.SetBitmap(bitmap) && dib.Save(fileName.GetString());
    DeleteObject(bitmap);
    return saved;
}

// ---- Page composition

namespace {

// Per axis: the lower edge scaled, the extent scaled on its own.
RECT ScaledRect(const RECT& r, double scale, POINT origin) {
    auto axis = [scale](LONG a, LONG b, LONG at, LONG& outA, LONG& outB) {
        const LONG low = std::min(a, b), high = std::max(a, b);
        const double s = low * scale;
        outA = at + static_cast<LONG>(s < 0 ? std::ceil(s - 0.5) : std::floor(s + 0.5));
        const double e = (high - low) * scale;
        outB = outA + static_cast<LONG>(std::floor(e + 0.5));
    };
    RECT out{};
    axis(r.left, r.right, origin.x, out.left, out.right);
    axis(r.top, r.bottom, origin.y, out.top, out.bottom);
    return out;
}

}  // namespace

void CEmbReportView::ComposePage(HDC dc, LONG page, double scale, POINT origin) {
    CResourceEmbReport* report = GetReport();
    if (!report || !dc) return;
    report->SetPageNumber(page);
    const ReportPagination& pages = report->GetPagination();
    const LONG n = std::max<LONG>(1, report->GetPageCount());
    auto present = [&](int place) { return pages.present[place]; };
    auto breaks = [&](int place) { return present(place) && report->GetBand(place).PageBreak; };
    const bool titlePB = breaks(PLACE_TITLE), headerPB = breaks(PLACE_HEADER);
    const bool footerPB = breaks(PLACE_FOOTER) || (present(PLACE_FOOTER) && pages.footerOwnPage);
    bool drawn[REPORT_BAND_COUNT] = {};
    drawn[PLACE_TITLE] = page == 1 && present(PLACE_TITLE);
    drawn[PLACE_PAGE_HEADER] = present(PLACE_PAGE_HEADER) && !(page == 1 && titlePB);
    drawn[PLACE_HEADER] = present(PLACE_HEADER) && ((page == 1 && !titlePB) || (page == 2 && titlePB));
    const bool detailsPage =
        !(drawn[PLACE_TITLE] && titlePB) && !(drawn[PLACE_HEADER] && headerPB) && !(page == n && footerPB);
    drawn[PLACE_DETAILS_HEADER] = present(PLACE_DETAILS_HEADER) && detailsPage;
    drawn[PLACE_DETAILS] = present(PLACE_DETAILS) && detailsPage;
    // Without a page of its own the footer (the totals) closes the last rows.
    drawn[PLACE_FOOTER] = page == n && present(PLACE_FOOTER);
    drawn[PLACE_PAGE_FOOTER] = present(PLACE_PAGE_FOOTER);

    // The rows of this page: the first details page takes F, the last L, the others R.
    const LONG detailsIndex = page - (titlePB ? 1 : 0) - (headerPB ? 1 : 0);
    LONG rows = 0;
    if (drawn[PLACE_DETAILS]) {
        if (detailsIndex <= 1)
            rows = pages.firstRecords;
        else if (detailsIndex >= pages.detailsPages)
            rows = pages.lastRecords;
        else
            rows = pages.recordsPerPage;
    }
    const bool repeat = report->GetBand(PLACE_DETAILS).RepeatDetails;

    struct Placed {
        CDrawObj* object;
        LONG record;
    };
    std::vector<Placed> placed;
    auto place = [&](CDrawObj* clone, RECT rect, LONG record) {
        clone->SetScreen(report);
        clone->InvalidateEnabled = 0;
        clone->ZoomX = clone->ZoomY = scale;
        clone->SetLogicalRect(ScaledRect(rect, scale, origin));
        placed.push_back({clone, record});
    };
    LONG offset = 0;  // heights of the bands above that this page leaves out
    for (int where = 0; where < REPORT_BAND_COUNT; ++where) {
        CDrawBand& band = report->GetBand(where);
        if (!drawn[where]) {
            if (where != PLACE_PAGE_FOOTER) offset += band.GetHeight();
            continue;
        }
        LONG shift = -offset;
        if (where == PLACE_PAGE_FOOTER) shift = report->GetPageHeight() - report->CResourceSynoptic::SizeY;
        // The details band stands for its rows: what follows goes under the last.
        if (where == PLACE_FOOTER && drawn[PLACE_DETAILS])
            shift += (rows - 1) * report->GetBand(PLACE_DETAILS).GetHeight();
        for (CDrawObj* object : band.Objects) {
            try {
                if (where != PLACE_DETAILS) {
                    if (CDrawObj* clone = object->Clone(nullptr)) {
                        RECT r = object->GetLogicalRect();
                        OffsetRect(&r, 0, shift);
                        place(clone, r, -1);
                    }
                    continue;
                }
                // One copy of the object per row, each a band height lower.
                RECT r = object->GetLogicalRect();
                OffsetRect(&r, 0, shift - band.GetHeight());
                for (LONG row = 0; row < rows; ++row) {
                    const LONG record = repeat ? row : -1;
                    CDrawObj* clone = report->CloneDetailObject(*object, r, record);
                    if (clone) place(clone, r, record);
                }
            } catch (CException* e) {
                e->Delete();
            }
        }
    }

    // The report's background under the whole printed page.
    const LONG pageHeight = report->GetPageHeight() > 0 ? report->GetPageHeight() : report->CResourceSynoptic::SizeY;
    report->FillBackground(CDC::FromHandle(dc),
                           ScaledRect(RECT{0, 0, report->CResourceSynoptic::SizeX, pageHeight}, scale, origin));

    report->FillPageRows(repeat ? 0 : -1, rows);
    report->FillSpecialFields();
    report->SetTimersBlocked(true);
    for (const Placed& p : placed) {
        report->SetObjectRecord(p.record);
        p.object->StartRuntime(TRUE);
    }
    report->SetObjectRecord(-1);
    for (int round = 0; round < 100; ++round) {
        bool changed = false;
        for (const Placed& p : placed) changed = p.object->ProcessPendingChanges() || changed;
        if (!changed) break;
    }
    for (const Placed& p : placed) p.object->StopRuntime();
    for (const Placed& p : placed) p.object->Draw(dc);
    report->SetTimersBlocked(false);
    for (const Placed& p : placed) {
        report->ForgetClone(p.object);
        try {
            p.object->DeleteFromScreen(TRUE);
        } catch (CException* e) {
            e->Delete();
        }
    }
}

void CEmbReportView::PrintComposedPages() {
    SIZE page{};
    CResourceEmbReport* report = GetReport();
    if (!report || !GetPrintArea(page)) return;
    HDC dc = g_job.dc;
    const LONG width = m_rcPrintable.right - m_rcPrintable.left;
    const double scale = page.cx > 0 ? double(width) / page.cx : 1.0;
    for (LONG p = 1; p <= report->GetPageCount(); ++p) {
        if (StartPage(dc) <= 0) PageFailed();
        ComposePage(dc, p, scale, POINT{m_rcPrintable.left, m_rcPrintable.top});
        if (EndPage(dc) <= 0) PageFailed();
    }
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
    std::u16string printerName;
    if (m_bPdf || pdf || !print || !print->showPrintDialog) {
        plat::PrinterInfo printer = plat::DefaultPrinter();
        if (m_bPdf || pdf) {
            plat::FindPrinter(u"PDF", &printer);
            output = pdfFile;
        } else if (report && !report->GetPrinterName().IsEmpty() &&
                   !plat::FindPrinter(report->GetPrinterName().Str(), &printer)) {
            // Printing on some other printer than the one the project names
            // would put the pages where nobody looks for them.
            CString name, type;
            report->GetDisplayInfo(name, type, TRUE);
            GetGlobalData().LogSystemMessage(IDS_REPORT_NO_PRINTER, LOG_COLOUR_ALARM, report->GetPrinterName(), name);
            return FALSE;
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
        printerName = printer.name;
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
        const DWORD error = GetLastError();
        if (dc) DeleteDC(dc);
        CString name, type;
        if (report) report->GetDisplayInfo(name, type, TRUE);
        GetGlobalData().LogSystemMessage(IDS_REPORT_PRINT_FAILED, LOG_COLOUR_ALARM, name);
        if (dc && !output.IsEmpty()) LogFileRefused(output, error);
        return FALSE;
    }
    g_job.dc = dc;
    g_job.failed = false;
    g_job.printer = printerName;
    g_job.output = output;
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
        if (StartPage(dc) <= 0) PageFailed();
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
        if (EndPage(dc) <= 0) PageFailed();
    }
}

BOOL CEmbReportView::EndPrintJob() {
    if (!g_job.dc) return FALSE;
    const bool ended = EndDoc(g_job.dc) > 0;
    const DWORD error = ended ? g_job.error : GetLastError();
    const bool written = ended && !g_job.failed;
    if (!written) {
        if (!g_job.output.IsEmpty()) LogFileRefused(g_job.output, error);
        const std::u16string refused = plat::PrinterDCQueueError(g_job.dc);
        if (!refused.empty()) {
            GetGlobalData().LogSystemMessage(IDS_REPORT_QUEUE_REFUSED, LOG_COLOUR_ALARM, CString(g_job.printer.c_str()),
                                             CString(refused.c_str()));
        }
        GetGlobalData().LogSystemMessage(IDS_REPORT_NOT_ALL_PRINTED, LOG_COLOUR_NORMAL);
    }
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
