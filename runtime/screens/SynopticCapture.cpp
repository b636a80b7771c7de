// The view's record of what changed and its painting into the memory
// bitmap, the frames of a network client's copy, and the capture of a
// screen to a bitmap file.
#include "platform/platform.h"

#include "runtime/screens/SynopticView.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/DC.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/drawing/DIBSectionCE.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/encoders/BitmapEncoder.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <algorithm>
#include <climits>

namespace {

// Past this many listed tiles, intersecting ones are always merged.
constexpr size_t kMaxUnmergedRects = 1000;
// Changes higher than this are sent in three strips at reduced quality.
constexpr int kStripHeight = 100;
// Upper bound on the rounds CaptureToFile spends calling ProcessPendingChanges on the objects
// before it paints them.
constexpr int kMaxCapturePasses = 16;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
bool Equal(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// Reversed edges are swapped, so the size tests and the tiling can count on right >= left and
// bottom >= top. An empty rectangle stays empty.
RECT Normalised(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// The smallest inflation ring (in packet steps) at which the rectangle
// contains the point; LONG_MAX when no ring ever does (a packet size of 0 in
// a direction where the point lies outside).
long RingReaching(const RECT& r, POINT p, int mx, int my) {
    // Distance divided by packet size, rounded up: 250 pixels with packets of 100 give (250 + 99)
    // / 100 = 3 steps, and exactly 200 give 2. A point inside the span needs 0 steps whatever the
    // packet size.
    auto steps = [](long distance, int packet) -> long {
        if (distance <= 0) return 0;
        if (packet <= 0) return LONG_MAX;
        return (distance + packet - 1) / packet;
    };
    // Right and bottom edges are exclusive, as in PtInRect, hence the + 1: for a rectangle ending
    // at 200, a point at x = 200 is 1 pixel outside, not 0.
    const long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    // A ring grows in both directions at once, so the slower direction decides: 3 steps across and
    // 1 step down make ring 3.
    return std::max(steps(dx, mx), steps(dy, my));
}

}  // namespace

// Does nothing for a screen without a serving client, so RecordDirtyRect can call it without
// asking who is watching.
void CSynopticView::NotifyClientScreenChanged() {
    if (CResourceSynoptic* screen = GetSynoptic())
        if (IScreenClientLink* client = screen->GetServingClient()) client->NotifyClientScreenChanged();
}

// Entry point for changes, with two separate records. A screen shown locally gathers them in the
// region m_rgnUpdate; a client copy lists rectangles, cut to the client's packet size.
// RenderNextUpdate later consumes whichever applies. With split FALSE the rectangle is recorded
// whole, which is also how the calls for the strips below end their recursion.
void CSynopticView::InvalidateScreenRect(const RECT& rect, BOOL split) {
    if (!m_bInitialised) return;
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || !screen->IsClientCopy()) {
        // IsRectEmpty also holds for reversed edges, so on this path such a rectangle is dropped,
        // while the client path puts it in order first.
        if (IsRectEmpty(&rect)) return;
        if (!m_rgnUpdate) {
            m_rgnUpdate = CreateRectRgnIndirect(&rect);
        } else {
            // CombineRgn copies the result into m_rgnUpdate, so the temporary region stays owned
            // here and is deleted at once. The accumulated region lives until RenderNextUpdate
            // deletes it.
            HRGN add = CreateRectRgnIndirect(&rect);
            CombineRgn(m_rgnUpdate, m_rgnUpdate, add, RGN_OR);
            DeleteObject(add);
        }
        return;
    }
    RECT r = Normalised(rect);
    const int mx = screen->MaxClientPacketSizeX, my = screen->MaxClientPacketSizeY;
    const int quality = screen->WebClientQuality;
    if (quality < 100 && split) m_bLowQualityPending = true;
    // A limit of 0 or less means no limit in that direction. With limits of 100 by 0, a change 80
    // wide and 900 high fits.
    const bool fits = (mx <= 0 || Width(r) <= mx) && (my <= 0 || Height(r) <= my);
    if ((mx == 0 && my == 0) || fits || !split) {
        if (quality < 100 && Height(r) > kStripHeight && split) {
            // The test is on the address, not on the coordinates: only a caller that passes
            // m_rcDrawing itself gets the whole drawing listed first, unmerged, and the next frame
            // marked for low quality.
            if (&rect == &m_rcDrawing) {
                RecordDirtyRect(r, false);
                m_bLowQualityNext = true;
            }
            // The last strip takes the remainder of the division: a height of 250 gives strips of
            // 83, 83 and 84. Neighbouring strips share only an edge, so they do not intersect and
            // are not merged with each other.
            const int third = Height(r) / 3;
            const RECT first{r.left, r.top, r.right, r.top + third};
            const RECT second{r.left, r.top + third, r.right, r.top + 2 * third};
            const RECT rest{r.left, r.top + 2 * third, r.right, r.bottom};
            InvalidateScreenRect(first, FALSE);
            InvalidateScreenRect(second, FALSE);
            InvalidateScreenRect(rest, FALSE);
            RecordDirtyRect(rest, true);
        } else {
            RecordDirtyRect(r, true);
        }
        return;
    }
    // The whole area goes into the list ahead of its tiles, so a rough picture of it can be sent
    // before the detailed ones. The flag is taken down before the tiles recurse into this method.
    if (m_bLowQualityPending) {
        RecordDirtyRect(r, false);
        m_bLowQualityPending = false;
        m_bLowQualityNext = true;
    }
    // Cuts full rows off the top until the rest fits. With limits of 100 by 100, a change of 250
    // by 130 gives a row of tiles 100, 100 and 50 wide and 100 high, then the same three 30 high,
    // and nothing is left over.
    while (Height(r) > 0 && Width(r) > 0 && ((mx > 0 && Width(r) > mx) || (my > 0 && Height(r) > my))) {
        const int rowHeight = my > 0 ? std::min<int>(my, Height(r)) : Height(r);
        const int tiles = mx > 0 ? (Width(r) + mx - 1) / mx : 1;
        for (int i = 0; i < tiles; ++i) {
            RECT tile{r.left, r.top, r.right, r.top + rowHeight};
            if (mx > 0) {
                tile.left = r.left + i * mx;
                // The last tile ends at the true right edge instead of a full packet further on,
                // so no tile reaches outside the change.
                tile.right = i == tiles - 1 ? r.right : tile.left + mx;
            }
            InvalidateScreenRect(tile, TRUE);
        }
        r.top += rowHeight;
    }
    // Reached with something left only when the width fits: a change of 80 by 250 with limits of
    // 100 loses two rows of 100 in the loop and its last 50 rows are recorded here.
    if (Height(r) > 0 && Width(r) > 0) RecordDirtyRect(r, true);
}

// Adds a rectangle to the client's list unless an equal one is there already. With merge set it
// may instead widen a listed rectangle that it intersects. The client is notified in every case,
// even when the list did not change.
void CSynopticView::RecordDirtyRect(const RECT& rect, bool merge) {
    CResourceSynoptic* screen = GetSynoptic();
    const int mx = screen ? screen->MaxClientPacketSizeX : 0, my = screen ? screen->MaxClientPacketSizeY : 0;
    {
        std::lock_guard<std::mutex> lock(m_csDirtyRects);
        bool listed = false;
        for (const RECT& r : m_listDirtyRects)
            if (Equal(r, rect)) {
                listed = true;
                break;
            }
        if (!listed) {
            bool placed = false;
            if (merge) {
                for (RECT& r : m_listDirtyRects) {
                    RECT common{};
                    // The entry for the whole drawing is passed over: it would swallow the smaller
                    // rectangles, which are wanted as separate pictures after it.
                    if (!IntersectRect(&common, &r, &rect) || Equal(r, m_rcDrawing)) continue;
                    RECT u{};
                    UnionRect(&u, &r, &rect);
                    // Without packet limits intersecting rectangles are always joined. With limits
                    // the union must stay under four packets each way: for 100 by 100, a union of
                    // 390 by 200 is accepted and one of 400 by 200 is not.
                    if ((mx == 0 && my == 0) || m_listDirtyRects.size() > kMaxUnmergedRects ||
                        (Width(u) < 4 * mx && Height(u) < 4 * my)) {
                        r = u;
                        placed = true;
                    }
                    // Only the first intersecting entry is considered. If its union is too large,
                    // the new rectangle is appended on its own, so listed rectangles may overlap.
                    break;
                }
            }
            if (!placed) m_listDirtyRects.push_back(rect);
        }
    }
    // Called after the lock is released, because m_csDirtyRects is not recursive: a client that
    // asks for the list or its count from inside the notification would otherwise block on it.
    NotifyClientScreenChanged();
}

// Returns a copy made under the lock, so the caller can walk it while further changes are being
// recorded.
std::vector<RECT> CSynopticView::GetDirtyRects() const {
    std::lock_guard<std::mutex> lock(m_csDirtyRects);
    return std::vector<RECT>(m_listDirtyRects.begin(), m_listDirtyRects.end());
}

size_t CSynopticView::GetDirtyRectCount() const {
    std::lock_guard<std::mutex> lock(m_csDirtyRects);
    return m_listDirtyRects.size();
}

// Records a change for the memory bitmap and also asks the system to repaint the window. A null
// rectangle stands for the whole client area, or the whole drawing while there is no window.
void CSynopticView::InvalidateViewRect(const RECT* rect) {
    RECT r = m_rcDrawing;
    if (rect) {
        r = *rect;
        // Anti-aliased edges and pens wider than the outline reach a pixel
        // or two outside an object's rectangle.
        InflateRect(&r, 2, 2);
    } else if (GetSafeHwnd()) {
        GetClientRect(&r);
    }
    InvalidateScreenRect(r, TRUE);
    // FALSE leaves the window background unerased, which avoids a flash before the new picture is
    // drawn.
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), &r, FALSE);
}

