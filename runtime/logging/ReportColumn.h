// CReportColumn: one column of a data logger or recipe, owned by its
// definition (CReport). It names the variable it records, the SQL columns it
// fills and, at run time, holds the bound variables and the statistics of a
// minimum, maximum or average column.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class CReport;
class CDLRColumnCmdTarget;
struct IDispatch;
class CStatisticDataValue;
namespace markup {
class CMarkupArchive;
}

// What a column records (automation eRecordType).
enum eRecordType : int {
    enum_RECORD_INSTANT = 0,
    enum_RECORD_MINIMUM = 1,
    enum_RECORD_MAXIMUM = 2,
    enum_RECORD_AVERAGE = 3,
};

class CReportColumn : public CPropertyBaseUpdater {
public:
    explicit CReportColumn(CReport* owner);
    // Leaves the owner's column list.
    ~CReportColumn() override;
    // Copies the settings; the owner and the run-time state stay.
    CReportColumn& operator=(const CReportColumn& other);

    // ---- Property owner.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;  // 98 for a recipe column
    IDispatch* GetIDispatch(BOOL addRef) override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    // One "Column" element: the current element of the archive.
    virtual void SerializeXML(markup::CMarkupArchive& ar);

    // ---- SQL names, bracketed where they need it.
    CString GetSQLName() const;
    CString GetQualityColName() const;
    CString GetTimeStampColName() const;
    CString GetNumUpdatesColName() const;

    // The script object, made on first request (ReportAutomation.cpp).
    IDispatch* GetAutomationObject(BOOL addRef);
    void ReleaseAutomationObject();

    // Forgets the change tracking of record-on-change (a new start).
    void ResetChangeTracking();

    CReport* Owner = nullptr;

    // ---- Settings.
    CString Name, Variable, TempVar;
    BYTE Type = enum_RECORD_INSTANT;
    bool AddQualityCol = false, AddTimeStampCol = false, AddNumUpdatesCol = false, RecipeIndex = false;
    CString QualityColName, TimeStampColName, NumUpdatesColName;

    // ---- Run time.
    // Set by the table check: the value, quality, time-stamp and update-count
    // columns missing from the table.
    bool MissingValue = false, MissingQuality = false, MissingTimeStamp = false, MissingNumUpdates = false;
    CDBVariablePlusBit VariableRef;
    CDBVariablePlusBit TempVariableRef;
    bool HeldInUse = false;
    // Record-on-change: the value last recorded, and whether there is one.
    bool HasLastValue = false;
    double LastValue = 0;
    CStatisticDataValue* Statistics = nullptr;  // owned
    CDLRColumnCmdTarget* Automation = nullptr;
};
