// The variable requests of the network server: monitoring (1002-1004), the
// variable lists (1005, 1006), writing (1009), the type (1011), the limit
// check (1044) and the edit information (1045).
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "platform/com/Variant.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

using MsgConnect::MCMessage;

namespace {
enum : uint32_t {
    kStartMonitoring = 1002,
    kPoll = 1003,
    kStopMonitoring = 1004,
    kVariableList = 1005,
    kCheckVariableList = 1006,
    kWrite = 1009,
    kVariableType = 1011,
    kLimitCheck = 1044,
    kEditInformation = 1045,
};

// The variant type of a variable type (11 boolean, 16-19 and 2-5 numbers,
// 8 text); arrays carry 0x2000 with the element's type.
uint32_t VariantTypeOf(BYTE type) {
    if (type == enum_VAR_TYPE_STRING) return VT_BSTR;
    const VARTYPE vt = VarTypeOfType(type);
    return vt != VT_EMPTY ? vt : VT_ARRAY | VT_UI1;
}

uint32_t TypeAnswer(const CDBVariableObj* v) {
    if (v->Type == enum_VAR_TYPE_ARRAY) {
        switch (v->ElementType) {
        case enum_VAR_TYPE_SIGNBYTE:
        case enum_VAR_TYPE_SIGNWORD:
        case enum_VAR_TYPE_WORD:
        case enum_VAR_TYPE_SIGNDWORD:
        case enum_VAR_TYPE_DWORD:
        case enum_VAR_TYPE_FLOAT:
        case enum_VAR_TYPE_DOUBLE: return 10 + (VT_ARRAY | VariantTypeOf(v->ElementType));
        default: return 10 + (VT_ARRAY | VT_UI1);
        }
    }
    return 10 + VariantTypeOf(v->Type);
}

// The list hash: h = h * 33 + c over the UTF-16 code units.
uint32_t ListHash(const CString& text) {
    uint32_t h = 0;
    for (int i = 0; i < text.GetLength(); ++i) h = h * 33u + uint32_t(uint16_t(text[i]));
    return h;
}

CString FormatLimit(const CDBVariableObj* v, double value) {
    CString out;
    FormatFloatWithMask(value, v->DefaultFormat, v->Type, out, FALSE);
    return out;
}

BOOL IsValueTextInRange(const CDBVariableObj* v, const CString& text) {
    if (v->Type == enum_VAR_TYPE_STRING) return v->EUMin > 0 ? double(text.GetLength()) <= v->EUMax : TRUE;
    CString parsed;
    if (text.IsEmpty() || !ParseFloatString(text, CString(), enum_VAR_TYPE_DOUBLE, parsed, FALSE) || parsed.IsEmpty())
        return FALSE;
    double value = _wtof(parsed);
    double shown = value;
    ParseValueWithMask(value, v->DefaultFormat, v->Type, shown);
    return v->EUMin <= shown && shown <= v->EUMax;
}

CString ProjectTitle(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') cut = i;
    return path.Mid(cut + 1);
}
}  // namespace

CDBVariableObj* CNetworkServer::LookupVariable(const CString& name) const {
    CDBVariableDoc* db = m_link ? m_link->GetVariableDatabase() : nullptr;
    if (!db || name.IsEmpty()) return nullptr;
    return db->FindVariable(name);
}

bool CNetworkServer::MayAccess(const CNetSourceMonitor* s, const CDBVariableObj* v, bool write) const {
    // Published to the network server, and the access mask of the logged-on
    // user (also with password management off) shares a bit with the
    // variable's; 0 and the everyone mask let everyone.
    if (!v->EnableTCPIPServer) return false;
    return NetUserMayAccess(s->HasUser ? &s->User : nullptr, write ? v->AccessLevelWrite : v->AccessLevelRead);
}

CString CNetworkServer::ValueText(CDBVariableObj* v, bool native) {
    return native ? VariableStateToXML(v, TRUE) : v->GetValueText();
}

CString CNetworkServer::ValueForSource(const CNetSourceMonitor* s, CDBVariableObj* v) const {
    return ValueText(v, s->IsNativeClient());
}

