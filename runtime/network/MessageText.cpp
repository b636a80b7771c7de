// Message texts and variable state records.
#include "platform/platform.h"

#include "runtime/network/MessageText.h"

#include "platform/win32/Unicode.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cstdlib>
#include <cstring>

using MsgConnect::MCMessage;

void GetMessageText(const MCMessage& message, CString& text) {
    text.Empty();
    if (message.DataSize == 0 || !message.Data) return;
    const char* bytes = static_cast<const char*>(message.Data);
    // An embedded zero ends the text.
    const size_t n = strnlen(bytes, message.DataSize);
    text = CString(plat::FromLatin1(std::string_view(bytes, n)).c_str());
}

void SetMessageText(MCMessage& message, const CString& text) {
    free(message.Data);
    message.Data = nullptr;
    message.DataSize = 0;
    const std::string narrow = plat::ToLatin1(std::u16string_view(text.GetString(), size_t(text.GetLength())));
    const size_t n = size_t(text.GetLength());
    if (n == 0) return;
    message.Data = MsgConnect::AllocBuffer(int64_t(n));
    memset(message.Data, 0, n);
    memcpy(message.Data, narrow.data(), std::min(n, narrow.size()));
    message.DataSize = uint32_t(n);
}

namespace {
CString FormatStamp(const COleDateTime& t) {
    CString s;
    s.Format(u"%04d-%02d-%02dT%02d:%02d:%02dZ", t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(),
             t.GetSecond());
    return s;
}
}  // namespace

CString VariableStateToXML(CDBVariableObj* variable, BOOL withStatistics, const WORD* quality) {
    if (!variable) return CString();
    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, FALSE);
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"T");
    ar.IntoElem();
    ar.WriteVariant(u"V", value);
    VariantClear(&value);
    ar.SetAttrib(u"S", FormatStamp(variable->TimeStamp).GetString());
    ar.SetAttrib(u"Q", unsigned(quality ? *quality : variable->GetQuality()));
    ar.SetAttrib(u"CM", variable->LastChangeComment.GetString());
    ar.SetAttrib(u"US", variable->Reserved.GetString());
    if (withStatistics) variable->WriteStatistics(ar);
    if (variable->Type == enum_VAR_TYPE_STRUCT) {
        CMapStringToString members;
        variable->GetStringMembers(members);
        WriteStringMap(ar, u"IS", members);
    }
    variable->WriteMemberStatistics(ar, u"IT");
    ar.OutOfElem();
    return ar.GetDoc();
}

WORD VariableStateFromXML(CDBVariableObj* variable, const CString& text, CPropertyBaseUpdater* changer,
                          BOOL withStatistics, LPCTSTR changeText, LPCTSTR comment, const VARIANT* expectedValue,
                          const COleDateTime* expectedTimeStamp, bool* changedMeanwhile) {
    if (changedMeanwhile) *changedMeanwhile = false;
    if (!variable) return 0;
    markup::CMarkupArchive ar(0);
    if (!ar.SetDoc(text.GetString()) || !ar.FindElem(u"T")) return 0;
    ar.IntoElem();
    WORD result = 0;
    bool changed = false;
    VARIANT value;
    VariantInit(&value);
    auto store = [&](const WORD* quality, const COleDateTime* when) -> BOOL {
        if (!expectedValue || !expectedTimeStamp)
            return variable->SetValue(&value, changer, FALSE, quality, when, changeText, nullptr, comment);
        return variable->CompareAndSetValue(*expectedValue, *expectedTimeStamp, &value, changer, FALSE, quality, when,
                                            changeText, comment, &changed);
    };
    if (ar.ReadVariant(u"V", value)) {
        if (variable->NetEnableQuality) {
            DATE stamp = 0;
            WORD quality = variable->GetQuality();
            const bool haveStamp = markup::CMarkupArchive::ParseIsoDateTime(ar.GetAttrib(u"S").GetString(), stamp);
            ar.ReadWordAttrib(u"Q", quality);
            COleDateTime when(stamp);
            result = WORD(store(&quality, haveStamp ? &when : nullptr));
        } else {
            result = WORD(store(nullptr, nullptr));
        }
    }
    VariantClear(&value);
    if (changed) {
        // The other writer's value stands whole: no members of the record.
        if (changedMeanwhile) *changedMeanwhile = true;
        return 0;
    }
    if (withStatistics) variable->ReadStatistics(ar);
    ar.ResetMainPos();
    if (variable->Type == enum_VAR_TYPE_STRUCT) {
        CMapStringToString members;
        ReadStringMap(ar, u"IS", members);
        if (!members.IsEmpty()) variable->SetStringMembers(members, changer);
    }
    variable->ReadMemberStatistics(ar, u"IT");
    return result;
}

bool ReadVariableStateQuality(const CString& text, WORD& quality) {
    markup::CMarkupArchive ar(0);
    if (!ar.SetDoc(text.GetString()) || !ar.FindElem(u"T")) return false;
    ar.IntoElem();
    if (!ar.FindElem(u"V") || ar.GetAttrib(u"Q").IsEmpty()) return false;
    ar.ReadWordAttrib(u"Q", quality);
    return true;
}

BOOL ReadVariableStateNotes(CDBVariableObj* variable, const CString& text) {
    if (!variable) return FALSE;
    markup::CMarkupArchive ar(0);
    if (!ar.SetDoc(text.GetString()) || !ar.FindElem(u"T")) return FALSE;
    ar.IntoElem();
    if (!ar.FindElem(u"V")) return FALSE;
    variable->LastChangeComment = ar.GetAttrib(u"CM");
    variable->Reserved = ar.GetAttrib(u"US");
    return TRUE;
}
