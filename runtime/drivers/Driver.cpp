// CDriver: the property-owner answers of a communication driver.
#include "platform/platform.h"

#include "runtime/drivers/Driver.h"

IMPLEMENT_DYNAMIC(CDriver, CObject)

CDriver::~CDriver() = default;

int CDriver::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strName;
    typeText = u"Driver";
    return 0;
}

int CDriver::GetStateImage() { return 0; }

void CDriver::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CDriver::GetProjectDoc() { return m_pProject; }
