// CVariableCmdTarget: name resolution and value access of the late-bound
// variables object.
#include "platform/platform.h"

#include "runtime/rtdb/VariableCmdTarget.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/ScriptVariableScope.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"

#include <cstdio>

// Turns a name used in a script into a variable and then reads or writes it, in the two steps of
// IDispatch. GetIDsOfNames searches the array, the structure or the host's scope and, where that
// may fall through, the database, and hands back an identifier. Invoke takes the identifier back
// to its variable and converts the value. The table m_ids ties the two steps together: it only
// grows, so an identifier keeps its meaning for the life of the object. Arrays bypass the table
// and use the element index itself, so Variable must not change between the two calls.
IMPLEMENT_DYNAMIC(CVariableCmdTarget, CCmdTarget)

namespace {

// "e<digits>": an element index.
bool ElementIndex(const CString& text, ULONG& index) {
    // A lone "e" is too short to be an index; index is left untouched on each failure.
    if (text.GetLength() < 2 || (text[0] != u'e' && text[0] != u'E')) return false;
    ULONG n = 0;
    for (int i = 1; i < text.GetLength(); ++i) {
        // The limit is tested before the multiplication: n can be at most 100000000 here, so the
        // largest result is 1000000009, which still fits a 32-bit ULONG. "e12" gives 1, then 12.
        if (text[i] < u'0' || text[i] > u'9' || n > 100000000) return false;
        n = n * 10 + (text[i] - u'0');
    }
    index = n;
    return true;
}

// Gives the automation type an element's value passes through on its way in or out; an element
// type not listed is treated as a signed 8-bit value.
VARTYPE ElementVarType(BYTE elementType) {
    switch (elementType) {
    case enum_VAR_TYPE_BYTE: return VT_UI1;
    case enum_VAR_TYPE_SIGNWORD: return VT_I2;
    case enum_VAR_TYPE_WORD: return VT_UI2;
    case enum_VAR_TYPE_SIGNDWORD: return VT_I4;
    case enum_VAR_TYPE_DWORD: return VT_UI4;
    case enum_VAR_TYPE_FLOAT: return VT_R4;
    case enum_VAR_TYPE_DOUBLE: return VT_R8;
    default: return VT_I1;
    }
}

}  // namespace

// Context starts out as the database itself, which Invoke takes to mean that there is no separate
// user to register. A host that wants its reads and writes to count as use puts itself there.
CVariableCmdTarget::CVariableCmdTarget(CDBVariableDoc* database)
    : Context(static_cast<CPropertyBaseUpdater*>(database)), Database(database) {
    // The embedded interface reaches its owner only through this pointer, so it is set before the
    // interface can be handed out.
    m_xMyDispatch.m_pThis = this;
    EnableAutomation();
    SetDriverRequester(false);
}

CVariableCmdTarget::~CVariableCmdTarget() {
    // In collect mode the list is emptied but not deleted, so the collected names have to be taken
    // out before this object goes.
    if (CollectNames && CollectedNames) CollectedNames->RemoveAll();
}

// Both flags are ignored; the pointer is dead once this returns.
void CVariableCmdTarget::Remove(BOOL, BOOL) { delete this; }

CWdeDoc* CVariableCmdTarget::GetProjectDoc() { return Database ? Database->GetProjectDoc() : nullptr; }

int CVariableCmdTarget::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = FormatResourceString(10019);
    typeText = name;
    return 53;
}

BOOL CVariableCmdTarget::IsInvokeAllowed(DISPID) { return Database != nullptr && !Orphaned; }

BOOL CVariableCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_VariableCmdTarget;
    return TRUE;
}

LPUNKNOWN CVariableCmdTarget::GetInterfaceHook(REFIID iid) {
    // Scripts asking for IDispatch get the late-bound interface and not the standard one of
    // CCmdTarget. No reference is added here, as the framework's query does that itself.
    if (iid == IID_IDispatch || iid == IID_VariableCmdTarget) return &m_xMyDispatch;
    return nullptr;
}

DISPID CVariableCmdTarget::IdOf(CDBVariableObj* variable) {
    // The search and the append share one lock, so two threads asking for the same variable cannot
    // give it two slots.
    std::lock_guard<std::mutex> guard(m_idLock);
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] == variable) return DISPID(i + 1);
    m_ids.push_back(variable);
    return DISPID(m_ids.size());
}

