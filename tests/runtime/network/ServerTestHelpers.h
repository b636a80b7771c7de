// A project for the network server's tests: users from a table, a variable
// database of its own, and the lines of the output window's pages.
#pragma once

#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "tests/common/TestDatabase.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

struct FakeUser {
    CString password;
    int level;
    uint32_t accessMask = 0xFFFF0000u;
    bool disabled = false;
};

class CFakeProject : public INetworkProject {
public:
    std::map<std::u16string, FakeUser> users;
    bool passwordManagement = false;
    CDBVariableDoc* database = nullptr;
    // Counted on the server's thread after the name is kept: a test that
    // sees the count may read the name.
    std::atomic<int> notices{0};
    CString lastNotice;

    CString GetProjectFileName() override { return u"test.hmiprj"; }
    // "domain\user" and "user@domain" log on as the user, as the project's
    // own check does.
    bool CheckUserLogon(const CString& typed, const CString& password, bool, CNetUser& found) override {
        bool known = false;
        const CString user = LogOnAccount(typed, known);
        std::lock_guard<std::recursive_mutex> lock(usersLock);
        auto it = users.find(std::u16string(user.GetString()));
        if (it == users.end() || it->second.disabled || it->second.password != password) return false;
        Fill(user, it->second, found);
        return true;
    }
    bool FindUser(const CString& name, CNetUser& found) override {
        std::lock_guard<std::recursive_mutex> lock(usersLock);
        auto it = users.find(std::u16string(name.GetString()));
        if (it == users.end() || it->second.disabled) return false;
        Fill(name, it->second, found);
        return true;
    }
    // Changes the users while the server runs.
    template <class F>
    void ChangeUsers(F change) {
        std::lock_guard<std::recursive_mutex> lock(usersLock);
        change(users);
    }
    static void Fill(const CString& name, const FakeUser& u, CNetUser& found) {
        found.Name = name;
        found.Level = u.level;
        found.AccessMask = u.accessMask;
        found.Credential = NetCredentialOf(u.password);
    }
    std::recursive_mutex usersLock;
    bool PasswordManagement() override { return passwordManagement; }
    bool IsChildProject() override { return false; }
    CDBVariableDoc* GetVariableDatabase() override { return database; }
    // The users' variable lists: built by job kind 1, cut at the length.
    std::map<std::u16string, bool> variableMaps;
    CString variableList = u"Level\nSetpoint\n";
    CString logPath;
    std::vector<CString> sysLog;
    bool HasUserVariableMap(const CNetUser& u) override { return variableMaps[std::u16string(u.Name.GetString())]; }
    void BuildUserVariableMap(const CNetUser& u) override { variableMaps[std::u16string(u.Name.GetString())] = true; }
    int GetVariableListText(const CNetUser&, CString& text, uint32_t max, int32_t) override {
        if (!text.IsEmpty()) return -1;
        text = variableList;
        if (max && uint32_t(text.GetLength()) > max) {
            text = text.Left(int(max));
            return 0;
        }
        return 1;
    }
    CString GetNetworkUserLogPath() override { return logPath; }
    void AddSysLogMessage(const CString& text, int) override { sysLog.push_back(text); }
    bool OnServerVariableChanged(int32_t session, const CString& name) override {
        lastNotice = name;
        ++notices;
        return noticeSession < 0 || session == noticeSession;
    }
    bool IsSessionServer(int32_t session, const CString& host) override {
        return (noticeSession < 0 || session == noticeSession) && (noticeHost.IsEmpty() || host == noticeHost);
    }
    int32_t noticeSession = -1;  // the client's session the notices must name; -1: any
    CString noticeHost;  // the host of the server that holds it; empty: any
};

// Lines of an output window page that contain the text.
inline int PageLines(const char16_t* page, const char16_t* text) {
    int n = 0;
    if (CTabViewBar* bar = GetOutputWindow())
        if (CDynHistoryCtrl* p = bar->FindPage(page))
            for (const auto& line : p->GetPendingLines())
                if (line.text.Find(text) >= 0) ++n;
    return n;
}

}  // namespace nettest