void CNetworkServer::HandleVariableRequest(CNetSourceMonitor* s, MCMessage* m, bool& handled, LateValue* late) {
    handled = true;
    CString text;
    GetMessageText(*m, text);
    SetMessageText(*m, CString());
    // The source's activity line, made only when its log is open: every
    // read passes here.
    const bool logged = s->ActivityLogOpen();
    CString line;
    const int param = int32_t(m->Param1);
    switch (m->MsgCode) {
    case kStartMonitoring: {
        CNetVarChangedMonitor* monitor = s->FindMonitor(text);
        if (!monitor) {
            CDBVariableObj* v = LookupVariable(text);
            if (!v) {
                m->Result = 3;
                return;
            }
            if (!MayAccess(s, v, false)) {
                m->Result = 1001;
                return;
            }
            monitor = s->AddMonitor(text, v);
        } else if (!MayAccess(s, monitor->Variable, false)) {
            // The monitor may be a former user's of this session: every
            // answer is the current user's.
            m->Result = 1001;
            return;
        }
        ++monitor->UseCount;
        CDBVariableObj* v = monitor->Variable;
        SetMessageText(*m, ValueForSource(s, v));
        m->Result = v->Type == enum_VAR_TYPE_STRING                                       ? 8
                    : (v->Type == enum_VAR_TYPE_ARRAY || v->Type == enum_VAR_TYPE_STRUCT) ? 7
                                                                                          : 1;
        if (logged)
            line.Format(u"Requested variable monitoring get (%s, %d), Result = %d", text.GetString(), param,
                        int(m->Result));
        break;
    }
    case kPoll: {
        CNetVarChangedMonitor* monitor = s->FindMonitor(text);
        if (!monitor) {
            m->Result = 3;
            return;
        }
        if (!MayAccess(s, monitor->Variable, false)) {
            m->Result = 1001;
            return;
        }
        if (late) {
            late->variable = monitor->Variable;
            late->native = s->IsNativeClient();
        } else {
            SetMessageText(*m, ValueForSource(s, monitor->Variable));
        }
        m->Result = 1;
        ForgetAnnounced(monitor->Variable);
        if (logged)
            line.Format(u"Requested variable monitoring poll (%s, %d), Result = %d", text.GetString(), param,
                        int(m->Result));
        break;
    }
    case kStopMonitoring: {
        CNetVarChangedMonitor* monitor = s->FindMonitor(text);
        if (monitor) {
            if (--monitor->UseCount <= 0) s->RemoveMonitor(text);
            m->Result = 1;
        } else {
            m->Result = 3;
        }
        if (logged)
            line.Format(u"Stopped variable monitoring (%s, %d), Result = %d", text.GetString(), param, int(m->Result));
        break;
    }
    case kVariableList:
    case kCheckVariableList: {
        if (s->IsJobRequested(JobUserVariableMap)) {
            if (!s->IsJobDone(JobUserVariableMap)) {
                WakeWorkers();
                m->Result = 5;
                return;
            }
            s->ClearJob(JobUserVariableMap);
        }
        if (!s->HasUser || !m_link || !m_link->HasUserVariableMap(s->User)) {
            if (!s->IsJobRequested(JobUserVariableMap)) {
                s->SetJobRequested(JobUserVariableMap, true);
                s->SetJobDone(JobUserVariableMap, true);
                QueueJob(s, JobUserVariableMap);
            }
            m->Result = 5;
            return;
        }
        const CString title = ProjectTitle(ProjectFileName());
        if (m->MsgCode == kVariableList) {
            CString list = text;
            const int complete = m_link->GetVariableListText(s->User, list, uint32_t(param), s->ClientType);
            if (complete < 0) list.Empty();
            CString reply;
            reply.Format(u"%ld\t%s\t", long(int32_t(ListHash(list))), title.GetString());
            SetMessageText(*m, reply + list);
            m->Result = complete > 0 ? 1 : complete == 0 ? 4 : 3;
            if (logged) line.Format(u"Requested the List of variable (%d), Result = %d", param, int(m->Result));
        } else {
            const int tab = text.Find(u'\t');
            const uint32_t clientHash = tab < 0 ? 0 : uint32_t(_wtol(text.Left(tab)));
            const uint32_t maxLength = tab < 0 ? 0 : uint32_t(_wtol(text.Mid(tab + 1)));
            CString list;
            m_link->GetVariableListText(s->User, list, maxLength, s->ClientType);
            const uint32_t hash = ListHash(list);
            CString reply;
            reply.Format(u"%ld\t%s", long(int32_t(hash)), title.GetString());
            SetMessageText(*m, reply);
            m->Result = hash == clientHash ? 1 : 6;
            if (logged) line.Format(u"Checked the List of variable (%d), Result = %d", param, int(m->Result));
        }
        break;
    }
    case kWrite: {
        const int tab = text.Find(u'\t');
        if (tab < 0) {
            m->Result = 3;
            return;
        }
        const CString name = text.Left(tab), value = text.Mid(tab + 1);
        m->Result = WriteVariable(s, name, value);
        if (logged)
            line.Format(u"Requested variable set (%s, %d), Result = %d", name.GetString(), param, int(m->Result));
        break;
    }
    case kVariableType: {
        m->Result = 3;
        CNetVarChangedMonitor* monitor = s->FindMonitor(text);
        CDBVariableObj* v = monitor ? monitor->Variable : LookupVariable(text);
        if (v && MayAccess(s, v, false)) m->Result = TypeAnswer(v);
        return;
    }
    case kLimitCheck: {
        const int bar = text.Find(u'|');
        CDBVariableObj* v = bar < 0 ? nullptr : LookupVariable(text.Left(bar));
        // Limits of a variable the source may not read are not disclosed.
        if (!v || !MayAccess(s, v, false))
            SetMessageText(*m, CString(u"TRUE||"));
        else
            SetMessageText(*m, CString(IsValueTextInRange(v, text.Mid(bar + 1)) ? u"TRUE" : u"FALSE") + u"|" +
                                   FormatLimit(v, v->EUMin) + u"|" + FormatLimit(v, v->EUMax));
        m->Result = 1;
        return;
    }
    case kEditInformation: {
        const int bar = text.Find(u'|');
        const CString name = bar < 0 ? text : text.Left(bar);
        const CString tag = bar < 0 ? CString() : text.Mid(bar + 1);
        CDBVariableObj* v = LookupVariable(name);
        CString type, format, min, max;
        if (v && MayAccess(s, v, false)) {
            type.Format(u"%d", int(v->Type));
            format = v->DefaultFormat;
            if (v->EngineeringData) {
                if (v->Type == enum_VAR_TYPE_STRING)
                    max.Format(u"%d", int(v->EUMax));
                else {
                    min = FormatLimit(v, v->EUMin);
                    max = FormatLimit(v, v->EUMax);
                }
            }
        }
        SetMessageText(*m, name + u"|" + type + u"|" + format + u"|" + tag + u"|" + min + u"|" + max);
        m->Result = 1;
        return;
    }
    default: return;
    }
    if (!line.IsEmpty()) s->WriteActivityLine(line);
}

