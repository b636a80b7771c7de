// Fixtures of the alarm tests: a project as the alarms see it (event log,
// string table, users and groups, system variables recorded in memory), a
// data root of their own for the status files, a running variable database
// and a command host over it, and alarms made from inline XML.
#pragma once

#include "platform/platform.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace alarmtest {

struct TestUser {
    DWORD mask = 0xFFFFFFFF;
    DWORD groupMask = 0;
    CString group;
    AlarmRecipientUser record;
};

class CTestAlarmProject : public IAlarmProject {
public:
    explicit CTestAlarmProject(CDBVariableDoc* database) : m_database(database) {}

    CWdeDoc* GetDocument() override { return nullptr; }
    CDBVariableDoc* GetDatabase() override { return m_database; }
    CString GetAlarmsPath() override { return alarmsPath; }
    CString GetProjectPath() override { return u"\\Plant\\Plant.hmiprj"; }
    CString GetProjectName() override { return name; }
    bool IsChildProject() override { return false; }
    bool IsProjectRunning() override { return true; }
    bool StoreUnicodeProject() override { return unicode; }
    bool LogStringID() override { return logStringId; }
    void AddLogMessage(const AlarmLogRecord& record) override {
        std::lock_guard guard(lock);
        records.push_back(record);
    }
    void AddSysLogMessage(const CString& text, UINT) override {
        std::lock_guard guard(lock);
        systemMessages.push_back(text);
    }
    BOOL GetStringFromID(const CString& id, CString& text, const CString& user) override {
        auto it = strings.find(id.Str());
        if (it == strings.end()) return FALSE;
        text = it->second.c_str();
        if (!user.IsEmpty()) text += u" (" + user + u")";
        return TRUE;
    }
    BOOL IsStringID(const CString& text) override { return strings.count(text.Str()) != 0; }
    CString GetActiveUserName() override { return activeUser; }
    bool IsPasswordManagementOn() override { return passwordManagement; }
    bool GetUserAccessMask(const CString& user, DWORD& mask) override {
        auto it = users.find((user.IsEmpty() ? activeUser : user).Str());
        if (it == users.end()) return false;
        mask = it->second.mask == 0xFFFFFFFF ? it->second.groupMask : it->second.mask;
        return true;
    }
    bool FindRecipientGroup(const CString& group, std::vector<AlarmRecipientUser>& found) override {
        bool any = false;
        for (const auto& [key, user] : users)
            if (user.group == group) {
                found.push_back(user.record);
                any = true;
            }
        return any;
    }
    bool FindRecipientUser(const CString& user, AlarmRecipientUser& record) override {
        auto it = users.find(user.Str());
        if (it == users.end()) return false;
        record = it->second.record;
        return true;
    }
    HWND GetMainWindow() override { return mainWindow; }
    CString GetShownUserName() override { return CString(); }
    void SetSystemVariable(const char16_t* variable, double value) override {
        std::lock_guard guard(lock);
        systemVariables[variable] = value;
    }
    void ShowProgress(const CString& text) override {
        std::lock_guard guard(lock);
        progress.push_back(text);
    }
    int GetProfileInt(const char16_t*, const char16_t*, int defaultValue) override { return defaultValue; }

    void AddUser(const char16_t* user, const char16_t* group, DWORD mask = 0xFFFFFFFF, DWORD groupMask = 0) {
        TestUser u;
        u.mask = mask;
        u.groupMask = groupMask;
        u.group = group;
        u.record.name = user;
        u.record.countryCode = u"39";
        u.record.areaCode = u"02";
        u.record.phoneNumber = CString(u"555") + user;
        u.record.email = CString(user) + u"@plant.example";
        users[user] = u;
    }
    std::vector<AlarmLogRecord> Records() {
        std::lock_guard guard(lock);
        return records;
    }

