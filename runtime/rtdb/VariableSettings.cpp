// The settings of a variable in the project's XML files, and its retentive
// value file.
#include "platform/platform.h"

#include "runtime/rtdb/Dbvarobj.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Characters a file name cannot hold become underscores.
CString FileSafe(const CString& name) {
    CString out = name;
    for (char16_t c : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'}) out.Replace(c, u'_');
    return out;
}
} // namespace

CString CDBVariableObj::GetVarFileName() const {
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = const_cast<CDBVariableObj*>(this)->GetProjectDoc();
    CString path;
    if (project && ps.GetDataPath) path = ps.GetDataPath(project);
    if (project && ps.GetProjectName) path += ps.GetProjectName(project);
    path += u"_";
    if (StructParent) path += FileSafe(StructParent->Name) + u"_";
    path += FileSafe(Name) + u".var";
    return path;
}


// ---- Retentive value file -------------------------------------------------------

BOOL CDBVariableObj::SaveVarFile() {
    if (!Retentive || VarFileName.IsEmpty()) return FALSE;
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = GetProjectDoc();
    UINT mode = markup::CMarkupArchive::ArchiveWrite;
    if (project && ps.IsUnicodeProject && ps.IsUnicodeProject(project)) mode |= markup::CMarkupArchive::ArchiveUnicode;
    markup::CMarkupArchive ar(mode);
    bool ok = ar.Open(VarFileName.GetString(), false);
    if (ok) {
        VARIANT value;
        VariantInit(&value);
        COleDateTime stamp;
        GetValue(&value, FALSE, nullptr, &stamp);
        ar.AddElem(u"Tag");
        ar.SetAttrib(u"xmlns:xsi", u"http://www.w3.org/2001/XMLSchema-instance");
        ar.SetAttrib(u"xmlns:xsd", u"http://www.w3.org/2001/XMLSchema");
        ar.IntoElem();
        ar.WriteVariant(u"Value", value);
        ar.WriteTimeAttrib(u"TimeStamp", stamp.m_dt);
        VariantClear(&value);
        WriteStatistics(ar);
        if (Type == enum_VAR_TYPE_STRUCT && StatisticData) WriteMemberStatistics(ar, u"Statistics");
        ar.OutOfElem();
        ok = ar.Close();
    }
    if (!ok) {
        CString text = FormatResourceString(IDS_RTDB_SAVE_VAR_FILE_FAILED, GetFullName(), VarFileName);
        if (IProjectLink* link = project ? GetProjectLink() : nullptr)
            link->AddSysLogMessage(project, text, LOG_TARGET_PRINTER | LOG_TARGET_HISTORY | LOG_TARGET_OUTPUT);
        else GetGlobalData().LogSystemText(text);
        // One report is enough: the variable stops saving.
        VarFileName.Empty();
        return FALSE;
    }
    return TRUE;
}

BOOL CDBVariableObj::LoadVarFile() {
    if (!Retentive || VarFileName.IsEmpty()) return FALSE;
    markup::CMarkupArchive ar(0);
    if (!ar.Open(VarFileName.GetString(), false)) return FALSE;
    if (!ar.FindElem(u"Tag")) return FALSE;
    ar.IntoElem();
    VARIANT value;
    VariantInit(&value);
    if (ar.ReadVariant(u"Value", value) && ConvertToVariableType(&value)) {
        WritingInitialValue = true;
        BOOL written = SetValue(&value, this, FALSE);
        WritingInitialValue = false;
        if (written) {
            DATE stamp = TimeStamp.m_dt;
            ar.ReadTimeAttrib(u"TimeStamp", stamp);
            CDBVariableObj* root = GetRoot();
            EnterCriticalSection(&root->ValueLock);
            TimeStamp = COleDateTime(stamp);
            LeaveCriticalSection(&root->ValueLock);
            ReadStatistics(ar);
            if (Type == enum_VAR_TYPE_STRUCT && StatisticData) ReadMemberStatistics(ar, u"Statistics");
        }
    }
    VariantClear(&value);
    ar.OutOfElem();
    ar.Close();
    return TRUE;
}

