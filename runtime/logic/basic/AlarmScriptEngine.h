// The Basic side of alarm threshold scripts: the code holder a threshold
// keeps, the set-up of its engine on the alarm script thread, and the
// running of its event and variable handlers. Installed into the alarms
// with InstallAlarmScriptEngine.
#pragma once

#include "runtime/alarms/AlarmHost.h"

class CAlarmSaxBasicObj;

class CAlarmScriptEngine : public IAlarmScriptEngine {
public:
    CAlarmScriptCode* CreateCode(CAlarmThresholdObject& threshold) override;
    bool InitScriptThread() override;
    void ExitScriptThread() override;
    BOOL RunAlarmEvent(CAlarmThresholdObject& threshold, int index, bool set, bool& answer) override;
    void RunVariableEvent(CAlarmThresholdObject& threshold, CDBVariableObj* variable) override;
    void ReleaseThreshold(CAlarmThresholdObject& threshold) override;
    BOOL CanStop(CAlarmThresholdObject& threshold) override;

    // Takes an engine for the threshold and sets it up with its code,
    // extensions and handlers; null when it has no code or no project.
    CAlarmSaxBasicObj* PrepareScript(CAlarmThresholdObject& threshold);
};

// The process's one engine, installed into the alarms; and its removal.
void InstallAlarmScriptEngine();
void UninstallAlarmScriptEngine();
