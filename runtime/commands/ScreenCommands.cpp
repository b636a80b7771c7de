// Screen commands: open, close, print, capture, next and previous by
// screen ID, safe start, and the navigation of a screen served to a network
// client.
#include "platform/platform.h"

#include "runtime/commands/CommandInterpreter.h"

#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandServices.h"

namespace {

enum : int {
    MODE_OPEN_NORMAL = 0,
    MODE_OPEN_SAFE = 3,
    MODE_PRINT = 4,
    MODE_CLOSE = 5,
    MODE_SYNAPSE = 6,
    MODE_NEXT = 7,
    MODE_PREV = 8,
    MODE_CAPTURE_PRINT = 9,
    MODE_CAPTURE_SAVE = 10,
};

DWORD StyleWord(const SynopticCommandArgs& a) {
    DWORD style = 0;
    if (a.caption) style |= 0x00C00000;
    if (a.border) style |= 0x00800000;
    if (a.resizeable) style |= 0x00040000;
    if (a.sysMenu) style |= 0x00080000;
    if (a.maximizeBox) style |= 0x00020000;
    if (a.minimizeBox) style |= 0x00010000;
    return style;
}

// Whether the command's screen name stands for that screen.
bool NamesScreen(const CString& name, ICommandScreen& screen, const CString& projectPath) {
    if (name.IsEmpty()) return true;
    const CString own = screen.GetScreenName();
    if (name.CompareNoCase(screen.GetScreenTitle()) == 0 || name.CompareNoCase(own) == 0) return true;
    if (name.Find(u'.') < 0) return (projectPath + name + u".hmiscr").CompareNoCase(own) == 0;
    return false;
}

// A served screen's client is navigated; nothing opens on the panel.
void RequestServedScreen(ServedScreenState& state, CWdeDoc* ownerDocument, const SynopticCommandArgs& a,
                         CCommandServices& services) {
    std::lock_guard guard(state.lock);
    if (a.action <= MODE_OPEN_SAFE) {
        state.history.emplace_front(state.currentScreen, state.currentParameterFile, state.requestedDocument);
        const UINT limit = services.GetBackButtonMaxHistory(ownerDocument);
        while (state.history.size() > limit) state.history.pop_back();
        state.previousScreen = state.currentScreen;
        state.previousParameterFile = state.currentParameterFile;
        state.requestedParameterFile = state.requestedParameterFileCopy = a.parameter;
        state.requestedDocument = ownerDocument;
        state.requestedScreen = a.synoptic;
        return;
    }
    if (state.history.empty()) {
        state.requestedScreen = services.GetStartupScreenName(ownerDocument);
        state.requestedParameterFile.Empty();
        state.requestedParameterFileCopy.Empty();
        state.requestedDocument = ownerDocument;
        return;
    }
    CScreenHistoryEntry entry = state.history.front();
    state.history.pop_front();
    state.previousParameterFile = state.requestedParameterFile;
    state.previousDocument = state.requestedDocument;
    state.previousScreen = state.currentScreen;
    state.requestedScreen = entry.Screen;
    state.requestedParameterFile = state.requestedParameterFileCopy = entry.ParameterFile;
    state.requestedDocument = entry.Document;
}

BOOL NavigateServedScreen(ServedScreenState& state, CWdeDoc* ownerDocument, const SynopticCommandArgs& a,
                          CCommandServices& services) {
    RequestServedScreen(state, ownerDocument, a, services);
    state.ScreenRequested();
    return TRUE;
}

}  // namespace

BOOL CCommandInterpreter::ExecuteSynoptic(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    CCommandServices& services = GetCommandServices();
    SynopticCommandArgs a;
    a.caption = a.border = true;
    a.action = MODE_OPEN_NORMAL;  // a command without "action" opens
    PrintSettings print;
    GetSynopticCommand(a, &print);

    if (a.action == MODE_NEXT || a.action == MODE_PREV) {
        std::unique_ptr<ICommandScreen> screen = services.GetCommandScreen(caller, m_pOwner);
        if (!screen) return FALSE;
        const CString name =
            services.GetNeighbourScreen(screen->GetScreenDocument(), screen->GetScreenID(), a.action == MODE_NEXT);
        if (name.IsEmpty()) return FALSE;
        a.synoptic = name;
        a.action = MODE_OPEN_NORMAL;
    }

    if (!CanPostToMainThread()) {
        ServedScreenState* state = m_pOwner ? m_pOwner->GetServedScreenState() : nullptr;
        if (!state || a.action < 0) return FALSE;
        if (a.action <= MODE_OPEN_SAFE || a.action == MODE_CLOSE)
            return NavigateServedScreen(*state, m_pOwner->GetCommandDocument(), a, services);
        if (a.action == MODE_SYNAPSE)
            return services.OpenScreen(document, a.synoptic, MODE_SYNAPSE, a.parameter, a.rect, a.monitor, 0, nullptr);
        return FALSE;
    }

    const CString projectPath = CallerProjectPath(document, caller);
    if (a.action == MODE_CLOSE && m_pOwner) {
        std::unique_ptr<ICommandScreen> screen = services.GetCommandScreen(caller, m_pOwner);
        if (screen && NamesScreen(a.synoptic, *screen, projectPath)) return screen->OpenSynoptic(MODE_CLOSE, nullptr);
    }

    BOOL handed = FALSE;
    if (PostToMainThread(document, caller, handed)) return handed;

    switch (a.action) {
    case MODE_OPEN_SAFE: return services.RunSafeScreen(document, a.synoptic, a.parameter);
    case MODE_PRINT:
    case MODE_CAPTURE_PRINT:
    case MODE_CAPTURE_SAVE: {
        if (!a.synoptic.IsEmpty())
            return services.OpenScreen(document, a.synoptic, a.action, a.parameter, a.rect, a.monitor, 0, &print);
        std::unique_ptr<ICommandScreen> screen = services.GetCommandScreen(caller, m_pOwner);
        if (screen) return screen->OpenSynoptic(a.action, &print);
        break;
    }
    case MODE_CLOSE: {
        std::unique_ptr<ICommandScreen> screen = services.GetCommandScreen(caller, m_pOwner);
        if (screen && NamesScreen(a.synoptic, *screen, projectPath)) return screen->OpenSynoptic(MODE_CLOSE, &print);
        break;
    }
    case MODE_SYNAPSE:
        return services.OpenScreen(document, a.synoptic, MODE_SYNAPSE, a.parameter, a.rect, a.monitor, 0, nullptr);
    default: break;
    }

    if (caller) {
        // Opened later by the main thread's list, outside the caller's handler.
        auto* copy = new CCommandInterpreter();
        copy->SetCommandType(enum_ct_synoptic);
        copy->SetSynopticCommand(a, &print);
        copy->m_strXML = m_strXML;
        copy->m_strDescription = m_strDescription;
        // The owner (a screen, an object) may be gone when the list runs;
        // opening needs only the document.
        copy->m_pOwner = nullptr;
        copy->RepostDocument = document;
        copy->RepostCaller = nullptr;
        GetCommandHost().QueueMainThreadCommand(document, copy);
        return TRUE;
    }
    return services.OpenScreen(document, a.synoptic, a.action, a.parameter, a.rect, a.monitor, StyleWord(a), nullptr);
}

CWdeDoc* CCommandInterpreter::CallerDocument(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    CWdeDoc* own = caller ? GetCommandServices().GetCallerDocument(caller) : nullptr;
    return own ? own : document;
}

CString CCommandInterpreter::CallerProjectPath(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    return GetCommandServices().GetProjectPath(CallerDocument(document, caller));
}
