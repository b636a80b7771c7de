// CDBVariableDoc: the variables that script and expression texts use,
// parsed once per run on the parser pool and cached by text; the value
// range check and the XML of a set of variables.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ParserPool.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <cstdio>
#include <mutex>

namespace {
void AppendAll(CVariablePtrList& to, const CVariablePtrList& from) {
    for (POSITION pos = from.GetHeadPosition(); pos;) to.AddTail(from.GetNext(pos));
}

std::mutex g_factoryLock;
std::function<CPoolParser*(void*)>& Factory() {
    static std::function<CPoolParser*(void*)> factory;
    return factory;
}
}  // namespace

void CDBVariableDoc::SetScriptParserFactory(std::function<CPoolParser*(void* ownerContext)> factory) {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    Factory() = std::move(factory);
}

void CDBVariableDoc::EnsureParserPool() {
    std::function<CPoolParser*(void*)> factory;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        factory = Factory();
    }
    EnterCriticalSection(&ScriptCacheLock);
    if (!ParserPool && GetGlobalData().m_bScriptEnginePresent && factory) {
        ParserPool = new CParserPool(OwnerProject, factory, -1, 100);
        ParserPool->Start();
    }
    LeaveCriticalSection(&ScriptCacheLock);
}

void CDBVariableDoc::ReleaseScriptVariablesCache() {
    EnterCriticalSection(&ScriptCacheLock);
    CParserPool* pool = ParserPool;
    ParserPool = nullptr;
    LeaveCriticalSection(&ScriptCacheLock);
    if (pool) {
        pool->Shutdown();
        delete pool;
    }
    EnterCriticalSection(&ScriptCacheLock);
    for (POSITION pos = ScriptVariablesCache.GetStartPosition(); pos;) {
        CString text;
        void* list = nullptr;
        ScriptVariablesCache.GetNextAssoc(pos, text, list);
        delete static_cast<CVariablePtrList*>(list);
    }
    ScriptVariablesCache.RemoveAll();
    FailedScriptTexts.RemoveAll();
    LeaveCriticalSection(&ScriptCacheLock);
}

bool CDBVariableDoc::GetScriptUsedVariables(const CString& text, CVariablePtrList& list) {
    list.RemoveAll();
    CGlobalData& g = GetGlobalData();
    if (!g.m_bRunning || !g.m_bScriptEnginePresent) return false;
    EnterCriticalSection(&ScriptCacheLock);
    if (FailedScriptTexts.Find(text)) {
        LeaveCriticalSection(&ScriptCacheLock);
        return false;
    }
    void* cached = nullptr;
    if (ScriptVariablesCache.Lookup(text, cached)) {
        AppendAll(list, *static_cast<CVariablePtrList*>(cached));
        LeaveCriticalSection(&ScriptCacheLock);
        return true;
    }
    LeaveCriticalSection(&ScriptCacheLock);

    EnsureParserPool();
    EnterCriticalSection(&ScriptCacheLock);
    CParserPool* pool = ParserPool;
    LeaveCriticalSection(&ScriptCacheLock);
    bool ok = false;
    CStringList names;
    if (pool) {
        // The lock is not held while the parser works.
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        try {
            pool->QueueRequest(new CParserRequest(text, &names, true, done));
            ok = WaitForSingleObject(done, INFINITE) == WAIT_OBJECT_0;
        } catch (const std::exception&) {
            ok = false;
        }
        CloseHandle(done);
    }
    if (!ok) {
        EnterCriticalSection(&ScriptCacheLock);
        if (!FailedScriptTexts.Find(text)) FailedScriptTexts.AddTail(text);
        LeaveCriticalSection(&ScriptCacheLock);
        return false;
    }
    for (POSITION pos = names.GetHeadPosition(); pos;) {
        CDBVariableObj* v = FindReference(names.GetNext(pos), FALSE, TRUE, TRUE);
        if (v && !list.Find(v)) list.AddTail(v);
    }
    auto* copy = new CVariablePtrList(10);
    AppendAll(*copy, list);
    EnterCriticalSection(&ScriptCacheLock);
    void* earlier = nullptr;
    if (ScriptVariablesCache.Lookup(text, earlier)) delete static_cast<CVariablePtrList*>(earlier);
    ScriptVariablesCache.SetAt(text, copy);
    LeaveCriticalSection(&ScriptCacheLock);
    return true;
}

BOOL CDBVariableDoc::CheckValueRange(CDBVariableObj* variable, LPCTSTR text) {
    const CString value = text ? text : u"";
    if (variable->Type == enum_VAR_TYPE_STRING)
        return variable->EUMin <= 0 || double(value.GetLength()) <= variable->EUMax;
    if (!IsNumericText(value, FALSE)) return FALSE;
    double number = 0;
    if (std::sscanf(value.ToUtf8().c_str(), "%lf", &number) != 1) return FALSE;
    CString shown;
    FormatNumberWithMask(number, variable->DefaultFormat, variable->Type, shown);
    return number >= variable->EUMin && number <= variable->EUMax;
}

void CDBVariableDoc::GetVariablesXML(CString& text, const CMapStringToPtr& variables) {
    markup::CMarkupArchive ar(0x11);
    ar.AddElem(u"VariableList");
    ar.IntoElem();
    ForEachVariable(variables, [&](const CString& key, CDBVariableObj* variable) {
        variable->Name = key;
        ar.AddElem(u"Variable");
        ar.IntoElem();
        variable->SerializeXML(ar, FALSE, FALSE);
        ar.OutOfElem();
    });
    ar.OutOfElem();
    text = ar.GetDoc();
}
