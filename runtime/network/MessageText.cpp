// Message texts and variable state records.
#include "platform/platform.h"

#include "runtime/network/MessageText.h"

#include "platform/markup/MarkupWriter.h"
#include "platform/win32/Unicode.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cstdlib>
#include <cstring>

using MsgConnect::MCMessage;

// Converts message payloads to and from text, one byte per character, and turns a variable's state
// into an XML record and back. The record is a T element whose V child carries the value and the
// attributes S, Q, CM and US. VariableStateToXML either writes it directly or goes through the
// archive, and both ways must agree because the same readers parse the result. Payloads need no
// terminating zero, since DataSize bounds the scan.
void GetMessageText(const MCMessage& message, CString& text) {
    text.Empty();
    if (message.DataSize == 0 || !message.Data) return;
    const char* bytes = static_cast<const char*>(message.Data);
    // An embedded zero ends the text.
    text = CString(plat::FromLatin1(std::string_view(bytes, strnlen(bytes, message.DataSize))));
}

// The old payload is freed, so Data must be null or a block that free accepts. An empty text
// leaves it null with size 0; otherwise no terminating zero is stored and DataSize alone marks the
// end.
void SetMessageText(MCMessage& message, const CString& text) {
    free(message.Data);
    message.Data = nullptr;
    message.DataSize = 0;
    const size_t n = size_t(text.GetLength());
    if (n == 0) return;
    char* bytes = static_cast<char*>(MsgConnect::AllocBuffer(int64_t(n)));
    const char16_t* s = text.GetString();
    // Works per UTF-16 unit: U+00E9 stays the byte E9, U+20AC becomes one question mark, and a
    // character stored as a surrogate pair becomes two.
    for (size_t i = 0; i < n; ++i) bytes[i] = s[i] <= 0xFF ? char(s[i]) : '?';
    message.Data = bytes;
    message.DataSize = uint32_t(n);
}

namespace {
// "%0<width>d".
char16_t* AppendPadded(char16_t* out, int value, int width) {
    char16_t digits[12];
    int n = 0;
    // Negating as unsigned also works for the smallest int, whose magnitude does not fit an int.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) {
        *out++ = u'-';
        // The sign counts towards the width, as in printf: -1 at width 4 leaves room for two zeros
        // and gives -001, at width 2 it gives -1.
        --width;
    }
    for (int pad = width - n; pad > 0; --pad) *out++ = u'0';
    while (n) *out++ = digits[--n];
    return out;
}

// "%04d-%02d-%02dT%02d:%02d:%02dZ" of a stamp's parts, from one reading of
// it; an invalid stamp gives -1 for every part.
struct StampText {
    explicit StampText(const COleDateTime& t) {
        SYSTEMTIME st{};
        const bool valid = t.GetAsSystemTime(st);
        const int parts[6] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
        static const char16_t kAfter[6] = {u'-', u'-', u'T', u':', u':', u'Z'};
        char16_t* p = text;
        for (int i = 0; i < 6; ++i) {
            // An invalid stamp therefore reads -001--1--1T-1:-1:-1Z.
            p = AppendPadded(p, valid ? parts[i] : -1, i == 0 ? 4 : 2);
            *p++ = kAfter[i];
        }
        *p = 0;
    }
    char16_t text[80];
};

bool WritesStatistics(const CDBVariableObj* variable) {
    // The collection can hold null slots, so its having entries does not yet mean there are
    // statistics to write.
    for (const CStatisticDataValue* set : variable->Statistics)
        if (set) return true;
    return false;
}

// The record of a variable with statistics or members, through the archive.
CString RecordThroughArchive(CDBVariableObj* variable, VARIANT& value, BOOL withStatistics, const WORD* quality) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"T");
    ar.IntoElem();
    ar.WriteVariant(u"V", value);
    // S, Q, CM and US belong to V, the element just written, so they must be set before statistics
    // or members add further elements.
    ar.SetAttrib(u"S", StampText(variable->TimeStamp).text);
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
}  // namespace

