// A column of a data logger or recipe: its names, its XML and its reaction to
// changes of its variable (statistics, record on change, recipe selection).
#include "platform/platform.h"

#include "runtime/logging/ReportColumn.h"

#include "platform/com/Variant.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cmath>
#include <mutex>

namespace {

constexpr UINT IDS_COLUMN_TYPE = IDS_DL_COLUMN_TYPE;

// Flags are written as the text 1 or 0; SerializeXML() reads them back with ReadBoolAttrib().
void SetBool(markup::CMarkupArchive& ar, const char16_t* name, bool value) { ar.SetAttrib(name, value ? u"1" : u"0"); }

// The base name of the column before quoting: the variable stands in when Name is empty, and
// colons become underscores, so Plant:Temp gives Plant_Temp.
CString Unquoted(const CReportColumn& column) {
    CString name = column.Name.IsEmpty() ? column.Variable : column.Name;
    name.Replace(u":", u"_");
    return name;
}

// An explicitly set name is taken as it is, colons included; otherwise the suffix text is added to
// the base name. Quoting comes last so that the quotes enclose the suffix too, which is why the
// base comes from Unquoted() and not from GetSQLName().
CString DerivedName(const CReportColumn& column, const CString& own, UINT suffixId) {
    CString name = own.IsEmpty() ? Unquoted(column) + FormatResourceString(suffixId) : own;
    QuoteSQLName(name);
    return name;
}

// Walks the attributes by index until an empty name marks the end. Unlike a look at the value,
// this tells an attribute that is present but empty from one that is missing.
bool HasAttrib(const markup::CMarkupArchive& ar, const char16_t* key) {
    for (int n = 0;; ++n) {
        const CString name = ar.GetAttribName(n);
        if (name.IsEmpty()) return false;
        if (name == key) return true;
    }
}

// Both bits of the mask must be set: 0xC0 and 0xD8 pass, 0x40 and 0x80 do not. The lower bits play
// no part.
bool GoodQuality(WORD quality) { return (quality & 0xC0) == 0xC0; }

}  // namespace

CReportColumn::CReportColumn(CReport* owner) : Owner(owner) { RegisterLoggingStrings(); }

CReportColumn::~CReportColumn() {
    // First of all the script object is let go, while the column it points to is still whole.
    ReleaseAutomationObject();
    // Owner is null when Remove() has already detached the column, so the list is not touched a
    // second time.
    if (Owner) Owner->RemoveColumn(this);
    VariableRef.ReleaseInUse();
    TempVariableRef.ReleaseInUse();
    delete Statistics;
}

// Copies the same eleven settings that SerializeXML() stores; a new setting belongs in both.
// Owner, variable references, change tracking and Statistics stay those of the target. Copying the
// Statistics pointer would make two destructors delete the same object.
CReportColumn& CReportColumn::operator=(const CReportColumn& other) {
    if (this == &other) return *this;
    Name = other.Name;
    Variable = other.Variable;
    TempVar = other.TempVar;
    Type = other.Type;
    AddQualityCol = other.AddQualityCol;
    AddTimeStampCol = other.AddTimeStampCol;
    AddNumUpdatesCol = other.AddNumUpdatesCol;
    RecipeIndex = other.RecipeIndex;
    QualityColName = other.QualityColName;
    TimeStampColName = other.TimeStampColName;
    NumUpdatesColName = other.NumUpdatesColName;
    return *this;
}

int CReportColumn::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = FormatResourceString(IDS_COLUMN_TYPE);
    return GetStateImage();
}

// With keepInOwner the owner's list is left alone, which suits a caller that handles the list
// itself. Owner is cleared before the delete so the destructor does not call RemoveColumn() again.
// Unless keepObject is set, the column is gone on return.
void CReportColumn::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && Owner) Owner->RemoveColumn(this);
    Owner = nullptr;
    if (!keepObject) delete this;
}

IDispatch* CReportColumn::GetIDispatch(BOOL addRef) { return GetAutomationObject(addRef); }

// Image index, also returned by GetObjectInfo(). A column without an owner gets 57, like one of a
// data logger.
int CReportColumn::GetStateImage() { return Owner && Owner->IsRecipe ? 98 : 57; }

CWdeDoc* CReportColumn::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

void CReportColumn::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", Name.GetString());
        ar.SetAttrib(u"Variable", Variable.GetString());
        ar.SetAttrib(u"TempVar", TempVar.GetString());
        ar.SetAttrib(u"Type", int(Type));
        SetBool(ar, u"RecipeIndex", RecipeIndex);
        SetBool(ar, u"AddQualityCol", AddQualityCol);
        ar.SetAttrib(u"QualityColName", QualityColName.GetString());
        SetBool(ar, u"AddTimeStampCol", AddTimeStampCol);
        ar.SetAttrib(u"TimeStampColName", TimeStampColName.GetString());
        SetBool(ar, u"AddNumUpdatesCol", AddNumUpdatesCol);
        ar.SetAttrib(u"NumUpdatesColName", NumUpdatesColName.GetString());
        return;
    }
    // The other settings are attributes of the Name element, so without that element nothing more
    // is read and the column keeps its values.
    if (!ar.ReadString(u"Name", Name)) return;
    // A missing attribute keeps the member.
    auto text = [&](const char16_t* key, CString& value) {
        if (HasAttrib(ar, key)) value = ar.GetAttrib(key);
    };
    text(u"Variable", Variable);
    text(u"TempVar", TempVar);
    ar.ReadByteAttrib(u"Type", Type);
    ar.ReadBoolAttrib(u"RecipeIndex", RecipeIndex);
    ar.ReadBoolAttrib(u"AddQualityCol", AddQualityCol);
    text(u"QualityColName", QualityColName);
    ar.ReadBoolAttrib(u"AddTimeStampCol", AddTimeStampCol);
    text(u"TimeStampColName", TimeStampColName);
    ar.ReadBoolAttrib(u"AddNumUpdatesCol", AddNumUpdatesCol);
    text(u"NumUpdatesColName", NumUpdatesColName);
}

