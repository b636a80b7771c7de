// A picture reference's stored forms and its load from the project's
// folders, with the size and bitmap of the last load kept for drawing.
#include "platform/platform.h"

#include "runtime/drawing/core/BmpObject.h"

#include "platform/mfc/Archive.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/shell/drawing/VOImage.h"

IMPLEMENT_SERIAL(CBmpObject, CObject, 0)

CBmpObject::CBmpObject() : Image(new CVOImage) {}
CBmpObject::CBmpObject(const CString& url) : Url(url), Image(new CVOImage) {}
CBmpObject::~CBmpObject() { delete Image; }

void CBmpObject::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        ar << Url;
    else
        ar >> Url;
}

bool CBmpObject::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"image");
        ar.SetAttrib(u"url", Url);
        ar.SetAttrib(u"xlink:href", Url);
        return true;
    }
    // A fresh read drops what the last load cached.
    delete Image;
    Image = new CVOImage;
    LoadedBitmap = nullptr;
    if (!ar.FindElem(u"image")) return true;
    Url = ar.GetAttrib(u"url");
    // Inline picture data ("data:image/...;base64,") is not decoded.
    return true;
}

bool CBmpObject::Load(const CString& basePath) {
    CString path = Url;
    ResolveProjectPath(basePath, path);
    path.MakeLower();
    if (!Image->Load(nullptr, path)) return false;
    LoadedWidth = Image->GetWidth();
    LoadedHeight = Image->GetHeight();
    LoadedPath = path;
    LoadedBitmap = Image->GetBitmap();
    Changed = 1;
    return true;
}
