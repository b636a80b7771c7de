// CDBVariableDoc: the "RealTimeDB" and "MembersListDB" section files: area,
// retentive, separator, trace and real-time DBMS settings, the variables,
// the drivers, the renamed variables, the structure prototypes and the
// per-member settings of structure variables.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace {

using markup::CMarkupArchive;

CString Unsigned(UINT v) {
    CString s;
    s.Format(u"%u", v);
    return s;
}

void SetU(CMarkupArchive& ar, const char16_t* name, UINT v) { ar.SetAttrib(name, Unsigned(v).GetString()); }
void SetB(CMarkupArchive& ar, const char16_t* name, BYTE v) { ar.SetAttrib(name, v ? u"1" : u"0"); }
void SetS(CMarkupArchive& ar, const char16_t* name, const CString& v) { ar.SetAttrib(name, v.GetString()); }
void SetC(CMarkupArchive& ar, const char16_t* name, char16_t c) {
    ar.SetAttrib(name, c ? CString(c).GetString() : u"");
}

bool HasAttrib(const CMarkupArchive& ar, const char16_t* name) {
    for (int n = 0;; ++n) {
        CString attrib = ar.GetAttribName(n);
        if (attrib.IsEmpty()) return false;
        if (attrib.Compare(name) == 0) return true;
    }
}

// Attributes absent from the element leave the field as it is.
void GetU(CMarkupArchive& ar, const char16_t* name, UINT& v) { ar.ReadIntAttrib(name, v); }
void GetB(CMarkupArchive& ar, const char16_t* name, BYTE& v) { ar.ReadByteAttrib(name, v); }
void GetS(CMarkupArchive& ar, const char16_t* name, CString& v) {
    if (HasAttrib(ar, name)) v = ar.GetAttrib(name);
}
// A character is read as the first of a non-empty text.
void GetFirstChar(CMarkupArchive& ar, const char16_t* name, char16_t& c) {
    CString text = ar.GetAttrib(name);
    if (!text.IsEmpty()) c = text[0];
}
// A separator must be exactly one character; anything else is the default.
void GetSeparator(CMarkupArchive& ar, const char16_t* name, char16_t& c, char16_t fallback) {
    if (!HasAttrib(ar, name)) return;
    CString text = ar.GetAttrib(name);
    c = text.GetLength() == 1 ? text[0] : fallback;
}

void ExchangeLink(CMarkupArchive& ar, CDBLinkSettings& s, bool store) {
    if (store) {
        SetB(ar, u"RecycleDBConnection", s.RecycleDBConnection);
        SetU(ar, u"MaxError", s.MaxError);
        SetU(ar, u"MaxNumberTrans", s.MaxNumberTrans);
        SetS(ar, u"Dsn", s.Dsn);
        SetS(ar, u"User", s.User);
    } else {
        GetB(ar, u"RecycleDBConnection", s.RecycleDBConnection);
        GetU(ar, u"MaxError", s.MaxError);
        GetU(ar, u"MaxNumberTrans", s.MaxNumberTrans);
        GetS(ar, u"Dsn", s.Dsn);
        GetS(ar, u"User", s.User);
    }
}

