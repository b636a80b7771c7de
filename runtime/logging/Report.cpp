// The definition of a data logger or recipe: defaults, copy, columns and the
// XML of the data-logger-and-recipe section.
#include "platform/platform.h"

#include "runtime/logging/Report.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/rtdb/DBVarStat.h"

#include <algorithm>

// Keeps the definition of one data logger or recipe: it sets defaults, copies it, owns its
// columns, and writes and reads its XML. Both constructors pass through Init, so each setting has
// a value before SerializeXML reads stored ones over it. Columns are raw pointers that belong to
// this object; DeleteAllColumns frees them for the destructor, for assignment and before a read.
// Project is a plain back pointer that may be null, so each use tests it first. A new setting has
// to be added to SetDefaults, operator= and both halves of SerializeXML, or it is lost on copy or
// save.
IMPLEMENT_DYNCREATE(CReport, CObject)

const char16_t* const kReportVariableKeys[REPORT_VAR_COUNT] = {
    u"Record",   u"Reset",      u"EnableTime",     u"Execute",      u"MoveFirst",     u"MoveLast",
    u"MovePrev", u"MoveNext",   u"Status",         u"Activate",     u"Insert",        u"Delete",
    u"Requery",  u"ListRecipe", u"FilterVariable", u"SortVariable", u"QueryVariable", u"Read",
};

namespace {

constexpr UINT IDS_RECIPE_TYPE = 10117;
constexpr UINT IDS_DATALOGGER_TYPE = 10118;

// Command variables a data logger writes (Record, Reset, Status, EnableTime)
// and those a recipe writes (all but Record and EnableTime).
bool WrittenFor(int index, bool recipe) {
    switch (index) {
    case REPORT_VAR_RECORD:
    case REPORT_VAR_ENABLETIME: return !recipe;
    case REPORT_VAR_RESET:
    case REPORT_VAR_STATUS: return true;
    // An index without a case of its own counts as a recipe command, so a command variable added
    // to the enum is left out for data loggers until it gets a case here.
    default: return recipe;
    }
}

// The writer's order of the "Variables" attributes: Record, Reset, Status,
// EnableTime for data loggers; Reset, Status, then the recipe commands.
const int kWriteOrder[] = {REPORT_VAR_RECORD,   REPORT_VAR_RESET,      REPORT_VAR_STATUS,   REPORT_VAR_ENABLETIME,
                           REPORT_VAR_EXECUTE,  REPORT_VAR_MOVEFIRST,  REPORT_VAR_MOVELAST, REPORT_VAR_MOVEPREV,
                           REPORT_VAR_MOVENEXT, REPORT_VAR_ACTIVATE,   REPORT_VAR_INSERT,   REPORT_VAR_DELETE,
                           REPORT_VAR_REQUERY,  REPORT_VAR_LISTRECIPE, REPORT_VAR_FILTER,   REPORT_VAR_SORT,
                           REPORT_VAR_QUERY,    REPORT_VAR_READ};

// BYTE and WORD settings widen to UINT on the way in, so a TimeRecSec of 5 is written as the digit
// "5" and not as the character with code 5.
CString UnsignedText(UINT value) {
    CString text;
    text.Format(u"%u", value);
    return text;
}

// The cast gives %d the int it expects, whatever the width of LONG on the platform.
CString SignedText(LONG value) {
    CString text;
    text.Format(u"%d", int(value));
    return text;
}

// Zero stands for "no character" and becomes empty text; SerializeXML turns empty text back into
// zero, so the value survives a save and a load.
CString CharText(char16_t c) { return c ? CString(c) : CString(); }

void SetBool(markup::CMarkupArchive& ar, const char16_t* name, bool value) { ar.SetAttrib(name, value ? u"1" : u"0"); }

}  // namespace

CReport::CReport() { Init(); }

// Project is set in the initializer list because SetDefaults, called through Init, asks it whether
// it targets Windows CE. Set any later, UseRoDuvariDI would always start as true.
CReport::CReport(ILoggingProject* project) : Project(project) { Init(); }

