// Settings tables: an object's stored settings as rows, each naming the
// setting's XML element and attribute, how it is written there and in the
// binary form, its default and its place in the binary form. The XML and the
// binary readers and writers walk the same rows, so the two forms cannot
// disagree on a setting's spelling, type or default.
#pragma once

#include "platform/mfc/Archive.h"
#include "platform/mfc/String.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace settings {

// A setting's value on its way between the member and a stored form.
struct Value {
    long long number = 0;
    double real = 0.0;
    CString text;

    template <class T>
    static Value Of(const T& v) {
        Value out;
        if constexpr (std::is_same_v<T, CString>)
            out.text = v;
        else if constexpr (std::is_floating_point_v<T>)
            out.real = v;
        else
            out.number = static_cast<long long>(v);
        return out;
    }
    template <class T>
    T As() const {
        if constexpr (std::is_same_v<T, CString>)
            return text;
        else if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(real);
        else if constexpr (std::is_same_v<T, bool>)
            return number != 0;
        else
            return static_cast<T>(number);
    }
};

// The XML form of a setting.
enum class Xml : BYTE {
    Flag,  // "1" or "0"; "true" or "1" read as set, other text as clear
    Unsigned,  // decimal of the 32-bit unsigned value
    Signed,  // decimal of the 32-bit signed value
    Real,  // the archive's number format
    Text,  // as it is; a missing attribute reads as empty
    TextKept,  // as it is; a missing or empty attribute leaves the member
};

// When the XML writer writes a setting; "all" is the object's switch to
// write every setting.
enum class When : BYTE {
    Always,
    Changed,  // away from its default
    ChangedOrAll,  // away from its default, or all asked for
    ChangedUnlessAll,  // away from its default, and all not asked for
};

// The binary form of a setting, in the archive's byte order.
enum class Bin : BYTE { Flag, U8, U16, U32, I16, I32, F64, Str };

template <class O>
struct Row {
    int place;  // its place in the binary form; below 0: XML only
    const char16_t* element;  // nullptr: the element the caller stands on
    const char16_t* key;  // nullptr: binary only (the element's data, kept by the object)
    Xml xml;
    When when;
    Bin bin;
    double def;  // numbers and flags; a text's default is empty
    Value (*get)(const O&);
    void (*set)(O&, const Value&);
};

template <class O>
class Table {
public:
    static constexpr int kNoLimit = 0x7FFFFFFF;

    Table(std::initializer_list<Row<O>> rows) : m_rows(rows) {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].place >= 0) m_binary.push_back(i);
        std::sort(m_binary.begin(), m_binary.end(),
                  [&](size_t a, size_t b) { return m_rows[a].place < m_rows[b].place; });
        // Two rows in one place would both be written there.
        assert(std::adjacent_find(m_binary.begin(), m_binary.end(), [&](size_t a, size_t b) {
                   return m_rows[a].place == m_rows[b].place;
               }) == m_binary.end());
    }

    // The attributes of one element (the current one of the archive), in
    // the table's order; with a last place, only the rows up to it.
    void Write(markup::CMarkupArchive& ar, const O& o, const char16_t* element, bool all, int last = kNoLimit) const {
        for (const Row<O>& row : m_rows) {
            if (!row.key || !SameElement(row.element, element) || row.place > last) continue;
            const Value v = row.get(o);
            if (Wanted(row, v, all)) WriteOne(ar, row, v);
        }
    }
    void Read(const markup::CMarkupArchive& ar, O& o, const char16_t* element, int last = kNoLimit) const {
        for (const Row<O>& row : m_rows)
            if (row.key && SameElement(row.element, element) && row.place <= last) ReadOne(ar, row, o);
    }

    // The rows whose places are first to last, in the order of their places.
    void Store(CArchive& ar, const O& o, int first, int last) const {
        for (size_t i : m_binary) {
            const Row<O>& row = m_rows[i];
            if (row.place >= first && row.place <= last) StoreOne(ar, row, row.get(o));
        }
    }
    void Load(CArchive& ar, O& o, int first, int last) const {
        for (size_t i : m_binary) {
            const Row<O>& row = m_rows[i];
            if (row.place >= first && row.place <= last) row.set(o, LoadOne(ar, row));
        }
    }

