// CResourceEmbReport: the embedded report resource, a page-shaped screen
// whose objects are report objects, with its page settings, its data source
// and the state of the print run in progress. It is loaded and kept like a
// screen (from its XML file only, never a compiled copy) and its report
// command shows it in a window of its own, prints it, or prints it into a
// PDF file (and then opens that in the PDF viewer).
#pragma once

#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/reports/DrawBand.h"
#include "runtime/screens/ResourceSynoptic.h"

#include "platform/mfc/OleDateTime.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct PrintSettings;
struct ReportHistoricalLog;
class CEmbReportView;
class CImdbHandle;
class CReport;

// The modes of RunReportCommand.
enum : LONG {
    REPORT_MODE_SHOW = 2,  // in a frame of its own
    REPORT_MODE_PRINT = 9,  // on the printer of the print settings
    REPORT_MODE_SAVE = 10,  // into the PDF file given
    REPORT_MODE_VIEW = 11,  // into the PDF file, opened in the PDF viewer and then deleted
};

class CResourceEmbReport : public CResourceSynoptic {
    DECLARE_DYNCREATE(CResourceEmbReport)
public:
    CResourceEmbReport();
    CResourceEmbReport(CWdeDoc* project, const CString& name, const CString& filePath = CString());
    ~CResourceEmbReport() override;

    // ---- Settings ("ERObjects" attribute names). SizeX and SizeY are the
    // page in millimetres; the screen part keeps the page in pixels.
    LONG SizeX = 210, SizeY = 297;
    bool Landscape = false, UseReportSettings = false, BandsTitle = true;
    BYTE DataSource = 0;  // 0 the data logger DLR, 1 the historical log
    CString DLR;
    BYTE EventType = 0;  // historical log: 0 system, 1 alarms, 2 drivers, 3 all three
    CString Query, QuerySQLCE;
    DWORD szMaxRec = 0;  // 0: no limit
    bool StatisticValues = false;
    CString FormatDateTime, FormatDuration;

    static const char16_t* GetFileExtension() { return u".hmirep"; }
    static int GetResourceType() { return 5; }
    int GetImageIndex() const { return 140; }
    int GetDrawObjectKind() const override { return 1; }
    // The name without the project folder, "*" behind it for a changed
    // report unless noMark; the type text "Embedded Reports".
    int GetDisplayInfo(CString& name, CString& typeText, BOOL noMark);

    // The defaults of every setting, the pixel page from the millimetre page
    // and the screen settings a report forces.
    void ResetReportSettings();
    void ApplyReportScreenDefaults();
    // Pixels of the display to millimetres, rounded half away from zero.
    void PixelsToMillimetres(LONG widthPixels, LONG heightPixels, LONG& widthMm, LONG& heightMm) const;
    // The report's settings, read after the screen's settings.
    void LoadReportXml(markup::CMarkupArchive& ar);
    // The report's own elements after the screen's sections: "ListBands"
    // (each band in page order) and "ERObjects" with the settings.
    void SaveReportXml(markup::CMarkupArchive& ar);
    // The binary form: the screen's, the bands', then the settings.
    void Serialize(CArchive& ar) override;

    // ---- The report command. queryOverride replaces Query and QuerySQLCE
    // for the command when not empty; duration, from and to filter the rows
    // (null: not set); rect and style place the own window (mode 2);
    // reportIndex is the 1-based place in a batch printed as one job of
    // reportCount reports, -1 and -1 for a report printed alone. TRUE on
    // success; a failure is on the System page.
    BOOL RunReportCommand(const CString* queryOverride, LONG period, const COleDateTimeSpan* duration,
                          const COleDateTime* from, const COleDateTime* to, LONG mode, const CString& outputFile,
                          PrintSettings* print, RECT* rect, DWORD style, LONG reportIndex, LONG reportCount);
    // Reports print into one job at a time: the command holds this lock, and
    // a caller that prints a batch holds it from the first report to the last.
    static std::recursive_mutex& GetPrintJobLock();

    // ---- Pages of the print run (the page offset counts the pages of the
    // earlier reports of the same job).
    LONG GetPageCount() const { return m_nPageCount; }
    LONG GetPageNumber() const { return m_nPageNumber; }
    LONG GetPageHeight() const { return m_nPageHeight; }
    void SetPageHeight(LONG height) { m_nPageHeight = height; }
    // The page count; the page image size is the printable area's.
    BOOL Paginate(SIZE& pageSize);
    const CStringArray& GetPageFiles() const { return m_pageFiles; }
    const ReportPagination& GetPagination() const { return m_pagination; }

    // ---- Bands, in page order (PLACE_PAGE_HEADER ...).
    CDrawBand& GetBand(int place) { return *m_bands[place]; }
    // Gives each band the default share of the page (new reports).
    void ResetBands();
    // The page as wide as the last band and as tall as the lowest band; the
    // bands stretched over it and closed up.
    void FitPageToBands();
    // Each object goes to the first band holding the centre of its hit
    // rectangle; an object outside every band belongs to none.
    void AssignObjectsToBands();
    // The counts the bands give for the printable height and the rows read.
    ReportPagination PaginateReport(LONG printableHeight) const;