// ---- Statistics XML -------------------------------------------------------------

namespace {
const char16_t* const kStatisticsElements[STAT_COUNT] = {u"Statistics", u"StatisticsDay", u"StatisticsWeek",
                                                         u"StatisticsMonth", u"StatisticsYear"};
}

void CDBVariableObj::WriteStatistics(markup::CMarkupArchive& ar) {
    CDBVariableObj* root = GetRoot();
    EnterCriticalSection(&root->ValueLock);
    for (int i = 0; i < STAT_COUNT; ++i) {
        if (!Statistics[i]) continue;
        ar.AddElem(kStatisticsElements[i]);
        ar.IntoElem();
        Statistics[i]->Write(ar, i != STAT_TOTAL);
        ar.OutOfElem();
    }
    LeaveCriticalSection(&root->ValueLock);
}

void CDBVariableObj::ReadStatistics(markup::CMarkupArchive& ar) {
    CDBVariableObj* root = GetRoot();
    EnterCriticalSection(&root->ValueLock);
    for (int i = 0; i < STAT_COUNT; ++i) {
        if (!Statistics[i]) continue;
        Statistics[i]->Reset();
        ar.ResetMainPos();
        if (!ar.FindElem(kStatisticsElements[i])) continue;
        ar.IntoElem();
        Statistics[i]->Read(ar, i != STAT_TOTAL);
        ar.OutOfElem();
    }
    LeaveCriticalSection(&root->ValueLock);
}

// The members' statistics travel as one document inside the outer one; its
// bytes are kept as a byte array element.
void CDBVariableObj::WriteMemberStatistics(markup::CMarkupArchive& ar, LPCTSTR elementName) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!StatisticData || !StructCopy || !db.GetStructMembers) return;
    CVariablePtrList members;
    db.GetStructMembers(StructCopy, members);
    if (members.IsEmpty()) return;
    markup::CMarkupArchive inner(markup::CMarkupArchive::ArchiveWrite | markup::CMarkupArchive::ArchiveCompressed);
    inner.AddElem(elementName);
    inner.IntoElem();
    for (POSITION pos = members.GetHeadPosition(); pos;) {
        CDBVariableObj* m = members.GetNext(pos);
        inner.AddElem(m->Name.GetString());
        inner.IntoElem();
        m->WriteStatistics(inner);
        inner.OutOfElem();
    }
    inner.OutOfElem();
    const std::string bytes = inner.BuildStoredBytes();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;
    ar.WriteVariant(elementName, value);
    VariantClear(&value);
}

void CDBVariableObj::ReadMemberStatistics(markup::CMarkupArchive& ar, LPCTSTR elementName) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!StructCopy || !db.GetStructMembers) return;
    VARIANT value;
    VariantInit(&value);
    ar.ResetMainPos();
    // The element of the members is the second one of this name: the first is
    // the structure's own total set, when it has one.
    bool found = false;
    while (ar.ReadVariant(elementName, value)) {
        if (value.vt == (VT_ARRAY | VT_UI1)) {
            found = true;
            break;
        }
        VariantClear(&value);
    }
    if (!found) return;
    std::string bytes;
    {
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            LONG hi = -1;
            SafeArrayGetUBound(value.parray, 1, &hi);
            bytes.assign(static_cast<const char*>(data), static_cast<size_t>(hi + 1));
            SafeArrayUnaccessData(value.parray);
        }
    }
    VariantClear(&value);
    markup::CMarkupArchive inner(0);
    if (!inner.LoadFromBytes(bytes) || !inner.FindElem(elementName)) return;
    inner.IntoElem();
    CVariablePtrList members;
    db.GetStructMembers(StructCopy, members);
    for (POSITION pos = members.GetHeadPosition(); pos;) {
        CDBVariableObj* m = members.GetNext(pos);
        inner.ResetMainPos();
        if (!inner.FindElem(m->Name.GetString())) continue;
        inner.IntoElem();
        m->ReadStatistics(inner);
        inner.OutOfElem();
    }
}

