// CDBVariableDoc: the automation objects it owns and hands out, and the
// orphan marks that keep scripts off a database or variable that is gone.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObjCmdTarget.h"
#include "runtime/rtdb/DBVariableCmdTarget.h"
#include "runtime/rtdb/VariableCmdTarget.h"
#include "runtime/rtdb/RecordServices.h"

#include <mutex>

// Creates the database's automation objects, enters its variables in the maps for scripts, and
// withdraws the objects when the database goes. CreateAutomation installs the services first,
// since RegisterScriptObjects needs the script object service for structs and arrays. The
// database's own object is made on the first GetIDispatch call, under a lock that
// ReleaseAutomation also takes to drop it.
void InstallAutomationServices();

namespace {
std::mutex g_automationLock;

// The script object of an Intellisense STRUCT or ARRAY: a late-bound
// object over the variable's members or elements.
BOOL MakeScriptObject(CDBVariableDoc* database, CDBVariableObj* variable, void*& object, IDispatch*& dispatch) {
    if (!database || !variable) return FALSE;
    auto* target = new CVariableCmdTarget(database);
    target->Variable = variable;
    object = target;
    // The creation reference goes with the interface.
    dispatch = target->GetLateBound();
    return TRUE;
}

void InstallScriptObjectService() {
    const rtdb::DatabaseServices& current = rtdb::GetDatabaseServices();
    // A service already installed wins. Otherwise the whole table is copied and set back, so the
    // other services keep their values.
    if (current.CreateScriptObject) return;
    rtdb::DatabaseServices s = current;
    s.CreateScriptObject = MakeScriptObject;
    rtdb::SetDatabaseServices(s);
}
}  // namespace

void CDBVariableDoc::RegisterScriptVariables() {
    // A filled map is left alone, so variables added later are not entered until it has been
    // emptied.
    if (!ScriptNames.IsEmpty()) return;
    for (POSITION pos = AllVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = AllVariables.GetNext(pos);
        if (!v->Intellisense) continue;
        if (!v->ScriptDispatch) v->CreateScriptObject();
        // The map holds the address of the variable's field, not the interface, so the variable
        // must outlive its entry. A variable named Pump gets the key "-Pump.".
        ScriptNames.SetAt(u"-" + v->Name + u".", &v->ScriptDispatch);
    }
}

void CDBVariableDoc::RegisterScriptObjects() {
    if (!ScriptObjects.IsEmpty()) return;
    const rtdb::DatabaseServices& services = rtdb::GetDatabaseServices();
    for (POSITION pos = AllVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* v = AllVariables.GetNext(pos);
        if (!v->Intellisense) continue;
        const bool composite = v->Type == enum_VAR_TYPE_STRUCT || v->Type == enum_VAR_TYPE_ARRAY;
        // Only a struct or array with both fields empty gets an object; other Intellisense
        // variables are still entered below, with their fields as they are.
        if (composite && !v->ScriptObject2 && !v->ScriptDispatch2 && services.CreateScriptObject)
            services.CreateScriptObject(this, v, v->ScriptObject2, v->ScriptDispatch2);
        const CString key = u"-" + v->Name + u".";
        ScriptObjects.SetAt(key, &v->ScriptDispatch2);
        ScriptDispatch.SetAt(key, &v->ScriptObject2);
    }
}

void CDBVariableDoc::CreateAutomation() {
    InstallAutomationServices();
    InstallScriptObjectService();
    VariablesAutomation = new CVariableCmdTarget(this);
    VariablesDispatch = VariablesAutomation->GetLateBound();
    // A second reference beside the creation one; ReleaseAutomation gives back both.
    VariablesDispatch->AddRef();
}

// Scripts may still hold the objects: they are marked, so every later call
// is refused, and released.
void CDBVariableDoc::ReleaseAutomation() {
    if (VariablesAutomation) {
        VariablesAutomation->Orphaned = 1;
        VariablesAutomation->Database = nullptr;
        // The members are cleared before the releases, because the last one may destroy the
        // object.
        IDispatch* dispatch = VariablesDispatch;
        VariablesAutomation = nullptr;
        VariablesDispatch = nullptr;
        dispatch->Release();
        dispatch->Release();
    }
    std::lock_guard<std::mutex> guard(g_automationLock);
    if (Automation) {
        Automation->Orphaned = 1;
        Automation->Database = nullptr;
        CDBVariableCmdTarget* automation = Automation;
        Automation = nullptr;
        AutomationDispatch = nullptr;
        // Gives back the creation reference; a script that took its own keeps the marked object
        // alive.
        automation->ExternalRelease();
    }
}

IDispatch* CDBVariableDoc::GetIDispatch(BOOL addRef) {
    std::lock_guard<std::mutex> guard(g_automationLock);
    if (!AutomationDispatch) {
        Automation = new CDBVariableCmdTarget(this, this);
        // FALSE adds no reference, so the database holds just the creation reference.
        AutomationDispatch = Automation->CCmdTarget::GetIDispatch(FALSE);
    }
    // With addRef the caller owns a reference and must release it; without, the pointer is
    // borrowed from the database.
    if (addRef) AutomationDispatch->AddRef();
    return AutomationDispatch;
}

void CDBVariableDoc::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                       CStringArray& eventInterfaceNames) {
    // The three arrays grow together, so one index fits all; both names are left empty.
    dispatches.Add(VariablesDispatch);
    interfaceNames.Add(CString());
    eventInterfaceNames.Add(CString());
}

IDispatch* CDBVariableDoc::CreateDBAutomationObject(CDBVariableDoc* database, CPropertyBaseUpdater* owner) {
    auto* target = new CDBVariableCmdTarget(database, owner);
    // No reference is added: the creation reference passes to the caller, whose release ends the
    // object.
    return target->CCmdTarget::GetIDispatch(FALSE);
}

IDispatch* CDBVariableDoc::CreateVariableAutomationObject(CDBVariableDoc* database, CPropertyBaseUpdater* owner) {
    auto* target = new CVariableCmdTarget(database);
    target->Context = owner;
    return target->GetLateBound();
}
