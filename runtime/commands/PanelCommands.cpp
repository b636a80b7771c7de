// Language, menu, users, help, event and remote-assistance commands. The
// frame has already handed the first four to the main thread when they were
// started elsewhere.
#include "platform/platform.h"

#include "runtime/commands/CommandInterpreter.h"

#include "platform/mfc/File.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

BOOL CCommandInterpreter::ExecuteLanguage(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    CCommandServices& services = GetCommandServices();
    CString language = m_archive.GetAttrib(u"action");
    if (language.IsEmpty() && CanPostToMainThread()) {
        // Cancel keeps the language and is no failure.
        if (!services.ChooseLanguage(document, language)) return TRUE;
    }
    const BOOL switched = services.SetActiveLanguage(document, language);
    if (switched) {
        std::unique_ptr<ICommandScreen> screen = services.GetCommandScreen(nullptr, m_pOwner);
        if (screen) screen->RefreshViews();
    }
    (void)caller;
    return switched;
}

BOOL CCommandInterpreter::ExecuteMenu(CWdeDoc* document) {
    const CString menu = m_archive.GetAttrib(u"menu");
    LONG x = -1, y = -1;
    m_archive.ReadLongAttrib(u"x", x);
    m_archive.ReadLongAttrib(u"y", y);
    if (GetCommandServices().TrackMenu(document, menu, x, y) != 1) {
        ReportFailure();
        return FALSE;
    }
    return TRUE;
}

BOOL CCommandInterpreter::ExecuteUsers(CWdeDoc* document) {
    CCommandServices& services = GetCommandServices();
    UsersCommandArgs a;
    a.action = 0;
    GetUsersCommand(a);
    switch (a.action) {
    case 0:
        // The level is unsigned: a level above 32767 is not turned into a
        // negative one that every user would pass.
        if (services.CheckAccessLevel(document, a.level)) return TRUE;
        return services.LogOnForLevel(document, a.level);
    case 1: services.LogOffActiveUser(document); return TRUE;
    case 2: {
        UserEditorSettings settings;
        services.GetUserEditorSettings(document, settings);
        CString program = settings.program;
        ResolveProjectPath(services.GetProgramFolder(), program);
        // Quoted, so that a program folder with blanks still names one program.
        CString line = u"\"" + program + u"\"";
        if (settings.crf21) {
            line += u" -e";
            services.WriteUserDescriptions(document);
        }
        if (settings.cryptProject) line += u" -c";
        CString number;
        number.Format(u" -u%u -p%u", settings.minimumUserLength, settings.minimumPasswordLength);
        line += number;
        line += u" \"" + settings.usersPath + u"\"";
        return services.StartProgram(line);
    }
    default: ReportFailure(); return FALSE;
    }
}

namespace {

// A help text file: UTF-16 after its byte-order mark, at most 65535 bytes.
bool ReadHelpFile(const CString& path, CString& text) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return false;
    const ULONGLONG length = file.GetLength();
    if (length == 0 || length > 65535) return false;
    std::u16string buffer(size_t(length) / 2, u'\0');
    char16_t mark = 0;
    if (length >= 2) file.Read(&mark, 2);
    const size_t count = length >= 2 ? size_t(length - 2) / 2 : 0;
    buffer.resize(count);
    if (count) file.Read(buffer.data(), UINT(count * 2));
    text = CString(buffer.c_str(), int(count));
    return true;
}

}  // namespace

BOOL CCommandInterpreter::ExecuteHelp(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    HelpCommandArgs a;
    GetHelpCommand(a);
    CString text = a.topic;
    CCommandHost& host = GetCommandHost();
    ICommandOwner* scope = dynamic_cast<ICommandOwner*>(caller);
    CWdeDoc* alternate = scope ? scope->GetAlternateProjectDoc() : nullptr;
    CString found;
    if ((alternate && host.GetStringFromID(alternate, a.topic, found)) ||
        host.GetStringFromID(document, a.topic, found))
        text = found;
    else if (!a.topic.IsEmpty())
        ReadHelpFile(a.topic, text);
    GetCommandServices().ShowInfoPopup(text);
    return TRUE;
}

BOOL CCommandInterpreter::ExecuteEvent(CWdeDoc* document) {
    if (GetCommandServices().ExecuteEvent(document, m_archive.GetAttrib(u"eventname"))) return TRUE;
    ReportFailure();
    return FALSE;
}

BOOL CCommandInterpreter::ExecuteRemoteAssistance(CWdeDoc*) {
    LONG action = 0;
    m_archive.ReadLongAttrib(u"RemoteAssistanceAction", action);
    static const WPARAM kWhat[4] = {5, 5, 7, 7};
    static const LPARAM kOn[4] = {1, 0, 1, 0};
    if (action >= 0 && action < 4) GetCommandServices().BroadcastRemoteAssistance(kWhat[action], kOn[action]);
    return TRUE;
}