// A read answers with this record; most variables have neither statistics
// nor members, and their record is written straight to text, the same text
// the archive gives.
CString VariableStateToXML(CDBVariableObj* variable, BOOL withStatistics, const WORD* quality) {
    if (!variable) return CString();
    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, FALSE);
    CString text;
    const char16_t* type = nullptr;
    // FormatVariant comes last in the chain, so text and type are filled only when the cheaper
    // tests pass, and are used only when it reports plain text.
    const bool plain =
        variable->Type != enum_VAR_TYPE_STRUCT && !(variable->StatisticData && variable->StructCopy) &&
        !(withStatistics && WritesStatistics(variable)) &&
        markup::CMarkupArchive::FormatVariant(value, text, type) == markup::CMarkupArchive::VariantForm::Text;
    if (!plain) {
        CString record = RecordThroughArchive(variable, value, withStatistics, quality);
        VariantClear(&value);
        return record;
    }
    // The formatted text is all that is still needed of the value, so the variant is released
    // here; the archive branch clears it on its own way out.
    VariantClear(&value);
    const CString& comment = variable->LastChangeComment;
    CMarkupWriter w(size_t(text.GetLength() + comment.GetLength() + variable->Reserved.GetLength()) + 112);
    w.Open(u"T");
    w.Open(u"V");
    w.Attrib(u"xsi:type", type);
    // Names and order of the attributes must match RecordThroughArchive, so a change to one
    // belongs in the other too. A quality passed in replaces the variable's own.
    w.Attrib(u"S", StampText(variable->TimeStamp).text);
    w.Attrib(u"Q", unsigned(quality ? *quality : variable->GetQuality()));
    w.Attrib(u"CM", comment.GetString());
    w.Attrib(u"US", variable->Reserved.GetString());
    w.Text(text.GetString());
    return w.Finish();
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
    // The compare-and-set path needs both the expected value and the expected stamp. With either
    // one null the value is set unconditionally and changed stays false.
    auto store = [&](const WORD* quality, const COleDateTime* when) -> BOOL {
        if (!expectedValue || !expectedTimeStamp)
            return variable->SetValue(&value, changer, FALSE, quality, when, changeText, nullptr, comment);
        return variable->CompareAndSetValue(*expectedValue, *expectedTimeStamp, &value, changer, FALSE, quality, when,
                                            changeText, comment, &changed);
    };
    if (ar.ReadVariant(u"V", value)) {
        if (variable->NetEnableQuality) {
            DATE stamp = 0;
            // Starts from the variable's present quality, so that a record without Q has a
            // sensible value to fall back on. A stamp that cannot be parsed is passed on as null.
            WORD quality = variable->GetQuality();
            const bool haveStamp = markup::CMarkupArchive::ParseIsoDateTime(ar.GetAttrib(u"S").GetString(), stamp);
            ar.ReadWordAttrib(u"Q", quality);
            COleDateTime when(stamp);
            result = WORD(store(&quality, haveStamp ? &when : nullptr));
        } else {
            result = WORD(store(nullptr, nullptr));
        }
    }
    // Cleared before the early return below, so both ways out release the value.
    VariantClear(&value);
    if (changed) {
        // The other writer's value stands whole: no members of the record.
        if (changedMeanwhile) *changedMeanwhile = true;
        return 0;
    }
    if (withStatistics) variable->ReadStatistics(ar);
    // Reading the value moved the archive's position on to V; the search for the members has to
    // start again from the first child of T.
    ar.ResetMainPos();
    if (variable->Type == enum_VAR_TYPE_STRUCT) {
        CMapStringToString members;
        ReadStringMap(ar, u"IS", members);
        // A record without members leaves the existing ones untouched instead of emptying them.
        if (!members.IsEmpty()) variable->SetStringMembers(members, changer);
    }
    variable->ReadMemberStatistics(ar, u"IT");
    return result;
}

bool ReadVariableStateQuality(const CString& text, WORD& quality) {
    markup::CMarkupArchive ar(0);
    if (!ar.SetDoc(text.GetString()) || !ar.FindElem(u"T")) return false;
    ar.IntoElem();
    // True means that Q was present and not empty; on false the caller's quality keeps its value.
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
    // Written straight to the fields, without SetValue, so value, quality and stamp stay as they
    // are. An empty attribute clears its field, but a record without V changes neither.
    variable->LastChangeComment = ar.GetAttrib(u"CM");
    variable->Reserved = ar.GetAttrib(u"US");
    return TRUE;
}