CDBVariableObj* CVariableCmdTarget::VariableOf(DISPID id) {
    std::lock_guard<std::mutex> guard(m_idLock);
    // Zero, negative and too large identifiers give null, which Invoke reports as
    // DISP_E_BADVARTYPE.
    return id >= 1 && size_t(id) <= m_ids.size() ? m_ids[size_t(id) - 1] : nullptr;
}

CDBVariableObj* CVariableCmdTarget::Resolve(const CString& name, bool plain) {
    const bool run = GetGlobalData().m_bRunning;
    // Collecting names avoids the dynamic lookup and uses FindReference, as does a database that
    // has FirstInstance set.
    if (!plain && !CollectNames && !Database->FirstInstance) return Database->GetDynamicVariable(name, 255, TRUE);
    return Database->FindReference(name, FALSE, plain ? TRUE : BOOL(run), TRUE);
}

CDBVariableObj* CVariableCmdTarget::ResolveInScope(IScriptVariableScope& scope, const CString& name,
                                                   CString& recorded) {
    // On an exact match recorded keeps what the caller put there, the name as written.
    if (CDBVariableObj* found = scope.FindScriptVariable(name)) return found;
    // One underscore is replaced at a time, from the left: a_b_c is tried as a:b_c and then as
    // a_b:c, never as a:b:c.
    for (int u = name.Find(u'_'); u >= 0; u = name.Find(u'_', u + 1)) {
        CString variant = name;
        variant.SetAt(u, u':');
        if (CDBVariableObj* found = scope.FindScriptVariable(variant)) {
            recorded = variant;
            return found;
        }
    }
    const int dot = name.ReverseFind(u'.');
    ULONG index = 0;
    // Tank.e3 has its last dot at 4, so the name is Tank, the index 3 and the form looked up
    // Tank[3]. A dot in first place leaves no name and is skipped.
    if (dot > 0 && ElementIndex(name.Mid(dot + 1), index)) {
        CString variant;
        variant.Format(u"%s[%lu]", name.Left(dot).GetString(), index);
        if (CDBVariableObj* found = scope.FindScriptVariable(variant)) {
            recorded = variant;
            return found;
        }
    }
    return nullptr;
}

void CVariableCmdTarget::Record(const CString& text) {
    // Does nothing outside collect mode, and keeps each text once.
    if (CollectNames && CollectedNames && !CollectedNames->Find(text)) CollectedNames->AddTail(text);
}