void CReport::Init() {
    RegisterLoggingStrings();
    SetDefaults();
}

CReport::~CReport() {
    // The script object goes first: orphaning it waits for a script call in progress on another
    // thread, and that call may still be using the columns and settings freed below.
    ReleaseAutomationObject();
    DeleteAllColumns();
    SetCommandVariablesInUse(FALSE);
    for (auto& ref : VariableRefs) ref.ReleaseInUse();
    Database.Close();
}

// Resets switches, numbers and times only. Names, DSN, user, variable names, query texts and
// columns keep what they hold, so this alone does not empty a used definition.
BOOL CReport::SetDefaults() {
    Enabled = true;
    IsRecipe = false;
    EnableTimeFromTo = false;
    RecordOnTime = true;
    RecordOnVariable = false;
    RecordOnChange = false;
    EnableDeadBand = false;
    DeadBandPercent = true;
    RecycleDBConnection = true;
    RecordOnQualityGood = false;
    AlwaysInUse = true;
    ScheduleSuspended = false;
    AtLast = AtFirst = true;
    HasCommandVariables = false;
    MaxError = 3;
    MaxNumberTrans = 10;
    MaxCacheBeforeFlush = 32767;
    DeadBand = 30.0;
    VarCharsMax = 255;
    DurationDays = 180;
    DurationHours = DurationMinutes = 0;
    TimeRecHour = TimeRecMin = 0;
    TimeRecSec = 5;
    TimeRecMsec = 0;
    // One call feeds both fields, so the two ends start out exactly equal.
    EnableTimeFrom = EnableTimeTo = COleDateTime::GetCurrentTime();
    // Windows CE targets keep their tables in SQL Server CE files.
    UseRoDuvariDI = Project ? !Project->TargetsWindowsCE() : true;
    IMDBSharedTable = true;
    IMDBSaveColumnName = true;
    IMDBExportXMLTable = IMDBExportCSVTable = IMDBCryptFile = false;
    SecWriteBehindDelay = 10;
    MaxRecordsNumber = 0;
    cIMDBDelimiter = cIMDBEndOfLine = 0;
    return TRUE;
}

// Copies field by field. ScheduleSuspended, AtFirst, AtLast and HasCommandVariables are left out
// on purpose of their use at run time, as are the bound VariableRefs.
CReport& CReport::operator=(const CReport& other) {
    // Without this test an assignment to itself would free its own columns in DeleteAllColumns and
    // then have none left to copy.
    if (this == &other) return *this;
    Name = other.Name;
    TableName = other.TableName;
    Enabled = other.Enabled;
    IsRecipe = other.IsRecipe;
    EnableTimeFromTo = other.EnableTimeFromTo;
    RecordOnTime = other.RecordOnTime;
    RecordOnVariable = other.RecordOnVariable;
    RecordOnChange = other.RecordOnChange;
    EnableDeadBand = other.EnableDeadBand;
    DeadBandPercent = other.DeadBandPercent;
    RecycleDBConnection = other.RecycleDBConnection;
    RecordOnQualityGood = other.RecordOnQualityGood;
    AlwaysInUse = other.AlwaysInUse;
    DeadBand = other.DeadBand;
    MaxError = other.MaxError;
    MaxNumberTrans = other.MaxNumberTrans;
    MaxCacheBeforeFlush = other.MaxCacheBeforeFlush;
    DSN = other.DSN;
    User = other.User;
    VarCharsMax = other.VarCharsMax;
    DurationDays = other.DurationDays;
    DurationHours = other.DurationHours;
    DurationMinutes = other.DurationMinutes;
    TimeRecHour = other.TimeRecHour;
    TimeRecMin = other.TimeRecMin;
    TimeRecSec = other.TimeRecSec;
    TimeRecMsec = other.TimeRecMsec;
    UseRoDuvariDI = other.UseRoDuvariDI;
    IMDBSharedTable = other.IMDBSharedTable;
    IMDBSaveColumnName = other.IMDBSaveColumnName;
    IMDBExportXMLTable = other.IMDBExportXMLTable;
    IMDBExportCSVTable = other.IMDBExportCSVTable;
    IMDBCryptFile = other.IMDBCryptFile;
    SecWriteBehindDelay = other.SecWriteBehindDelay;
    MaxRecordsNumber = other.MaxRecordsNumber;
    cIMDBDelimiter = other.cIMDBDelimiter;
    cIMDBEndOfLine = other.cIMDBEndOfLine;
    for (int i = 0; i < REPORT_VAR_COUNT; ++i) VariableNames[i] = other.VariableNames[i];
    Filter = other.Filter;
    Sort = other.Sort;
    Query = other.Query;
    EnableTimeFrom = other.EnableTimeFrom;
    EnableTimeTo = other.EnableTimeTo;
    TimeCol = other.TimeCol;
    LocalTimeCol = other.LocalTimeCol;
    MSecCol = other.MSecCol;
    ReasonColName = other.ReasonColName;
    UserColName = other.UserColName;
    // This also sets RecipeIndexColumn to null. The source's pointer must not be taken over, since
    // it points to a column that the source owns and will free.
    DeleteAllColumns();
    for (CReportColumn* source : other.Columns) {
        // A new object for each source column: both definitions delete their own list, so a shared
        // pointer would be freed twice.
        auto* column = new CReportColumn(this);
        *column = *source;
        Columns.push_back(column);
    }
    return *this;
}

