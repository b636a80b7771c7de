// The screen's run time: local variables, the queues that carry variable and
// object changes from any thread to the view's thread, and the timed
// objects the view's timers serve.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/SynopticScript.h"

#include "platform/mfc/Archive.h"
#include "platform/ui/View.h"
#include "runtime/drawing/core/CodeBlocks.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/markuparchive/XMLParser/SettingsDocument.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/StructObj.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/screens/ScreenProject.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/screens/ScreenStrings.h"
#include "runtime/screens/SynopticView.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <algorithm>

namespace {
// Null without a host or a project; callers that use the database check for it and go on without
// one.
CDBVariableDoc* DatabaseOf(CWdeDoc* project) {
    IScreenProject* host = GetScreenProject();
    return host && project ? host->GetDatabase(project) : nullptr;
}

// Posts and does not send: a caller on another thread returns at once, and the work runs later on
// the thread that owns the window. Views without a window are skipped.
void PostToViews(CDocument* doc, UINT message) {
    for (int i = 0; i < doc->GetViewCount(); ++i)
        if (HWND h = doc->GetView(i)->GetSafeHwnd()) ::PostMessageW(h, message, 0, 0);
}
}  // namespace

// ---- Local variables

void CResourceSynoptic::LoadXmlVariable(markup::CMarkupArchive& ar) {
    auto* variable = new CDBVariableObj(DatabaseOf(m_pProject), 0, 0, 0, 0, u"");
    variable->OwnerObject = this;
    // The variable reads its elements from the start of its own level: inside
    // its element, or it would find the list's first variable again.
    ar.IntoElem();
    variable->SerializeXML(ar, FALSE, FALSE);
    ar.OutOfElem();
    // Set after SerializeXML, so that it holds whatever the XML contained.
    variable->Shared = false;
    // The first variable of a name wins here: the later one is removed before it reaches a map.
    // SerializeVariables does the opposite and lets the later one replace the earlier.
    if (m_localVariables.count(variable->Name)) {
        GetGlobalData().FormatSystemMessage(171, variable->Name, ar.GetFileName());
        variable->Remove(FALSE, FALSE);
        return;
    }
    SetLocalVariable(variable);
    if (variable->Type == 10 || variable->Type == 11) m_structVariables.push_back(variable);
}

void CResourceSynoptic::SerializeVariables(CArchive& ar) {
    // A variable's binary record holds its definition only; its settings
    // (initial value, limits, format, options) follow it as its XML, so that
    // the compiled screen starts as the XML one does.
    if (ar.IsStoring()) {
        // The count is written as 32 bits and read back as 32 bits; both sides, and the order of
        // record and settings text per variable, have to change together.
        ar << static_cast<uint32_t>(m_localVariables.size());
        for (auto& [name, variable] : m_localVariables) {
            variable->Serialize(ar);
            ar << markup::SettingsDocument(
                [&](markup::CMarkupArchive& xml) { variable->SerializeXML(xml, FALSE, FALSE); });
        }
        return;
    }
    uint32_t m = 0;
    ar >> m;
    for (uint32_t i = 0; i < m; ++i) {
        auto* variable = new CDBVariableObj(DatabaseOf(m_pProject), 0, 0, 0, 0, u"");
        CString settings;
        // Until SetLocalVariable runs, no map knows the variable, so a failed read has to remove
        // it here before the exception goes on.
        try {
            variable->Serialize(ar);
            ar >> settings;
        } catch (...) {
            variable->Remove(FALSE, FALSE);
            throw;
        }
        markup::CMarkupArchive xml(0);
        // Settings that don't parse, or that lack the XMLSettings root, end the whole load as a
        // bad archive and don't leave a variable with half its definition.
        if (!xml.SetDoc(settings.GetString()) || !xml.FindElem(u"XMLSettings")) {
            variable->Remove(FALSE, FALSE);
            AfxThrowArchiveException(CArchiveException::badSchema);
        }
        xml.IntoElem();
        // Runs after the binary record, so where both carry a value the settings win.
        variable->SerializeXML(xml, FALSE, FALSE);
        variable->OwnerObject = this;
        variable->Shared = false;
        auto it = m_localVariables.find(variable->Name);
        // A later variable of the same name replaces the earlier one. The old pointer leaves
        // m_structVariables before Remove, or the list would keep a pointer to a removed variable;
        // SetLocalVariable then overwrites it in both maps.
        if (it != m_localVariables.end()) {
            m_structVariables.erase(std::remove(m_structVariables.begin(), m_structVariables.end(), it->second),
                                    m_structVariables.end());
            it->second->Remove(FALSE, FALSE);
        }
        SetLocalVariable(variable);
        if (variable->Type == enum_VAR_TYPE_ARRAY || variable->Type == enum_VAR_TYPE_STRUCT)
            m_structVariables.push_back(variable);
    }
}

// Keeps the two maps in step. The index's key is a view into the string that m_localVariables
// itself holds, not into variable->Name, which can change or go away with the variable.
// insert_or_assign keeps the existing key of a known name, so the view stays valid. An entry taken
// out of m_localVariables must leave m_localIndex too. A variable that is replaced here isn't
// removed; the caller does that first.
void CResourceSynoptic::SetLocalVariable(CDBVariableObj* variable) {
    const auto it = m_localVariables.insert_or_assign(variable->Name, variable).first;
    m_localIndex[std::u16string_view(it->first.Str())] = variable;
}

// Replaces the local variables by new ones with the source's settings; the two screens share no
// variable object. m_structVariables stays empty, and StartRuntime finds structures and arrays by
// walking m_localVariables.
void CResourceSynoptic::CopyVariablesFrom(const CResourceSynoptic& source) {
    DeleteLocalVariables();
    for (auto& [name, from] : source.m_localVariables) {
        auto* variable = new CDBVariableObj(DatabaseOf(m_pProject), from->Type, from->AreaType, 0, 0, u"");
        variable->CopySettings(*from);
        // Has to be set before SetLocalVariable, which files the variable under this name.
        variable->Name = from->Name;
        variable->OwnerObject = this;
        SetLocalVariable(variable);
    }
}

