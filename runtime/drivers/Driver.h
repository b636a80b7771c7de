// CDriver: one communication driver of the project as the variable database
// sees it: a property owner that the value paths recognise by its run-time
// type (its first device write of a retentive value, its in-use marks as an
// I/O requester). The driver host grows it with the module binding.
#pragma once

#include "platform/platform.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class CDriver : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNAMIC(CDriver)
public:
    CDriver() = default;
    ~CDriver() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    CString m_strName;
    CWdeDoc* m_pProject = nullptr;
};
