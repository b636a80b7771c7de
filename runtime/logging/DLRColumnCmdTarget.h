// CDLRColumnCmdTarget: the automation object of one data-logger or recipe
// column (interface IDLRColumnCmdTarget): its settings and statistics.
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <atomic>

// Declares an automation object that points to its column without owning it. Either side may go
// first: Orphan cuts the link when the column goes, and OnFinalRelease clears the column's back
// pointers when the last reference to the object is released.
class CReportColumn;

// {6E3B1C52-8F0A-4C7D-9B21-5A4E7D2C9F13}
DEFINE_GUID(IID_DLRColumnCmdTarget, 0x6E3B1C52, 0x8F0A, 0x4C7D, 0x9B, 0x21, 0x5A, 0x4E, 0x7D, 0x2C, 0x9F, 0x13);

class CDLRColumnCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CDLRColumnCmdTarget)
public:
    explicit CDLRColumnCmdTarget(CReportColumn* column);
    ~CDLRColumnCmdTarget() override;

    // The column goes while scripts may still hold the object: later calls
    // are refused.
    void Orphan() { Column = nullptr; }

    void OnFinalRelease() override;
    // Gate for the accessors below, which need a non-null Column.
    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IDLRColumnCmdTarget"; }

    // Not owned, and null after Orphan. It is atomic so that a load on one thread and the clearing
    // on another never see a torn pointer.
    std::atomic<CReportColumn*> Column;

    BSTR GetName();
    void SetName(LPCTSTR text);
    BSTR GetVariable();
    void SetVariable(LPCTSTR text);
    BSTR GetRecipeTempVariable();
    void SetRecipeTempVariable(LPCTSTR text);
    LONG GetRecordType();
    // Takes a LONG for automation although the column stores a BYTE; values out of range change
    // nothing.
    void SetRecordType(LONG type);
    BOOL GetAddQualityColumn();
    void SetAddQualityColumn(BOOL on);
    BOOL GetAddNumUpdatesCol();
    void SetAddNumUpdatesCol(BOOL on);
    BSTR GetQualityColumnName();
    void SetQualityColumnName(LPCTSTR text);
    BSTR GetNumUpdatesColumnName();
    void SetNumUpdatesColumnName(LPCTSTR text);
    // The three statistic values are VT_EMPTY while the column has no statistics object.
    VARIANT GetStatisticMinValue();
    VARIANT GetStatisticMaxValue();
    VARIANT GetStatisticAverageValue();
    LONG GetStatisticNumUpdates();
    void SetReadOnlyVariant(const VARIANT&);
    void SetReadOnlyLong(LONG);
    BOOL GetRecipeIndex();
    void SetRecipeIndex(BOOL on);

    DECLARE_DISPATCH_MAP()
};