// The index's keys point into m_localVariables, so both maps are cleared together, with no lookup
// in between.
void CResourceSynoptic::DeleteLocalVariables() {
    for (auto& [name, variable] : m_localVariables) variable->Remove(FALSE, FALSE);
    m_localVariables.clear();
    m_localIndex.clear();
    m_structVariables.clear();
}

// On true the screen takes over the variable, and DeleteLocalVariables will remove it. On false
// (null, or a name already taken) nothing was stored and it remains the caller's.
bool CResourceSynoptic::AddLocalVariable(CDBVariableObj* variable) {
    if (!variable || m_localVariables.count(variable->Name)) return false;
    variable->OwnerObject = this;
    variable->Shared = false;
    SetLocalVariable(variable);
    return true;
}

CDBVariableObj* CResourceSynoptic::FindLocalVariable(const CString& name) const {
    auto it = m_localIndex.find(std::u16string_view(name.Str()));
    return it == m_localIndex.end() ? nullptr : it->second;
}

// ---- References in the screen's scope

namespace {
// "Name:Member", "Name.Member" or "Name.<bit>": the name, the member and the
// bit (255 when none). An empty member after ":" leaves no name at all.
void SplitReference(const CString& text, CString& name, CString& member, BYTE& bit) {
    name = text;
    member.Empty();
    bit = 255;
    // The colon is looked for before the dot, so "A.B:C" gives the name "A.B" and the member "C".
    // After a colon digits are no bit: "Tank:3" has the member "3" and bit 255.
    const int colon = text.Find(u':');
    if (colon >= 0) {
        member = text.Mid(colon + 1);
        name = member.IsEmpty() ? CString() : text.Left(colon);
        return;
    }
    const int dot = text.Find(u'.');
    if (dot < 0) return;
    const CString after = text.Mid(dot + 1);
    name = text.Left(dot);
    // "Motor.3" gives bit 3 and no member, "Motor.Speed" gives the member "Speed" and bit 255.
    // "Motor." has nothing after the dot and comes out as plain "Motor" with bit 255.
    bool digits = !after.IsEmpty();
    unsigned value = 0;
    for (int i = 0; i < after.GetLength() && digits; ++i) {
        digits = after[i] >= u'0' && after[i] <= u'9';
        value = (value * 10 + unsigned(after[i] - u'0')) & 0xFFFF;
    }
    if (digits)
        bit = static_cast<BYTE>(value);
    else
        member = after;
}
}  // namespace

// Looks a reference up in the screen's own variables first and then in the project's. Blanks and
// tabs go and aliases are resolved before the text is split, so an alias may stand for a name with
// its member or bit. The result has a null variable when nothing is found or there is no database.
rtdb::VariableReference CResourceSynoptic::GetVariableReference(const CString& reference, BOOL flag) {
    CString text = reference;
    text.Trim(u" \t");
    ResolveAliasedName(text);
    CDBVariableDoc* db = DatabaseOf(m_pProject);
    auto inProject = [&](const CString& t) {
        return db ? db->GetVariableReference(t, flag) : rtdb::VariableReference{};
    };
    CString name, member;
    BYTE bit = 255;
    // A leading "..\" asks for a variable outside this screen, so a local one is not returned from
    // this branch.
    if (text.Left(3) == u"..\\") {
        CString stripped = text;
        while (stripped.Left(3) == u"..\\") stripped = stripped.Mid(3);
        SplitReference(stripped, name, member, bit);
        // The prefixes are stripped just to test the name. With a local "Tank", the text
        // "..\..\Tank" goes to the project as "..\Tank", one level shorter.
        if (!name.IsEmpty() && FindLocalVariable(name)) return inProject(text.Mid(3));
        // Without a local of that name the full text is tried first, and the text one level
        // shorter only if that finds nothing.
        rtdb::VariableReference whole = inProject(text);
        return whole.variable ? whole : inProject(text.Mid(3));
    }
    SplitReference(text, name, member, bit);
    if (CDBVariableObj* local = name.IsEmpty() ? nullptr : FindLocalVariable(name)) {
        if (member.IsEmpty()) return rtdb::VariableReference{local, bit};
        if (local->Type == enum_VAR_TYPE_STRUCT) {
            // Members are made on first use, because a reference may be resolved before
            // StartLocalVariables has created them.
            if (!local->StructCopy && db) db->CreateStructMembers(local);
            if (local->StructCopy)
                if (CDBVariableObj* m = local->StructCopy->FindMember(member)) return rtdb::VariableReference{m, bit};
        }
    }
    // Also reached when a local variable has the name but not the member, so the project still
    // gets its chance with the whole text.
    return inProject(text);
}

// For callers that take the bit separately; bit is 255 when the reference names the whole
// variable.
CDBVariableObj* CResourceSynoptic::GetVariableReference(const CString& name, BYTE& bit) {
    const rtdb::VariableReference ref = GetVariableReference(name, TRUE);
    bit = ref.bit;
    return ref.variable;
}

CDBVariableObj* CResourceSynoptic::FindVariable(const CString& text, BOOL flag) {
    return GetVariableReference(text, flag).variable;
}

// A copy that serves a network client queues the formatted text for that client and writes no log
// entry; the colour has no effect there.
void CResourceSynoptic::ReportScreenMessage(UINT id, int colour, const CString& a, const CString& b, const CString& c) {
    if (m_bClientCopy) {
        QueueClientMessage(GetGlobalData().FormatSystemMessage(id, a, b, c));
        return;
    }
    GetGlobalData().LogSystemMessage(id, colour, a, b, c);
}

void CResourceSynoptic::ReportMissingVariable(UINT actionId, const CString& name) {
    if (m_bClientCopy) return;
    GetGlobalData().LogSystemMessage(1527, LOG_COLOUR_NORMAL, name, LoadStringResource(actionId), GetTypeText());
}

