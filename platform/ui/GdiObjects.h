// The framework's GDI object wrappers: CGdiObject owns one handle and
// deletes it with the object; CPen, CBrush, CFont, CBitmap, CRgn and
// CPalette add their creation calls.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/mfc/Object.h"

// Ties the life of a GDI handle to a C++ object. The creation calls of the derived classes hand
// the new handle to Attach, which takes it only when it is not null and the wrapper is empty, so
// their result tells whether the object now holds it. A wrapper in use must therefore go through
// DeleteObject or Detach before it creates again. Detach gives the handle up without deleting it,
// and from then on the caller has to.
class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override { DeleteObject(); }
    // A copy would hold the same handle, and both destructors would delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ h) {
        if (!h || m_hObject) return FALSE;
        m_hObject = h;
        return TRUE;
    }
    HGDIOBJ Detach() {
        HGDIOBJ h = m_hObject;
        m_hObject = nullptr;
        return h;
    }
    BOOL DeleteObject() {
        if (!m_hObject) return FALSE;
        // Detach empties the member first, so the wrapper is free for a new handle whatever the
        // system call answers.
        const BOOL ok = ::DeleteObject(Detach());
        return ok;
    }
    int GetObject(int size, void* out) const { return m_hObject ? ::GetObjectW(m_hObject, size, out) : 0; }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot report failure; GetSafeHandle is null after one.
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
    BOOL CreatePatternBrush(HBITMAP bmp) { return Attach(::CreatePatternBrush(bmp)); }
    // Makes a brush of its own, because the destructor deletes the handle and the brushes of
    // GetSysColorBrush belong to the system. The colour is read once, so a later change of system
    // colours needs a new brush.
    BOOL CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    BOOL GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof *lf, lf) != 0; }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data) {
        return Attach(::CreateBitmap(w, h, planes, bits, data));
    }
    BOOL CreateCompatibleBitmap(HDC dc, int w, int h) { return Attach(::CreateCompatibleBitmap(dc, w, h)); }
    // A bitmap resource of the program (see plat::RegisterBitmapResource).
    BOOL LoadBitmap(UINT id);
    BOOL GetBitmap(BITMAP* bm) const { return GetObject(sizeof *bm, bm) != 0; }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(const RECT* r) { return Attach(::CreateRectRgnIndirect(r)); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    // The result goes into the region held here, which must exist beforehand; an empty one from
    // CreateRectRgn(0, 0, 0, 0) will do. With RGN_COPY b is not used and may be null.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
        return ::CombineRgn(*this, a ? static_cast<HRGN>(*a) : nullptr, b ? static_cast<HRGN>(*b) : nullptr, mode);
    }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

class CPalette : public CGdiObject {
public:
    BOOL CreatePalette(const LOGPALETTE* p) { return Attach(::CreatePalette(p)); }
    operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
};