void ExchangeTrace(CMarkupArchive& ar, CTraceDBSettings& s, bool store) {
    ExchangeLink(ar, s, store);
    struct {
        const char16_t* name;
        CString* field;
    } texts[] = {
        {u"TimeCol", &s.TimeCol},
        {u"MSecCol", &s.MSecCol},
        {u"LocalTimeCol", &s.LocalTimeCol},
        {u"UserCol", &s.UserCol},
        {u"ChangerCol", &s.ChangerCol},
        {u"ValueBeforeCol", &s.ValueBeforeCol},
        {u"ValueAfterCol", &s.ValueAfterCol},
        {u"ValueCol", &s.ValueCol},
        {u"QualityCol", &s.QualityCol},
        {u"TimeStampCol", &s.TimeStampCol},
        {u"VarNameCol", &s.VarNameCol},
        {u"VarGroupNameCol", &s.VarGroupNameCol},
        {u"VarDescriptionCol", &s.VarDescriptionCol},
    };
    for (auto& t : texts) store ? SetS(ar, t.name, *t.field) : GetS(ar, t.name, *t.field);
    struct {
        const char16_t* name;
        BYTE* field;
    } flags[] = {
        {u"UseRoDuvariDI", &s.UseRoDuvariDI},           {u"IMDBSharedTable", &s.IMDBSharedTable},
        {u"IMDBSaveColumnName", &s.IMDBSaveColumnName}, {u"IMDBExportXMLTable", &s.IMDBExportXMLTable},
        {u"IMDBExportCSVTable", &s.IMDBExportCSVTable}, {u"IMDBCryptFile", &s.IMDBCryptFile},
    };
    struct {
        const char16_t* name;
        UINT* field;
    } numbers[] = {
        {u"MaxCacheBeforeFlush", &s.MaxCacheBeforeFlush},
        {u"DefVarCharPrecision", &s.DefVarCharPrecision},
        {u"SecWriteBehindDelay", &s.SecWriteBehindDelay},
        {u"MaxRecordsNumber", &s.MaxRecordsNumber},
    };
    for (auto& n : numbers) store ? SetU(ar, n.name, *n.field) : GetU(ar, n.name, *n.field);
    for (auto& f : flags) store ? SetB(ar, f.name, *f.field) : GetB(ar, f.name, *f.field);
    if (store) {
        SetC(ar, u"cIMDBDelimiter", s.cIMDBDelimiter);
        SetC(ar, u"cIMDBEndOfLine", s.cIMDBEndOfLine);
    } else {
        GetFirstChar(ar, u"cIMDBDelimiter", s.cIMDBDelimiter);
        GetFirstChar(ar, u"cIMDBEndOfLine", s.cIMDBEndOfLine);
    }
}

void ExchangeRealTimeDBMS(CMarkupArchive& ar, CRealTimeDBMSSettings& s, bool store) {
    ExchangeLink(ar, s, store);
    store ? SetU(ar, u"DefVarCharPrecision", s.DefVarCharPrecision)
          : GetU(ar, u"DefVarCharPrecision", s.DefVarCharPrecision);
    struct {
        const char16_t* name;
        CString* field;
    } texts[] = {
        {u"TableName", &s.TableName},       {u"NameCol", &s.NameCol},
        {u"ValueCol", &s.ValueCol},         {u"MinValueCol", &s.MinValueCol},
        {u"MaxValueCol", &s.MaxValueCol},   {u"AveValueCol", &s.AveValueCol},
        {u"TotalTimeCol", &s.TotalTimeCol}, {u"LastTimeOnCol", &s.LastTimeOnCol},
    };
    for (auto& t : texts) store ? SetS(ar, t.name, *t.field) : GetS(ar, t.name, *t.field);
}

}  // namespace

CString CDBVariableDoc::ArchiveFileName(markup::CMarkupArchive& archive) const { return archive.GetFileName(); }

void CDBVariableDoc::SerializeXML(markup::CMarkupArchive& archive) {
    if (archive.IsStoring())
        WriteSettingsXML(archive);
    else
        ReadSettingsXML(archive);
}