// Adds to the list without repeating a name that is already in it.
BOOL CResourceSynoptic::GetUsedVariables(CStringList& list) {
    auto add = [&](const CString& name) {
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    };
    add(LayerVariable);
    if (m_pILCode)
        if (ICodeBlockHost* code = GetCodeBlockHost()) code->GetILVariables(m_requester, *m_pILCode, list);
    // Done last, so that names added by the code block are resolved as well as the layer
    // variable's.
    m_requester.ReplaceAliasesInList(list);
    return TRUE;
}

int CResourceSynoptic::CScreenRequester::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_pScreen->GetTypeText();
    typeText = LoadStringResource(10020);
    return 54;
}

// ---- Start and stop

bool CResourceSynoptic::IsInOwnWindowFrame() const {
    return m_pFrame && m_pFrame->IsKindOf(RUNTIME_CLASS(CChildNotMDIFrame));
}

// Brings each local variable to its starting state. One that fails its checks is marked undefined
// and reported, and the loop goes on, so a single bad definition doesn't keep the others from
// starting.
void CResourceSynoptic::StartLocalVariables() {
    CDBVariableDoc* db = DatabaseOf(m_pProject);
    for (auto& [name, variable] : m_localVariables) {
        variable->ResetRuntimeState();
        auto type = m_runtimeTypes.find(name);
        // The type override has to come before the address check and the creation of members,
        // since both work on the variable as it stands then.
        if (type != m_runtimeTypes.end()) variable->Type = type->second;
        bool valid = !db || db->CheckAreaAddress(variable);
        variable->Defined = valid;
        // Without a database no members can be made, so a structure counts as invalid while the
        // other types still start.
        if (valid) valid = db ? db->CreateStructMembers(variable) != FALSE : variable->Type != enum_VAR_TYPE_STRUCT;
        if (!valid) {
            variable->Defined = false;
            GetGlobalData().LogSystemMessage(847, LOG_COLOUR_NORMAL, name);
            continue;
        }
        variable->Name = name;
        // The initial value comes first and a value kept in m_runtimeValues then overwrites it; in
        // the other order the kept value would be lost. StopRuntime refreshes those kept values.
        variable->InitValue();
        auto value = m_runtimeValues.find(name);
        if (value != m_runtimeValues.end()) {
            CComVariant v(value->second);
            variable->SetValue(&v, &m_requester, FALSE);
        }
        auto format = m_runtimeFormats.find(name);
        // Fills a gap only: a format the variable already has is left alone.
        if (format != m_runtimeFormats.end() && variable->DefaultFormat.IsEmpty())
            variable->DefaultFormat = format->second;
    }
}

// Lets one holder at a time have the screen, through a named semaphore with a count of 1 that
// other processes can open by the same name. Failing to get it is reported and doesn't stop
// StartRuntime.
void CResourceSynoptic::StartExclusiveAccess() {
    CString name = GetFilePath();
    // A backslash in a kernel object's name separates a namespace from the name, so a path can't
    // be used as it is.
    name.Replace(u"\\", u"_");
    try {
        m_hExclusive = CreateSemaphoreW(nullptr, 1, 1, name.GetString());
    } catch (...) {
        m_hExclusive = nullptr;
    }
    // The zero timeout makes this a test and not a wait. When the semaphore is taken the handle
    // stays open all the same, and StopExclusiveAccess closes it.
    m_bExclusiveHeld = m_hExclusive && WaitForSingleObject(m_hExclusive, 0) == WAIT_OBJECT_0;
    if (!m_bExclusiveHeld) {
        GetGlobalData().LogSystemMessage(1130, LOG_COLOUR_NORMAL, GetFilePath());
        const CString text = GetGlobalData().FormatSystemMessage(1130, GetFilePath());
        // A client copy queues the text for its client; a message box would open on this machine
        // and not in front of that user.
        if (m_bClientCopy)
            QueueClientMessage(text);
        else
            MessageBoxText(text, MB_ICONSTOP | MB_OK);
        return;
    }
    IScreenProject* host = GetScreenProject();
    const CString user = host && m_pProject ? host->GetActiveUserName(m_pProject) : CString();
    GetGlobalData().LogSystemMessage(1131, LOG_COLOUR_NORMAL, user, GetFilePath());
}

void CResourceSynoptic::StopExclusiveAccess() {
    if (!m_hExclusive) return;
    // Released only by the one that holds it: otherwise the count would rise from 0 to 1 and open
    // the screen to a second holder while the first still has it.
    if (m_bExclusiveHeld) ReleaseSemaphore(m_hExclusive, 1, nullptr);
    CloseHandle(m_hExclusive);
    m_hExclusive = nullptr;
    m_bExclusiveHeld = false;
}