HRESULT CVariableCmdTarget::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
    if (!Database || !names || !ids || count == 0) return DISP_E_UNKNOWNNAME;
    // Only the first name is looked up; the others would be argument names, which variables do not
    // have.
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    CString name = names[0];
    CDBVariableObj* found = nullptr;

    if (Variable && Variable->Type == enum_VAR_TYPE_ARRAY) {
        ULONG index = 0;
        // For an array, Bit is the exclusive upper limit of the index: with Bit 8, e7 is accepted
        // and e8 refused.
        if (!ElementIndex(name, index) || index >= Variable->Bit) return DISP_E_UNKNOWNNAME;
        // An element is not listed when the array's own name already is.
        if (CollectNames && CollectedNames && !CollectedNames->Find(Variable->Name)) {
            CString text;
            text.Format(u"%s[%lu]", Variable->Name.GetString(), index);
            Record(text);
        }
        // This is the bare index and not a slot of m_ids, so Invoke has to test for an array
        // before it calls VariableOf.
        ids[0] = DISPID(index);
        return S_OK;
    }
    CString recorded = name;
    if (Variable && Variable->Type == enum_VAR_TYPE_STRUCT) {
        if (Variable->StructCopy) found = Variable->StructCopy->FindMember(name);
        // Members are recorded under their full name, such as Pump:Speed, although the script
        // wrote only Speed.
        recorded = Variable->Name + u":" + name;
    }
    // The object of a screen's or a drawing object's script: the screen's
    // own names first, in the same three forms as the project's below.
    if (!Variable)
        if (auto* scope = dynamic_cast<IScriptVariableScope*>(Context)) found = ResolveInScope(*scope, name, recorded);
    // A structure with a StructCopy answers for its own members only; a name it lacks must not
    // reach a project variable of the same name.
    if (!found && !(Variable && Variable->Type == enum_VAR_TYPE_STRUCT && Variable->StructCopy)) {
        // The name as written, then with one "_" standing for ":", then the
        // element form "name.e3" as "name[3]".
        found = Resolve(name, false);
        for (int u = name.Find(u'_'); !found && u >= 0; u = name.Find(u'_', u + 1)) {
            CString variant = name;
            variant.SetAt(u, u':');
            if ((found = Database->FindReference(variant, FALSE, BOOL(GetGlobalData().m_bRunning.load()), TRUE)))
                recorded = variant;
        }
        int dot = name.ReverseFind(u'.');
        ULONG index = 0;
        if (!found && dot > 0 && ElementIndex(name.Mid(dot + 1), index)) {
            CString variant;
            variant.Format(u"%s[%lu]", name.Left(dot).GetString(), index);
            recorded = variant;
            found = Database->FindReference(variant, FALSE, BOOL(GetGlobalData().m_bRunning.load()), TRUE);
        }
    }
    if (!found || found->Type == enum_VAR_TYPE_STRUCT) {
        // A structure is never handed out whole: Pump_Speed reaches Pump:Speed.
        HRESULT hr = CollectNames ? S_OK : DISP_E_UNKNOWNNAME;
        for (int u = name.Find(u'_'); u >= 0; u = name.Find(u'_', u + 1)) {
            CString variant = name;
            variant.SetAt(u, u':');
            CDBVariableObj* member = (!CollectNames && !Database->FirstInstance)
                                         ? Database->GetDynamicVariable(variant, 255, TRUE)
                                         : Database->FindReference(variant, FALSE, TRUE, TRUE);
            // A form that leads to another structure is passed over, and the search goes on with
            // the next underscore.
            if (member && member->Type != enum_VAR_TYPE_STRUCT) {
                Record(variant);
                ids[0] = IdOf(member);
                return S_OK;
            }
        }
        return hr;
    }
    Record(recorded);
    ids[0] = IdOf(found);
    return S_OK;
}

