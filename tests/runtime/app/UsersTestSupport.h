// Shared pieces of the user and event-log tests: the users fixture read from
// the test data, a host that records the log-on and log-off actions, and a
// headless output window under a private data root.
#pragma once

#include "platform/platform.h"

#include "runtime/app/User.h"
#include "runtime/app/UserGroup.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace usertest {

inline std::string ReadTestData(const std::string& rel) {
    const char* root = std::getenv("SHMI_TEST_DATA");
    std::ifstream in(std::string(root ? root : "tests/data") + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every action a user runs, as one text each: "lang:German",
// "clear:anna", "script:anna:Welcome", "cmds:anna:<a/>|<b/>".
class RecordingHost : public IUserHost {
public:
    bool IsRuntimeActive() const override { return runtimeActive; }
    void SetModified() override { ++modified; }
    void SetActiveLanguage(const CString& language) override { actions.push_back(u"lang:" + Text(language)); }
    void ClearUserStringTable(CUser& user) override { actions.push_back(u"clear:" + Text(user.m_strName)); }
    void RunUserScript(CUser& user, const CString& script) override {
        actions.push_back(u"script:" + Text(user.m_strName) + u":" + Text(script));
    }
    void RunCommandList(CUser& user, const CStringList& commands) override {
        std::u16string all;
        for (POSITION pos = commands.GetHeadPosition(); pos;) {
            if (!all.empty()) all += u"|";
            all += Text(commands.GetNext(pos));
        }
        actions.push_back(u"cmds:" + Text(user.m_strName) + u":" + all);
    }
    static std::u16string Text(const CString& s) { return std::u16string(s.GetString()); }

    bool runtimeActive = true;
    int modified = 0;
    std::vector<std::u16string> actions;
};

// The groups of the fixture file.
inline std::vector<CUserGroup*> LoadFixtureGroups(IUserHost* host) {
    markup::CMarkupArchive ar(0);
    EXPECT_TRUE(ar.LoadFromBytes(ReadTestData("app/users/groups.xml")));
    std::vector<CUserGroup*> groups;
    ar.FindElem(u"ProjectSettings");
    ar.IntoElem();
    SerializeUserGroupsList(ar, groups, host, false);
    return groups;
}

inline CUser* UserNamed(const std::vector<CUserGroup*>& groups, const char16_t* name) {
    for (CUserGroup* g : groups)
        if (CUser* u = g->FindUser(name)) return u;
    return nullptr;
}

}  // namespace usertest
