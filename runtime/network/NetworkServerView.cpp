// The remote view requests (1022-1033) and the source's off-screen view:
// the source's side of its CRemoteView.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "runtime/network/MessageText.h"
#include "runtime/network/SourceRemoteView.h"
#include "runtime/network/VersionSerializer.h"

#include <cstring>

using MsgConnect::MCMessage;

namespace {

// The view fields of request 1029; empty fields leave their value.
void StoreViewSettings(CNetSourceMonitor* s, const CString& text) {
    int field = 0, start = 0;
    const int length = text.GetLength();
    while (start <= length && field <= 5) {
        int end = text.Find(u'\t', start);
        if (end < 0) end = length;
        const CString value = text.Mid(start, end - start);
        if (!value.IsEmpty()) {
            const int32_t number = static_cast<int32_t>(_wtol(value.GetString()));
            switch (field) {
            case 0: s->ViewWidth = number; break;
            case 1: s->ViewHeight = number; break;
            case 2: s->Reserved = number; break;
            case 3: s->SetClientLanguage(value); break;
            case 4:
                s->ClientUTCOffset = number;
                s->ClientUTCOffsetReceived = true;
                break;
            case 5:
                if (number)
                    s->Flags |= CNetSourceMonitor::Notify;
                else
                    s->Flags &= uint8_t(~CNetSourceMonitor::Notify);
                break;
            default: break;
            }
        }
        ++field;
        start = end + 1;
    }
    s->Flags |= CNetSourceMonitor::ViewSettingsReceived;
}

void SetMessageBytes(MCMessage& m, const std::vector<BYTE>& bytes) {
    free(m.Data);
    m.Data = nullptr;
    m.DataSize = 0;
    if (bytes.empty()) return;
    m.Data = MsgConnect::AllocBuffer(int64_t(bytes.size()));
    memcpy(m.Data, bytes.data(), bytes.size());
    m.DataSize = uint32_t(bytes.size());
}

}  // namespace

void CNetworkServer::HandleRemoteViewRequest(CNetSourceMonitor* s, MCMessage* m, bool& handled) {
    handled = true;
    CString text;
    GetMessageText(*m, text);
    SetMessageText(*m, CString());
    if (!s->RemoteView) s->RemoteView = new CSourceRemoteView(s);
    CSourceRemoteView& link = *s->RemoteView;
    CRemoteView& view = link.View;
    const auto* record = dynamic_cast<const VersionSerializerClient1*>(GetClientVersion());
    link.SecondForm = record != nullptr;
    link.FifthNumber = record ? record->number5 : 0;
    const uint32_t code = m->MsgCode;
    RemoteViewAnswer a;
    switch (code) {
    case 1022: a = view.OpenScreen(text); break;
    case 1023: a = view.Refresh(m->Param1); break;
    case 1024:
    case 1025:
    case 1026: a = view.Mouse(code, m->Param1); break;
    case 1027:
    case 1028: a = view.Key(code, m->Param1); break;
    case 1029:
        StoreViewSettings(s, text);
        a = view.ViewSettings();
        break;
    case 1030:
    case 1033: a = view.NextClientMessage(code == 1033); break;
    case 1031: a = view.AnswerInput(text); break;
    default: handled = false; return;
    }
    if (a.queueJob) QueueJob(s, code == 1022 ? JobOpenScreen : JobScreenImage);
    if (a.wakeJobs) WakeWorkers();
    if (a.raw)
        SetMessageBytes(*m, a.bytes);
    else if (a.hasText)
        SetMessageText(*m, a.text);
    m->Result = a.code;
    if (!a.logLine.IsEmpty()) s->WriteActivityLine(a.logLine);
    // An expired source goes; its client connects again.
    if (a.removeSource) RemoveSource(s, TRUE);
}

BOOL CNetSourceMonitor::CreateScreenView() { return RemoteView ? RemoteView->View.CreateScreenView() : FALSE; }

BOOL CNetSourceMonitor::CloseScreenView() { return RemoteView ? RemoteView->View.CloseScreenView() : TRUE; }

void CNetSourceMonitor::ReleaseRemoteView() {
    delete RemoteView;
    RemoteView = nullptr;
}