    // ---- Field variables. A details row's copies of the objects read the
    // variables of their record: "[DF:Temp]" of record 4 is Temp4; "[SP:...]"
    // names a value of the report (time, user, pages, filter).
    static CString MakeFieldVariableName(const CString& reference, LONG record);
    void CreateSpecialFieldVariables(CDrawObj& object);
    void CreateFieldVariables(CDrawObj& object);
    void CreateFieldVariables(const std::vector<CString>& fields, LONG record);
    // A copy of object for the record, placed one details height below rect
    // (rect moves along).
    CDrawObj* CloneDetailObject(CDrawObj& object, RECT& rect, LONG record);
    LONG GetCloneRecord(CDrawObj* clone) const;
    void ForgetClone(CDrawObj* clone) { m_cloneRecords.erase(clone); }
    // The page's records into the field variables of records first .. first+count-1.
    void FillPageRows(LONG firstRecord, LONG count);
    void FillSpecialFields();
    // A span through FormatDuration ("%D,%H:%M:%S" when empty).
    CString FormatDurationText(const COleDateTimeSpan& span) const;
    void SetObjectRecord(LONG record) { m_nObjectRecord = record; }
    void SetPageNumber(LONG page) { m_nPageNumber = page; }
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override;
    static LONG GetPageOffset();
    bool IsBatch() const { return m_bBatch; }
    PrintSettings* GetPrintSettings() const { return m_pPrintSettings; }
    const CString& GetPrinterName() const { return m_strPrinterName; }
    LONG GetPortNumber() const { return m_nPortNumber; }
    const CString& GetPortAddress() const { return m_strPortAddress; }

    // ---- The data source (ReportDataSource.cpp).
    BOOL OpenDataSource();
    // The report's source opened into a connection of the caller's (a
    // chart reads the rows again on its own).
    BOOL OpenSourceConnection(CSQLDatabase& database, std::unique_ptr<CImdbHandle>& imdb);
    CString BuildBaseQuery(DWORD rowLimit);
    // from and to are replaced by a period's range (a non-zero period).
    BOOL RunFilteredQuery(LONG period, const COleDateTimeSpan& duration, COleDateTime& from, COleDateTime& to,
                          DWORD rowLimit);
    BOOL ExecuteQuery(CString statement, DWORD rowLimit);
    CString GetTimeColumnName();
    CString GetLocalTimeColumnName();
    CString GetDurationColumnName();
    CString GetUniqueIdColumnName();
    CString GetSourceTableName();
    bool IsSourceConnected() const { return m_database.ImdbHandle != nullptr || m_database.IsOpen; }
    void CloseDataSource();
    LONG GetRecordCount() const { return m_nRecordCount; }
    const CString& GetLastStatement() const { return m_strLastStatement; }
    const std::map<CString, LONG>& GetColumnNumbers() const { return m_columnNumbers; }
    const std::map<CString, CString>& GetColumnAliases() const { return m_columnAliases; }
    CSQLRecordset* GetRecordset() const { return m_pRecordset.get(); }
    // The filter of the last statement.
    LONG GetFilterPeriod() const { return m_nFilterPeriod; }
    const COleDateTimeSpan& GetFilterDuration() const { return m_filterDuration; }
    const COleDateTime& GetFilterFrom() const { return m_filterFrom; }
    const COleDateTime& GetFilterTo() const { return m_filterTo; }

    void DeleteContents() override;

protected:
    bool LoadResource(const char16_t* filePath, BOOL flag) override;
    void UnloadResource() override;
    CDocTemplate* GetFrameTemplate(bool ownWindow) override;

private:
    // The report's own window, as OpenSynoptic makes it for a screen.
    BOOL ShowInOwnFrame(RECT* rect, DWORD style);
    BOOL PrintPages(CEmbReportView& view, LONG mode, const CString& outputFile, bool last);
    void StatisticsRenaming(CString& statement);
    // The data logger of DLR (the one found at the last opening), and where
    // the project keeps its historical log.
    CReport* FindDataLogger();
    ReportHistoricalLog GetHistoricalLog();

    CDBVariableObj* NewLocalVariable(const CString& name, BYTE type);
    CString SpecialFormat(const CString& reference) const;
    void LogOversizedBands(LONG printableHeight);
    std::map<CString, CString> m_specialFormats;
    // The ADO type of a column of the result (0 when unknown), and a text of
    // that column as the value its field variable takes.
    int FieldAdoType(const CString& column);
    VARIANT ConvertFieldValue(int adoType, const CString& text, BYTE& type);

    std::array<std::unique_ptr<CDrawBand>, REPORT_BAND_COUNT> m_bands;
    ReportPagination m_pagination;
    std::map<CDrawObj*, LONG> m_cloneRecords;
    // The "[DF:...]" names each details object uses, for the copies of one run.
    std::map<const CDrawObj*, std::vector<CString>> m_detailFields;
    static std::vector<CString> FieldNames(CDrawObj& object);
    LONG m_nObjectRecord = -1;
    CStringArray m_pageFiles;
    bool m_bBatch = false;
    PrintSettings* m_pPrintSettings = nullptr;
    CString m_strPrinterName, m_strPortAddress;
    LONG m_nPortNumber = -1;
    LONG m_nPageCount = 0, m_nPageNumber = 0, m_nPageHeight = 0;

    CReport* m_pDataLogger = nullptr;  // not owned
    CSQLDatabase m_database;
    std::unique_ptr<CSQLRecordset> m_pRecordset;
    std::unique_ptr<CImdbHandle> m_pImdb;
    LONG m_nRecordCount = 0, m_nProgressiveRow = 0;
    CString m_strLastStatement;
    LONG m_nFilterPeriod = 0;
    COleDateTimeSpan m_filterDuration;
    COleDateTime m_filterFrom, m_filterTo;
    std::map<CString, LONG> m_columnNumbers;
    std::map<CString, CString> m_columnAliases;
};
