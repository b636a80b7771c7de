// The automation object of a data-logger or recipe column.
#include "platform/platform.h"

#include "runtime/logging/DLRColumnCmdTarget.h"

#include "runtime/logging/ReportColumn.h"
#include "runtime/rtdb/DBVarStat.h"

// Lets scripts read and write the settings of one report column, and read its statistics, as
// dispatch properties. The dispatch map at the end ties a property name and DISPID to a getter and
// a setter, which work directly on the CReportColumn behind the Column pointer, so no setting is
// cached here. The accessors use that pointer without testing it: they rely on IsInvokeAllowed
// having refused the call once Orphan has cleared it. Strings and variants are handed out as
// copies that belong to the caller.
IMPLEMENT_DYNAMIC(CDLRColumnCmdTarget, CCmdTarget)

namespace {

BSTR Text(const CString& s) { return SysAllocString(s); }
// A null argument becomes an empty string, so a text setter called with null clears the setting.
CString Arg(LPCTSTR text) { return text ? CString(text) : CString(); }

// A null source gives VT_EMPTY. The copy is deep, so a script's result stays as it was when the
// column's statistics change later.
VARIANT Copy(const VARIANT* from) {
    VARIANT v;
    VariantInit(&v);
    if (from) VariantCopy(&v, from);
    return v;
}

} // namespace

CDLRColumnCmdTarget::CDLRColumnCmdTarget(CReportColumn* column) : Column(column) { EnableAutomation(); }

CDLRColumnCmdTarget::~CDLRColumnCmdTarget() = default;

void CDLRColumnCmdTarget::OnFinalRelease() {
    // The back pointers are cleared only if the column still exists and still names this object; a
    // column that holds another object by now keeps it. This must come before the base call, which
    // deletes the object and would leave the column with dangling pointers.
    if (CReportColumn* c = Column.load(); c && c->AutomationObject == this) {
        c->AutomationObject = nullptr;
        c->AutomationDispatch = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

// The DISPID is ignored: without a column every property is refused alike.
BOOL CDLRColumnCmdTarget::IsInvokeAllowed(DISPID) { return Column.load() != nullptr; }

BOOL CDLRColumnCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_DLRColumnCmdTarget;
    return TRUE;
}

BSTR CDLRColumnCmdTarget::GetName() { return Text(Column.load()->Name); }
void CDLRColumnCmdTarget::SetName(LPCTSTR text) { Column.load()->Name = Arg(text); }
BSTR CDLRColumnCmdTarget::GetVariable() { return Text(Column.load()->Variable); }
void CDLRColumnCmdTarget::SetVariable(LPCTSTR text) { Column.load()->Variable = Arg(text); }
BSTR CDLRColumnCmdTarget::GetRecipeTempVariable() { return Text(Column.load()->TempVar); }
void CDLRColumnCmdTarget::SetRecipeTempVariable(LPCTSTR text) { Column.load()->TempVar = Arg(text); }
LONG CDLRColumnCmdTarget::GetRecordType() { return LONG(Column.load()->Type); }
// A value outside the range is dropped silently and the old type stays. The test is made on the
// LONG, before the narrowing: 257 cast to BYTE first would turn into 1.
void CDLRColumnCmdTarget::SetRecordType(LONG type) {
    // Only the four kinds of record exist.
    if (type >= enum_RECORD_INSTANT && type <= enum_RECORD_AVERAGE) Column.load()->Type = BYTE(type);
}
BOOL CDLRColumnCmdTarget::GetAddQualityColumn() { return Column.load()->AddQualityCol; }
void CDLRColumnCmdTarget::SetAddQualityColumn(BOOL on) { Column.load()->AddQualityCol = on != FALSE; }
BOOL CDLRColumnCmdTarget::GetAddNumUpdatesCol() { return Column.load()->AddNumUpdatesCol; }
void CDLRColumnCmdTarget::SetAddNumUpdatesCol(BOOL on) { Column.load()->AddNumUpdatesCol = on != FALSE; }
BSTR CDLRColumnCmdTarget::GetQualityColumnName() { return Text(Column.load()->QualityColName); }
void CDLRColumnCmdTarget::SetQualityColumnName(LPCTSTR text) { Column.load()->QualityColName = Arg(text); }
BSTR CDLRColumnCmdTarget::GetNumUpdatesColumnName() { return Text(Column.load()->NumUpdatesColName); }
void CDLRColumnCmdTarget::SetNumUpdatesColumnName(LPCTSTR text) { Column.load()->NumUpdatesColName = Arg(text); }
// A column without statistics reports an empty variant, which a script can tell from a measured 0.
VARIANT CDLRColumnCmdTarget::GetStatisticMinValue() {
    CStatisticDataValue* s = Column.load()->Statistics;
    return Copy(s ? &s->MinValue : nullptr);
}
VARIANT CDLRColumnCmdTarget::GetStatisticMaxValue() {
    CStatisticDataValue* s = Column.load()->Statistics;
    return Copy(s ? &s->MaxValue : nullptr);
}
VARIANT CDLRColumnCmdTarget::GetStatisticAverageValue() {
    CStatisticDataValue* s = Column.load()->Statistics;
    return Copy(s ? &s->AveValue : nullptr);
}
// Here a missing statistics object reads as 0 updates, the same as one that has counted none.
LONG CDLRColumnCmdTarget::GetStatisticNumUpdates() {
    CStatisticDataValue* s = Column.load()->Statistics;
    return s ? LONG(s->Updates) : 0;
}
// The map entries of the read-only properties name a setter too; this one answers a write with the
// "not supported" error. Its parameter type has to match the VT_VARIANT of those entries, hence
// the separate LONG form for VT_I4.
void CDLRColumnCmdTarget::SetReadOnlyVariant(const VARIANT&) { SetNotSupported(); }
void CDLRColumnCmdTarget::SetReadOnlyLong(LONG) { SetNotSupported(); }
BOOL CDLRColumnCmdTarget::GetRecipeIndex() { return Column.load()->RecipeIndex; }
void CDLRColumnCmdTarget::SetRecipeIndex(BOOL on) { Column.load()->RecipeIndex = on != FALSE; }

// clang-format off
BEGIN_DISPATCH_MAP(CDLRColumnCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "Name", 1, GetName, SetName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "Variable", 2, GetVariable, SetVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "RecipeTempVariable", 3, GetRecipeTempVariable, SetRecipeTempVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "RecordType", 4, GetRecordType, SetRecordType, VT_I4)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "AddQualityColumn", 5, GetAddQualityColumn, SetAddQualityColumn, VT_BOOL)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "AddNumUpdatesCol", 6, GetAddNumUpdatesCol, SetAddNumUpdatesCol, VT_BOOL)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "QualityColumnName", 7, GetQualityColumnName, SetQualityColumnName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "NumUpdatesColumnName", 8, GetNumUpdatesColumnName, SetNumUpdatesColumnName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "StatisticMinValue", 9, GetStatisticMinValue, SetReadOnlyVariant, VT_VARIANT)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "StatisticMaxValue", 10, GetStatisticMaxValue, SetReadOnlyVariant, VT_VARIANT)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "StatisticAverageValue", 11, GetStatisticAverageValue, SetReadOnlyVariant, VT_VARIANT)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "StatisticNumUpdates", 12, GetStatisticNumUpdates, SetReadOnlyLong, VT_I4)
DISP_PROPERTY_EX_ID(CDLRColumnCmdTarget, "RecipeIndex", 13, GetRecipeIndex, SetRecipeIndex, VT_BOOL)
END_DISPATCH_MAP()
// clang-format on