// The clip of the memory context is set: the background and the objects.
void CSynopticView::PaintUpdateArea(HDC dc) {
    CResourceSynoptic* screen = GetSynoptic();
    RECT clip{};
    GetClipBox(dc, &clip);
    // Kept for RenderClientFrame, which encodes just this area. It is the bounding box of the
    // clip, so for an irregular region it also covers pixels that were not repainted.
    m_rcUpdate = clip;
    CDC* cdc = CDC::FromHandle(dc);
    // The order is the stacking order: colour fill, then the background, then the objects over
    // both.
    screen->FillBackground(cdc, m_rcDrawing);
    screen->DrawBackground(cdc);
    screen->PaintObjects(dc, clip);
}

// Paints pending changes into the memory bitmap: the whole accumulated region for a local screen,
// but a single listed rectangle per call for a client copy, so a client receives its changes
// picture by picture.
void CSynopticView::RenderNextUpdate() {
    CResourceSynoptic* screen = GetSynoptic();
    // Cleared first, so a pass that paints nothing leaves an empty area behind and
    // RenderClientFrame does not send the previous one again as a PNG.
    m_rcUpdate = RECT{};
    if (!screen) return;
    if (!screen->IsClientCopy()) {
        if (!m_rgnUpdate) return;
        if (!m_dcMemory) {
            // Painted straight from the window's clip box: nothing to keep.
            DeleteObject(m_rgnUpdate);
            m_rgnUpdate = nullptr;
            return;
        }
        // SaveDC and RestoreDC bracket the clipping: RGN_AND can only narrow the existing clip, so
        // without the restore each update would shrink the area later ones can paint.
        const int saved = SaveDC(m_dcMemory);
        ExtSelectClipRgn(m_dcMemory, m_rgnUpdate, RGN_AND);
        PaintUpdateArea(m_dcMemory);
        RestoreDC(m_dcMemory, saved);
        DeleteObject(m_rgnUpdate);
        m_rgnUpdate = nullptr;
        return;
    }
    if (!m_dcMemory) return;
    RECT next{};
    {
        // Held only while an entry is chosen and removed. Painting runs without it, so new changes
        // can be recorded meanwhile.
        std::lock_guard<std::mutex> lock(m_csDirtyRects);
        if (m_listDirtyRects.empty()) return;
        const int mx = screen->MaxClientPacketSizeX, my = screen->MaxClientPacketSizeY;
        auto chosen = m_listDirtyRects.begin();
        // Without packet limits the list is served in order. With them, the rectangle nearest to
        // m_ptReference goes first, or nearest to the middle of the drawing when that point lies
        // outside it.
        if (mx != 0 || my != 0) {
            POINT p = m_ptReference;
            if (!PtInRect(&m_rcDrawing, p))
                p = POINT{m_rcDrawing.left + Width(m_rcDrawing) / 2, m_rcDrawing.top + Height(m_rcDrawing) / 2};
            // The nearest ring first; a tile no ring reaches is taken only
            // when no other is, the first listed then.
            long best = LONG_MAX;
            for (auto it = m_listDirtyRects.begin(); it != m_listDirtyRects.end(); ++it) {
                const long ring = RingReaching(*it, p, mx, my);
                // The strict comparison lets the earlier entry win a tie. Ring 0 contains the
                // point and cannot be beaten, so the search stops there.
                if (ring < best) {
                    best = ring;
                    chosen = it;
                    if (ring == 0) break;
                }
            }
        }
        next = *chosen;
        m_listDirtyRects.erase(chosen);
    }
    // InvalidateViewRect inflates by 2 and can produce edges at -2, which the memory bitmap does
    // not have. A rectangle lying wholly left of or above the bitmap becomes empty here and is
    // dropped, as it has already left the list.
    next.left = std::max<LONG>(next.left, 0);
    next.top = std::max<LONG>(next.top, 0);
    if (IsRectEmpty(&next)) return;
    const int saved = SaveDC(m_dcMemory);
    IntersectClipRect(m_dcMemory, next.left, next.top, next.right, next.bottom);
    PaintUpdateArea(m_dcMemory);
    RestoreDC(m_dcMemory, saved);
}

