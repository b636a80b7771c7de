// CDataChangerEye: the change bracket every writer of a variable opens before
// it touches the value or quality and closes after it. Closing hands the value
// and time stamp from before and after to the variable's OnValueChanged.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/com/Variant.h"

class CDBVariableObj;
class CPropertyBaseUpdater;

class CDataChangerEye {
public:
    CDataChangerEye(CDBVariableObj* variable, const VARIANT* requestedValue, CPropertyBaseUpdater* changer,
                    LPCTSTR changeText, BYTE bitWriteFlag);
    // Opened by a writer that already holds the root's value lock: the value
    // before is read in that hold, the one the write replaces. The access
    // check of that read (oldReadable, with its message) was made by the
    // writer before it took the lock.
    struct WithinValueLock {};
    CDataChangerEye(WithinValueLock, CDBVariableObj* variable, const VARIANT* requestedValue,
                    CPropertyBaseUpdater* changer, LPCTSTR changeText, BYTE bitWriteFlag, bool oldReadable);
    virtual ~CDataChangerEye();
    CDataChangerEye(const CDataChangerEye&) = delete;
    CDataChangerEye& operator=(const CDataChangerEye&) = delete;
    // Still within the writer's hold of the value lock, after the store:
    // takes the value after. Closing then makes only the access check of
    // that read, outside the lock, instead of reading again. A variable that
    // everyone may read and that is not traced is filtered in this hold too,
    // so closing tells the listeners without taking the lock again.
    void TakeNewValueWithinLock();

private:
    // Empties the three values and copies the requested one.
    void InitValues(const VARIANT* requestedValue);

    CDBVariableObj* m_pVariable;
    CPropertyBaseUpdater* m_pChanger;
    VARIANT m_oldValue;
    VARIANT m_newValue;
    VARIANT m_requestedValue;
    COleDateTime m_oldTimeStamp;
    COleDateTime m_newTimeStamp;
    CString m_changeText;
    bool m_hasChangeText;
    BYTE m_bitWriteFlag;
    bool m_newTaken = false;
    bool m_filtered = false;  // the filter ran in the writer's hold
    bool m_notify = false;  // its answer
};
