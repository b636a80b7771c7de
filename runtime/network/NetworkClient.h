// The network client and its variable-change monitor as the variable
// database sees them: property owners that count as I/O requesters of the
// variables they bind to a network server.
#pragma once

#include "platform/platform.h"
#include "runtime/rtdb/IORequester.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

class CNetworkClient : public CPropertyBaseUpdater, public CObject, public CIORequester {
    DECLARE_DYNAMIC(CNetworkClient)
public:
    CNetworkClient() = default;
    ~CNetworkClient() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    CWdeDoc* m_pProject = nullptr;
};

class CNetVarChangedMonitor : public CPropertyBaseUpdater, public CObject, public CIORequester {
    DECLARE_DYNAMIC(CNetVarChangedMonitor)
public:
    CNetVarChangedMonitor() = default;
    ~CNetVarChangedMonitor() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    CWdeDoc* m_pProject = nullptr;
};
