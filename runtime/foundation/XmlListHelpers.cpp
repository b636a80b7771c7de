// String lists, column lists, string maps and point lists in XML archives.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace {

CString NumberedName(const char16_t* prefix, UINT i) {
    CString name;
    name.Format(u"%s%u", prefix, i);
    return name;
}

// Reads the list attributes of the current element in order until the first
// index that neither naming has ("n0" ..., or the bare numbers of older files).
template <class Add>
void ReadNumberedAttribs(const markup::CMarkupArchive& ar, Add add) {
    for (UINT i = 0;; ++i) {
        CString value = ar.GetAttrib(NumberedName(u"n", i).GetString());
        if (value.IsEmpty()) value = ar.GetAttrib(NumberedName(u"", i).GetString());
        if (value.IsEmpty()) return;
        add(value);
    }
}

void ReadItems(markup::CMarkupArchive& ar, CMapStringToString& map) {
    while (ar.FindElem(u"item")) {
        const CString key = ar.GetAttrib(u"key");
        if (key.IsEmpty()) return;
        map.SetAt(key.GetString(), ar.GetAttrib(u"value").GetString());
    }
}

// An optionally signed decimal number after optional blanks, as %d reads it.
bool ParseInt(const char16_t*& p, LONG& out) {
    while (*p == u' ' || *p == u'\t') ++p;
    const char16_t* q = p;
    bool negative = false;
    if (*q == u'-' || *q == u'+') negative = *q++ == u'-';
    if (*q < u'0' || *q > u'9') return false;
    int64_t value = 0;
    for (; *q >= u'0' && *q <= u'9'; ++q)
        if (value <= INT32_MAX)  // keep reading digits, saturate the value
            value = value * 10 + (*q - u'0');
    value = negative ? -value : value;
    out = LONG(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    p = q;
    return true;
}

}  // namespace

void WriteStringList(markup::CMarkupArchive& ar, const char16_t* element, const CStringList& list) {
    ar.AddElem(element);
    UINT i = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        ar.SetAttrib(NumberedName(u"n", i++).GetString(), list.GetNext(pos).GetString());
}

void ReadStringList(markup::CMarkupArchive& ar, const char16_t* element, CStringList& list) {
    list.RemoveAll();
    if (ar.FindElem(element)) ReadNumberedAttribs(ar, [&](const CString& v) { list.AddTail(v); });
}

void WriteColumnList(markup::CMarkupArchive& ar, const CStringArray& columns) {
    ar.AddElem(u"ColumnList");
    for (INT_PTR i = 0; i < columns.GetSize(); ++i)
        ar.SetAttrib(NumberedName(u"n", UINT(i)).GetString(), columns[i].GetString());
}

void ReadColumnList(markup::CMarkupArchive& ar, CStringArray& columns) {
    columns.RemoveAll();
    if (ar.FindElem(u"ColumnList")) ReadNumberedAttribs(ar, [&](const CString& v) { columns.Add(v); });
}

void WriteStringMap(markup::CMarkupArchive& ar, const char16_t* element, const CMapStringToString& map) {
    ar.AddElem(element);
    ar.IntoElem();
    CString key, value;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        map.GetNextAssoc(pos, key, value);
        ar.AddElem(u"item");
        ar.SetAttrib(u"key", key.GetString());
        ar.SetAttrib(u"value", value.GetString());
    }
    ar.OutOfElem();
}

void ReadStringMap(markup::CMarkupArchive& ar, const char16_t* element, CMapStringToString& map) {
    map.RemoveAll();
    if (ar.FindElem(element)) {
        ar.IntoElem();
        ReadItems(ar, map);
        ar.OutOfElem();
    }
    if (map.GetCount() == 0) ReadItems(ar, map);
}

void WritePointsAttrib(markup::CMarkupArchive& ar, const POINT* points, int count) {
    CString text, pair;
    for (int i = 0; i < count; ++i) {
        pair.Format(u"%d,%d", points[i].x, points[i].y);
        if (i) text += u" ";
        text += pair;
    }
    ar.SetAttrib(u"points", text.GetString());
}

int ReadPointsAttrib(markup::CMarkupArchive& ar, POINT* points, int capacity) {
    const CString text = ar.GetAttrib(u"points");
    int commas = 0;
    for (int i = 0; i < text.GetLength(); ++i) commas += text[i] == u',';
    if (!points) return commas;
    const int limit = std::min(commas, std::max(capacity, 0));
    int parsed = 0;
    const char16_t* p = text.GetString();
    while (parsed < limit) {
        const char16_t* q = p;
        POINT pt{};
        if (ParseInt(q, pt.x) && *q == u',' && ParseInt(++q, pt.y)) points[parsed++] = pt;
        const char16_t* blank = p;
        while (*blank && *blank != u' ') ++blank;
        if (!*blank) break;
        p = blank + 1;
    }
    return parsed;
}
