// Starting a data logger or recipe: binding its command and column
// variables, the checks, the in-use marks, and the command variables' changes
// that queue rows, resets and recipe commands.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/DataLoggerThread.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <mutex>

namespace {

std::once_flag g_reasonsOnce;
CString g_reasonVariable, g_reasonTime, g_reasonChanged;

void LoadReasons() {
    std::call_once(g_reasonsOnce, [] {
        RegisterLoggingStrings();
        g_reasonVariable = LoadStringResource(IDS_DL_REASON_VARIABLE);
        g_reasonTime = LoadStringResource(IDS_DL_REASON_TIME);
        g_reasonChanged = LoadStringResource(IDS_DL_REASON_CHANGED);
    });
}

// Which command references are bound for which kind.
bool BoundFor(const CReport& r, int index) {
    switch (index) {
    case REPORT_VAR_RECORD: return !r.IsRecipe && r.RecordOnVariable;
    case REPORT_VAR_RESET:
    case REPORT_VAR_STATUS: return true;
    case REPORT_VAR_ENABLETIME: return !r.IsRecipe;
    default: return r.IsRecipe;
    }
}

// Variable bit of each status mask bit (bit 3 is never written).
const BYTE kStatusBits[8] = {0, 1, 2, 4, 5, 6, 7, 8};

// Command references of recipes with their codes, in the order of the test.
const struct {
    int index;
    BYTE code;
} kRecipeCommands[] = {
    {REPORT_VAR_EXECUTE, RECIPE_CMD_EXECUTE},   {REPORT_VAR_MOVEFIRST, RECIPE_CMD_MOVEFIRST},
    {REPORT_VAR_MOVELAST, RECIPE_CMD_MOVELAST}, {REPORT_VAR_MOVEPREV, RECIPE_CMD_MOVEPREV},
    {REPORT_VAR_MOVENEXT, RECIPE_CMD_MOVENEXT}, {REPORT_VAR_ACTIVATE, RECIPE_CMD_ACTIVATE},
    {REPORT_VAR_INSERT, RECIPE_CMD_INSERT},     {REPORT_VAR_DELETE, RECIPE_CMD_DELETE},
    {REPORT_VAR_REQUERY, RECIPE_CMD_REQUERY},   {REPORT_VAR_READ, RECIPE_CMD_READ},
};

}  // namespace

CString CReport::ReasonRecordingVariable() {
    LoadReasons();
    return g_reasonVariable;
}
CString CReport::ReasonTimeOn() {
    LoadReasons();
    return g_reasonTime;
}
CString CReport::ReasonVariableChanged() {
    LoadReasons();
    return g_reasonChanged;
}

BOOL CReport::BindVariable(const CString& name, CDBVariablePlusBit& reference) {
    reference.ReleaseInUse();
    reference.Variable = nullptr;
    reference.Bit = 255;
    CDBVariableDoc* db = GetDatabaseDoc();
    if (!db || name.IsEmpty()) return FALSE;
    const rtdb::VariableReference found = db->GetVariableReference(name);
    reference.Variable = found.variable;
    reference.Bit = found.bit;
    return found.variable != nullptr;
}

