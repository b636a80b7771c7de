// The owner of the commands of a screen copy served to a network client.
// The copy's objects run their commands with it in place of the project
// document: nothing opens on the panel, pads are asked of the remote user
// and screen commands navigate the client's record of the serving
// connection.
#pragma once

#include "platform/platform.h"

#include "runtime/commands/CommandHost.h"

class CResourceSynoptic;

class CServedScreenOwner : public ICommandOwner {
public:
    explicit CServedScreenOwner(CResourceSynoptic& screen) : m_screen(screen) {}

    CWdeDoc* GetCommandDocument() override;
    bool IsServedToNetworkClient() override { return true; }
    // The variable scope is the project's, as for the screen on the panel.
    BOOL TranslateVariableName(CString& name) override;
    BOOL ResolveCommandVariable(const CString& text, rtdb::VariableReference& reference) override;
    CWdeDoc* GetAlternateProjectDoc() override;
    // The copy keeps the pad command for its client; FALSE while one waits
    // or when the requester is no drawing object.
    BOOL RequestRemotePad(CCommandInterpreter& command, CPropertyBaseUpdater* requester) override;
    BOOL SetScreenAlias(const CString& alias, const CString& value) override;
    // The serving connection's record; null while no connection serves the copy.
    ServedScreenState* GetServedScreenState() override;

private:
    // The project's own owner, for what the copy does not answer itself.
    ICommandOwner* ProjectOwner();

    CResourceSynoptic& m_screen;
};
