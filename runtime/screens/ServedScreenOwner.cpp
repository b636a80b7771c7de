// The owner of a served screen copy's commands.
#include "platform/platform.h"

#include "runtime/screens/ServedScreenOwner.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenProject.h"

CWdeDoc* CServedScreenOwner::GetCommandDocument() { return m_screen.GetProject(); }

ICommandOwner* CServedScreenOwner::ProjectOwner() {
    IScreenProject* host = GetScreenProject();
    CWdeDoc* project = m_screen.GetProject();
    return host && project ? host->GetCommandOwner(project) : nullptr;
}

BOOL CServedScreenOwner::TranslateVariableName(CString& name) {
    ICommandOwner* owner = ProjectOwner();
    return owner ? owner->TranslateVariableName(name) : FALSE;
}

BOOL CServedScreenOwner::ResolveCommandVariable(const CString& text, rtdb::VariableReference& reference) {
    ICommandOwner* owner = ProjectOwner();
    return owner ? owner->ResolveCommandVariable(text, reference) : FALSE;
}

CWdeDoc* CServedScreenOwner::GetAlternateProjectDoc() {
    ICommandOwner* owner = ProjectOwner();
    return owner ? owner->GetAlternateProjectDoc() : nullptr;
}

BOOL CServedScreenOwner::RequestRemotePad(CCommandInterpreter& command, CPropertyBaseUpdater* requester) {
    auto* object = dynamic_cast<CDrawObj*>(requester);
    return object && m_screen.RequestClientPad(command, object) ? TRUE : FALSE;
}

BOOL CServedScreenOwner::SetScreenAlias(const CString& alias, const CString& value) {
    m_screen.SetAlias(alias, value);
    return TRUE;
}

ServedScreenState* CServedScreenOwner::GetServedScreenState() {
    IScreenClientLink* client = m_screen.GetServingClient();
    return client ? client->GetServedScreenState() : nullptr;
}