void CDBVariableDoc::WriteSettingsXML(markup::CMarkupArchive& ar) {
    ar.AddElem(u"AreaData");
    SetU(ar, u"NumInput", NumInput);
    SetU(ar, u"NumOutput", NumOutput);
    SetU(ar, u"NumFlag", NumFlag);
    SetB(ar, u"UseSharedMemory", UseSharedMemory);
    SetB(ar, u"EnableInUseVarMng", EnableInUseVarMng);
    SetB(ar, u"EnableTimeStampNotifying", EnableTimeStampNotifying);
    SetB(ar, u"UseSharedDynTag", UseSharedDynTag);
    SetB(ar, u"UseInputImage", UseInputImage);
    SetB(ar, u"UseOutputImage", UseOutputImage);
    SetU(ar, u"PurgeDynTagTimer", PurgeDynTagTimer);
    SetU(ar, u"RetWriteDelay", RetWriteDelay);

    ar.AddElem(u"EnableRetFlags", EnableRetFlags ? u"1" : u"0");
    SetU(ar, u"RetFlagFrom", RetFlagFrom);
    SetU(ar, u"RetFlagTo", RetFlagTo);
    ar.AddElem(u"EnableRetInput", EnableRetInput ? u"1" : u"0");
    SetU(ar, u"RetInputFrom", RetInputFrom);
    SetU(ar, u"RetInputTo", RetInputTo);
    ar.AddElem(u"EnableRetOutput", EnableRetOutput ? u"1" : u"0");
    SetU(ar, u"RetOutputFrom", RetOutputFrom);
    SetU(ar, u"RetOutputTo", RetOutputTo);

    ar.AddElem(u"EnableOPCServer");
    SetC(ar, u"SINGLE_PATH_SEPARATOR", SinglePathSeparator);
    SetS(ar, u"DOUBLE_PATH_SEPARATOR", DoublePathSeparator);
    SetC(ar, u"OPX_PATH_SEPARATOR", OPXPathSeparator);

    ar.AddElem(u"szTraceDBSettings");
    ExchangeTrace(ar, TraceSettings, true);
    ar.AddElem(u"RealTimeODBCSettings");
    ExchangeRealTimeDBMS(ar, RealTimeDBMSSettings, true);

    ar.AddElem(u"VariableList");
    ar.IntoElem();
    ForEachVariable(Variables, [&](const CString& key, CDBVariableObj* variable) {
        variable->Name = key;
        ar.AddElem(u"Variable");
        ar.IntoElem();
        variable->SerializeXML(ar, FALSE, FALSE);
        ar.OutOfElem();
    });
    ar.OutOfElem();

    ar.AddElem(u"DriverList");
    ar.IntoElem();
    const bool rebuild = AreasReleased || RebuildOnStart;
    CString projectFolder = GetPathFolder(GetProjectPath());
    for (POSITION pos = Drivers.GetHeadPosition(); pos;) {
        IProjectDriver* driver = Drivers.GetNext(pos);
        ar.AddElem(u"Driver");
        ar.IntoElem();
        driver->SerializeXML(ar);
        ar.OutOfElem();
        if (rebuild) driver->RemoveDynSettings(projectFolder);
    }
    ar.OutOfElem();

    WriteStringMap(ar, u"RenamedVariables", RenamedVariables);
}