BOOL CReport::BindVariables() {
    BOOL result = TRUE;
    for (int i = 0; i < REPORT_VAR_COUNT; ++i) {
        VariableRefs[i].ReleaseInUse();
        VariableRefs[i].Variable = nullptr;
        if (VariableNames[i].IsEmpty() || !BoundFor(*this, i)) continue;
        if (!BindVariable(VariableNames[i], VariableRefs[i])) {
            GetGlobalData().LogSystemMessage(IDS_DL_VARIABLE_NOT_FOUND, 2, VariableNames[i], Name);
            result = FALSE;
        }
    }
    if (IsRecipe) {
        HasCommandVariables = false;
        for (int i = REPORT_VAR_RESET; i < REPORT_VAR_COUNT; ++i)
            if (i != REPORT_VAR_ENABLETIME && VariableRefs[i].Variable) HasCommandVariables = true;
    }
    CReportColumn* indexColumn = nullptr;
    for (CReportColumn* c : Columns)
        if (c->RecipeIndex) {
            indexColumn = c;
            break;
        }
    for (CReportColumn* column : Columns) {
        column->ResetChangeTracking();
        if (column->Variable.IsEmpty()) {
            if (IsRecipe && column == indexColumn && !HasCommandVariables) continue;
            GetGlobalData().LogSystemMessage(IDS_DL_VARIABLE_NOT_FOUND, 2, column->Variable, Name);
            return FALSE;
        }
        if (!BindVariable(column->Variable, column->VariableRef)) {
            GetGlobalData().LogSystemMessage(IDS_DL_VARIABLE_NOT_FOUND, 2, column->Variable, Name);
            result = FALSE;
        } else if (!IsRecipe && column->Type != enum_RECORD_INSTANT) {
            CDBVariableObj* v = column->VariableRef.Variable;
            if (!column->Statistics) column->Statistics = new CStatisticDataValue(v);
            if (v->Type == enum_VAR_TYPE_BIT || v->Type == enum_VAR_TYPE_STRING || v->Type == enum_VAR_TYPE_ARRAY ||
                v->Type == enum_VAR_TYPE_STRUCT)
                GetGlobalData().LogSystemMessage(IDS_DL_STATISTIC_NOT_SUPPORTED, 2, column->Variable, Name);
            else {
                column->Statistics->SetValueType(v->Type);
                column->Statistics->Reset();
            }
        }
        if (IsRecipe) {
            const CString& temp = column->TempVar.IsEmpty() ? column->Variable : column->TempVar;
            if (!BindVariable(temp, column->TempVariableRef)) {
                // The column's own variable, just said missing, is not said again.
                if (temp != column->Variable || column->VariableRef.Variable)
                    GetGlobalData().LogSystemMessage(IDS_DL_VARIABLE_NOT_FOUND, 2, temp, Name);
                result = FALSE;
            }
        }
    }
    return result;
}

BOOL CReport::Start() {
    AtFirst = AtLast = true;
    DBOpenFailed = false;
    if (!BindVariables()) return FALSE;
    PrepareColumnNames();
    LoadReasons();
    if (Columns.empty()) {
        GetGlobalData().LogSystemMessage(IDS_DL_NO_ELEMENTS, 2, Name);
        return FALSE;
    }
    if (UseRoDuvariDI && Columns.size() >= 128) {
        GetGlobalData().LogSystemMessage(IDS_DL_TOO_COMPLEX, 2, Name);
        return FALSE;
    }
    if (!IsRecipe && RecordOnVariable && !VariableRefs[REPORT_VAR_RECORD].Variable) {
        GetGlobalData().LogSystemMessage(IDS_DL_NO_RECORD_VARIABLE, 2, Name);
        return FALSE;
    }
    if (IsRecipe && !RecipeIndexColumn) {
        GetGlobalData().LogSystemMessage(IDS_DL_NO_RECIPE_INDEX, 2, Name);
        return FALSE;
    }
    if (!IsRecipe && RecordOnTime) {
        ScheduleSuspended = false;
        GetNow(NextRecordTime);
        AlignRecordTime();
    }
    if (IsRecipe) {
        RecipeNames.RemoveAll();
        if (VariableRefs[REPORT_VAR_LISTRECIPE].Variable)
            QueueRecipeCommand(RECIPE_CMD_REQUERY, nullptr, nullptr, nullptr);
    }
    SetCommandVariablesInUse(TRUE);
    if (IsRecipe && !AlwaysInUse) SetColumnsInUse(TRUE);
    SetStatusBits(0x0F, 0);
    if (UseRoDuvariDI) CreateAndLoadIMDBTable();
    return TRUE;
}

void CReport::SetCommandVariablesInUse(BOOL inUse) {
    if (!inUse && !CommandVariablesInUse) return;
    CommandVariablesInUse = inUse != FALSE;
    for (auto& ref : VariableRefs) {
        if (inUse)
            ref.AcquireInUse(this);
        else
            ref.ReleaseInUse();
    }
    for (CReportColumn* column : Columns) {
        // The column is the requester of its own variables: their changes
        // reach it (statistics, record on change, recipe selection).
        if (inUse) {
            column->VariableRef.AcquireInUse(column);
            if (!column->TempVar.IsEmpty()) column->TempVariableRef.AcquireInUse(column);
            column->HeldInUse = false;
        } else {
            column->VariableRef.ReleaseInUse();
            column->TempVariableRef.ReleaseInUse();
        }
    }
}

void CReport::SetColumnsInUse(BOOL inUse) {
    const bool on = inUse != FALSE;
    for (CReportColumn* column : Columns) {
        if (column->HeldInUse == on) continue;
        column->HeldInUse = on;
        if (!on && column->VariableRef.Variable) column->VariableRef.Variable->SetQuality(64, this, nullptr, nullptr);
        column->VariableRef.SetInUseCounted(on ? FALSE : TRUE);
    }
}

