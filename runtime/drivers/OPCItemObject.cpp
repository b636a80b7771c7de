// COPCItemObject: the property-owner answers of an OPC client item.
#include "platform/platform.h"

#include "runtime/drivers/OPCItemObject.h"

IMPLEMENT_DYNAMIC(COPCItemObject, CObject)

COPCItemObject::~COPCItemObject() = default;

int COPCItemObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strItemID;
    typeText = u"OPC Item";
    return 0;
}

int COPCItemObject::GetStateImage() { return 0; }

void COPCItemObject::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* COPCItemObject::GetProjectDoc() { return m_pProject; }