// A second call while running returns TRUE and changes nothing. The order matters: local variables
// come first, because script objects, code blocks and the layer variable look them up, and
// m_bRuntimeStarted is set at the very end.
BOOL CResourceSynoptic::StartRuntime() {
    if (m_bRuntimeStarted) return TRUE;
    ClearRuntimeQueues();
    m_symbols.clear();
    m_publicSymbols.clear();

    IScreenProject* host = GetScreenProject();
    m_gestureThreshold = 0;
    BYTE speed = 50;
    if (host && m_pProject && host->GetMouseGestures(m_pProject, speed)) {
        const double rate = GetGlobalData().m_nMaxGestureSpeedRate;
        // A higher speed lowers the threshold: with a rate of 200, speed 50 gives 100 and speed 75
        // gives 50. Speed 100 would give 0, which is what the field holds when gestures are off,
        // so the result is kept at 1 or more.
        m_gestureThreshold = std::max(1.0, rate - rate * speed * 0.01);
    }
    if (host && m_pProject && !m_bBuiltInMemory && !m_bNotRegistered && !IsInOwnWindowFrame())
        host->AddNavigationObjects(m_pProject, this);

    StartLocalVariables();
    // The script objects of local structures and arrays, made once; from the
    // local variables themselves, as the compiled file and copies keep them.
    if (m_scriptObjects.empty())
        for (auto& [name, variable] : m_localVariables) {
            if (variable->Type != enum_VAR_TYPE_STRUCT && variable->Type != enum_VAR_TYPE_ARRAY) continue;
            if (variable->Intellisense) variable->CreateScriptObject();
            // The key has a fixed form: a variable "Tank" is filed under "-Tank.". The dispatch is
            // stored even when CreateScriptObject was not called.
            m_scriptObjects[u"-" + name + u"."] = variable->ScriptDispatch;
        }
    LoadPublicSymbols();
    LoadStyleSource();
    if (ExclusiveWriteAccess) StartExclusiveAccess();
    if (m_pScript)
        if (ISynopticScriptHost* script = GetSynopticScriptHost()) script->StartCode(*this);
    if (m_pILCode)
        if (ICodeBlockHost* code = GetCodeBlockHost())
            code->StartIL(m_requester, *m_pILCode, [this](const CString& name, BYTE& bit) {
                // Names in the code blocks go through the screen's lookup, so a local variable
                // hides a project variable of the same name.
                const rtdb::VariableReference reference = GetVariableReference(name, TRUE);
                bit = reference.bit;
                return reference.variable;
            });

    // All 32 layers are on from here. Without a layer variable the mask stays that way until
    // StopRuntime puts back the one kept here.
    m_dwPrevLayerMask = m_dwLayerMask;
    m_dwLayerMask = 0xFFFFFFFF;
    // The binding of an earlier run is dropped before the new lookup, so a name that no longer
    // resolves leaves no old variable behind.
    m_layer.ReleaseInUse();
    m_layer.Variable = nullptr;
    m_layer.Bit = 255;
    if (!LayerVariable.IsEmpty()) {
        const rtdb::VariableReference ref = GetVariableReference(LayerVariable, TRUE);
        m_layer.Variable = ref.variable;
        m_layer.Bit = ref.bit;
        if (!ref.variable) ReportMissingVariable(4773, LayerVariable);
    }
    if (m_layer.Variable) {
        m_layer.AcquireInUse(&m_requester);
        // Called directly because OnVariableValueChanged ignores changes until m_bRuntimeStarted
        // is set; without it the layers would wait for the variable's next change.
        ApplyLayerVariable();
    }
    m_bRuntimeStarted = true;
    return TRUE;
}

// May be called on a screen that isn't running: the first block is then skipped, and the remaining
// steps find little or nothing to release.
void CResourceSynoptic::StopRuntime() {
    if (m_bRuntimeStarted) {
        m_layer.ReleaseInUse();
        // Cleared before the code is stopped, so a change that is processed meanwhile no longer
        // reaches a script handler.
        m_bRuntimeStarted = false;
        if (m_pILCode)
            if (ICodeBlockHost* code = GetCodeBlockHost()) code->StopIL(*m_pILCode);
        if (m_pScript)
            if (ISynopticScriptHost* script = GetSynopticScriptHost()) script->StopCode(*this);
    }
    ReleaseScriptObject();
    StopExclusiveAccess();
    m_dwLayerMask = m_dwPrevLayerMask;
    // Refreshes only names already in m_runtimeValues and adds none. A value that can't be read
    // leaves the earlier one in place; StartLocalVariables hands them back at the next start.
    for (auto& [name, value] : m_runtimeValues) {
        CDBVariableObj* variable = FindLocalVariable(name);
        if (!variable) continue;
        CComVariant current;
        if (variable->GetValue(&current, FALSE)) value = current;
    }
    // Nothing queued outlives the run: a later start begins empty, and a
    // view that goes finds no work posted for objects it no longer shows.
    ClearRuntimeQueues();
}

// Used at both ends of a run. The variable lock is released before the others are taken, and
// m_pendingLock comes before m_objectLock; code that needs both has to take them in that order, or
// two threads could block each other.
void CResourceSynoptic::ClearRuntimeQueues() {
    {
        std::lock_guard guard(m_variableLock);
        m_variableQueue.clear();
    }
    {
        CSingleLock pending(&m_pendingLock, TRUE);
        std::lock_guard guard(m_objectLock);
        m_objectQueue.clear();
        m_queuedObjects.clear();
        m_objectBatch.clear();
        m_reloadSet.clear();
    }
    m_fastTimed.clear();
    m_slowTimed.clear();
    m_visibilityChanges.clear();
}

// ---- Variables the screen uses itself

void CResourceSynoptic::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (!variable) return;
    bool first = false;
    {
        std::lock_guard guard(m_variableLock);
        if (std::find(m_variableQueue.begin(), m_variableQueue.end(), variable) != m_variableQueue.end()) return;
        // Only the step from empty to filled posts a message. A hundred changes in a burst wake
        // the views once, not a hundred times.
        first = m_variableQueue.empty();
        m_variableQueue.push_back(variable);
    }
    // Posted after the lock is released, so the window calls don't hold up other threads that
    // report changes.
    if (first) PostToViews(this, WM_SYNOPTIC_CHANGED_VARIABLES);
}

size_t CResourceSynoptic::GetQueuedVariableCount() const {
    std::lock_guard guard(m_variableLock);
    return m_variableQueue.size();
}