// ---- Settings XML ---------------------------------------------------------------

namespace {

CString Signed(LONG x) {
    CString t;
    t.Format(u"%d", static_cast<int>(x));
    return t;
}

CString Unsigned(DWORD x) {
    CString t;
    t.Format(u"%u", static_cast<unsigned>(x));
    return t;
}

void SetText(markup::CMarkupArchive& ar, const char16_t* name, const CString& text) {
    if (!text.IsEmpty()) ar.SetAttrib(name, text.GetString());
}

void SetFlag(markup::CMarkupArchive& ar, const char16_t* name, bool on) {
    if (on) ar.SetAttrib(name, u"1");
}

void SetDouble(markup::CMarkupArchive& ar, const char16_t* name, double x, double defaultValue) {
    if (x != defaultValue) ar.SetDoubleAttrib(name, x);
}

void ReadText(const markup::CMarkupArchive& ar, const char16_t* name, CString& field) {
    CString text = ar.GetAttrib(name);
    if (!text.IsEmpty()) field = text;
}

// Signed attributes ("-1" and the like): an absent one leaves the field.
template <class T>
void ReadSigned(const markup::CMarkupArchive& ar, const char16_t* name, T& field) {
    CString text = ar.GetAttrib(name);
    if (text.IsEmpty()) return;
    std::string narrow;
    for (char16_t c : std::u16string_view(text.GetString())) narrow += c < 0x80 ? char(c) : '?';
    char* end = nullptr;
    long long x = std::strtoll(narrow.c_str(), &end, 10);
    if (end != narrow.c_str()) field = static_cast<T>(x);
}

void ReadList(markup::CMarkupArchive& ar, const char16_t* element, CStringList*& list) {
    CStringList read(10);
    ar.ResetMainPos();
    ReadStringList(ar, element, read);
    delete list;
    list = nullptr;
    if (read.IsEmpty()) return;
    list = new CStringList(10);
    for (POSITION pos = read.GetHeadPosition(); pos;) list->AddTail(read.GetNext(pos));
}

bool FindTop(markup::CMarkupArchive& ar, const char16_t* name) {
    ar.ResetMainPos();
    return ar.FindElem(name);
}

} // namespace

