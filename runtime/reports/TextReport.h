// CTextReport: one text report operation. A template (plain text or RTF,
// UTF-16 or 8-bit) holds fields in square brackets that take the values of
// database columns and process variables; its body is repeated page after
// page while records remain. The finished text is viewed, printed, saved
// into a time-stamped file or appended to a file as one more page.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"

#include <memory>
#include <unordered_map>

class CWdeDoc;
class CPropertyBaseUpdater;
class CImdbHandle;
class CDBVariableObj;
struct TextReportRequest;

class CTextReport : public CObject {
public:
    CTextReport();
    ~CTextReport() override;
    CTextReport(const CTextReport&) = delete;
    CTextReport& operator=(const CTextReport&) = delete;

    // Result codes of the operations; 0 is success.
    enum : int {
        TR_OK = 0,
        TR_CANNOT_OPEN_DB = -1,
        TR_NO_VIEWER = -3,
        TR_NO_PRINTER = -4,
        TR_TEMPLATE_ERROR = -5,
        TR_SAVE_ERROR = -6,
        TR_APPEND_ERROR = -7,
        TR_NOT_PRINTABLE = -8,
    };

    // ---- Operations (page limit 0: no limit; margins in millimetres, -1
    // the default; an empty printer name is the default printer).
    int ViewReport(const CString& templatePath, const CString& dataSource, const CString& query, UINT maxPages);
    int PrintReport(const CString& templatePath, const CString& dataSource, const CString& query, UINT maxPages,
                    LONG left, LONG right, LONG top, LONG bottom, BOOL showDialog, BOOL landscape,
                    const CString& printerName = CString());
    int SaveReport(const CString& templatePath, const CString& outputPath, const CString& dataSource,
                   const CString& query, UINT maxPages);
    int AppendReport(const CString& templatePath, const CString& outputPath, const CString& dataSource,
                     const CString& query, UINT maxPages);
    CString GetErrorMessage(int code) const;

    // ---- Template and page building.
    // Reads the whole template; false (with the file's error) when it
    // cannot be opened or read.
    bool LoadTemplate(const CString& path, CString& text);
    // false only when a one-page build is refused by the page limit.
    bool BuildReportText(const CString& templateText, CString& reportText, UINT maxPages, bool onePage);
    CString ResolveField(const CString& source, const CString& format);
    CString ResolvePageTag(const CString& tag, bool lastPage);

    // ---- Data source and values.
    bool OpenDataSource(const CString& sourceName, const CString& query);
    void CloseDataSource();
    bool LoadCurrentRecord();
    CString FormatColumnField(const CString& column, const CString& format);
    CString FormatVariableField(const CString& variable, const CString& format);
    // Kinds of number formats.
    enum FormatKind : int { FORMAT_INTEGER = 0, FORMAT_FLOATING = 1, FORMAT_TEXT = 2 };
    // A picture of "x" and "." or one printf-style conversion; a format
    // with a second conversion, or with "%n", is refused.
    static bool CheckNumberFormat(const CString& format, FormatKind& kind);
    static bool CheckDateFormat(const CString& format);

    // ---- Output files.
    bool WriteReportFile(const CString& path, const CString& text, bool append, bool noPageBreak);
    static CString MakeTimestampedName(const CString& path);
    int CountPages(const CString& path) const;

    CWdeDoc* m_pDocument = nullptr;
    BYTE m_bUnicode = 0;
    LONG m_bRtf = 0;
    std::unique_ptr<CImdbHandle> m_pImdb;
    CString m_strTitle;
    CSQLDatabase m_db;
    std::unique_ptr<CSQLRecordset> m_rs;
    std::unordered_map<std::u16string, int> m_columnIndex;
    BYTE m_bEndOfData = 0;
    BYTE m_bDataPrinted = 0;
    BYTE m_bNewPage = 0;
    UINT m_nPage = 1;
    CString m_strTemplatePath, m_strOutputPath, m_strDataSource, m_strQuery;
    std::unordered_map<std::u16string, std::u16string> m_recordValues;
    BYTE m_bPageHasData = 0;
    CPropertyBaseUpdater* m_pOwner = nullptr;
    CString m_strBadCommand;

private:
    // The settings of one operation, from its first page.
    void Begin(const char16_t* title, const CString& templatePath, const CString& outputPath, const CString& dataSource,
               const CString& query);
    // Reads the template and the data and builds all pages; a result code.
    int Prepare(const CString& templatePath, const CString& dataSource, const CString& query, UINT maxPages,
                CString& text);
    bool MoveNextRecord();
    CDBVariableObj* FindVariable(const CString& name);
    void FormatMessage(const CString& format, const CString& field);
};

// The project's side of the text reports' viewing: the command that opens
// a file of an extension (empty when there is none) and the folder of its
// temporary copy. The registry's association is the default.
class ITextReportViewer {
public:
    virtual ~ITextReportViewer() = default;
    virtual CString GetOpenCommand(const CString& extension) = 0;
    // Starts the program with the file as its one argument and waits up to
    // timeout ms for it to end; false when it could not be started.
    virtual bool RunViewer(const CString& program, const CString& file, DWORD timeout) = 0;
};
void SetTextReportViewer(ITextReportViewer* viewer);

// One text-report action of a command (view, print, save, append) on the
// document; 0, or a negative result with its message in error.
int RunTextReportRequest(const TextReportRequest& request, CWdeDoc* document, CString& error);
