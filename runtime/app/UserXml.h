// The value forms of the user and group records: numbers as "%u", booleans
// as "1"/"0", the password time as local time with a trailing "Z". Reading
// leaves a field unchanged when its attribute is missing, empty or does not
// parse.
#pragma once

#include "platform/platform.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace userxml {

inline void WriteNumber(markup::CMarkupArchive& ar, const char16_t* name, DWORD value) {
    CString text;
    text.Format(u"%u", value);
    ar.SetAttrib(name, text);
}

inline void WriteBool(markup::CMarkupArchive& ar, const char16_t* name, bool value) {
    ar.SetAttrib(name, value ? u"1" : u"0");
}

inline bool ReadText(markup::CMarkupArchive& ar, const char16_t* name, CString& value) {
    const CString text = ar.GetAttrib(name);
    if (text.IsEmpty()) return false;
    value = text;
    return true;
}

// Decimal digits only, within 32 bits.
inline bool ReadNumber(markup::CMarkupArchive& ar, const char16_t* name, DWORD& value) {
    const CString text = ar.GetAttrib(name);
    if (text.IsEmpty()) return false;
    uint64_t v = 0;
    for (char16_t c : std::u16string_view(text.GetString())) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > 0xFFFFFFFFull) return false;
    }
    value = DWORD(v);
    return true;
}

inline void ReadBool(markup::CMarkupArchive& ar, const char16_t* name, bool& value) {
    const CString text = ar.GetAttrib(name);
    if (!text.IsEmpty()) value = text.CompareNoCase(u"true") == 0 || text == u"1";
}

inline void WriteLocalTime(markup::CMarkupArchive& ar, const char16_t* name, const COleDateTime& time) {
    CString text;
    text.Format(u"%04d-%02d-%02dT%02d:%02d:%02dZ", time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(),
                time.GetMinute(), time.GetSecond());
    ar.SetAttrib(name, text);
}

inline void ReadLocalTime(markup::CMarkupArchive& ar, const char16_t* name, COleDateTime& time) {
    const CString text = ar.GetAttrib(name);
    DATE value = 0;
    if (!text.IsEmpty() && markup::CMarkupArchive::ParseIsoDateTime(text, value)) time = COleDateTime(value);
}

} // namespace userxml
