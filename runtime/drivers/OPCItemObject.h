// COPCItemObject: one item of the OPC client as the variable database sees
// it: a property owner that counts as an I/O requester of its variable.
#pragma once

#include "platform/platform.h"
#include "runtime/rtdb/IORequester.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class COPCItemObject : public CPropertyBaseUpdater, public CObject, public CIORequester {
    DECLARE_DYNAMIC(COPCItemObject)
public:
    COPCItemObject() = default;
    ~COPCItemObject() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    CString m_strItemID;
    CWdeDoc* m_pProject = nullptr;
};