HRESULT CVariableCmdTarget::Invoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result) {
    // Cleared first, so that each early return leaves the caller an empty value and not an
    // undefined one.
    if (result) VariantInit(result);
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // While the project is not running or names are being collected, the call succeeds without
    // touching a variable.
    if (!GetGlobalData().m_bRunning || CollectNames) return S_OK;
    if (!Database || Orphaned) return E_UNEXPECTED;
    const UINT argCount = params ? params->cArgs : 0;
    const UINT namedCount = params ? params->cNamedArgs : 0;
    // A property assignment passes its new value as the one named argument DISPID_PROPERTYPUT; no
    // other named argument is accepted.
    if (namedCount > 1 || (namedCount == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_NONAMEDARGS;
    // Script engines may call a property as a method. Without arguments that is a read; with
    // arguments the method flag is simply dropped, and unless another flag remains the call is
    // refused further down.
    if (flags & DISPATCH_METHOD) {
        flags = WORD(flags & ~DISPATCH_METHOD);
        if (argCount == 0) flags |= DISPATCH_PROPERTYGET;
    }
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 && argCount > 0;
    const bool get = (flags & DISPATCH_PROPERTYGET) != 0;

    // Registers Context as a user of a variable that nobody uses yet. The count is read under the
    // root's lock, and the lock is released before the link is made.
    auto keepInUse = [&](CDBVariableObj* v) {
        if (Context == static_cast<CPropertyBaseUpdater*>(Database)) return;
        CDBVariableObj* root = v->GetRoot();
        EnterCriticalSection(&root->InUseLock);
        const bool unused = v->InUseCount == 0;
        LeaveCriticalSection(&root->InUseLock);
        if (unused) LinkUpdaterToVariable(Context, v);
    };

    if (Variable && Variable->Type == enum_VAR_TYPE_ARRAY) {
        if (!Variable->Defined) return DISP_E_BADVARTYPE;
        keepInUse(Variable);
        const BYTE bit = BYTE(id & 0xFF);
        const VARTYPE vt = ElementVarType(Variable->ElementType);
        if (!put) {
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_R8;
            value.dblVal = bit == 255 ? Variable->GetValueAsDouble() : Variable->GetBitAsDouble(bit);
            // The value is fetched as a double and narrowed to the element's type before it is
            // copied out.
            if (result && SUCCEEDED(VariantChangeType(&value, &value, 0, vt))) VariantCopy(result, &value);
            VariantClear(&value);
            return S_OK;
        }
        VARIANT value;
        VariantInit(&value);
        // The copy keeps the caller's argument unchanged. Converting to the element's type first
        // rejects what does not fit and rounds the rest: for a byte element 300 fails and 2.6
        // becomes 3. Only then is it widened to the double that SetValueOfBit takes.
        if (FAILED(VariantCopy(&value, &params->rgvarg[0])) || FAILED(VariantChangeType(&value, &value, 0, vt)) ||
            FAILED(VariantChangeType(&value, &value, 0, VT_R8))) {
            VariantClear(&value);
            return DISP_E_TYPEMISMATCH;
        }
        const BOOL ok = Variable->SetValueOfBit(value.dblVal, bit, Context, 0);
        VariantClear(&value);
        return ok ? S_OK : DISP_E_TYPEMISMATCH;
    }

    CDBVariableObj* v = VariableOf(id);
    if (!v || !v->Defined) return DISP_E_BADVARTYPE;
    keepInUse(v);
    if (put) {
        VARIANT value;
        VariantInit(&value);
        if (FAILED(VariantCopy(&value, &params->rgvarg[0]))) return DISP_E_TYPEMISMATCH;
        // Context goes along as the changer, so the write is made in the host's name.
        const BOOL ok = v->SetValue(&value, Context, FALSE);
        VariantClear(&value);
        return ok ? S_OK : DISP_E_TYPEMISMATCH;
    }
    // Reached by a method call with arguments, for example, since a variable cannot be called.
    if (!get) return DISP_E_UNKNOWNINTERFACE;
    VARIANT value;
    VariantInit(&value);
    if (!v->GetValue(&value, FALSE)) return DISP_E_TYPEMISMATCH;
    // Script engines take no 8-bit or unsigned 16-bit values.
    if (value.vt == VT_BOOL && value.boolVal == 1) value.boolVal = VARIANT_TRUE;
    if (value.vt == VT_I1 || value.vt == VT_UI1) VariantChangeType(&value, &value, 0, VT_I2);
    // Unsigned 16-bit values need the 32-bit type, as 65535 would overflow VT_I2; the 8-bit types
    // above fit VT_I2 in full.
    if (value.vt == VT_UI2) VariantChangeType(&value, &value, 0, VT_I4);
    // The plain assignment hands ownership of any string or array in value to the caller, so value
    // is cleared only when there is no result to take it.
    if (result)
        *result = value;
    else
        VariantClear(&value);
    return S_OK;
}

// ---- The late-bound interface --------------------------------------------

STDMETHODIMP CVariableCmdTarget::XMyDispatch::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_VariableCmdTarget) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    return m_pThis->ExternalQueryInterface(riid, ppv);
}

// References are counted on the outer object, so a script holding this interface keeps the whole
// object alive.
STDMETHODIMP_(ULONG) CVariableCmdTarget::XMyDispatch::AddRef() { return m_pThis->ExternalAddRef(); }
STDMETHODIMP_(ULONG) CVariableCmdTarget::XMyDispatch::Release() { return m_pThis->ExternalRelease(); }

STDMETHODIMP CVariableCmdTarget::XMyDispatch::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CVariableCmdTarget::XMyDispatch::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    // No type information is offered, in line with the count of 0 above; an index other than 0 is
    // reported as a bad argument.
    return iTInfo != 0 ? E_INVALIDARG : E_NOTIMPL;
}

STDMETHODIMP CVariableCmdTarget::XMyDispatch::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                                            DISPID* rgDispId) {
    return m_pThis->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

STDMETHODIMP CVariableCmdTarget::XMyDispatch::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
    // The exception and argument-error outputs are not filled in; a caller learns of a failure
    // from the HRESULT alone.
    return m_pThis->Invoke(dispIdMember, riid, wFlags, pDispParams, pVarResult);
}