void CDBVariableDoc::ReadSettingsXML(markup::CMarkupArchive& ar) {
    ar.ResetMainPos();
    if (ar.FindElem(u"AreaData")) {
        GetU(ar, u"NumInput", NumInput);
        GetU(ar, u"NumOutput", NumOutput);
        GetU(ar, u"NumFlag", NumFlag);
        GetB(ar, u"UseSharedMemory", UseSharedMemory);
        GetB(ar, u"EnableInUseVarMng", EnableInUseVarMng);
        GetB(ar, u"EnableTimeStampNotifying", EnableTimeStampNotifying);
        GetB(ar, u"UseSharedDynTag", UseSharedDynTag);
        GetB(ar, u"UseInputImage", UseInputImage);
        GetB(ar, u"UseOutputImage", UseOutputImage);
        GetU(ar, u"PurgeDynTagTimer", PurgeDynTagTimer);
        GetU(ar, u"RetWriteDelay", RetWriteDelay);
    }
    struct {
        const char16_t* element;
        BYTE& enable;
        const char16_t* from;
        UINT& fromField;
        const char16_t* to;
        UINT& toField;
    } ranges[] = {
        {u"EnableRetFlags", EnableRetFlags, u"RetFlagFrom", RetFlagFrom, u"RetFlagTo", RetFlagTo},
        {u"EnableRetInput", EnableRetInput, u"RetInputFrom", RetInputFrom, u"RetInputTo", RetInputTo},
        {u"EnableRetOutput", EnableRetOutput, u"RetOutputFrom", RetOutputFrom, u"RetOutputTo", RetOutputTo},
    };
    for (auto& r : ranges) {
        ar.ResetMainPos();
        if (!ar.FindElem(r.element)) continue;
        bool on = r.enable != 0;
        ar.ReadBoolElem(on);
        r.enable = on;
        GetU(ar, r.from, r.fromField);
        GetU(ar, r.to, r.toField);
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"EnableOPCServer")) {
        GetSeparator(ar, u"SINGLE_PATH_SEPARATOR", SinglePathSeparator, u'\\');
        if (HasAttrib(ar, u"DOUBLE_PATH_SEPARATOR")) {
            DoublePathSeparator = ar.GetAttrib(u"DOUBLE_PATH_SEPARATOR");
            if (DoublePathSeparator.IsEmpty()) DoublePathSeparator = u"\\\\";
        }
        GetSeparator(ar, u"OPX_PATH_SEPARATOR", OPXPathSeparator, u'~');
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"szTraceDBSettings")) {
        ExchangeTrace(ar, TraceSettings, false);
        if (ProjectVersion < 950) TraceSettings.UseRoDuvariDI = 0;
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"RealTimeODBCSettings")) ExchangeRealTimeDBMS(ar, RealTimeDBMSSettings, false);

    const CString fileName = ArchiveFileName(ar);
    ar.ResetMainPos();
    if (ar.FindElem(u"VariableList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Variable")) {
            auto* variable = new CDBVariableObj(this, enum_VAR_TYPE_BIT, enum_VAR_AREA_FLAG, 0, 0, nullptr);
            ar.IntoElem();
            variable->SerializeXML(ar, FALSE, FALSE);
            ar.OutOfElem();
            // One lookup finds a name given before and makes the new entry.
            void** entry = variable->Name.IsEmpty() ? nullptr : &Variables[variable->Name.GetString()];
            if (!entry || *entry) {
                GetGlobalData().LogSystemMessage(171, LOG_COLOUR_NORMAL, variable->Name, fileName);
                delete variable;
                continue;
            }
            *entry = variable;
            if (variable->Intellisense &&
                (variable->Type == enum_VAR_TYPE_STRUCT || variable->Type == enum_VAR_TYPE_ARRAY))
                AllVariables.AddTail(variable);
        }
        ar.OutOfElem();
    }

    ar.ResetMainPos();
    if (ar.FindElem(u"DriverList")) {
        ar.IntoElem();
        while (ar.FindElem(u"Driver")) {
            IProjectDriverFactory* factory = GetProjectDriverFactory();
            IProjectDriver* driver = factory ? factory->CreateDriver(this) : nullptr;
            if (!driver) break;
            ar.IntoElem();
            driver->SerializeXML(ar);
            ar.OutOfElem();
            if (driver->GetName().IsEmpty()) {
                GetGlobalData().LogSystemMessage(172, LOG_COLOUR_NORMAL, driver->GetName(), fileName);
                delete driver;
                continue;
            }
            Drivers.AddTail(driver);
        }
        ar.OutOfElem();
    }

    ar.ResetMainPos();
    if (ar.FindElem(u"RenamedVariables")) {
        RenamedVariables.RemoveAll();
        RenamedVariablesReverse.RemoveAll();
        RenamedVariablesAux.RemoveAll();
        ar.ResetMainPos();
        ReadStringMap(ar, u"RenamedVariables", RenamedVariables);
        for (POSITION pos = RenamedVariables.GetStartPosition(); pos;) {
            CString oldName, newName;
            RenamedVariables.GetNextAssoc(pos, oldName, newName);
            RenamedVariablesReverse.SetAt(newName, oldName);
        }
    }
    ar.ResetMainPos();
}