CString CReportColumn::GetSQLName() const {
    CString name = Unquoted(*this);
    QuoteSQLName(name);
    return name;
}

CString CReportColumn::GetQualityColName() const { return DerivedName(*this, QualityColName, IDS_QUALITY_SUFFIX); }

CString CReportColumn::GetTimeStampColName() const {
    return DerivedName(*this, TimeStampColName, IDS_TIMESTAMP_SUFFIX);
}

CString CReportColumn::GetNumUpdatesColName() const {
    return DerivedName(*this, NumUpdatesColName, IDS_NUMUPDATES_SUFFIX);
}

// Without a last value the next numeric change is recorded whatever the dead band, and clearing
// HeldInUse lets the next good value of a recipe release its variable again.
void CReportColumn::ResetChangeTracking() {
    HasLastValue = false;
    LastValue = 0;
    HeldInUse = false;
}

// Handles a change of the column's own variable or, in a recipe, of its temporary one. Loggers
// feed statistics and may queue an entry; recipes may release the variable and queue a selection.
void CReportColumn::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    CReport* owner = Owner;
    if (!owner || !variable) return;
    const bool own = variable == VariableRef.Variable;
    const bool temp = owner->IsRecipe && variable == TempVariableRef.Variable;
    if (!own && !temp) return;
    const WORD quality = variable->GetQuality();
    // The first good value ends the counted use of the variable. HeldInUse then blocks a repeat,
    // which would lower the count twice, until ResetChangeTracking().
    if (owner->IsRecipe && !owner->AlwaysInUse && own && !HeldInUse && GoodQuality(quality)) {
        VariableRef.SetInUseCounted(FALSE);
        HeldInUse = true;
    }
    // Leaving here keeps a value of lesser quality out of the statistics, the dead band reference
    // and the recipe selection.
    if (owner->RecordOnQualityGood && !GoodQuality(quality)) return;
    VARIANT value;
    // Cleared at the very end of the method; a return added in between would leak a text or array
    // value.
    VariantInit(&value);
    variable->GetValue(&value, FALSE);
    if (!owner->IsRecipe && own) {
        // Samples count even when RecordOnChange is off or the dead band holds the entry back.
        if (Type != enum_RECORD_INSTANT && Statistics) Statistics->AddSample(value);
        if (owner->RecordOnChange) {
            bool record = true;
            if (owner->EnableDeadBand) {
                // Converted into a second VARIANT so that value keeps its original type.
                VARIANT d;
                VariantInit(&d);
                double current = 0;
                // A value without a number (a text, an array) has no dead band:
                // each of its changes is recorded.
                const bool numeric = SUCCEEDED(VariantChangeType(&d, &value, 0, VT_R8));
                if (numeric) current = V_R8(&d);
                VariantClear(&d);
                if (numeric && HasLastValue) {
                    // The limit itself does not record. With a dead band of 5 and a last value of
                    // 200, 205 is held back and 206 recorded; in percent mode 209 is held back
                    // (4.5) and 211 recorded (5.5). A last value of 0 always records in percent
                    // mode, as it cannot be divided by.
                    if (!owner->DeadBandPercent)
                        record = std::fabs(current - LastValue) > owner->DeadBand;
                    else
                        record =
                            LastValue == 0 || std::fabs((current - LastValue) / LastValue) * 100.0 > owner->DeadBand;
                }
                // The reference moves only with a recorded value, so slow drift adds up: with a
                // dead band of 5, the run 100, 103, 106 records 106, because it is compared with
                // 100 and not with 103.
                if (record && numeric) {
                    LastValue = current;
                    HasLastValue = true;
                }
            }
            if (record) {
                CString reason;
                if (!changer)
                    reason = FormatResourceString(IDS_OBJECT_TYPE_UNKNOWN);
                else {
                    CString name, type;
                    const int image = changer->GetObjectInfo(name, type, TRUE);
                    reason = FormatResourceString(IDS_OBJECT_TYPE_FORMAT, name, type, UINT(image));
                }
                SYSTEMTIME now;
                // One time serves both the check and the entry, so the entry carries the moment
                // that was found enabled.
                CReport::GetNow(now);
                if (owner->IsRecordingEnabled(&now)) {
                    const CString text = CReport::ReasonVariableChanged() + reason;
                    owner->QueueDataLoggerEntry(&now, &text);
                }
            }
        }
    }
    // Only the recipe's index column selects. If TempVar is set, the temporary variable has to be
    // the one that changed; otherwise the column's own will do. Changes made by the recipe itself
    // are left out, since they would queue a further selection.
    if (owner->IsRecipe && owner->RecipeIndexColumn == this && changer != owner && (TempVar.IsEmpty() || temp))
        owner->QueueRecipeCommand(RECIPE_CMD_SELECT_INDEX, nullptr, nullptr, nullptr);
    VariantClear(&value);
}
