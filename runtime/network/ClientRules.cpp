// Client rules: their settings in the project's client settings, and the
// run-time state the network client keeps in them per server.
#include "platform/platform.h"

#include "runtime/network/ClientRules.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/network/NetworkClient.h"

#include <cwchar>
#include <stdexcept>

// Keeps the settings with which the network client reaches one server, moves them to and from XML,
// copies them between objects and ties the object's end to its owner. CopyFrom and SerializeXML
// handle settings alone; the session, connected variables and queues take part in neither. The
// queue's event is unnamed, auto-reset and unsignalled at first, so one set releases at most one
// waiter.
CClientRequestQueue::CClientRequestQueue() : Served(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
CClientRequestQueue::~CClientRequestQueue() {
    if (Served) CloseHandle(Served);
}
// A linear scan that takes no lock, so the caller must keep other threads from changing Pending
// meanwhile.
bool CClientRequestQueue::IsPending(const CString& name) const {
    for (const CString& n : Pending)
        if (n == name) return true;
    return false;
}

CClientRules::CClientRules(CNetworkClient* owner, const CString& name) : Name(name), Owner(owner) {}

CClientRules::~CClientRules() {
    // The rules own Guard. It is cleared before the automation release receives this object, so
    // that call finds no dangling pointer here.
    delete Guard;
    Guard = nullptr;
    ReleaseRulesAutomation(this);
}

int CClientRules::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = u"Client Rules";
    return GetStateImage();
}

// A source of another type throws before any field changes. Owner is not copied, so the target
// stays with its own client.
void CClientRules::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* o = dynamic_cast<const CClientRules*>(&source);
    if (!o) throw std::invalid_argument("client rules can only copy client rules");
    Name = o->Name;
    NetworkClientTimeout = o->NetworkClientTimeout;
    MaxProcessingRetries = o->MaxProcessingRetries;
    WaitTimeAfterProcessing = o->WaitTimeAfterProcessing;
    DefaultClientUser = o->DefaultClientUser;
    DefaultPingTime = o->DefaultPingTime;
    defPriority = o->defPriority;
    defProtocol = o->defProtocol;
    RASStation = o->RASStation;
    useRAS = o->useRAS;
}

// The owner forgets the pointer while the object still exists. When keepObject is false, the
// caller must not touch the rules afterwards.
void CClientRules::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && Owner) Owner->ForgetConfiguredRules(this);
    if (!keepObject) delete this;
}

CWdeDoc* CClientRules::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

namespace {
// A decimal attribute; missing or not a number leaves the field as it is.
template <class T>
void ReadNumber(markup::CMarkupArchive& ar, const char16_t* name, T& field) {
    const CString text = ar.GetAttrib(name);
    if (text.IsEmpty()) return;
    unsigned long long v = 0;
    int i = 0;
    // Stops at the first character that is no digit: "250ms" gives 250, while "-5" has no leading
    // digit and leaves the field alone.
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i) v = v * 10 + unsigned(text[i] - u'0');
    if (i == 0) return;
    field = T(v);
}
CString Unsigned(unsigned v) {
    CString t;
    t.Format(u"%u", v);
    return t;
}
}  // namespace

void CClientRules::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Settings", Name);
        ar.SetAttrib(u"NetworkClientTimeout", Unsigned(NetworkClientTimeout));
        ar.SetAttrib(u"DefaultClientUser", DefaultClientUser);
        ar.SetAttrib(u"DefaultPingTime", Unsigned(DefaultPingTime));
        ar.SetAttrib(u"MaxProcessingRetries", Unsigned(MaxProcessingRetries));
        ar.SetAttrib(u"WaitTimeAfterProcessing", Unsigned(WaitTimeAfterProcessing));
        // ReadNumber takes no minus sign, so the signed priority travels as its byte: -1 is
        // written as 255 and cast back to -1 on loading.
        ar.SetAttrib(u"defPriority", Unsigned(BYTE(defPriority)));
        ar.SetAttrib(u"defProtocol", Unsigned(defProtocol));
        ar.SetAttrib(u"RASStation", RASStation);
        ar.SetAttrib(u"useRAS", useRAS ? u"1" : u"0");
        return;
    }
    if (!ar.FindElem(u"Settings")) return;
    Name = ar.GetData();
    ReadNumber(ar, u"NetworkClientTimeout", NetworkClientTimeout);
    const CString user = ar.GetAttrib(u"DefaultClientUser");
    // An empty attribute counts as missing, so the object keeps the user it already has.
    if (!user.IsEmpty()) DefaultClientUser = user;
    ReadNumber(ar, u"DefaultPingTime", DefaultPingTime);
    ReadNumber(ar, u"MaxProcessingRetries", MaxProcessingRetries);
    ReadNumber(ar, u"WaitTimeAfterProcessing", WaitTimeAfterProcessing);
    BYTE priority = BYTE(defPriority);
    ReadNumber(ar, u"defPriority", priority);
    defPriority = static_cast<signed char>(priority);
    ReadNumber(ar, u"defProtocol", defProtocol);
    const CString station = ar.GetAttrib(u"RASStation");
    if (!station.IsEmpty()) RASStation = station;
    const CString ras = ar.GetAttrib(u"useRAS");
    // Storing writes 1 or 0, but loading accepts true as well; other non-empty text switches it
    // off.
    if (!ras.IsEmpty()) useRAS = ras == CString(u"true") || ras == CString(u"1");
}