// Serves up to MaxCounterFast variables per call; the rest stay queued, and GetQueuedVariableCount
// shows whether another call is due. m_bProcessing is shared with ProcessChangedObjects, so a
// handler that ends up in either method again returns at once and takes nothing from the queues.
void CResourceSynoptic::ProcessChangedVariables() {
    if (m_bProcessing) return;
    m_bProcessing = true;
    std::vector<CDBVariableObj*> batch;
    {
        std::lock_guard guard(m_variableLock);
        const size_t n = std::min<size_t>(m_variableQueue.size(), MaxCounterFast);
        // The batch is copied out and the lock released before any handler runs: a handler may
        // change variables itself, and OnVariableChanged takes the same lock.
        batch.assign(m_variableQueue.begin(), m_variableQueue.begin() + static_cast<std::ptrdiff_t>(n));
        m_variableQueue.erase(m_variableQueue.begin(), m_variableQueue.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (CDBVariableObj* variable : batch) OnVariableValueChanged(variable);
    m_bProcessing = false;
}

// The layer mask is applied before the script's handler, which therefore sees the objects with
// their new visibility.
void CResourceSynoptic::OnVariableValueChanged(CDBVariableObj* variable) {
    if (!m_bRuntimeStarted) return;
    if (variable && variable == m_layer.Variable) ApplyLayerVariable();
    ISynopticScriptHost* script = GetSynopticScriptHost();
    if (!variable || !m_pScript || !script || !script->IsHandledVariable(*this, variable)) return;
    // The script object is asked for here, and thus only once a variable with a handler has
    // changed.
    CreateScriptObject();
    if (m_pScriptObject) script->CallVariableHandler(*this, variable);
}

void CResourceSynoptic::ApplyLayerVariable() {
    if (!m_pView || !m_layer.Variable) return;
    // Bit 255 stands for the whole variable, whose value is then the mask; any other bit gives a
    // mask from that one bit's value.
    const double value =
        m_layer.Bit == 255 ? m_layer.Variable->GetValueAsDouble() : m_layer.Variable->GetBitAsDouble(m_layer.Bit);
    // Converting a double outside the range of DWORD is undefined, so the ends are cut off first:
    // -3 gives 0 and 5000000000 gives 0xFFFFFFFF. Fractions are dropped, so 6.9 gives 6.
    const DWORD v = value <= 0 ? 0 : value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(value);
    // Has to be computed before m_dwPrevLayerMask is overwritten. From 6 (0110) to 3 (0011) the
    // result is 5 (0101), the two layers that switched.
    m_dwChangedLayers = m_dwPrevLayerMask ^ v;
    m_dwLayerMask = v;
    m_dwPrevLayerMask = v;
    // A copy, because a change of visibility may add or remove objects while the loop runs.
    const std::vector<CDrawObj*> objects = m_objects;
    for (CDrawObj* object : objects) object->UpdateVisibility(FALSE);
}

// ---- Changed objects

void CResourceSynoptic::QueueChangedObject(CDrawObj* object) {
    // May be called from any thread. m_queuedObjects holds the same objects as the queue and
    // answers "already waiting" without a search, so the two have to be changed together under the
    // lock. No message is posted here, unlike for variables.
    if (!object) return;
    std::lock_guard guard(m_objectLock);
    if (!m_queuedObjects.insert(object).second) return;
    m_objectQueue.push_back(object);
}

void CResourceSynoptic::QueueAliasedObject(CDrawObj* object) {
    if (!object) return;
    // An object inside a container is reloaded with the whole container, so several aliased
    // members of one group lead to one restart.
    CDrawObj* container = object->Container ? object->Container : object;
    {
        // Under the object-queue lock: an alias may be set on a script's
        // thread while the view's thread walks its batch.
        std::lock_guard guard(m_objectLock);
        if (std::find(m_reloadSet.begin(), m_reloadSet.end(), container) != m_reloadSet.end()) return;
        m_reloadSet.push_back(container);
    }
    // Outside the block above, because QueueChangedObject takes the same lock. The mark in
    // m_reloadSet comes first, so the object can't be served from the queue before it is known to
    // need a restart.
    QueueChangedObject(container);
}

size_t CResourceSynoptic::GetQueuedObjectCount() const {
    std::lock_guard guard(m_objectLock);
    return m_objectQueue.size();
}

// TRUE tells the caller to wait and ask again, FALSE to go on. The caller keeps startTick, with 0
// meaning that the wait hasn't begun; the first call flushes the in-use changes and sets it. The
// wait ends when the evaluator is idle or WaitExpressionsTime has passed, whichever comes first.
BOOL CResourceSynoptic::WaitForExpressions(DWORD* startTick) {
    if (WaitExpressionsTime == 0 || !startTick) return FALSE;
    IScreenProject* host = GetScreenProject();
    if (*startTick == 0) {
        if (CDBVariableDoc* db = DatabaseOf(m_pProject)) db->FlushInUseChanges(WaitExpressionsTime);
        *startTick = std::max<DWORD>(GetTickCount(), 1);
    }
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it is 32
    // ms.
    if (GetTickCount() - *startTick < WaitExpressionsTime && host && m_pProject &&
        host->IsExpressionEvaluatorBusy(m_pProject)) {
        if (!m_bEvaluatorPriorityChanged) {
            host->LowerExpressionEvaluatorPriority(m_pProject);
            m_bEvaluatorPriorityChanged = true;
        }
        return TRUE;
    }
    return FALSE;
}

// Restarts objects marked in m_reloadSet and lets the others work off their pending changes. At
// most MaxCounterFast objects leave the queue in one call; the others wait for the next.
void CResourceSynoptic::ProcessChangedObjects() {
    if (m_bProcessing) return;
    if (WaitExpressionsTime != 0) {
        // Raised to 1 if the tick happens to be 0, since 0 means that no wait is running.
        if (m_dwExpressionWait == 0) m_dwExpressionWait = std::max<DWORD>(GetTickCount(), 1);
        IScreenProject* host = GetScreenProject();
        if (GetTickCount() - m_dwExpressionWait < WaitExpressionsTime && host && m_pProject &&
            host->IsExpressionEvaluatorBusy(m_pProject)) {
            if (!m_bEvaluatorPriorityChanged) {
                host->LowerExpressionEvaluatorPriority(m_pProject);
                m_bEvaluatorPriorityChanged = true;
            }
            // Returns before an object is taken from the queue, so nothing is lost; the caller has
            // to come back.
            return;
        }
        m_dwExpressionWait = 0;
    }
    m_bProcessing = true;
    m_bBatchRestart = false;
    {
        std::lock_guard guard(m_objectLock);
        const size_t n = std::min<size_t>(m_objectQueue.size(), MaxCounterFast);
        for (size_t i = 0; i < n; ++i) {
            CDrawObj* object = m_objectQueue.front();
            m_objectQueue.pop_front();
            // Leaves the set as it enters the batch, so a change made while the batch is served
            // can queue the object again for a later call.
            m_queuedObjects.erase(object);
            // The batch is a member and not a local, so that RemoveRuntimeObject can take an
            // object out of it during the walk.
            m_objectBatch.push_back(object);
        }
    }
    // An object removed by another's handler leaves the batch and the walk
    // starts again from the head; the objects already served are served
    // again, which the pending-change sets make harmless.
    for (size_t i = 0; i < m_objectBatch.size();) {
        CDrawObj* object = m_objectBatch[i];
        bool reload = false;
        {
            std::lock_guard guard(m_objectLock);
            auto it = std::find(m_reloadSet.begin(), m_reloadSet.end(), object);
            // The mark is used up before the restart, so an alias set during the restart marks the
            // object anew and isn't swallowed.
            if ((reload = it != m_reloadSet.end())) m_reloadSet.erase(it);
        }
        if (reload) {
            // A new alias may point the object at other variables; the full stop and start makes
            // it bind them again, which serving its pending changes would not.
            object->StopRuntime();
            object->StartRuntime(FALSE);
        } else {
            object->ProcessPendingChanges();
        }
        if (m_bBatchRestart) {
            m_bBatchRestart = false;
            // Removing an entry shifts the ones behind it, so the index can no longer be relied
            // on.
            i = 0;
        } else {
            ++i;
        }
    }
    m_objectBatch.clear();
    m_bProcessing = false;
}

// ---- Timed objects

void CResourceSynoptic::RegisterTimedObject(CDrawObj* object, bool slow) {
    // The check for duplicates covers the chosen list; a double entry would be served twice per
    // round. LiveUpdates is set for the fast list alone.
    std::vector<CDrawObj*>& list = slow ? m_slowTimed : m_fastTimed;
    if (std::find(list.begin(), list.end(), object) != list.end()) return;
    if (!slow) object->LiveUpdates = 1;
    list.push_back(object);
}

// Searches both lists, so the caller needn't know which one holds the object; an object in neither
// is no error.
void CResourceSynoptic::UnregisterTimedObject(CDrawObj* object) {
    for (std::vector<CDrawObj*>* list : {&m_fastTimed, &m_slowTimed}) {
        auto it = std::find(list->begin(), list->end(), object);
        if (it != list->end()) list->erase(it);
    }
    m_visibilityChanges.erase(object);
}

namespace {
// Up to limit objects, each moved from the head to the tail before it is
// served; an object's handler may shorten the list.
void ServeRoundRobin(std::vector<CDrawObj*>& list, DWORD limit) {
    // Fixed before the loop, so objects added by a handler don't lengthen this call. With A, B, C
    // and a limit of 2, A and B are served and the list becomes C, A, B; the next call starts with
    // C.
    const size_t n = std::min<size_t>(list.size(), limit);
    for (size_t i = 0; i < n && !list.empty(); ++i) {
        CDrawObj* object = list.front();
        list.erase(list.begin());
        // Moved before it is served: a handler may unregister its own object, and putting it back
        // afterwards would leave a removed object in the list.
        list.push_back(object);
        object->ProcessPendingChanges();
    }
}
}  // namespace

void CResourceSynoptic::ProcessFastTimedObjects() { ServeRoundRobin(m_fastTimed, MaxCounterFast); }

void CResourceSynoptic::ProcessSlowTimedObjects() { ServeRoundRobin(m_slowTimed, MaxCounterSlow); }

// ---- Visibility manager

void CResourceSynoptic::QueueVisibilityChange(CDrawObj* object) {
    if (!VisibleObjectsManager || !object || !object->Running) return;
    m_visibilityChanges[object] = GetTickCount();
}

// Showing takes effect at the next call, hiding only after more than 5 seconds: an object hidden
// at tick 1000 is still skipped at 6000 and handled at 6001. Entries that are skipped stay in the
// map for a later call.
void CResourceSynoptic::ProcessVisibilityChanges() {
    const DWORD now = GetTickCount();
    std::vector<CDrawObj*> done;
    // A copy: suspending an object may hide or show others.
    const std::map<CDrawObj*, DWORD> entries = m_visibilityChanges;
    for (const auto& [object, tick] : entries) {
        // The entry may be gone because the object was removed during this loop; its pointer in
        // the copy must then not be used.
        if (!m_visibilityChanges.count(object)) continue;
        const bool hidden = !object->IsVisibleInChain();
        if (hidden && now - tick <= 5000) continue;
        // Acts only if the state differs, so an object hidden and shown again within the delay is
        // left as it was.
        if ((object->VisibilitySuspended != 0) != hidden) {
            object->VisibilitySuspended = hidden ? 1 : 0;
            object->SetRuntimeActive(hidden ? TRUE : FALSE);
        }
        done.push_back(object);
    }
    for (CDrawObj* object : done) m_visibilityChanges.erase(object);
}

// Takes the object out of the queues, lists and client requests below, which hold plain pointers.
// It has to run before the object is destroyed, or one of them would later be served through a
// dead pointer. The client lock and the object lock are taken one after the other, not nested.
void CResourceSynoptic::RemoveRuntimeObject(CDrawObj* object) {
    {
        std::lock_guard guard(m_clientLock);
        if (m_pInputObject == object) m_pInputObject = nullptr, m_bInputRequested = false;
        if (m_pPadRequester == object) m_pPadRequester = nullptr, m_strPadCommand.Empty();
    }
    {
        std::lock_guard guard(m_objectLock);
        // The set tells whether the queue holds the object at all, which spares the search through
        // the queue when it doesn't.
        if (m_queuedObjects.erase(object))
            m_objectQueue.erase(std::remove(m_objectQueue.begin(), m_objectQueue.end(), object), m_objectQueue.end());
        auto inBatch = std::find(m_objectBatch.begin(), m_objectBatch.end(), object);
        if (inBatch != m_objectBatch.end()) {
            m_objectBatch.erase(inBatch);
            // Tells the loop in ProcessChangedObjects, which may be running further up the call
            // stack, that its index is no longer valid.
            m_bBatchRestart = true;
        }
    }
    {
        std::lock_guard guard(m_objectLock);
        m_reloadSet.erase(std::remove(m_reloadSet.begin(), m_reloadSet.end(), object), m_reloadSet.end());
    }
    for (std::vector<CDrawObj*>* list : {&m_fastTimed, &m_slowTimed})
        list->erase(std::remove(list->begin(), list->end(), object), list->end());
    for (auto& [alias, users] : m_aliasUsers) users.erase(std::remove(users.begin(), users.end(), object), users.end());
    m_visibilityChanges.erase(object);
}

// ---- Public symbols and the style source

CResourceSynoptic::CScreenHold::CScreenHold(CResourceSynoptic* s)
    : screen(s), held(s && !s->IsStayLoaded() && s->AcquireResource(nullptr, FALSE)) {}

// Gives back only what the constructor acquired. For a screen that stays loaded, or one that could
// not be acquired, held is false and the count is left alone.
CResourceSynoptic::CScreenHold::~CScreenHold() {
    if (held) screen->ReleaseResource();
}

void CResourceSynoptic::LoadPublicSymbols() {
    // The map points into the source the holder keeps loaded: they go together.
    m_publicHolder.reset();
    m_publicSymbols.clear();
    if (SynopticPublicSource.IsEmpty()) return;
    IScreenProject* host = GetScreenProject();
    CResourceSynoptic* source = host && m_pProject ? host->FindScreen(m_pProject, SynopticPublicSource) : nullptr;
    // A screen can't be its own source; naming itself is reported in the same way as naming a
    // screen that doesn't exist.
    if (!source || source == this) {
        ReportScreenMessage(600, LOG_COLOUR_ALARM, SynopticPublicSource);
        return;
    }
    m_publicHolder = std::make_unique<CScreenHold>(source);
    // Objects without a name can't be referred to and are left out. emplace keeps the first entry,
    // so of two objects with one name the earlier in the source's list is used.
    for (CDrawObj* object : source->GetObjects())
        if (!object->Name.IsEmpty()) m_publicSymbols.emplace(object->Name, object);
}

void CResourceSynoptic::ReleasePublicSymbols() {
    m_publicHolder.reset();
    m_publicSymbols.clear();
}

// Loads the source when StartRuntime hasn't done so yet, so it also works on a screen that isn't
// running.
void CResourceSynoptic::UpdateFromPublicSymbols() {
    if (SynopticPublicSource.IsEmpty()) return;
    if (!m_publicHolder) LoadPublicSymbols();
    if (!m_publicHolder) return;  // the container is missing, and was reported
    const CString title = GetTitleText().IsEmpty() ? GetName() : GetTitleText();
    // A copy of the list: a refresh may change the objects it holds.
    for (CDrawObj* object : std::vector<CDrawObj*>(GetObjects())) {
        // A missing symbol is only reported; the object is still given its update call below, and
        // the loop goes on to the others.
        if (!object->PubName.IsEmpty() && !FindPublicSymbol(object->PubName)) {
            CString name;
            object->GetName(name);
            ReportScreenMessage(599, LOG_COLOUR_ALARM, object->PubName, name + u" - " + title);
        }
        int counter = -1;
        if (object->UpdateFromPublicSymbol(counter)) continue;
        // A group that is no instance itself may hold instances.
        if (auto* group = dynamic_cast<CDrawGroup*>(object)) CDrawGroup::RefreshPublicChildren(*group);
    }
}

CDrawObj* CResourceSynoptic::FindPublicSymbol(const CString& name) const {
    auto it = m_publicSymbols.find(name);
    return it == m_publicSymbols.end() ? nullptr : it->second;
}

// The style source chosen for the project comes before the screen's own SynopticStyleSource.
void CResourceSynoptic::LoadStyleSource() {
    IScreenProject* host = GetScreenProject();
    CString name = host && m_pProject ? host->GetCurrentStyleSource(m_pProject) : CString();
    if (name.IsEmpty()) name = SynopticStyleSource;
    if (name.IsEmpty()) {
        // Views are repainted only if a style was in use before; a screen that never had one
        // passes through without effect.
        if (!m_strStyleSource.IsEmpty() || m_styleHolder) {
            m_strStyleSource.Empty();
            m_styleHolder.reset();
            m_styleTemplates.clear();
            UpdateAllViews(5, nullptr);
        }
        return;
    }
    // Name and holder are both tested: after a failed load the name is already stored but there is
    // no holder, so the next call tries again.
    if (name == m_strStyleSource && m_styleHolder) return;
    m_styleHolder.reset();
    m_strStyleSource = name;
    m_styleTemplates.clear();
    CResourceSynoptic* source = host && m_pProject ? host->FindScreen(m_pProject, name) : nullptr;
    if (!source || source == this) {
        ReportScreenMessage(1221, LOG_COLOUR_ALARM, name);
        return;
    }
    m_styleHolder = std::make_unique<CScreenHold>(source);
    // The first object of each class in the source's list becomes the template for that class;
    // later ones of the same class are ignored.
    for (CDrawObj* object : source->GetObjects()) m_styleTemplates.emplace(object->GetRuntimeClass(), object);
    if (StyleSourceBackColor) {
        // Overwrites this screen's own background fields; they are not kept anywhere here and
        // don't come back when the style source is taken away.
        GradientFill = source->GradientFill;
        GradientColor = source->GradientColor;
        BkColor = source->BkColor;
        UpdateAllViews(5, nullptr);
    }
}

// Matches the exact class: an object of a derived class does not get the template of its base.
CDrawObj* CResourceSynoptic::FindStyleTemplate(const CRuntimeClass* kind) const {
    auto it = m_styleTemplates.find(kind);
    return it == m_styleTemplates.end() ? nullptr : it->second;
}

// ---- Synapses, the cached picture's name

void CResourceSynoptic::SetSynapsisVisible(BOOL show) {
    for (CDrawObj* object : m_objects) {
        object->SetSelectable(show);
        object->Invalidate();
    }
    CPtrList tied;
    CollectTiedObjects(tied);
    // The list stores plain void pointers, so the cast relies on CollectTiedObjects putting
    // CDrawObj pointers in it. GetNext moves pos on before SetVisible runs.
    for (POSITION pos = tied.GetHeadPosition(); pos;) static_cast<CDrawObj*>(tied.GetNext(pos))->SetVisible(show);
}

void CResourceSynoptic::GetCacheImageFileName(CString& name) const {
    name = GetFilePath();
    name.MakeLower();
    CString extension = GetFileExtension();
    // Path and extension are both lowered because Replace is case-sensitive. With the extension
    // ".abc", "C:\Plant\Main.ABC" becomes "c:\plant\main_c.bmp".
    extension.MakeLower();
    name.Replace(extension.GetString(), u"_c.bmp");
}

// ---- Texts for a network client

namespace {
// The caller holds m_clientLock, also during NotifyClient. The client is told only when the queue
// was empty and is expected to read until it is empty again. Beyond 50 texts the oldest goes: the
// 51st pushes out the first.
void QueueText(std::deque<CString>& queue, const CString& text, IScreenClientLink* client, UINT notification) {
    const bool wasEmpty = queue.empty();
    queue.push_back(text);
    while (queue.size() > 50) queue.pop_front();
    if (wasEmpty && client) client->NotifyClient(notification);
}

// The return value tells whether there was a text; an empty text may itself have been queued, so
// testing text is not enough.
bool DequeueText(std::deque<CString>& queue, CString& text) {
    text.Empty();
    if (queue.empty()) return false;
    text = queue.front();
    queue.pop_front();
    return true;
}
}  // namespace

void CResourceSynoptic::QueueClientMessage(const CString& text) {
    std::lock_guard guard(m_clientLock);
    QueueText(m_clientMessages, text, m_pServingClient, 1020);
}

void CResourceSynoptic::QueueClientErrorMessage(const CString& text) {
    std::lock_guard guard(m_clientLock);
    QueueText(m_clientErrors, text, m_pServingClient, 1032);
}

bool CResourceSynoptic::DequeueClientMessage(CString& text) {
    std::lock_guard guard(m_clientLock);
    return DequeueText(m_clientMessages, text);
}

bool CResourceSynoptic::DequeueClientErrorMessage(CString& text) {
    std::lock_guard guard(m_clientLock);
    return DequeueText(m_clientErrors, text);
}

void CResourceSynoptic::RequestClientInput(CDrawObj* object, bool hasText) {
    IScreenClientLink* client = nullptr;
    {
        std::lock_guard guard(m_clientLock);
        // Without a client copy or an object the call has no effect, and the client isn't
        // notified.
        if (!m_bClientCopy || !object) return;
        // The object's own entry replaces a pad that still waits.
        m_strPadCommand.Empty();
        m_pPadRequester = nullptr;
        m_bInputRequested = true;
        m_bHasInputText = hasText;
        m_pInputObject = object;
        // Copied under the lock and called after it is released, so the client may come straight
        // back into the methods that take this lock.
        client = m_pServingClient;
    }
    // The client learns of it with its next refresh.
    if (client) client->NotifyClientScreenChanged();
}

// Returns FALSE when the pad can't be taken on: no client copy, no requester, an empty command, or
// an earlier pad that still waits. The earlier pad is kept in that case, while RequestClientInput
// throws it away.
BOOL CResourceSynoptic::RequestClientPad(CCommandInterpreter& command, CDrawObj* requester) {
    // Its text, not the command: the object may rebuild its commands before
    // the client answers.
    const CString text = command.GetXML();
    IScreenClientLink* client = nullptr;
    {
        std::lock_guard guard(m_clientLock);
        if (!m_bClientCopy || !requester || text.IsEmpty() || !m_strPadCommand.IsEmpty()) return FALSE;
        m_strPadCommand = text;
        m_pPadRequester = requester;
        m_bInputRequested = true;
        m_bHasInputText = false;
        // A pad counts as an input request too, so TakeClientInputRequest reports its requester
        // with hasText false.
        m_pInputObject = requester;
        client = m_pServingClient;
    }
    if (client) client->NotifyClientScreenChanged();
    return TRUE;
}

CString CResourceSynoptic::GetFocusedCommand() const {
    std::lock_guard guard(m_clientLock);
    return m_strPadCommand;
}

// Hands the command out once: it is cleared under the same lock, so of two callers one gets it and
// the other gets false. The requester is null if there was none; RemoveRuntimeObject clears both
// when the requester goes.
bool CResourceSynoptic::TakeClientPad(CString& command, CDrawObj*& requester) {
    std::lock_guard guard(m_clientLock);
    command = m_strPadCommand;
    requester = m_pPadRequester;
    m_strPadCommand.Empty();
    m_pPadRequester = nullptr;
    return !command.IsEmpty();
}

// Drops just the pad. The input request that RequestClientPad raised with it stays until
// TakeClientInputRequest collects it.
void CResourceSynoptic::CancelClientPad() {
    std::lock_guard guard(m_clientLock);
    m_strPadCommand.Empty();
    m_pPadRequester = nullptr;
}

bool CResourceSynoptic::TakeClientInputRequest(CDrawObj*& object, bool& hasText) {
    std::lock_guard guard(m_clientLock);
    object = nullptr;
    hasText = false;
    if (!m_bInputRequested) return false;
    // Only the flag is cleared. m_pInputObject stays, so GetClientInputObject still names the
    // object after the request has been collected.
    m_bInputRequested = false;
    object = m_pInputObject;
    hasText = m_bHasInputText;
    return true;
}

CDrawObj* CResourceSynoptic::GetClientInputObject() const {
    std::lock_guard guard(m_clientLock);
    return m_pInputObject;
}

// Looks without taking: the request stays in place for TakeClientInputRequest.
bool CResourceSynoptic::IsClientInputRequested() const {
    std::lock_guard guard(m_clientLock);
    return m_bInputRequested;
}

// ---- Views

void CResourceSynoptic::GetViewZoom(double& zoomX, double& zoomY) const {
    zoomX = m_zoomX;
    zoomY = m_zoomY;
}

// The position is the origin in either case; the result only says whether the screen has a view.
bool CResourceSynoptic::GetScrollPosition(POINT& position) const {
    position = POINT{0, 0};
    return GetViewCount() > 0;
}