// Fills both texts and returns the image number from GetStateImage, which is 56 for a recipe and
// 55 for a data logger.
int CReport::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = FormatResourceString(IsRecipe ? IDS_RECIPE_TYPE : IDS_DATALOGGER_TYPE);
    return GetStateImage();
}

// Null for a definition without a project; the same holds for GetDatabaseDoc, so callers have to
// test the result.
CWdeDoc* CReport::GetProjectDoc() { return Project ? Project->GetDocument() : nullptr; }

CDBVariableDoc* CReport::GetDatabaseDoc() const { return Project ? Project->GetDatabase() : nullptr; }

// With keepObject false the object destroys itself, so it must have been made with new, and the
// caller may not touch it afterwards.
void CReport::Delete(BOOL keepObject, BOOL keepInDocument) {
    // The project is told before the delete, because Project is a member and is gone once the
    // object is destroyed.
    if (!keepInDocument && Project) Project->OnDefinitionsChanged();
    if (!keepObject) delete this;
}

void CReport::DeleteAllColumns() {
    // The columns go with the definition: taken off the list first, so that
    // their destruction is no removal from the project.
    while (!Columns.empty()) {
        CReportColumn* column = Columns.front();
        Columns.pop_front();
        // Cleared before the delete so that the column holds no way back into this definition
        // while it is being destroyed.
        column->Owner = nullptr;
        delete column;
    }
    // It could only point to one of the columns just freed.
    RecipeIndexColumn = nullptr;
}

// Takes the column off the list without deleting it; the object stays with the caller. A column
// that is not in the list gives FALSE, and the project is not told of a change.
BOOL CReport::RemoveColumn(CReportColumn* column) {
    auto it = std::find(Columns.begin(), Columns.end(), column);
    if (it == Columns.end()) return FALSE;
    Columns.erase(it);
    // The caller is free to delete the column after this, so no pointer to it may stay behind.
    if (RecipeIndexColumn == column) RecipeIndexColumn = nullptr;
    if (Project) Project->OnDefinitionsChanged();
    return TRUE;
}

// Searches in list order, so of two columns with the same name the first is found. Null when there
// is none.
CReportColumn* CReport::FindColumn(const CString& name) const {
    for (CReportColumn* column : Columns)
        if (column->Name == name) return column;
    return nullptr;
}

