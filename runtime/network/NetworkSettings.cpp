// Reading the network services settings.
#include "platform/platform.h"

#include "runtime/network/NetworkSettings.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

CNetworkServicesSettings::CNetworkServicesSettings() {
    Local.Enabled = false;
    TCP.Enabled = true;
    TCP.Port = 12233;
    UDP.Enabled = false;
    UDP.Port = 12533;
    HTTP.Enabled = false;
    HTTP.Port = 8888;
}

namespace {
void ReadText(markup::CMarkupArchive& ar, const char16_t* name, CString& v) {
    CString t = ar.GetAttrib(name);
    if (!t.IsEmpty()) v = t;
}
void ReadU16(markup::CMarkupArchive& ar, const char16_t* name, uint16_t& v) {
    WORD w = v;
    ar.ReadWordAttrib(name, w);
    v = w;
}
void ReadU8(markup::CMarkupArchive& ar, const char16_t* name, uint8_t& v) {
    BYTE b = v;
    ar.ReadByteAttrib(name, b);
    v = b;
}
void ReadU32(markup::CMarkupArchive& ar, const char16_t* name, uint32_t& v) {
    DWORD d = v;
    ar.ReadDWordAttrib(name, d);
    v = d;
}
void ReadI32(markup::CMarkupArchive& ar, const char16_t* name, int32_t& v) {
    LONG l = v;
    ar.ReadLongAttrib(name, l);
    v = l;
}
void ReadBool(markup::CMarkupArchive& ar, const char16_t* name, bool& v) { ar.ReadBoolAttrib(name, v); }
void ReadRange(markup::CMarkupArchive& ar, CNetTransportSettings& t) {
    t.StartingIPAddress = ar.GetAttrib(u"StartingIPAddress");
    if (t.StartingIPAddress.IsEmpty()) t.StartingIPAddress = u"0.0.0.0";
    t.EndingIPAddress = ar.GetAttrib(u"EndingIPAddress");
    if (t.EndingIPAddress.IsEmpty()) t.EndingIPAddress = u"255.255.255.255";
}
void ReadTransformers(markup::CMarkupArchive& ar, CNetTransportSettings& t) {
    ReadBool(ar, u"Compress", t.Compress);
    ReadBool(ar, u"Encrypt", t.Encrypt);
    ReadU8(ar, u"Sealing", t.Sealing);
    ReadU32(ar, u"MaxMsgSize", t.MaxMsgSize);
}
void ReadSocks(markup::CMarkupArchive& ar, CNetTransportSettings& t) {
    ReadBool(ar, u"UseSOCKS", t.UseSOCKS);
    ReadText(ar, u"SOCKSServer", t.SOCKSServer);
    ReadU16(ar, u"SOCKSPort", t.SOCKSPort);
    ReadText(ar, u"SOCKSUSer", t.SOCKSUser);
    ReadU8(ar, u"SOCKSVer", t.SOCKSVer);
    ReadU8(ar, u"SOCKSAuth", t.SOCKSAuth);
    ReadBool(ar, u"SOCKSResAdd", t.SOCKSResAdd);
}
void ReadStream(markup::CMarkupArchive& ar, CNetTransportSettings& t) {
    ReadU16(ar, u"Port", t.Port);
    ReadU32(ar, u"Inactivity", t.Inactivity);
    ReadU32(ar, u"MaxTimeout", t.MaxTimeout);
    ReadI32(ar, u"ThreadPoolSize", t.ThreadPoolSize);
    ReadU32(ar, u"ClientThreadLimit", t.ClientThreadLimit);
    ReadTransformers(ar, t);
    ReadU32(ar, u"SocketAttemptsToConnect", t.SocketAttemptsToConnect);
    ReadU32(ar, u"SocketAttemptsInterval", t.SocketAttemptsInterval);
    ReadText(ar, u"BindSourceIP", t.BindSourceIP);
    ReadU32(ar, u"OutgoingMaxSpeed", t.OutgoingMaxSpeed);
    ReadU32(ar, u"IncomingMaxSpeed", t.IncomingMaxSpeed);
    ReadSocks(ar, t);
    ReadBool(ar, u"AllowRouting", t.AllowRouting);
    ReadRange(ar, t);
}
void ReadFlag(markup::CMarkupArchive& ar, bool& v) { ar.ReadBoolElem(v); }
}  // namespace

void CNetworkServicesSettings::Read(markup::CMarkupArchive& ar) {
    if (ar.FindElem(u"EnableNetwork")) {
        ReadFlag(ar, EnableNetwork);
        ReadText(ar, u"DefaultUser", DefaultUser);
        ReadBool(ar, u"AllowDefaultUser", AllowDefaultUser);
        ReadBool(ar, u"LogUserActivities", LogUserActivities);
        ReadU16(ar, u"CleanUserLogFile", CleanUserLogFile);
        ReadU32(ar, u"MaxNetworkUserLogFileLength", MaxNetworkUserLogFileLength);
        ReadU32(ar, u"MaxNumberConnectedClients", MaxNumberConnectedClients);
        ReadU32(ar, u"MinuteCleanQuarantineIP", MinuteCleanQuarantineIP);
        ReadI32(ar, u"NetworkJobProcessingPoolSize", NetworkJobProcessingPoolSize);
        ReadBool(ar, u"NetworkBeepOnAttack", NetworkBeepOnAttack);
        ReadBool(ar, u"CanBeDebugged", CanBeDebugged);
        ReadU8(ar, u"NetworkMaxFailsNum", NetworkMaxFailsNum);
        ReadBool(ar, u"SOCKSUseUserPassword", SOCKSUseUserPassword);
    }
    if (ar.FindElem(u"UseLocalTransport")) {
        ReadFlag(ar, Local.Enabled);
        ReadU32(ar, u"MaxTimeout", Local.MaxTimeout);
        ReadU32(ar, u"Inactivity", Local.Inactivity);
    }
    if (ar.FindElem(u"UseTCPTransport")) {
        ReadFlag(ar, TCP.Enabled);
        ReadStream(ar, TCP);
    }
    if (ar.FindElem(u"UseUDPTransport")) {
        ReadFlag(ar, UDP.Enabled);
        ReadU16(ar, u"Port", UDP.Port);
        ReadTransformers(ar, UDP);
        ReadU32(ar, u"Inactivity", UDP.Inactivity);
        ReadText(ar, u"BindSourceIP", UDP.BindSourceIP);
        ReadBool(ar, u"AllowRouting", UDP.AllowRouting);
        ReadRange(ar, UDP);
    }
    if (ar.FindElem(u"UseHTTPTransport")) {
        ReadFlag(ar, HTTP.Enabled);
        ReadStream(ar, HTTP);
        ReadText(ar, u"ProxyAddress", HTTP.ProxyAddress);
        ReadU16(ar, u"ProxyPort", HTTP.ProxyPort);
        ReadBool(ar, u"UseProxy", HTTP.UseProxy);
    }
    if (ar.FindElem(u"BannedIPList")) {
        BannedIPList.clear();
        for (int i = 0;; ++i) {
            CString key;
            key.Format(u"n%d", i);
            CString v = ar.GetAttrib(key.GetString());
            if (v.IsEmpty()) break;
            BannedIPList.push_back(v);
        }
    }
    if (ar.FindElem(u"RoutingTable")) {
        RoutingTable.clear();
        ar.IntoElem();
        while (ar.FindElem(u"item")) RoutingTable.emplace_back(ar.GetAttrib(u"key"), ar.GetAttrib(u"value"));
        ar.OutOfElem();
    }
}
