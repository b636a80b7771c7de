// CEventObject: a named project object that watches one variable and runs a
// command list when the value meets its condition, or on request. The
// project that owns the events implements IEventProject; the event thread
// (EventThread.h) tests the conditions and runs the lists.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "platform/com/Variant.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/logic/objects/OwnedCmdTarget.h"
#include "runtime/logic/objects/AtomicFlags.h"

#include <atomic>
#include <mutex>
#include <vector>

class CCommandInterpreter;
class CDBVariableDoc;
class CEventCmdTarget;
class CEventObject;
class CEventThread;
namespace markup {
class CMarkupArchive;
}

enum eEventcondition : BYTE {
    enum_evc_changed = 0,
    enum_evc_major = 1,
    enum_evc_minor = 2,
    enum_evc_equal = 3,
};

// The project as its events see it; implemented by the project's logic
// owner in the application layer, by fakes in tests.
class IEventProject {
public:
    virtual ~IEventProject() = default;
    virtual CWdeDoc* GetDocument() = 0;
    virtual CDBVariableDoc* GetDatabase() = 0;
    // Null while the project has no event thread.
    virtual CEventThread* GetEventThread() = 0;
    virtual std::vector<CEventObject*> GetRunTimeEvents() = 0;
    // Takes a definition out of the project's list (it is not deleted).
    virtual void RemoveEventDefinition(CEventObject* event) = 0;
};

class CEventObject : public CPropertyBaseUpdater {
public:
    enum : BYTE {
        EVENT_ENABLE = 0x01,
        EVENT_RUN_AT_SERVER = 0x02,
        EVENT_RUNNING = 0x04,
        EVENT_BUSY = 0x08,
        EVENT_LATCHED = 0x10,
    };

    explicit CEventObject(IEventProject* project);
    ~CEventObject() override;

    // ---- Slots of the property base.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 106; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    void SerializeXML(markup::CMarkupArchive& ar);

    // Prepares a run-time event: links, the enable state, the prepared
    // commands and the last value. Always TRUE.
    BOOL Start();
    // On the event thread only.
    void TestCondition(double value);
    void RunCommands();
    void PrepareCommands();
    // Drops both in-use marks and the prepared commands (the stop).
    void StopLinks();
    // Deletes the event now, or hands its deletion to the automation object
    // while scripts still hold that.
    void Destroy();

    // Automation puts while running.
    void RelinkVariable();
    void RelinkEnableVariable();
    // The value of a link as a double; false when it cannot be read or
    // converted (the change is then skipped).
    static bool ReadLinkValue(CDBVariablePlusBit& link, double& value);

    bool HasFlag(BYTE bit) const { return HasFlagBit(m_flags, bit); }
    void SetFlag(BYTE bit, bool on) { SetFlagBit(m_flags, bit, on); }
    BYTE GetFlags() const { return m_flags.load(); }

    IEventProject* GetProject() const { return m_project; }

    CString Name, Variable, EnableVariable;
    BYTE Condition = enum_evc_changed;
    double Value = 0.0;
    CStringList Commands;

private:
    friend class CEventCmdTarget;
    friend class COwnedCmdTarget<CEventObject>;
    void LoadLastValue();
    void QueueCurrentValue();
    void AddToVariableTable();
    void RemoveFromVariableTable();
    void DeletePreparedCommands();

    std::atomic<BYTE> m_flags{EVENT_ENABLE | EVENT_RUN_AT_SERVER};
    VARIANT m_lastValue;
    COwnedAutomation<CEventCmdTarget, CEventObject> m_automation;
    IEventProject* m_project;
    CDBVariablePlusBit m_variableLink;
    CDBVariablePlusBit m_enableLink;
    // What the notification compares with; the links themselves change only
    // on the starting, stopping or re-linking thread.
    std::atomic<CDBVariableObj*> m_watched{nullptr};
    std::atomic<CDBVariableObj*> m_enableWatched{nullptr};
    std::mutex m_valueLock;  // LastValue
    std::vector<CCommandInterpreter*> m_prepared;
    std::mutex m_preparedLock;
};
