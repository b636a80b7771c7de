// The compiled run-time alarms and events: the lists the start builds from
// the definitions and the variables, kept beside the project file so that
// the next start reads them instead of building them again.
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"

#include "platform/mfc/File.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <functional>
#include <vector>

namespace {

constexpr UINT IDS_DOCUMENT_OPEN_FAILED = 343;

bool LastWrite(const CString& path, ULONGLONG& time, ULONGLONG* size = nullptr) {
    CFileStatus status;
    if (path.IsEmpty() || !CFile::GetStatus(path.GetString(), status)) return false;
    time = (ULONGLONG(status.m_mtime.dwHighDateTime) << 32) | status.m_mtime.dwLowDateTime;
    if (size) *size = status.m_size;
    return true;
}

CString CompiledPath(const CString& project, const char16_t* extension) {
    CString path = project;
    if (path.IsEmpty()) return path;
    path.MakeLower();
    path.Replace(u".hmiprj", extension);
    return path;
}

// Written in the project's storage form, with the project's CLSID when the
// project is password protected.
bool SaveList(CWdeDoc& project, const CString& path, const char16_t* root,
              const std::function<void(markup::CMarkupArchive&)>& write) {
    if (path.IsEmpty()) return false;
    UINT mode = markup::CMarkupArchive::ArchiveWrite;
    if (project.CryptProject) mode |= markup::CMarkupArchive::ArchiveEncrypted;
    if (project.UnicodeProject) mode |= markup::CMarkupArchive::ArchiveUnicode;
    if (project.ZippedProject) mode |= markup::CMarkupArchive::ArchiveCompressed;
    markup::CMarkupArchive ar(mode);
    if (!ar.Open(path.GetString(), true)) return false;
    ar.AddElem(root);
    ar.IntoElem();
    write(ar);
    if (project.EnablePasswordProtectedProject) {
        char16_t text[40] = {};
        if (!StringFromGUID2(project.ProjectCLSID, text, 40)) text[0] = u'?';
        ar.AddElem(u"CLSID", text);
    }
    ar.OutOfElem();
    return ar.Close();
}

// Taken only while no file the list was made from (the project file, its
// own section, the variables' sections, the further files given) is newer;
// an emptied file is not there. A file that cannot be read is reported and
// the list made again.
bool LoadList(CWdeDoc& project, const CString& path, ProjectSection section, const char16_t* root,
              const std::function<void(markup::CMarkupArchive&)>& read, const std::vector<CString>& further = {}) {
    ULONGLONG compiled = 0, size = 0, source = 0;
    if (!LastWrite(path, compiled, &size) || size == 0) return false;
    const CString projectPath = project.GetPathName();
    std::vector<CString> sources = further;
    sources.push_back(projectPath);
    for (ProjectSection s : {section, SECTION_REALTIMEDB, SECTION_MEMBERSLISTDB})
        sources.push_back(CWdeDoc::GetSectionPath(projectPath, s));
    for (const CString& file : sources)
        if (LastWrite(file, source) && source > compiled) return false;
    markup::CMarkupArchive ar(0);
    const bool opened = ar.Open(path.GetString(), false) && ar.FindElem(root);
    if (!opened) {
        ar.Close();
        GetGlobalData().LogSystemMessage(IDS_DOCUMENT_OPEN_FAILED, 1, path);
        return false;
    }
    ar.IntoElem();
    read(ar);
    GUID clsid{};
    ar.ResetMainPos();
    if (ar.FindElem(u"CLSID")) {
        GUID parsed{};
        if (SUCCEEDED(CLSIDFromString(ar.GetData().GetString(), &parsed))) clsid = parsed;
    }
    ar.OutOfElem();
    ar.Close();
    return project.CheckSectionCLSID(clsid) != FALSE;
}

}  // namespace

CString CWdeDoc::GetCompiledAlarmsPath() const { return CompiledPath(GetPathName(), u".hmialr_c"); }
CString CWdeDoc::GetCompiledEventsPath() const { return CompiledPath(GetPathName(), u".hmievt_c"); }

bool CWdeDoc::SaveCompiledAlarms() {
    CAlarmManager* alarms = GetAlarmManager();
    return alarms && SaveList(*this, GetCompiledAlarmsPath(), u"Alarms",
                              [&](markup::CMarkupArchive& ar) { alarms->WriteRuntimeAlarms(ar); });
}

bool CWdeDoc::LoadCompiledAlarms() {
    CAlarmManager* alarms = GetAlarmManager();
    if (!alarms) return false;
    // A template alarm is made per bit that has a string-table entry: the
    // string tables are among the files the list comes from.
    std::vector<CString> languages, tables;
    EnumLanguages(languages);
    for (const CString& language : languages) tables.push_back(GetStringTablePath(language));
    return LoadList(
               *this, GetCompiledAlarmsPath(), SECTION_ALARMS, u"Alarms",
               [&](markup::CMarkupArchive& ar) { alarms->ReadRuntimeAlarms(ar); }, tables) &&
           !alarms->GetRuntimeAlarms().empty();
}

bool CWdeDoc::SaveCompiledEvents() {
    CProjectLogic* logic = GetProjectLogic();
    return logic && SaveList(*this, GetCompiledEventsPath(), u"Events",
                             [&](markup::CMarkupArchive& ar) { logic->WriteRuntimeEvents(ar); });
}

bool CWdeDoc::LoadCompiledEvents() {
    CProjectLogic* logic = GetProjectLogic();
    if (!logic) return false;
    bool any = false;
    const bool read =
        LoadList(*this, GetCompiledEventsPath(), SECTION_EVENTS, u"Events", [&](markup::CMarkupArchive& ar) {
            logic->ReadRuntimeEvents(ar);
            any = !logic->GetRunTimeEvents().empty();
        });
    return read && any;
}
