// The list-window frame's shared runs of the stored forms: the kinds write
// the same head and tail around their own settings, in XML and in the
// compiled screen file.
#include "platform/platform.h"

#include "runtime/drawing/viewers/ListWindowFrame.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using namespace drawxml;
using namespace drawarchive;

void CListWindowFrame::StoreXMLHead(markup::CMarkupArchive& ar, const char16_t* typeText) {
    WriteFramedHead(ar, *this, {.element = u"type", .word = typeText}, Border);
}

bool CListWindowFrame::ReadXMLType(markup::CMarkupArchive& ar, CString* typeText) {
    if (!ReadFramedHead(ar, *this, {.element = u"type"}, typeText)) return false;
    ValidateBrushStyles();
    return true;
}

void CListWindowFrame::SerializeXMLTail(markup::CMarkupArchive& ar) {
    CString unused;
    ::SerializeXMLTextElement(*this, ar, unused, ListFont, u"ListFont");
    CDrawObj::SerializeXML(ar);
}

void CListWindowFrame::SerializeHead(CArchive& ar) {
    if (ar.IsStoring()) {
        StoreFramedHead(ar, LogicalRect, Brush, Pen, ListFont);
        ar << Border;
        return;
    }
    LoadFramedHead(ar, LogicalRect, Brush, Pen, ListFont);
    ar >> Border;
}

void CListWindowFrame::SerializeTail(CArchive& ar) {
    SerializeArrow(ar);
    SerializeExtFill(ar);
    CDrawObj::Serialize(ar);
    if (!ar.IsStoring()) ValidateBrushStyles();
}