// Writes when the archive is storing and returns; otherwise reads. Both halves go through Name,
// DSN, Variables and ColumnList in the same order and have to be kept in step.
void CReport::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        // AddElem makes the new element the current one, and the attributes set after it belong to
        // it. So Enabled sits on the Name element and TableName on the DSN element; moving a line
        // across an AddElem changes the stored format.
        ar.AddElem(u"Name", Name.GetString());
        SetBool(ar, u"Enabled", Enabled);
        SetBool(ar, u"IsRecipe", IsRecipe);
        // Each kind stores only what it uses: a recipe has no schedule or dead band in the XML,
        // and a data logger has no AlwaysInUse.
        if (IsRecipe) {
            SetBool(ar, u"AlwaysInUse", AlwaysInUse);
        } else {
            SetBool(ar, u"EnableTimeFromTo", EnableTimeFromTo);
            SetBool(ar, u"RecordOnTime", RecordOnTime);
            SetBool(ar, u"RecordOnVariable", RecordOnVariable);
            SetBool(ar, u"RecordOnChange", RecordOnChange);
            SetBool(ar, u"RecordOnQualityGood", RecordOnQualityGood);
            SetBool(ar, u"EnableDeadBand", EnableDeadBand);
            SetBool(ar, u"DeadBandPercent", DeadBandPercent);
            ar.SetDoubleAttrib(u"DeadBand", DeadBand);
            ar.SetAttrib(u"TimeRecHour", UnsignedText(TimeRecHour).GetString());
            ar.SetAttrib(u"TimeRecMin", UnsignedText(TimeRecMin).GetString());
            ar.SetAttrib(u"TimeRecSec", UnsignedText(TimeRecSec).GetString());
            ar.SetAttrib(u"TimeRecMsec", UnsignedText(TimeRecMsec).GetString());
            ar.WriteTimeAttrib(u"EnableTimeFrom", EnableTimeFrom.m_dt);
            ar.WriteTimeAttrib(u"EnableTimeTo", EnableTimeTo.m_dt);
        }
        ar.AddElem(u"DSN", DSN.GetString());
        ar.SetAttrib(u"TableName", TableName.GetString());
        SetBool(ar, u"RecycleDBConnection", RecycleDBConnection);
        ar.SetAttrib(u"MaxError", UnsignedText(MaxError).GetString());
        ar.SetAttrib(u"MaxNumberTrans", UnsignedText(MaxNumberTrans).GetString());
        if (!IsRecipe) ar.SetAttrib(u"MaxCacheBeforeFlush", UnsignedText(MaxCacheBeforeFlush).GetString());
        ar.SetAttrib(u"User", User.GetString());
        ar.SetAttrib(u"VarCharsMax", SignedText(VarCharsMax).GetString());
        ar.SetAttrib(u"TimeCol", TimeCol.GetString());
        ar.SetAttrib(u"LocalTimeCol", LocalTimeCol.GetString());
        ar.SetAttrib(u"MSecCol", MSecCol.GetString());
        if (!IsRecipe) ar.SetAttrib(u"ReasonColName", ReasonColName.GetString());
        ar.SetAttrib(u"UserColName", UserColName.GetString());
        if (!IsRecipe) {
            ar.SetAttrib(u"DurationDays", SignedText(DurationDays).GetString());
            ar.SetAttrib(u"DurationHours", SignedText(DurationHours).GetString());
            ar.SetAttrib(u"DurationMinutes", SignedText(DurationMinutes).GetString());
        }
        SetBool(ar, u"UseRoDuvariDI", UseRoDuvariDI);
        SetBool(ar, u"IMDBSharedTable", IMDBSharedTable);
        SetBool(ar, u"IMDBSaveColumnName", IMDBSaveColumnName);
        SetBool(ar, u"IMDBExportXMLTable", IMDBExportXMLTable);
        SetBool(ar, u"IMDBExportCSVTable", IMDBExportCSVTable);
        SetBool(ar, u"IMDBCryptFile", IMDBCryptFile);
        ar.SetAttrib(u"SecWriteBehindDelay", UnsignedText(SecWriteBehindDelay).GetString());
        ar.SetAttrib(u"MaxRecordsNumber", UnsignedText(MaxRecordsNumber).GetString());
        ar.SetAttrib(u"cIMDBDelimiter", CharText(cIMDBDelimiter).GetString());
        ar.SetAttrib(u"cIMDBEndOfLine", CharText(cIMDBEndOfLine).GetString());
        ar.AddElem(u"Variables");
        // Goes through all 18 indexes and lets WrittenFor choose: a data logger gets 4 attributes,
        // a recipe 16. A variable missing from kWriteOrder would be read but never saved.
        for (int index : kWriteOrder)
            if (WrittenFor(index, IsRecipe)) ar.SetAttrib(kReportVariableKeys[index], VariableNames[index].GetString());
        if (IsRecipe) {
            // These three are texts of the definition itself. The FilterVariable, SortVariable and
            // QueryVariable attributes written by the loop hold names of variables instead.
            ar.SetAttrib(u"Filter", Filter.GetString());
            ar.SetAttrib(u"Sort", Sort.GetString());
            ar.SetAttrib(u"Query", Query.GetString());
        }
        // No columns means no ColumnList element; the reader then ends with an empty list too, as
        // it clears the columns before it looks for one.
        if (!Columns.empty()) {
            ar.AddElem(u"ColumnList");
            ar.IntoElem();
            for (CReportColumn* column : Columns) {
                ar.AddElem(u"Column");
                // The column writes its own elements one level down. The matching OutOfElem brings
                // the archive back to the list level, so that the next Column becomes a neighbour
                // and not a child.
                ar.IntoElem();
                column->SerializeXML(ar);
                ar.OutOfElem();
            }
            ar.OutOfElem();
        }
        return;
    }

    // The settings below hang on this element: when it is not found they keep the values they had.
    // The same goes for the DSN and Variables groups.
    if (ar.ReadString(u"Name", Name)) {
        ar.ReadBoolAttrib(u"Enabled", Enabled);
        ar.ReadBoolAttrib(u"IsRecipe", IsRecipe);
        // Unlike the writer, the reader asks for the attributes of both kinds without looking at
        // IsRecipe.
        ar.ReadBoolAttrib(u"AlwaysInUse", AlwaysInUse);
        ar.ReadBoolAttrib(u"EnableTimeFromTo", EnableTimeFromTo);
        ar.ReadBoolAttrib(u"RecordOnTime", RecordOnTime);
        ar.ReadBoolAttrib(u"RecordOnVariable", RecordOnVariable);
        ar.ReadBoolAttrib(u"RecordOnChange", RecordOnChange);
        ar.ReadBoolAttrib(u"RecordOnQualityGood", RecordOnQualityGood);
        ar.ReadBoolAttrib(u"EnableDeadBand", EnableDeadBand);
        ar.ReadBoolAttrib(u"DeadBandPercent", DeadBandPercent);
        ar.ReadDoubleAttrib(u"DeadBand", DeadBand);
        ar.ReadByteAttrib(u"TimeRecHour", TimeRecHour);
        ar.ReadByteAttrib(u"TimeRecMin", TimeRecMin);
        ar.ReadByteAttrib(u"TimeRecSec", TimeRecSec);
        ar.ReadWordAttrib(u"TimeRecMsec", TimeRecMsec);
        ar.ReadTimeAttrib(u"EnableTimeFrom", EnableTimeFrom.m_dt);
        ar.ReadTimeAttrib(u"EnableTimeTo", EnableTimeTo.m_dt);
    }
    if (ar.ReadString(u"DSN", DSN)) {
        // May be empty; GetTableName then uses Name as the table name.
        TableName = ar.GetAttrib(u"TableName");
        ar.ReadBoolAttrib(u"RecycleDBConnection", RecycleDBConnection);
        ar.ReadIntAttrib(u"MaxError", MaxError);
        ar.ReadIntAttrib(u"MaxNumberTrans", MaxNumberTrans);
        ar.ReadIntAttrib(u"MaxCacheBeforeFlush", MaxCacheBeforeFlush);
        User = ar.GetAttrib(u"User");
        ar.ReadLongAttrib(u"VarCharsMax", VarCharsMax);
        TimeCol = ar.GetAttrib(u"TimeCol");
        LocalTimeCol = ar.GetAttrib(u"LocalTimeCol");
        MSecCol = ar.GetAttrib(u"MSecCol");
        ReasonColName = ar.GetAttrib(u"ReasonColName");
        UserColName = ar.GetAttrib(u"UserColName");
        ar.ReadLongAttrib(u"DurationDays", DurationDays);
        ar.ReadLongAttrib(u"DurationHours", DurationHours);
        ar.ReadLongAttrib(u"DurationMinutes", DurationMinutes);
        ar.ReadBoolAttrib(u"UseRoDuvariDI", UseRoDuvariDI);
        // Projects before version 950 had no in-memory tables.
        if (Project && Project->GetProjectVersion() < 950) UseRoDuvariDI = false;
        ar.ReadBoolAttrib(u"IMDBSharedTable", IMDBSharedTable);
        ar.ReadBoolAttrib(u"IMDBSaveColumnName", IMDBSaveColumnName);
        ar.ReadBoolAttrib(u"IMDBExportXMLTable", IMDBExportXMLTable);
        ar.ReadBoolAttrib(u"IMDBExportCSVTable", IMDBExportCSVTable);
        ar.ReadBoolAttrib(u"IMDBCryptFile", IMDBCryptFile);
        ar.ReadIntAttrib(u"SecWriteBehindDelay", SecWriteBehindDelay);
        ar.ReadIntAttrib(u"MaxRecordsNumber", MaxRecordsNumber);
        const CString delimiter = ar.GetAttrib(u"cIMDBDelimiter");
        const CString endOfLine = ar.GetAttrib(u"cIMDBEndOfLine");
        // Only the first character counts: a stored ";|" gives ';'. The test for empty text also
        // keeps index 0 from being read where there is no character.
        cIMDBDelimiter = delimiter.IsEmpty() ? 0 : delimiter[0];
        cIMDBEndOfLine = endOfLine.IsEmpty() ? 0 : endOfLine[0];
    }
    if (ar.FindElem(u"Variables")) {
        // Attributes are found by key, so the order they were written in does not matter. The key
        // table must follow the enum, though: entry 8 is "Status" because REPORT_VAR_STATUS is 8.
        for (int i = 0; i < REPORT_VAR_COUNT; ++i) VariableNames[i] = ar.GetAttrib(kReportVariableKeys[i]);
        Filter = ar.GetAttrib(u"Filter");
        Sort = ar.GetAttrib(u"Sort");
        Query = ar.GetAttrib(u"Query");
    }
    // Done even when no ColumnList follows, so that reading into a used definition replaces its
    // columns instead of adding to them.
    DeleteAllColumns();
    if (ar.FindElem(u"ColumnList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Column")) {
            auto* column = new CReportColumn(this);
            ar.IntoElem();
            column->SerializeXML(ar);
            ar.OutOfElem();
            Columns.push_back(column);
        }
        ar.OutOfElem();
    }
}

// Adds to the caller's list the command variables and each column's Variable and TempVar. The
// Filter, Sort and Query texts are not searched for names. The result is always TRUE.
BOOL CReport::GetUsedVariables(CStringList& list) {
    auto add = [&](const CString& name) {
        // Empty names are unused slots. The search covers what the caller had already put in the
        // list, so a name used by three columns appears once.
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    };
    for (const CString& name : VariableNames) add(name);
    for (CReportColumn* column : Columns) {
        add(column->Variable);
        add(column->TempVar);
    }
    // Runs once at the end over the whole list, including the entries that were there before the
    // call.
    ReplaceAliasesInList(list);
    return TRUE;
}
