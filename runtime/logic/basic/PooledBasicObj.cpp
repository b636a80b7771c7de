// The steps the drawing objects' and the screens' script hosts share: the
// handler call by reference, the error report of a script, reading and
// copying the code, the handler cache and the preparation of an engine.
#include "platform/platform.h"

#include "runtime/logic/basic/PooledBasicObj.h"

#include "platform/ui/WinUser.h"
#include "platform/win32/MessageQueue.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/objects/CodeFile.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <vector>

namespace {

// The engine's exception as the framework's dispatch exception.
COleDispatchException* MakeException(const EXCEPINFO& info) {
    // The texts are copied into the exception, so the caller can free the EXCEPINFO strings right
    // after. A missing description becomes an empty text.
    auto* e = new COleDispatchException(info.bstrDescription ? info.bstrDescription : u"", 0, info.wCode);
    e->m_scError = info.scode;
    if (info.bstrSource) e->m_strSource = info.bstrSource;
    return e;
}

void FreeExcepInfo(EXCEPINFO& info) {
    // SysFreeString accepts null, so strings the engine did not fill in need no test.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
}

CString CacheKey(int index) {
    CString key;
    key.Format(u"#%d", index);
    return key;
}

}  // namespace

void PumpScriptMessages() {
    // Paint first, then input, then everything up to WM_SYSCOMMAND.
    static const std::pair<UINT, UINT> kRanges[] = {
        {WM_PAINT, WM_PAINT}, {0x100, 0x108}, {0x200, 0x20D}, {0x104, 0x107}, {0, WM_SYSCOMMAND}};
    // At most 100 messages are handled in one call, so a steady stream cannot keep the script
    // waiting forever. The limit also matters for WM_PAINT, which PeekMessage does not remove from
    // the queue: a window that never validates its area would be found again on each turn.
    for (int i = 0; i < 100; ++i) {
        MSG msg{};
        bool found = false;
        // The search starts again at the first range for each message, so a paint request that
        // arrives meanwhile goes ahead of waiting input.
        for (const auto& [low, high] : kRanges)
            if (PeekMessage(&msg, nullptr, low, high, PM_REMOVE)) {
                found = true;
                break;
            }
        if (!found) break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// The references point into args, so a handler that assigns to a parameter changes the caller's
// variant directly. The array must therefore stay in place for the whole call. On an engine
// exception, error receives a new object that the caller has to delete; in other cases it is null.
HRESULT CallScriptHandlerByReference(IDispatch* handler, VARIANT* args, int count, CException*& error) {
    error = nullptr;
    std::vector<VARIANT> refs(count);
    for (int i = 0; i < count; ++i) {
        // With three arguments, args[0] goes to refs[2] and args[2] to refs[0].
        VARIANT& r = refs[count - 1 - i];  // rgvarg holds them last first
        VariantInit(&r);
        VARIANT& a = args[i];
        switch (a.vt) {
        case VT_I2: r.vt = VT_BYREF | VT_I2, r.piVal = &a.iVal; break;
        case VT_I4: r.vt = VT_BYREF | VT_I4, r.plVal = &a.lVal; break;
        case VT_R4: r.vt = VT_BYREF | VT_R4, r.pfltVal = &a.fltVal; break;
        case VT_BSTR: r.vt = VT_BYREF | VT_BSTR, r.pbstrVal = &a.bstrVal; break;
        // Types without a case of their own are passed as a reference to the whole variant, which
        // also lets the handler change the type of the value.
        default: r.vt = VT_BYREF | VT_VARIANT, r.pvarVal = &a; break;
        }
    }
    DISPPARAMS params{count ? refs.data() : nullptr, nullptr, static_cast<UINT>(count), 0};
    UINT argError = 0;
    EXCEPINFO info{};
    const HRESULT hr =
        handler->Invoke(basic_handler::kCall, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, &argError);
    // Other failures, such as a wrong number of arguments, show only in the returned HRESULT and
    // leave error null.
    if (hr == DISP_E_EXCEPTION) error = MakeException(info);
    // Freed only after MakeException has copied the texts; the caller of Invoke owns these
    // strings.
    FreeExcepInfo(info);
    return hr;
}

void ReportScriptErrorAlert(CWW_BasicNoUIObj& engine, bool& busy, SHORT lineOffset, WORD& outputTargets,
                            const CString& file) {
    // Both values are put back at the end, including after a framework exception, which is caught
    // here. A nested report thus leaves busy set for the outer one.
    const bool saved = busy;
    const WORD targets = outputTargets;
    busy = true;
    try {
        CString text;
        engine.GetErrorText(text);
        // A cancel by the user is not reported as an error; the engine is only switched on again.
        if (text.Find(u"User pressed cancel.") >= 0) {
            engine.SetEnabled(TRUE);
        } else if (!text.IsEmpty()) {
            const bool compileError = !engine.GetBoolProperty(basic_dispid::kCodeCompiled);
            const SHORT offset = engine.GetErrorOffset();
            // A runtime error without an offset (-1) prints nothing, while a compile error is
            // printed in either case.
            if (offset != -1 || compileError) {
                CString caption;
                engine.GetCaption(caption);
                const LONG line = engine.GetErrorLine() - lineOffset;
                // A compile error adds the output target for this one message, so it can be seen
                // even when the code has no target selected.
                if (compileError) outputTargets = static_cast<WORD>(outputTargets | LOG_TARGET_OUTPUT);
                engine.DebugPrint(FormatScriptErrorText(caption, file, line, LONG(offset), text));
            }
        }
    } catch (CException* e) {
        e->Delete();
    }
    outputTargets = targets;
    busy = saved;
}

namespace scripthost {

// Callers must replace their pointer with the result: code that is empty after reading is deleted
// and null is returned, even if the object was passed in.
CScriptCode* ReadCode(CPropertyBaseUpdater* owner, CScriptCode* code, markup::CMarkupArchive& ar) {
    if (!code) code = new CScriptCode(owner);
    code->SerializeXML(ar);
    if (code->IsEmpty()) {
        delete code;
        return nullptr;
    }
    return code;
}

// As with ReadCode, the result replaces the target pointer. A null source deletes the target;
// otherwise an existing target is reused and a missing one is created for owner.
CScriptCode* CopyCode(CPropertyBaseUpdater* owner, CScriptCode* target, const CScriptCode* source) {
    if (!source) {
        delete target;
        return nullptr;
    }
    if (!target) target = new CScriptCode(owner);
    target->CopyFrom(*source);
    return target;
}

// Three results: -1 when nothing has been recorded for the index, 0 for a handler known to be
// absent and 1 for one known to be present. Index 3 is stored under the key "#3".
int GetHandlerCache(CScriptCode& code, int index) {
    auto it = code.HandlerPresence.find(CacheKey(index));
    return it == code.HandlerPresence.end() ? -1 : (it->second ? 1 : 0);
}

void SetHandlerCache(CScriptCode& code, int index, bool present) {
    code.HandlerPresence[CacheKey(index)] = present ? TRUE : FALSE;
}

void GetVariableHandlerPrototypes(const CScriptCode& code, CStringList& list) {
    // An entry that yields no prototype is left out, so the list can be shorter than the event
    // variables and positions in the two need not match.
    for (POSITION p = code.EventVariables.GetHeadPosition(); p;) {
        CString text;
        if (code.EventVariables.GetNext(p)->GetEventSubName(text, TRUE)) list.AddTail(text);
    }
}

void EmptyRunTables(CScriptCode& code) {
    code.ReleaseVariableLinks();
    code.UsedVariableNames.RemoveAll();
    code.RunTimeList1.RemoveAll();
}

void AddDatabaseExtensions(CWW_BasicNoUIObj& engine, CScriptCode& code, CDBVariableDoc* database,
                           CPropertyBaseUpdater* owner) {
    if (!database) return;
    // The two automation objects are created once and kept in the code object, so a later
    // preparation of the same code reuses them.
    if (!code.DispatchB) code.DispatchB = CDBVariableDoc::CreateVariableAutomationObject(database, owner);
    if (!code.DispatchA) code.DispatchA = CDBVariableDoc::CreateDBAutomationObject(database, owner);
    if (code.DispatchB) engine.AddExtension(u"", code.DispatchB);
    if (code.DispatchA) engine.AddExtension(u"", code.DispatchA);
}

void AddNamedObjects(CWW_BasicNoUIObj& engine, const CPtrArray& dispatches, const CStringArray& names) {
    for (INT_PTR i = 0; i < dispatches.GetSize(); ++i) {
        const CString name = i < names.GetSize() ? names[i] : CString();
        auto* dispatch = static_cast<LPDISPATCH>(dispatches[i]);
        // A name with a dot is registered only under the part before it: "Tools.Menu" becomes
        // "Tools", and its members do not become global names. If there are fewer names than
        // objects, the rest get an empty name and only their members are added.
        const int dot = name.Find(u'.');
        if (dot >= 0) {
            engine.AddNamedObject(name.Left(dot), dispatch);
            continue;
        }
        // Its members are global names, and the object is known by its
        // interface name as well ("UIInterface.ShowMenu").
        engine.AddNamedObject(CString(), dispatch);
        if (!name.IsEmpty()) engine.AddNamedObject(name, dispatch);
    }
}

void AddScriptObjectTable(CWW_BasicNoUIObj& engine, const CMapStringToPtr& table) {
    for (POSITION p = table.GetStartPosition(); p;) {
        CString key;
        void* slot = nullptr;
        table.GetNextAssoc(p, key, slot);
        // The table holds addresses of interface pointers, not the pointers themselves, so each is
        // read at this moment. An empty slot or a null interface is skipped.
        if (auto* dispatch = slot ? *static_cast<IDispatch**>(slot) : nullptr) engine.AddExtension(key, dispatch);
    }
}

void AddSymbols(CWW_BasicNoUIObj& engine, IDrawScreen& screen, CDrawObj* except) {
    CStringArray names;
    CPtrArray objects;
    screen.GetSymbols(names, objects);
    // Names and objects are parallel arrays; the shorter one sets the end.
    for (INT_PTR i = 0; i < names.GetSize() && i < objects.GetSize(); ++i) {
        auto* object = static_cast<CDrawObj*>(objects[i]);
        if (!object || object == except) continue;
        CPtrArray dispatches;
        CStringArray interfaces, events;
        object->GetAutomationInfo(dispatches, interfaces, events);
        for (INT_PTR j = 0; j < dispatches.GetSize() && j < interfaces.GetSize(); ++j)
            if (interfaces[j] == u"SymbolInterface" && dispatches[j]) {
                engine.AddNamedObject(names[i], static_cast<LPDISPATCH>(dispatches[j]));
                break;
            }
    }
}

void RestrictForClientCopy(CWW_BasicNoUIObj& engine) {
    engine.SetStringProperty(basic_dispid::kDisabledCommands, u"AppActivate AboutWinWrapBasic Shell ShowPopupMenu");
    // Goes with the disabled commands above: the script of a client copy must not open windows on
    // the machine that runs it.
    engine.SetBoolProperty(basic_dispid::kNoUserInterface, TRUE);
}

WORD OutputTargetsOf(const CScriptCode& code) {
    // Each target has its own bit, so they combine: status bar and printer without the log give 4
    // + 1 = 5. With nothing selected the result is 0, and DebugPrint then drops the text.
    return static_cast<WORD>((code.OutStatusBar ? 4 : 0) | (code.OutLog ? 2 : 0) | (code.OutPrinter ? 1 : 0));
}

void LinkUsedVariables(CScriptCode& code, CDBVariableDoc* database, CPropertyBaseUpdater* owner) {
    if (!database) return;
    CVariablePtrList used;
    database->GetScriptUsedVariables(code.Code, used);
    for (POSITION p = used.GetHeadPosition(); p;) {
        CDBVariableObj* variable = used.GetNext(p);
        // Variables already linked, for example by BindEventVariables, keep their existing link
        // with its bit and are not taken into use a second time.
        if (!variable || code.VariableLinks.count(variable)) continue;
        auto* link = new CDBVariablePlusBit(variable, 255);
        link->AcquireInUse(owner);
        code.VariableLinks[variable] = link;
    }
}

}  // namespace scripthost
