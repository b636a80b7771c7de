// The main-thread list of handed-over commands.
#include "platform/platform.h"

#include "runtime/commands/MainThreadCommands.h"

#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/HandOver.h"

CMainThreadCommands::~CMainThreadCommands() { Clear(); }

BOOL CMainThreadCommands::Append(CCommandInterpreter* command) {
    std::lock_guard guard(m_lock);
    m_commands.push_back(command);
    return m_commands.size() == 1 ? TRUE : FALSE;
}

void CMainThreadCommands::Run() {
    for (;;) {
        CCommandInterpreter* command = nullptr;
        {
            std::lock_guard guard(m_lock);
            if (m_commands.empty()) return;
            command = m_commands.front();
            m_commands.pop_front();
        }
        if (!command->m_handOver || !command->m_handOver->IsAbandoned()) {
            command->BindVariables(command->RepostDocument, command->RepostCaller);
            const BOOL result = command->Execute(command->RepostDocument, command->RepostCaller);
            if (command->m_handOver) command->m_handOver->Finish(result, true);
        }
        delete command;
    }
}

void CMainThreadCommands::Clear() {
    std::deque<CCommandInterpreter*> commands;
    {
        std::lock_guard guard(m_lock);
        commands.swap(m_commands);
    }
    for (CCommandInterpreter* command : commands) delete command;
}

size_t CMainThreadCommands::GetCount() {
    std::lock_guard guard(m_lock);
    return m_commands.size();
}