uint32_t CNetworkServer::WriteVariable(CNetSourceMonitor* s, const CString& name, const CString& value) {
    CNetVarChangedMonitor* monitor = s->FindMonitor(name);
    CDBVariableObj* v = monitor ? monitor->Variable : LookupVariable(name);
    if (!v) return 3;
    if (!MayAccess(s, v, true)) return 1001;
    // The in-use mark is held for the write.
    std::unique_ptr<CNetVarChangedMonitor> temporary;
    if (!monitor) temporary = std::make_unique<CNetVarChangedMonitor>(v, s);
    if (!s->IsNativeClient()) {
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(value.GetString());
        const BOOL ok = v->SetValue(&text, s, FALSE);
        VariantClear(&text);
        return ok ? 1 : 9;
    }
    CDBVariableObj* parent = v->StructParent ? v->StructParent : v->ArrayParent;
    const bool traced = (v->EnableTrace && v->TraceComment) || (parent && parent->EnableTrace && parent->TraceComment);
    if (!traced) return VariableStateFromXML(v, value, s, TRUE) ? 1 : 9;
    v->LastChangeComment.Empty();
    const CString user = v->Reserved;
    const bool wellFormed = ReadVariableStateNotes(v, value) != FALSE;
    if (s->ClientVersion < 1050) {
        // Older clients send no notes: the record only tells it is one.
        v->LastChangeComment.Empty();
        v->Reserved = user;
    }
    if (wellFormed && v->LastChangeComment.IsEmpty()) return 1042;
    CString source;
    source.Format(LoadStringResource(IDS_NET_TRACE_SOURCE_TYPE), s->Name.GetString());
    const CString comment = v->LastChangeComment + u" " + source;
    return VariableStateFromXML(v, value, s, TRUE, v->Reserved.GetString(), comment.GetString()) ? 1 : 9;
}
