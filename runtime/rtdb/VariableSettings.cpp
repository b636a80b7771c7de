// The settings of a variable in the project's XML files, and its retentive
// value file.
#include "platform/platform.h"

#include "runtime/rtdb/Dbvarobj.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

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

void CDBVariableObj::SerializeXML(markup::CMarkupArchive&, BOOL, BOOL) {}
BOOL CDBVariableObj::SaveVarFile() { return FALSE; }
BOOL CDBVariableObj::LoadVarFile() { return FALSE; }
void CDBVariableObj::WriteStatistics(markup::CMarkupArchive&) {}
void CDBVariableObj::ReadStatistics(markup::CMarkupArchive&) {}
void CDBVariableObj::WriteMemberStatistics(markup::CMarkupArchive&, LPCTSTR) {}
void CDBVariableObj::ReadMemberStatistics(markup::CMarkupArchive&, LPCTSTR) {}
