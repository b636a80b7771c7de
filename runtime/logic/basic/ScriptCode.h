// CScriptCode: the Basic code a project object carries (a screen, a drawing
// object, an alarm threshold, a script resource) with the editor's
// selection, the output switches of its Debug.Print lines and the variables
// whose change events it handles; and the run-time bookkeeping the owner
// fills while the code runs. CVariableChangedObj is one event variable.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "platform/com/OleDispatchDriver.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <map>

class CArchive;
class CDBVariableObj;
class CDBVariablePlusBit;
namespace markup {
class CMarkupArchive;
}

class CVariableChangedObj : public CPropertyBaseUpdater, public CObject {
public:
    explicit CVariableChangedObj(CPropertyBaseUpdater* owner);
    ~CVariableChangedObj() override;

    // "Sub On<name>Changed", the name's '[', ']', '.', '\', '/', ' ' and ':'
    // each made '_'; with parameters "(ByRef value As Variant)" follows.
    BOOL GetEventSubName(CString& text, BOOL withParameters) const;

    // The variable name as the owner shows it (aliases); icon 39.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 39; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    CPropertyBaseUpdater* Clone(BOOL notIntoOwnProject, CWdeDoc* targetProject) override;
    // A copy for another owner (this entry's owner when null).
    CVariableChangedObj* CopyFor(CPropertyBaseUpdater* owner) const;

    CString VariableName;
    BYTE Flag1 : 1 = 0;
    BYTE Flag2 : 1 = 0;
    COleDispatchDriver Handler;
    DWORD Word = 0;
    CPropertyBaseUpdater* Owner;
};

class CScriptCode {
public:
    explicit CScriptCode(CPropertyBaseUpdater* owner);
    virtual ~CScriptCode();
    CScriptCode(const CScriptCode&) = delete;
    CScriptCode& operator=(const CScriptCode&) = delete;

    // Compiled section files.
    virtual void Serialize(CArchive& ar);
    // Inside the owner's element.
    virtual void SerializeXML(markup::CMarkupArchive& ar);

    void Clear();
    // Handlers, variable links, used names and the run-time lists.
    void ReleaseRunTimeData();
    void CopyFrom(const CScriptCode& other);
    BOOL IsEmpty() const { return Code.IsEmpty() && EventVariables.IsEmpty(); }
    void DeleteEventVariables();
    CVariableChangedObj* AddEventVariable(const CString& name);

    // Releases and deletes every in-use link of VariableLinks.
    void ReleaseVariableLinks();

    CString Code;
    LONG StartSel = 0;
    LONG SelLength = 0;
    CPropertyBaseUpdater* Owner;
    BYTE OutStatusBar : 1 = 1;
    BYTE OutLog : 1 = 1;
    BYTE OutPrinter : 1 = 1;
    CTypedPtrList<CPtrList, CVariableChangedObj*> EventVariables;
    CStringList UsedVariableNames;
    // Key (the variable) -> in-use link held while the code runs.
    std::map<CDBVariableObj*, CDBVariablePlusBit*> VariableLinks;
    CPtrList RunTimeList1, RunTimeList2;
    // The variables the code currently holds in use.
    CTypedPtrList<CPtrList, CDBVariableObj*> VariablesInUse;
    std::map<CString, BOOL> HandlerPresence;
    IDispatch* DispatchA = nullptr;
    IDispatch* DispatchB = nullptr;
    // Variables whose change handler scripts switched off, by name.
    CStringArray DisabledEventVariables;
    // Handler objects of the variable-changed Subs.
    std::map<CDBVariableObj*, COleDispatchDriver*> VariableHandlers;
};