// Answers the request RenderClientFrame posts. m_bRepaintDone tells it that the bitmap and
// m_rcUpdate are ready. An uninitialised view withdraws the request instead, so that a later call
// can post a new one.
void CSynopticView::OnRepaintRequest() {
    if (!m_bInitialised) {
        m_bRepaintRequested = false;
        return;
    }
    RenderNextUpdate();
    m_bRepaintDone = true;
}

// Meant to be called repeatedly: one call posts a repaint request, later ones return false until
// OnRepaintRequest has run, and the next encodes the painted area. False therefore means no
// picture this time, not necessarily an error.
bool CSynopticView::RenderClientFrame(RCImage::BitmapEncoder* encoder, RCImage::IFrameStream* stream) {
    if (!encoder) return false;
    const HWND hwnd = GetSafeHwnd();
    if (!m_dcMemory) {
        MSG msg;
        while (hwnd && PeekMessageW(&msg, hwnd, WM_SYNOPTIC_REPAINT, WM_SYNOPTIC_REPAINT, PM_REMOVE)) Sleep(1);
        // With no memory bitmap there is nothing to encode; queued repaint requests for the window
        // have been removed from the message queue by now.
        return false;
    }
    if (!m_bRepaintRequested) {
        std::lock_guard<std::mutex> lock(m_csDirtyRects);
        // The request is noted only if the message was really posted. Otherwise the flag would
        // stay set with no repaint coming to complete it.
        if (!m_listDirtyRects.empty() && hwnd && ::PostMessageW(hwnd, WM_SYNOPTIC_REPAINT, 0, 0))
            m_bRepaintRequested = true;
        return false;
    }
    if (!m_bRepaintDone) return false;
    // Both flags go down before encoding, so a frame that fails to encode does not stall the
    // cycle: the next call can ask for another repaint.
    m_bRepaintRequested = false;
    m_bRepaintDone = false;
    const RECT area = m_rcUpdate;
    const int w = Width(area), h = Height(area);
    if (!encoder->IsPng()) return encoder->Encode(m_dcMemory, area.left, area.top, w, h);
    if (!stream || w <= 0 || h <= 0) return false;
    stream->SetSize(0);
    CResourceSynoptic* screen = GetSynoptic();
    const int quality = screen ? std::clamp<int>(screen->WebClientQuality, 1, 100) : 100;
    if (!screen || quality >= 100) m_bLowQualityNext = false;
    RCImage::MemoryBitmap picture(w, h);
    if (!picture.IsValid()) return false;
    if (m_bLowQualityNext) {
        // One fast, blurred frame: the picture shrunk and stretched back.
        RCImage::MemoryBitmap small(w, h);
        if (!small.IsValid()) return false;
        // Quality is a percentage per side: at 30, an area of 200 by 90 shrinks to 60 by 27. At
        // least one pixel remains, so a narrow area does not vanish.
        const int sw = std::max(1, w * quality / 100), sh = std::max(1, h * quality / 100);
        SetStretchBltMode(small.DC, HALFTONE);
        StretchBlt(small.DC, 0, 0, sw, sh, m_dcMemory, 0, 0, w, h, SRCCOPY);
        SetStretchBltMode(picture.DC, HALFTONE);
        StretchBlt(picture.DC, 0, 0, w, h, small.DC, 0, 0, sw, sh, SRCCOPY);
    } else {
        BitBlt(picture.DC, 0, 0, w, h, m_dcMemory, area.left, area.top, SRCCOPY);
    }
    if (quality < 100) {
        // 16 bits per pixel (5-6-5), widened back for the image.
        for (int y = 0; y < h; ++y) {
            uint32_t* row = picture.Row(y);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = row[x];
                // Keeps the top 5, 6 and 5 bits and refills the low ones from the high ones, so
                // full intensity survives: 0xFF becomes 0xF8, then 0xF8 | 0x07 = 0xFF. As a whole,
                // 0x123456 becomes 0x103452.
                const uint32_t r = (p >> 16) & 0xF8, g = (p >> 8) & 0xFC, b = p & 0xF8;
                row[x] = (r | r >> 5) << 16 | (g | g >> 6) << 8 | (b | b >> 5);
            }
        }
    }
    // Top row first: the rows of the bottom-up bitmap walked backwards.
    const std::vector<BYTE> png = RCImage::EncodePng(picture.Row(0), w, h, -w);
    if (png.empty()) return false;
    stream->Write(png.data(), png.size());
    // Taken down only after the picture was written, so a failed low-quality frame leaves the
    // setting for the next one.
    m_bLowQualityNext = false;
    return true;
}