void CDBVariableObj::SerializeXML(markup::CMarkupArchive& ar, BOOL prototypeMember, BOOL memberOverride) {
    const bool P = prototypeMember != FALSE, M = memberOverride != FALSE;
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", GetFullName().GetString());
        ar.SetAttrib(u"Type", Unsigned(Type).GetString());
        if (Type == enum_VAR_TYPE_STRUCT && !P && !M) SetText(ar, u"StructType", StructType);
        if (!P && !M) {
            ar.SetAttrib(u"AreaType", Unsigned(AreaType).GetString());
            ar.SetAttrib(u"Address", Unsigned(Address).GetString());
            ar.SetAttrib(u"Bit", Unsigned(Bit).GetString());
        }
        if (!M) {
            SetText(ar, u"Description", Description);
            SetText(ar, u"Group", Group);
            if (Type == enum_VAR_TYPE_ARRAY) ar.SetAttrib(u"ElementType", Unsigned(ElementType).GetString());
        }
        SetFlag(ar, u"Visible", Visible);
        if (!M) SetFlag(ar, u"Intellisense", Intellisense);
        if (!P) {
            if (!M) {
                ar.SetAttrib(u"Shared", Shared ? u"1" : u"0");
                ar.SetAttrib(u"Retentive", Retentive ? u"1" : u"0");
            }
            if (InitQuality != QUALITY_GOOD) ar.SetAttrib(u"InitQuality", Unsigned(InitQuality).GetString());
            if (AccessLevelRead != ACCESS_READ_EVERYONE)
                ar.SetAttrib(u"AccessLevelRead", Unsigned(AccessLevelRead).GetString());
            if (AccessLevelWrite != 0) ar.SetAttrib(u"AccessLevelWrite", Unsigned(AccessLevelWrite).GetString());
            if (!M) {
                SetFlag(ar, u"StatisticData", StatisticData);
                SetFlag(ar, u"InheritQuality", InheritQuality);
            }
            SetFlag(ar, u"EngineeringData", EngineeringData);
            SetFlag(ar, u"InverseScaling", InverseScaling);
            SetDouble(ar, u"DeadBandValue", DeadBandValue, -1.0);
            SetDouble(ar, u"DeadBandValueHigh", DeadBandValueHigh, -1.0);
            SetDouble(ar, u"RawMin", RawMin, 0.0);
            SetDouble(ar, u"RawMax", RawMax, 1000.0);
            SetDouble(ar, u"EUMin", EUMin, 0.0);
            SetDouble(ar, u"EUMax", EUMax, 100.0);
            SetFlag(ar, u"Factor", Factor);
            SetFlag(ar, u"InverseF", InverseF);
            SetDouble(ar, u"GainF", GainF, 10.0);
            SetDouble(ar, u"OffsetF", OffsetF, 0.0);
            SetText(ar, u"EU", EU);
            SetText(ar, u"CloseStr", CloseStr);
            SetText(ar, u"OpenStr", OpenStr);
            if (BGC != -1) ar.SetAttrib(u"BGC", Signed(BGC).GetString());
            if (FGC != -1) ar.SetAttrib(u"FGC", Signed(FGC).GetString());
            SetFlag(ar, u"Blink", Blink != 0);
            SetText(ar, u"BmpFile", BmpFile);
            SetText(ar, u"SndFile", SndFile);
            SetText(ar, u"HtmlFile", HtmlFile);
            SetText(ar, u"AviFile", AviFile);
            SetText(ar, u"DefaultFormat", DefaultFormat);
            if (!InitialValue.IsEmpty()) {
                CString initial = InitialValue;
                // Stored numbers always carry a point, whatever the locale shows.
                const char16_t separator = GetGlobalData().m_chDecimalSep.load();
                if ((Type == enum_VAR_TYPE_FLOAT || Type == enum_VAR_TYPE_DOUBLE) && separator != u'.')
                    initial.Replace(separator, u'.');
                ar.SetAttrib(u"InitialValue", initial.GetString());
            }
            SetText(ar, u"DynamicMaxRaw", DynamicMaxRaw);
            SetText(ar, u"DynamicMinRaw", DynamicMinRaw);
            SetText(ar, u"DynamicScalingMin", DynamicScalingMin);
            SetText(ar, u"DynamicScalingMax", DynamicScalingMax);
            SetText(ar, u"DynamicFactorGain", DynamicFactorGain);
            SetText(ar, u"DynamicFactorOffset", DynamicFactorOffset);
            SetText(ar, u"DynamicSettings", DynamicSettings);
            SetText(ar, u"OPCGroup", OPCGroup);

            ar.AddElem(u"EnableTrace", EnableTrace ? u"1" : u"0");
            SetFlag(ar, u"FromToTime", TraceFromToTime);
            if (TraceFromTime.m_dt != 0) ar.WriteTimeAttrib(u"FromTime", TraceFromTime.m_dt);
            if (TraceToTime.m_dt != 0) ar.WriteTimeAttrib(u"ToTime", TraceToTime.m_dt);
            if (TraceDurationDays != 180) ar.SetAttrib(u"DurationDays", Signed(TraceDurationDays).GetString());
            if (TraceDurationHours != 0) ar.SetAttrib(u"DurationHours", Signed(TraceDurationHours).GetString());
            if (TraceDurationMinutes != 0) ar.SetAttrib(u"DurationMinutes", Signed(TraceDurationMinutes).GetString());
            SetText(ar, u"TableName", TraceTableName);
            SetFlag(ar, u"AddMsgLog", TraceAddMsgLog);
            SetFlag(ar, u"TRACEAddDescCol", TraceAddDescCol);
            SetFlag(ar, u"TRACEAddGroupCol", TraceAddGroupCol);
            SetFlag(ar, u"TraceComment", TraceComment);

            ar.AddElem(u"EnableNetworkClient", EnableNetworkClient ? u"1" : u"0");
            SetText(ar, u"RemoteServer", RemoteServer);
            SetText(ar, u"BkRemoteServer", BkRemoteServer);
            SetText(ar, u"Variable", RemoteVariable);
            if (NetMode != 2) ar.SetAttrib(u"Mode", Unsigned(NetMode).GetString());
            if (!NetEnableQuality) ar.SetAttrib(u"EnableQuality", u"0");
            if (NetPriority != -1) ar.SetAttrib(u"priority", Signed(NetPriority).GetString());
            if (!EnableTCPIPServer) ar.SetAttrib(u"EnableTCPIPServer", u"0");

            ar.AddElem(u"EnableMapRealTimeToDB", EnableMapRealTimeToDB ? u"1" : u"0");
            if (!RTDBUpdateQuality) ar.SetAttrib(u"UpdateQuality", u"0");
            if (RTDBRefreshTime != 5000) ar.SetAttrib(u"RefreshTime", Unsigned(RTDBRefreshTime).GetString());
            if (RTDBMode != 0) ar.SetAttrib(u"Mode", Unsigned(RTDBMode).GetString());
        }
        if (!P) {
            if (DataLoggerList && !DataLoggerList->IsEmpty()) WriteStringList(ar, u"DataLoggerList", *DataLoggerList);
            if (AlarmList && !AlarmList->IsEmpty()) WriteStringList(ar, u"AlarmList", *AlarmList);
            if (EventList && !EventList->IsEmpty()) WriteStringList(ar, u"EventList", *EventList);
        }
        return;
    }

    const bool found = FindTop(ar, u"Name");
    if (found) {
        Name = ar.GetData();
        ar.ReadByteAttrib(u"Type", Type);
        if (!P) {
            ReadText(ar, u"StructType", StructType);
            ar.ReadByteAttrib(u"AreaType", AreaType);
            ar.ReadDWordAttrib(u"Address", Address);
            ar.ReadWordAttrib(u"Bit", Bit);
        }
        ReadText(ar, u"Description", Description);
        ReadText(ar, u"Group", Group);
        ar.ReadByteAttrib(u"ElementType", ElementType);
        ar.ReadBoolAttrib(u"Visible", Visible);
        ar.ReadBoolAttrib(u"Intellisense", Intellisense);
    }
    IsMember = P && !OwnerObject;
    if (P) return;
    if (found) {
        ar.ReadBoolAttrib(u"Shared", Shared);
        ar.ReadBoolAttrib(u"Retentive", Retentive);
        ar.ReadWordAttrib(u"InitQuality", InitQuality);
        ar.ReadDWordAttrib(u"AccessLevelRead", AccessLevelRead);
        ar.ReadDWordAttrib(u"AccessLevelWrite", AccessLevelWrite);
        ar.ReadBoolAttrib(u"StatisticData", StatisticData);
        ar.ReadBoolAttrib(u"InheritQuality", InheritQuality);
        ar.ReadBoolAttrib(u"EngineeringData", EngineeringData);
        ar.ReadBoolAttrib(u"InverseScaling", InverseScaling);
        ar.ReadDoubleAttrib(u"DeadBandValue", DeadBandValue);
        if (ar.GetAttrib(u"DeadBandValueHigh").IsEmpty()) DeadBandValueHigh = DeadBandValue;
        else ar.ReadDoubleAttrib(u"DeadBandValueHigh", DeadBandValueHigh);
        ar.ReadDoubleAttrib(u"RawMin", RawMin);
        ar.ReadDoubleAttrib(u"RawMax", RawMax);
        ar.ReadDoubleAttrib(u"EUMin", EUMin);
        ar.ReadDoubleAttrib(u"EUMax", EUMax);
        ar.ReadBoolAttrib(u"Factor", Factor);
        ar.ReadBoolAttrib(u"InverseF", InverseF);
        ar.ReadDoubleAttrib(u"GainF", GainF);
        ar.ReadDoubleAttrib(u"OffsetF", OffsetF);
        ReadText(ar, u"EU", EU);
        ReadText(ar, u"CloseStr", CloseStr);
        ReadText(ar, u"OpenStr", OpenStr);
        ReadSigned(ar, u"BGC", BGC);
        ReadSigned(ar, u"FGC", FGC);
        ar.ReadByteAttrib(u"Blink", Blink);
        ReadText(ar, u"BmpFile", BmpFile);
        ReadText(ar, u"SndFile", SndFile);
        ReadText(ar, u"HtmlFile", HtmlFile);
        ReadText(ar, u"AviFile", AviFile);
        ReadText(ar, u"DefaultFormat", DefaultFormat);
        ReadText(ar, u"InitialValue", InitialValue);
        ReadText(ar, u"DynamicMaxRaw", DynamicMaxRaw);
        ReadText(ar, u"DynamicMinRaw", DynamicMinRaw);
        ReadText(ar, u"DynamicScalingMin", DynamicScalingMin);
        ReadText(ar, u"DynamicScalingMax", DynamicScalingMax);
        ReadText(ar, u"DynamicFactorGain", DynamicFactorGain);
        ReadText(ar, u"DynamicFactorOffset", DynamicFactorOffset);
        ReadText(ar, u"DynamicSettings", DynamicSettings);
        ReadText(ar, u"OPCGroup", OPCGroup);
    }
    if (FindTop(ar, u"EnableTrace")) {
        ar.ReadBoolElem(EnableTrace);
        ar.ReadBoolAttrib(u"FromToTime", TraceFromToTime);
        DATE date = TraceFromTime.m_dt;
        ar.ReadTimeAttrib(u"FromTime", date);
        TraceFromTime = COleDateTime(date);
        date = TraceToTime.m_dt;
        ar.ReadTimeAttrib(u"ToTime", date);
        TraceToTime = COleDateTime(date);
        ReadSigned(ar, u"DurationDays", TraceDurationDays);
        ReadSigned(ar, u"DurationHours", TraceDurationHours);
        ReadSigned(ar, u"DurationMinutes", TraceDurationMinutes);
        ReadText(ar, u"TableName", TraceTableName);
        ar.ReadBoolAttrib(u"AddMsgLog", TraceAddMsgLog);
        ar.ReadBoolAttrib(u"TRACEAddDescCol", TraceAddDescCol);
        ar.ReadBoolAttrib(u"TRACEAddGroupCol", TraceAddGroupCol);
        ar.ReadBoolAttrib(u"TraceComment", TraceComment);
    }
    if (FindTop(ar, u"EnableNetworkClient")) {
        ar.ReadBoolElem(EnableNetworkClient);
        ReadText(ar, u"RemoteServer", RemoteServer);
        ReadText(ar, u"BkRemoteServer", BkRemoteServer);
        ReadText(ar, u"Variable", RemoteVariable);
        ar.ReadByteAttrib(u"Mode", NetMode);
        ar.ReadBoolAttrib(u"EnableQuality", NetEnableQuality);
        ReadSigned(ar, u"priority", NetPriority);
        ar.ReadBoolAttrib(u"EnableTCPIPServer", EnableTCPIPServer);
    }
    if (FindTop(ar, u"EnableMapRealTimeToDB")) {
        ar.ReadBoolElem(EnableMapRealTimeToDB);
        ar.ReadBoolAttrib(u"UpdateQuality", RTDBUpdateQuality);
        ar.ReadDWordAttrib(u"RefreshTime", RTDBRefreshTime);
        ar.ReadByteAttrib(u"Mode", RTDBMode);
    }
    ReadList(ar, u"DataLoggerList", DataLoggerList);
    ReadList(ar, u"AlarmList", AlarmList);
    ReadList(ar, u"EventList", EventList);
}
