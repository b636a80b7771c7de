// The screen as the owner of its commands and its objects' commands, and as
// the host of its script's variables.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"

#include "runtime/drawing/core/DrawObj.h"

CResourceSynoptic* CResourceSynoptic::FromRequester(CPropertyBaseUpdater* requester) {
    auto* own = dynamic_cast<CScreenRequester*>(requester);
    return own ? own->GetScreen() : nullptr;
}

CResourceSynoptic* CResourceSynoptic::FromCommandOwner(ICommandOwner* owner) {
    auto* own = dynamic_cast<CScreenRequester*>(owner);
    return own ? own->GetScreen() : nullptr;
}

ICommandOwner* CResourceSynoptic::GetCommandOwner() { return &m_requester; }

BOOL CResourceSynoptic::CScreenRequester::TranslateVariableName(CString& name) {
    m_pScreen->ResolveVariableName(name);
    return TRUE;
}

BOOL CResourceSynoptic::CScreenRequester::ResolveCommandVariable(const CString& text,
                                                                 rtdb::VariableReference& reference) {
    reference = m_pScreen->GetVariableReference(text, TRUE);
    return reference.variable ? TRUE : FALSE;
}

BOOL CResourceSynoptic::CScreenRequester::RequestRemotePad(CCommandInterpreter& command,
                                                           CPropertyBaseUpdater* requester) {
    if (!m_pScreen->IsClientCopy()) return FALSE;
    auto* object = dynamic_cast<CDrawObj*>(requester);
    return object && m_pScreen->RequestClientPad(command, object) ? TRUE : FALSE;
}

BOOL CResourceSynoptic::CScreenRequester::SetScreenAlias(const CString& alias, const CString& value) {
    m_pScreen->SetAlias(alias, value);
    return TRUE;
}

ServedScreenState* CResourceSynoptic::CScreenRequester::GetServedScreenState() {
    if (!m_pScreen->IsClientCopy()) return nullptr;
    IScreenClientLink* client = m_pScreen->GetServingClient();
    return client ? client->GetServedScreenState() : nullptr;
}

CDBVariableObj* CResourceSynoptic::CScreenRequester::FindScriptVariable(const CString& name) {
    return m_pScreen->GetVariableReference(name, TRUE).variable;
}