void CReport::SetStatusBits(BYTE mask, int value) {
    if (!IsRecipe) return;
    CDBVariableObj* status = VariableRefs[REPORT_VAR_STATUS].Variable;
    if (!status) return;
    for (int bit = 0; bit < 8; ++bit)
        if (mask & (1 << bit)) status->SetValueOfBit(value ? 1.0 : 0.0, kStatusBits[bit], this, 0);
}

void CReport::RefreshQueryTexts() {
    const struct {
        int index;
        CString* text;
    } items[] = {{REPORT_VAR_FILTER, &Filter}, {REPORT_VAR_SORT, &Sort}, {REPORT_VAR_QUERY, &Query}};
    for (const auto& item : items) {
        CDBVariableObj* v = VariableRefs[item.index].Variable;
        if (!v) continue;
        VARIANT value, text;
        VariantInit(&value);
        VariantInit(&text);
        if (v->GetValue(&value, FALSE) && SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
            *item.text = CString(V_BSTR(&text));
        VariantClear(&text);
        VariantClear(&value);
    }
}

bool CReport::IsNonZero(CDBVariableObj* variable, const CDBVariablePlusBit& reference) const {
    const double value = reference.Bit != 255 ? variable->GetBitAsDouble(reference.Bit) : variable->GetValueAsDouble();
    return value != 0.0;
}

void CReport::AddToResetList(const CDBVariablePlusBit& reference) {
    std::lock_guard guard(ResetListLock);
    for (const auto& item : ResetList)
        if (item.first == reference.Variable) return;
    ResetList.emplace_back(reference.Variable, reference.Bit);
}

void CReport::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (!variable) return;
    if (!IsRecipe) {
        const CDBVariablePlusBit& record = VariableRefs[REPORT_VAR_RECORD];
        if (record.Variable == variable && IsNonZero(variable, record)) {
            SYSTEMTIME now;
            GetNow(now);
            const CString reason = ReasonRecordingVariable();
            QueueDataLoggerEntry(&now, &reason);
            AddToResetList(record);
        }
    } else {
        for (const auto& command : kRecipeCommands) {
            const CDBVariablePlusBit& ref = VariableRefs[command.index];
            if (ref.Variable != variable || !IsNonZero(variable, ref)) continue;
            const CString separator = u";";
            if (command.code == RECIPE_CMD_EXECUTE) {
                RefreshQueryTexts();
                const CString query = Query;
                QueueRecipeCommand(command.code, &query, &separator, &separator);
            } else {
                QueueRecipeCommand(command.code, nullptr, &separator, &separator);
            }
            break;
        }
        // A change of the index column's variables is queued by the column.
    }
    const CDBVariablePlusBit& reset = VariableRefs[REPORT_VAR_RESET];
    if (reset.Variable == variable && IsNonZero(variable, reset)) {
        SYSTEMTIME now;
        GetNow(now);
        QueueDataLoggerEntry(&now, nullptr);
        AddToResetList(reset);
    }
}

void CReport::QueueRecipeCommand(int code, const CString* text1, const CString* text2, const CString* text3) {
    const CString user = Project ? Project->GetActiveUserName() : CString();
    CLockThreadPointer pin(Writer.load());
    auto* writer = static_cast<CDataLoggerThread*>(pin.Get());
    if (!writer) return;
    CRecipeEntry entry;
    entry.Definition = this;
    entry.Code = BYTE(code);
    entry.User = user;
    if (text1) entry.Text1 = *text1;
    if (text2) entry.Text2 = *text2;
    if (text3) entry.Text3 = *text3;
    writer->QueueRecipeEntry(entry);
}

void CReport::QueueDataLoggerEntry(const SYSTEMTIME* time, const CString* reason) {
    const CString user = Project ? Project->GetActiveUserName() : CString();
    CLockThreadPointer pin(Writer.load());
    auto* writer = static_cast<CDataLoggerThread*>(pin.Get());
    if (!writer || !time) return;
    writer->QueueEntry(this, *time, reason, user);
}

bool CReport::WaitTableReady(DWORD timeoutMs) {
    CLockThreadPointer pin(Writer.load());
    auto* writer = static_cast<CDataLoggerThread*>(pin.Get());
    return !writer || writer->WaitTableChecked(this, timeoutMs);
}
