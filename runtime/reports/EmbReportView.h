// CEmbReportView: the view of an embedded report. It shows the report like a
// screen (without running its objects) and, for printing, renders each page
// into a bitmap file and prints the page images through the print job that
// the report command opens: one job at a time for the whole process, on the
// printing layer's printers (PDF files).
#pragma once

#include "runtime/screens/SynopticView.h"

class CResourceEmbReport;

class CEmbReportView : public CSynopticView {
    DECLARE_DYNCREATE(CEmbReportView)
public:
    CEmbReportView();
    ~CEmbReportView() override;

    CResourceEmbReport* GetReport() const;
    void OnInitialUpdate() override;

    // ---- Pages. The current page of the report into a bitmap file of the
    // given size; FALSE when no bitmap could be made or saved.
    BOOL RenderPageToFile(const CString& fileName, int width, int height);

    // Page p of the report composed from its bands and rows and drawn onto
    // dc: report units times scale, from origin (device pixels). Drawing on
    // a printer's page keeps the objects' text as text.
    void ComposePage(HDC dc, LONG page, double scale, POINT origin);
    // Every page of the report composed onto a page of the open job.
    void PrintComposedPages();

    // ---- The print job. PDF output goes to the file given, into the PDF
    // printer; otherwise to the printer of the report's print settings
    // (the page-setup dialog first when they ask for it), else the default
    // printer. TRUE when a job is open afterwards (at once when one is).
    BOOL StartPrintJob(const CString& pdfFile, BOOL pdf);
    // The printable rectangle of a page in printer pixels (kept in the view)
    // and the size of one report page in report units; FALSE without a job.
    BOOL GetPrintArea(SIZE& pageSize);
    // One printed page per page file of the report, each stretched onto the
    // printable rectangle; an empty or unreadable file gives an empty page.
    void PrintReportPages();
    // TRUE while a job is open and none of its pages failed.
    static BOOL IsPrintJobGood();
    // Ends the job; FALSE (reported) when a job's file could not be written
    // whole or one of its pages failed.
    BOOL EndPrintJob();
    static BOOL IsPrintJobOpen();
    // Drops an open job and its partial file: a batch that failed half-way
    // leaves no job for the next command to print into.
    static void AbandonPrintJob();

    BYTE m_bPdf = 0;
    RECT m_rcPrintable{};
};