void CDBVariableDoc::SerializeStructures(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"StructureList");
        ar.IntoElem();
        for (POSITION pos = Structures.GetStartPosition(); pos;) {
            CString key;
            void* s = nullptr;
            Structures.GetNextAssoc(pos, key, s);
            static_cast<CStructObj*>(s)->Name = key;
            ar.AddElem(u"Structure");
            // The prototype reads only: the element stays empty.
        }
        ar.OutOfElem();
        return;
    }
    const CString fileName = ArchiveFileName(ar);
    ar.ResetMainPos();
    if (!ar.FindElem(u"StructureList")) return;
    ar.IntoElem();
    while (ar.FindElem(u"Structure")) {
        auto* prototype = new CStructObj(this);
        ar.IntoElem();
        prototype->SerializeXML(ar);
        ar.OutOfElem();
        if (prototype->Name.IsEmpty() || FindStructPrototype(prototype->Name)) {
            GetGlobalData().LogSystemMessage(173, LOG_COLOUR_NORMAL, prototype->Name, prototype->Name, fileName);
            delete prototype;
            continue;
        }
        Structures.SetAt(prototype->Name, prototype);
    }
    ar.OutOfElem();
    ar.ResetMainPos();
}

void CDBVariableDoc::SerializeMemberList(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"VariableList");
        ar.IntoElem();
        ForEachVariable(Variables, [&](const CString&, CDBVariableObj* variable) {
            if (variable->MemberOverrides.IsEmpty()) return;
            ar.AddElem(u"Variable");
            ar.IntoElem();
            ar.AddElem(u"Name", variable->Name.GetString());
            ar.AddElem(u"MemberList");
            ar.IntoElem();
            ForEachVariable(variable->MemberOverrides, [&](const CString&, CDBVariableObj* member) {
                // Without its parent the member writes its own name only.
                CDBVariableObj* parent = member->StructParent;
                member->StructParent = nullptr;
                ar.AddElem(u"Member");
                ar.IntoElem();
                member->SerializeXML(ar, FALSE, TRUE);
                ar.OutOfElem();
                member->StructParent = parent;
            });
            ar.OutOfElem();
            ar.OutOfElem();
        });
        ar.OutOfElem();
        return;
    }
    const CString fileName = ArchiveFileName(ar);
    ar.ResetMainPos();
    if (!ar.FindElem(u"VariableList")) return;
    ar.IntoElem();
    while (ar.FindElem(u"Variable")) {
        ar.IntoElem();
        CDBVariableObj* structure = nullptr;
        if (ar.FindElem(u"Name")) structure = FindVariable(ar.GetData());
        ar.ResetMainPos();
        if (structure && ar.FindElem(u"MemberList")) {
            CStructObj* prototype = FindStructPrototype(structure->StructType);
            ar.IntoElem();
            while (ar.FindElem(u"Member")) {
                auto* member = new CDBVariableObj(this, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
                ar.IntoElem();
                member->SerializeXML(ar, FALSE, TRUE);
                ar.OutOfElem();
                void* existing = nullptr;
                if (member->Name.IsEmpty() || structure->MemberOverrides.Lookup(member->Name, existing)) {
                    GetGlobalData().LogSystemMessage(171, LOG_COLOUR_NORMAL, member->Name, fileName);
                    delete member;
                    continue;
                }
                CDBVariableObj* protoMember = prototype ? prototype->FindMember(member->Name) : nullptr;
                if (!protoMember) {
                    delete member;  // the prototype no longer has it
                    continue;
                }
                member->StatisticData = structure->StatisticData;
                member->Shared = structure->Shared;
                member->StructParent = structure;
                member->OwnerObject = structure->OwnerObject;
                member->IsMember = true;
                member->Type = protoMember->Type;
                member->Description = protoMember->Description;
                structure->MemberOverrides.SetAt(member->Name, member);
            }
            ar.OutOfElem();
        }
        ar.OutOfElem();
    }
    ar.OutOfElem();
    ar.ResetMainPos();
}
