// The source record's side of its remote view: what CRemoteView asks of
// the source, answered from the record's fields and job flags.
#pragma once

#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/RemoteView.h"

#include <atomic>

// What the remote view asks of its source, answered from the record.
class CSourceRemoteView : public IRemoteViewSource {
public:
    explicit CSourceRemoteView(CNetSourceMonitor* source) : m_source(source), View(this) {}

    CWdeDoc* GetViewProject() override { return m_source->GetProjectDoc(); }
    bool GetViewUser(CString& name) override {
        name = m_source->User.Name;
        return m_source->HasUser;
    }
    bool IsMobileClient() override { return m_source->IsMobileClient(); }
    void GetClientRecordForm(bool& second, uint32_t& fifth) override {
        second = SecondForm;
        fifth = FifthNumber;
    }
    void PostToClient(UINT code) override { m_source->PostNotification(code); }
    void GetViewSize(int32_t& width, int32_t& height) override {
        width = m_source->ViewWidth;
        height = m_source->ViewHeight;
    }
    bool TakeSoundChange(bool& sounding) override {
        sounding = m_source->Sounding;
        if (sounding == m_source->ReportedSoundState) return false;
        m_source->ReportedSoundState = sounding;
        return true;
    }
    bool IsJobRequested(int kind) override { return m_source->IsJobRequested(ServerJobKind(kind)); }
    bool IsJobDone(int kind) override { return m_source->IsJobDone(ServerJobKind(kind)); }
    void SetJobRequested(int kind, bool on) override { m_source->SetJobRequested(ServerJobKind(kind), on); }
    void SetJobDone(int kind, bool on) override { m_source->SetJobDone(ServerJobKind(kind), on); }
    bool GetClientUtcOffset(LONG& minutes) override {
        minutes = m_source->ClientUTCOffset;
        return m_source->ClientUTCOffsetReceived;
    }
    bool GetClientLocale(CString& locale) override {
        locale = m_source->GetClientLanguage();
        return !locale.IsEmpty();
    }
    bool GetClientType(int32_t& type) override {
        type = m_source->ClientType;
        return type != ClientTypeNotConnected;
    }
    bool IsOpenFailed() override { return m_source->ScreenOpenFailed; }
    void SetOpenFailed(bool on) override { m_source->ScreenOpenFailed = on; }

    // The client record's form, taken on the main thread (a later connect
    // replaces the server's record while a job may run).
    std::atomic<bool> SecondForm{false};
    std::atomic<uint32_t> FifthNumber{0};

private:
    CNetSourceMonitor* m_source;

public:
    CRemoteView View;
};