private:
    static bool SameElement(const char16_t* a, const char16_t* b) {
        if (!a || !b) return a == b;
        return std::char_traits<char16_t>::compare(a, b, std::char_traits<char16_t>::length(a) + 1) == 0;
    }

    static bool Wanted(const Row<O>& row, const Value& v, bool all) {
        bool changed;
        if (row.xml == Xml::Text || row.xml == Xml::TextKept)
            changed = !v.text.IsEmpty();
        else if (row.xml == Xml::Real)
            changed = v.real != row.def;
        else if (row.xml == Xml::Flag)
            changed = (v.number != 0) != (row.def != 0);
        else
            changed = v.number != static_cast<long long>(row.def);
        switch (row.when) {
        case When::Always: return true;
        case When::Changed: return changed;
        case When::ChangedOrAll: return changed || all;
        case When::ChangedUnlessAll: return changed && !all;
        }
        return false;
    }

    static void WriteOne(markup::CMarkupArchive& ar, const Row<O>& row, const Value& v) {
        switch (row.xml) {
        case Xml::Flag: ar.SetAttrib(row.key, v.number ? u"1" : u"0"); break;
        case Xml::Unsigned: ar.SetAttrib(row.key, drawxml::U(static_cast<DWORD>(v.number))); break;
        case Xml::Signed: ar.SetAttrib(row.key, drawxml::D(static_cast<int>(v.number))); break;
        case Xml::Real: ar.SetDoubleAttrib(row.key, v.real); break;
        case Xml::Text:
        case Xml::TextKept: ar.SetAttrib(row.key, v.text); break;
        }
    }

    static void ReadOne(const markup::CMarkupArchive& ar, const Row<O>& row, O& o) {
        Value v;
        switch (row.xml) {
        case Xml::Flag: {
            bool flag = false;
            if (!drawxml::ReadBool(ar, row.key, flag)) return;
            v.number = flag ? 1 : 0;
            break;
        }
        case Xml::Unsigned:
        case Xml::Signed:
            if (!drawxml::ReadInt(ar, row.key, v.number)) return;
            break;
        case Xml::Real:
            v = row.get(o);
            ar.ReadDoubleAttrib(row.key, v.real);
            break;
        case Xml::Text: v.text = ar.GetAttrib(row.key); break;
        case Xml::TextKept:
            v.text = ar.GetAttrib(row.key);
            if (v.text.IsEmpty()) return;
            break;
        }
        row.set(o, v);
    }

    static void StoreOne(CArchive& ar, const Row<O>& row, const Value& v) {
        switch (row.bin) {
        case Bin::Flag: ar << static_cast<BYTE>(v.number ? 1 : 0); break;
        case Bin::U8: ar << static_cast<BYTE>(v.number); break;
        case Bin::U16: ar << static_cast<WORD>(v.number); break;
        case Bin::U32: ar << static_cast<uint32_t>(v.number); break;
        case Bin::I16: ar << static_cast<short>(v.number); break;
        case Bin::I32: ar << static_cast<int32_t>(v.number); break;
        case Bin::F64: ar << v.real; break;
        case Bin::Str: ar << v.text; break;
        }
    }

    template <class T>
    static long long Raw(CArchive& ar) {
        T v{};
        ar >> v;
        return static_cast<long long>(v);
    }

    static Value LoadOne(CArchive& ar, const Row<O>& row) {
        Value v;
        switch (row.bin) {
        case Bin::Flag: v.number = Raw<BYTE>(ar) != 0; break;
        case Bin::U8: v.number = Raw<BYTE>(ar); break;
        case Bin::U16: v.number = Raw<WORD>(ar); break;
        case Bin::U32: v.number = Raw<uint32_t>(ar); break;
        case Bin::I16: v.number = Raw<short>(ar); break;
        case Bin::I32: v.number = Raw<int32_t>(ar); break;
        case Bin::F64: ar >> v.real; break;
        case Bin::Str: ar >> v.text; break;
        }
        return v;
    }

    std::vector<Row<O>> m_rows;
    std::vector<size_t> m_binary;  // rows with a binary place, by place
};

}  // namespace settings

// The reader and the writer of one member of Type (bit-fields too, which have
// no member pointer): the last two columns of a row.
#define SHMI_SETTING(Type, member)                                                                                     \
    [](const Type& o) { return ::settings::Value::Of(o.member); },                                                     \
        [](Type& o, const ::settings::Value& v) { o.member = v.As<std::remove_cvref_t<decltype(o.member)>>(); }
