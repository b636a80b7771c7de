// CPropertyBaseUpdater: the abstract base of every object that carries project
// properties. Lists, automation, the alias tools and the in-use machinery drive
// those objects only through the 28 virtual operations below, so their order is
// part of the interface: derived hierarchies append their own from slot 28 on.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"

class CDBVariableObj;
class CAlarmThresholdObject;
class CWdeDoc;
class CWnd;
class CILCode;
struct IDispatch;

// Alarm states handed to OnAlarmStateChanged.
enum eAlarmStatus : int {
    enum_NOALARM = 0,
    enum_ALARMOFF = 1,
    enum_ALARMOFFACKED = 2,
    enum_ALARMON = 3,
    enum_ALARMACK = 4,
};

class CPropertyBaseUpdater {
public:
    CPropertyBaseUpdater() = default;
    CPropertyBaseUpdater(const CPropertyBaseUpdater&) = delete;
    CPropertyBaseUpdater& operator=(const CPropertyBaseUpdater&) = delete;

    // Flag bits of m_nUpdaterFlags; the bits above belong to derived classes.
    enum : BYTE {
        UPDATER_MODIFIED = 0x01,
        // Set while the object's latest in-use mark was of requester kind 1
        // (a device-side writer): such a writer is not told of its own writes.
        UPDATER_DRIVER_REQUESTER = 0x02,
    };

    /* 0 */ virtual ~CPropertyBaseUpdater();
    /* 1 */ virtual int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) = 0;
    /* 2 */ virtual int GetStateImage() = 0;
    // Every implementing class casts the source to its own class and copies;
    // the base refuses (the framework's not-supported exception).
    /* 3 */ virtual void CopyFrom(const CPropertyBaseUpdater& source);
    /* 4 */ virtual CWnd* GetOpenWindow();
    /* 5 */ virtual void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer);
    /* 6 */ virtual void OnAlarmStateChanged(CAlarmThresholdObject* threshold, int status);
    /* 7 */ virtual IDispatch* GetIDispatch(BOOL addRef);
    /* 8 */ virtual void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                           CStringArray& eventInterfaceNames);
    /* 9 */ virtual BOOL ReplaceCommandList(const CStringList* current, const CStringList& newList);
    /* 10 */ virtual void SetModified();
    /* 11 */ virtual BOOL IsModified();
    // keepObject FALSE deletes the object: it must not be used afterwards.
    /* 12 */ virtual void Remove(BOOL keepObject, BOOL keepInOwner) = 0;
    /* 13 */ virtual BOOL CanRemove();
    /* 14 */ virtual CWdeDoc* GetProjectDoc() = 0;
    /* 15 */ virtual int ReservedSlot15(WORD first, WORD second);
    /* 16 */ virtual int ReservedSlot16();
    /* 17 */ virtual CPropertyBaseUpdater* Clone(BOOL notIntoOwnProject, CWdeDoc* targetProject);
    /* 18 */ virtual const CString* GetScriptCode(int* first, int* second);
    /* 19 */ virtual BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables);
    /* 20 */ virtual int ReservedSlot20();
    /* 21 */ virtual BOOL SetScriptLink(BOOL add, void* item);
    /* 22 */ virtual BOOL GetUsedVariables(CStringList& list);
    /* 23 */ virtual BOOL GetCodeVariables(CStringList& list);
    /* 24 */ virtual const CString* GetILCode(int* first, int* second);
    /* 25 */ virtual BOOL SetILCode(const CString& code, int first, int second);
    /* 26 */ virtual CILCode* GetILCodeObject();
    // Non-zero: a traced write by this object asks for no change comment and
    // its own description becomes the comment.
    /* 27 */ virtual BOOL SuppressTraceComment();

    // Rewrites every name of the list to the form valid for this object
    // (screen aliases, parent-project prefixes, renamed variables); a name
    // that changes is replaced in place.
    BOOL ReplaceAliasesInList(CStringList& list);

    bool IsDriverRequester() const { return (m_nUpdaterFlags & UPDATER_DRIVER_REQUESTER) != 0; }
    void SetDriverRequester(bool on) {
        m_nUpdaterFlags =
            on ? BYTE(m_nUpdaterFlags | UPDATER_DRIVER_REQUESTER) : BYTE(m_nUpdaterFlags & ~UPDATER_DRIVER_REQUESTER);
    }

    // The variables this object linked itself to (LinkUpdaterToVariable);
    // null until the first link.
    CTypedPtrList<CPtrList, CDBVariableObj*>* m_pUsedVariables = nullptr;
    BYTE m_nUpdaterFlags = 0;
};

// Rewrites one variable name to the form valid for the owner (screen aliases,
// parent-project prefixes, renamed variables); true when it changed it. The
// screens and the variable database register theirs; without one, names stay.
using VariableNameRewriter = bool (*)(CPropertyBaseUpdater* owner, CString& name);
void SetVariableNameRewriter(VariableNameRewriter rewriter);
// Records the variable in the owner's used-variable list (created on first use,
// no duplicate test) and marks it in use for the owner with requester kind 0.
void LinkUpdaterToVariable(CPropertyBaseUpdater* owner, CDBVariableObj* variable);
