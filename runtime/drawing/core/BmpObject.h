// CBmpObject: one picture reference of a drawing object's image list: the
// text naming the picture, the image that loads and draws it, and the result
// of the last load.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

class CVOImage;
namespace markup {
class CMarkupArchive;
}

class CBmpObject : public CObject {
    DECLARE_SERIAL(CBmpObject)
public:
    CBmpObject();
    explicit CBmpObject(const CString& url);
    ~CBmpObject() override;
    CBmpObject(const CBmpObject&) = delete;
    CBmpObject& operator=(const CBmpObject&) = delete;

    // The url only.
    void Serialize(CArchive& ar) override;
    // The element "image" at the current level.
    virtual bool SerializeXML(markup::CMarkupArchive& ar);
    // Resolves Url against the base path and loads it; a failed load keeps
    // the previous result.
    bool Load(const CString& basePath);

    CVOImage& GetImage() { return *Image; }

    CString Url;
    CVOImage* Image;
    HBITMAP LoadedBitmap = nullptr;
    int LoadedWidth = 0;
    int LoadedHeight = 0;
    BYTE Changed = 1;
    CString LoadedPath;
};
