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
    virtual ~CDataChangerEye();
    CDataChangerEye(const CDataChangerEye&) = delete;
    CDataChangerEye& operator=(const CDataChangerEye&) = delete;
    // The writer stored nothing after all: closing tells nobody.
    void Dismiss() { m_dismissed = true; }

private:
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
    bool m_dismissed = false;
};