// Around a screen smaller than its view: the frame's workspace colour, a
// plain background the operator does not take for part of the screen.
void CSynopticView::FillOutsideDrawing(HDC dc) {
    if (!dc || !GetSafeHwnd()) return;
    RECT c{};
    GetClientRect(&c);
    const RECT& d = m_rcDrawing;
    // For a client area of 800 by 600 and a drawing of 640 by 480 at the origin, the right strip
    // is 160 wide and the bottom one 120 high; the left and top ones are empty and skipped.
    const RECT strips[4] = {{d.right, c.top, c.right, c.bottom},
                            {c.left, c.top, d.left, c.bottom},
                            {c.left, d.bottom, c.right, c.bottom},
                            {c.left, c.top, c.right, d.top}};
    // A system colour brush belongs to the system and must not be deleted here.
    HBRUSH brush = GetSysColorBrush(COLOR_APPWORKSPACE);
    for (const RECT& r : strips)
        if (!IsRectEmpty(&r)) FillRect(dc, &r, brush);
}

BOOL CSynopticView::CaptureToFile(const CString& path, const CaptureOptions* options, int imageType) {
    (void)imageType;  // a bitmap file whatever the type asked for
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return FALSE;
    int w = 0, h = 0;
    HDC source = nullptr;
    if (m_dcMemory) {
        // A shown screen: what the window shows, which the memory bitmap holds.
        w = Width(m_rcDrawing), h = Height(m_rcDrawing);
        source = m_dcMemory;
    } else {
        double fw = screen->SizeX, fh = screen->SizeY;
        const CGlobalData& g = GetGlobalData();
        // Millimetres times 100 over the pixel pitch gives pixels: 200 mm at a pitch of 25 make
        // 800. Sizes under 1 mm, or a pitch of 0, keep the screen's own size.
        if (options && options->widthMm >= 1 && g.m_nPixelPitchX > 0) fw = options->widthMm * 100.0 / g.m_nPixelPitchX;
        if (options && options->heightMm >= 1 && g.m_nPixelPitchY > 0)
            fh = options->heightMm * 100.0 / g.m_nPixelPitchY;
        w = static_cast<int>(fw), h = static_cast<int>(fh);
        const int dw = g.m_nHorzRes > 0 ? g.m_nHorzRes : GetSystemMetrics(SM_CXSCREEN);
        const int dh = g.m_nVertRes > 0 ? g.m_nVertRes : GetSystemMetrics(SM_CYSCREEN);
        // The limit is on the area, not on each side, computed in 64 bits to avoid overflow. On a
        // display of 1920 by 1080, a request of 4000 by 1000 exceeds it and becomes 1920 by 480,
        // the longer side taking the display's.
        if (options && dw > 0 && dh > 0 && static_cast<long long>(w) * h > static_cast<long long>(dw) * dh) {
            const double ratio = h ? static_cast<double>(w) / h : 1.0;
            if (w > h)
                w = dw, h = static_cast<int>(dw / ratio);
            else
                h = dh, w = static_cast<int>(dh * ratio);
        }
        // Shortens whichever side is too long for the screen's own proportions, so the result fits
        // inside the size asked for: an 800 by 600 screen asked for at 1000 by 500 gives 666 by
        // 500.
        if (options && options->keepAspect) {
            const double mine = h ? static_cast<double>(w) / h : 1.0;
            const double own = screen->SizeY ? static_cast<double>(screen->SizeX) / screen->SizeY : 1.0;
            if (mine > own)
                w = screen->SizeY ? static_cast<int>(static_cast<long long>(screen->SizeX) * h / screen->SizeY) : w;
            else
                h = screen->SizeX ? static_cast<int>(static_cast<long long>(screen->SizeY) * w / screen->SizeX) : h;
        }
    }
    if (w <= 0 || h <= 0) return FALSE;
    HDC screenDc = ::GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screenDc);
    HBITMAP bmp = screen->NumColors == 1 ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screenDc, w, h);
    ::ReleaseDC(nullptr, screenDc);
    if (!dc || !bmp) {
        if (dc) DeleteDC(dc);
        if (bmp) DeleteObject(bmp);
        return FALSE;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    if (source) {
        BitBlt(dc, 0, 0, w, h, source, m_rcDrawing.left, m_rcDrawing.top, SRCCOPY);
    } else {
        // Drawn at the screen's own size with its timers held, every object
        // brought up to date first, then scaled to the size asked for.
        const bool blocked = screen->AreTimersBlocked();
        screen->SetTimersBlocked(true);
        // Passes repeat while an object reports more work, a bounded number
        // of times so that an object that always does cannot hold the capture.
        for (int pass = 0; pass < kMaxCapturePasses; ++pass) {
            bool more = false;
            // A copy of the list, so objects added or removed while changes are processed do not
            // disturb the loop.
            const std::vector<CDrawObj*> objects = screen->GetObjects();
            for (CDrawObj* object : objects)
                if (object && object->ProcessPendingChanges()) more = true;
            if (!more) break;
        }
        const int sw = std::max<int>(1, screen->SizeX), sh = std::max<int>(1, screen->SizeY);
        RCImage::MemoryBitmap full(sw, sh);
        if (full.IsValid()) {
            const RECT all{0, 0, sw, sh};
            CDC* cdc = CDC::FromHandle(full.DC);
            screen->FillBackground(cdc, all);
            screen->DrawBackground(cdc);
            screen->PaintObjects(full.DC, all);
            SetStretchBltMode(dc, HALFTONE);
            StretchBlt(dc, 0, 0, w, h, full.DC, 0, 0, sw, sh, SRCCOPY);
        }
        // Puts back the state found at the start, so timers the caller had already blocked stay
        // blocked.
        screen->SetTimersBlocked(blocked);
    }
    // The bitmap has to leave the device context before its bits are read, since GetDIBits
    // requires a bitmap that is not selected into one.
    SelectObject(dc, old);
    DeleteDC(dc);
    CDIBSectionCE dib;
    const BOOL ok = dib.SetBitmap(bmp) && dib.Save(path.GetString()) ? TRUE : FALSE;
    DeleteObject(bmp);
    return ok;
}
