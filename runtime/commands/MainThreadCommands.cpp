// The main-thread list of handed-over commands.
#include "platform/platform.h"

#include "runtime/commands/MainThreadCommands.h"

#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/HandOver.h"
#include "runtime/foundation/GlobalData.h"

CMainThreadCommands::~CMainThreadCommands() { Clear(); }

namespace {
const char16_t* const kWhat = u"the commands for the main thread";
}

size_t CMainThreadCommands::Bytes(const CCommandInterpreter* command) {
    return sizeof(CCommandInterpreter) + size_t(command->m_strXML.GetLength()) * sizeof(char16_t);
}

BOOL CMainThreadCommands::Append(CCommandInterpreter* command) {
    bool first;
    {
        std::lock_guard guard(m_lock);
        if (Limit.Admit(Bytes(command))) {
            m_commands.push_back(command);
            return m_commands.size() == 1 ? TRUE : FALSE;
        }
        first = Limit.TakeFirstDrop();
    }
    delete command;
    if (first) GetGlobalData().LogSystemText(CString(Limit.FullText(kWhat).c_str()), LOG_COLOUR_ALARM);
    return FALSE;
}

void CMainThreadCommands::Run() {
    for (;;) {
        CCommandInterpreter* command = nullptr;
        uint64_t dropped = 0;
        {
            std::lock_guard guard(m_lock);
            if (!m_commands.empty()) {
                command = m_commands.front();
                m_commands.pop_front();
                Limit.Left(Bytes(command));
            }
            dropped = Limit.TakeDrained();
        }
        if (dropped) GetGlobalData().LogSystemText(CString(plat::QueueBound::DrainedText(kWhat, dropped).c_str()));
        if (!command) return;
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
        Limit.Cleared();
    }
    for (CCommandInterpreter* command : commands) delete command;
}

size_t CMainThreadCommands::GetCount() {
    std::lock_guard guard(m_lock);
    return m_commands.size();
}