    std::mutex lock;
    CString alarmsPath = u"\\ALARMS\\";
    CString name = u"Plant";
    CString activeUser;
    HWND mainWindow = nullptr;
    bool unicode = false, logStringId = false, passwordManagement = false;
    std::map<std::u16string, std::u16string> strings;
    std::map<std::u16string, TestUser> users;
    std::vector<AlarmLogRecord> records;
    std::vector<CString> systemMessages;
    std::vector<CString> progress;  // the stop's texts
    std::map<std::u16string, double> systemVariables;

private:
    CDBVariableDoc* m_database;
};

// Threshold commands bind their variables in the test database.
class CTestCommandHost : public CCommandHost {
public:
    explicit CTestCommandHost(CDBVariableDoc* database) : m_database(database) {}
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_database; }

private:
    CDBVariableDoc* m_database;
};

// An alarm read from the content of one "Alarm" element.
inline CAlarmObject* ReadAlarm(CAlarmManager* manager, const CString& content) {
    markup::CMarkupArchive ar(0);
    ar.SetDoc((u"<Alarm>" + content + u"</Alarm>").GetString());
    ar.FindElem(u"Alarm");
    ar.IntoElem();
    auto* alarm = new CAlarmObject(manager);
    alarm->SerializeXML(ar);
    return alarm;
}

// One threshold's XML: name, execution attributes and extra elements.
inline CString ThresholdXml(const char16_t* name, const CString& execution, const CString& more = CString()) {
    return CString(u"<Threshold><Name>") + name + u"</Name><Execution " + execution + u"/>" + more + u"</Threshold>";
}

// A reader of a threshold's status variable, as a client of it sees it:
// every value it is told of, and the state bits (4 to 7) of each, a run of
// equal ones counted once (a request bit changes only bits 0 and 1).
class CStatusBitsWatcher : public CPropertyBaseUpdater {
public:
    explicit CStatusBitsWatcher(CDBVariableObj* variable) : m_variable(variable) {
        m_variable->SetInUse(TRUE, this, 0, nullptr, TRUE);
    }
    ~CStatusBitsWatcher() override { m_variable->SetInUse(FALSE, this, 0, nullptr, TRUE); }
    int GetObjectInfo(CString& name, CString& typeText, BOOL) override {
        name = u"StatusWatcher";
        typeText = u"Test";
        return 0;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) override {
        const unsigned value = unsigned(variable->GetValueAsDouble());
        std::lock_guard guard(m_lock);
        m_values.push_back(value);
        if (m_states.empty() || m_states.back() != (value & 0xF0)) m_states.push_back(value & 0xF0);
    }
    std::vector<unsigned> States() {
        std::lock_guard guard(m_lock);
        return m_states;
    }
    // Values with more than one state bit: a mix of two states.
    std::vector<unsigned> Mixed() {
        std::lock_guard guard(m_lock);
        std::vector<unsigned> mixed;
        for (unsigned v : m_values)
            if (__builtin_popcount(v & 0xF0) > 1) mixed.push_back(v);
        return mixed;
    }

private:
    CDBVariableObj* m_variable;
    std::mutex m_lock;
    std::vector<unsigned> m_values, m_states;
};

// The project, its data root with an "ALARMS" folder, the database and the
// command host, in the order they need each other.
class AlarmFixture : public ::testing::Test {
protected:
    explicit AlarmFixture(const char16_t* variables)
        : m_db(variables), m_project(m_db.db.get()), m_host(m_db.db.get()) {}
    void SetUp() override {
        std::filesystem::create_directories(m_root.Path() + "/ALARMS");
        SetCommandHost(&m_host);
    }
    void TearDown() override { SetCommandHost(nullptr); }
    std::string AlarmsFolder() const { return m_root.Path() + "/ALARMS"; }
    void Set(const char16_t* name, double value) { ASSERT_TRUE(m_db[name]->SetValueDouble(value, nullptr)); }

    testutil::ScopedDataRoot m_root{"alarms"};
    testutil::CTestDatabase m_db;
    CTestAlarmProject m_project;
    CTestCommandHost m_host;
};

}  // namespace alarmtest
