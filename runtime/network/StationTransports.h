// The transports the network server listens on: the framework's classes,
// bound to the project they serve, and reseeding the C library's random
// numbers on every thread they start so that no two threads share a seed.
#pragma once

#include "platform/platform.h"

#include "runtime/msgconnect/MCHttpTransport.h"
#include "runtime/msgconnect/MCMMFTransport.h"
#include "runtime/msgconnect/MCSocketTransport.h"
#include "runtime/msgconnect/MCUDPTransport.h"

class CWdeDoc;

class CKivSocketTransport : public MsgConnect::MCSocketTransport {
public:
    explicit CKivSocketTransport(CWdeDoc* project) : m_pProject(project) {}
    ~CKivSocketTransport() override;
    MsgConnect::MCWorkerThread* CreateThread(MsgConnect::MCThreadPool* pool, int threadCount, int queueLength) override;
    CWdeDoc* GetProjectDoc() const { return m_pProject; }

private:
    CWdeDoc* m_pProject;
};

class CKivHTTPTransport : public MsgConnect::MCHttpTransport {
public:
    explicit CKivHTTPTransport(CWdeDoc* project) : m_pProject(project) {}
    ~CKivHTTPTransport() override;
    MsgConnect::MCWorkerThread* CreateThread(MsgConnect::MCThreadPool* pool, int threadCount, int queueLength) override;
    CWdeDoc* GetProjectDoc() const { return m_pProject; }

private:
    CWdeDoc* m_pProject;
};

class CKivUDPTransport : public MsgConnect::MCUDPTransport {
public:
    explicit CKivUDPTransport(CWdeDoc* project) : m_pProject(project) {}
    ~CKivUDPTransport() override;
    MsgConnect::MCUDPSenderThread* CreateSenderThread(bool suspended) override;
    MsgConnect::MCUDPReceiverThread* CreateReceiverThread(bool suspended) override;
    CWdeDoc* GetProjectDoc() const { return m_pProject; }

private:
    CWdeDoc* m_pProject;
};

class CKivMMFTransport : public MsgConnect::MCMMFTransport {
public:
    explicit CKivMMFTransport(CWdeDoc* project) : m_pProject(project) {}
    ~CKivMMFTransport() override;
    MsgConnect::MCMMFSenderThread* CreateSenderThread(bool suspended) override;
    MsgConnect::MCMMFReceiverThread* CreateReceiverThread(bool suspended) override;
    CWdeDoc* GetProjectDoc() const { return m_pProject; }

private:
    CWdeDoc* m_pProject;
};
