// The value forms of the user and group records: numbers as "%u", booleans
// as "1"/"0", the password time as local time with a trailing "Z". Reading
// leaves a field unchanged when its attribute is missing, empty or does not
// parse. Each record is written and read from one list of its fields.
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

// One attribute of a stored record: its name, its value form and the member
// it is read into and written from.
struct Field {
    enum Kind { Text, Number, Bool, Level, LocalTime };
    const char16_t* name;
    Kind kind;
    void* member;
};
inline Field TextField(const char16_t* name, CString& m) { return {name, Field::Text, &m}; }
inline Field NumberField(const char16_t* name, DWORD& m) { return {name, Field::Number, &m}; }
inline Field BoolField(const char16_t* name, bool& m) { return {name, Field::Bool, &m}; }
// A 16-bit level, stored as the 32-bit form of its sign-extended value.
inline Field LevelField(const char16_t* name, SHORT& m) { return {name, Field::Level, &m}; }
inline Field LocalTimeField(const char16_t* name, COleDateTime& m) { return {name, Field::LocalTime, &m}; }

// Writes the fields as attributes of the current element, in their order.
template <size_t N>
void WriteFields(markup::CMarkupArchive& ar, const Field (&fields)[N]) {
    for (const Field& f : fields) {
        switch (f.kind) {
        case Field::Text: ar.SetAttrib(f.name, *static_cast<CString*>(f.member)); break;
        case Field::Number: WriteNumber(ar, f.name, *static_cast<DWORD*>(f.member)); break;
        case Field::Bool: WriteBool(ar, f.name, *static_cast<bool*>(f.member)); break;
        case Field::Level: WriteNumber(ar, f.name, DWORD(LONG(*static_cast<SHORT*>(f.member)))); break;
        case Field::LocalTime: WriteLocalTime(ar, f.name, *static_cast<COleDateTime*>(f.member)); break;
        }
    }
}

// Reads the fields from the attributes of the current element.
template <size_t N>
void ReadFields(markup::CMarkupArchive& ar, const Field (&fields)[N]) {
    for (const Field& f : fields) {
        switch (f.kind) {
        case Field::Text: ReadText(ar, f.name, *static_cast<CString*>(f.member)); break;
        case Field::Number: ReadNumber(ar, f.name, *static_cast<DWORD*>(f.member)); break;
        case Field::Bool: ReadBool(ar, f.name, *static_cast<bool*>(f.member)); break;
        case Field::Level: {
            auto& level = *static_cast<SHORT*>(f.member);
            DWORD value = DWORD(LONG(level));
            if (ReadNumber(ar, f.name, value)) level = SHORT(WORD(value & 0xFFFF));
            break;
        }
        case Field::LocalTime: ReadLocalTime(ar, f.name, *static_cast<COleDateTime*>(f.member)); break;
        }
    }
}

}  // namespace userxml
