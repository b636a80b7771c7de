// Printing a screen: the printer's page from the print library, and the
// screen drawn onto it through clones of its objects laid out at the page's
// scale, so that the shown screen keeps its zoom and its state.
#include "platform/platform.h"

#include "runtime/screens/SynopticView.h"

#include "platform/print/print.h"
#include "platform/ui/ui.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/PrinterHelpers.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/shell/TabViewBar.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Does nothing when there is no output window, so callers need no check of their own.
void ReportOnOutput(const CString& text) {
    if (CTabViewBar* output = GetOutputWindow()) output->AddSystemMessage(text, 2);
}

// Per axis: the smaller coordinate scaled, the other one that plus the
// extent scaled on its own (a reversed rectangle stays reversed).
RECT ScaledRect(const RECT& r, double fx, double fy) {
    // The extent is rounded on its own so that equal sizes stay equal wherever they lie. Edges 1
    // and 2 at factor 1.4 give 1 and 2, while rounding the far edge itself (2.8) would give 3.
    auto axis = [](LONG a, LONG b, double f, LONG& outA, LONG& outB) {
        const LONG low = static_cast<LONG>(RoundHalfAway(std::min(a, b) * f));
        const LONG high = low + static_cast<LONG>(RoundHalfAway(std::abs(b - a) * f));
        outA = a <= b ? low : high;
        outB = a <= b ? high : low;
    };
    RECT out{};
    axis(r.left, r.right, fx, out.left, out.right);
    axis(r.top, r.bottom, fy, out.top, out.bottom);
    return out;
}

}  // namespace

// Owns the printer DC from GetPrinterDC to DeleteDC. OnPrint builds the clones and leaves them in
// m_listPrintObjects, and RestorePrintedObjects removes them once the job is closed. When
// StartDocW fails the list is still empty and that last call finds nothing to do.
void CSynopticView::PrintScreen() {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen) return;
    // Print (with the dialog) and print directly both ask for the page;
    // a cancelled dialog gives no DC and changes nothing.
    HDC printer = GetPrinterDC(TRUE, FALSE);
    if (!printer) return;
    const RECT drawing{0, 0, GetDeviceCaps(printer, PHYSICALWIDTH), GetDeviceCaps(printer, PHYSICALHEIGHT)};
    const CString title = screen->GetName();
    DOCINFOW info{};
    info.cbSize = sizeof(info);
    // Points into title's buffer, so title has to outlive StartDocW.
    info.lpszDocName = title.GetString();
    if (StartDocW(printer, &info) > 0) {
        StartPage(printer);
        OnPrint(printer, drawing);
        EndPage(printer);
        if (EndDoc(printer) <= 0) ReportOnOutput(u"Not all data sent to printer (cause: connection errors) !");
    } else {
        ReportOnOutput(u"Not all data sent to printer (cause: connection errors) !");
    }
    DeleteDC(printer);
    RestorePrintedObjects();
}

void CSynopticView::OnPrint(HDC printer, const RECT& drawing) {
    CResourceSynoptic* screen = GetSynoptic();
    if (!screen || !printer) return;
    HCURSOR oldCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    LONG w = drawing.right - drawing.left, h = drawing.bottom - drawing.top;
    const double sizeX = screen->SizeX, sizeY = screen->SizeY;
    if (screen->KeepProportionsOnPrint()) {
        const double page = h ? double(w) / h : 1.0, design = sizeY ? sizeX / sizeY : 1.0;
        // The side that fills the page first sets the scale. A 1000 x 500 screen on a 2000 x 3000
        // page has page 0.67 <= design 2, so w stays 2000, h becomes 1000 and both factors are 2.
        if (page <= design)
            h = static_cast<LONG>(sizeY * (sizeX ? w / sizeX : 1.0));
        else
            w = static_cast<LONG>(sizeX * (sizeY ? h / sizeY : 1.0));
    }
    const double fx = sizeX > 0 ? w / sizeX : 1.0, fy = sizeY > 0 ? h / sizeY : 1.0;
    // Clones still in the list are used again with the scale they were made for, so a new page
    // size needs RestorePrintedObjects first.
    if (m_listPrintObjects.empty()) {
        // The rectangles below are read between this reset and the ApplyZoom after the loop, so
        // the view's zoom isn't multiplied into the page scale.
        SaveZoomAndReset();
        for (CDrawObj* object : std::vector<CDrawObj*>(screen->GetObjects())) {
            try {
                CDrawObj* clone = object->Clone(nullptr);
                if (!clone) continue;
                // Listed before it is set up: if a later step throws, RestorePrintedObjects still
                // finds it and removes it.
                m_listPrintObjects.push_back(clone);
                clone->InvalidateEnabled = 0;
                clone->SetScreen(screen);
                clone->ZoomX = fx;
                clone->ZoomY = fy;
                clone->SetLogicalRect(ScaledRect(object->GetLogicalRect(), fx, fy));
            } catch (CException* e) {
                e->Delete();
                RestorePrintedObjects();
            }
        }
        if (m_bZoomSaved) {
            m_bZoomSaved = false;
            ApplyZoom(screen->m_savedZoomX, screen->m_savedZoomY, 0, 0);
        }
    }
    // Read after ApplyZoom has run, so these hold the view's zoom and not the reset one.
    const double zoomX = screen->m_zoomX, zoomY = screen->m_zoomY;
    // Timers stay blocked until the end of the method; an early return added in between would have
    // to unblock them.
    screen->SetTimersBlocked(true);
    for (CDrawObj* clone : m_listPrintObjects) clone->StartRuntime(TRUE);
    // One clone's change may cause another's, so passes repeat until one changes nothing. The
    // limit of 100 ends the loop for clones that keep changing.
    for (int pass = 0; pass < 100; ++pass) {
        bool changed = false;
        // The call stands left of || so that it runs for each clone; the other way round, the
        // first change would skip the rest of the pass.
        for (CDrawObj* clone : m_listPrintObjects) changed = clone->ProcessPendingChanges() || changed;
        if (!changed) break;
    }
    for (CDrawObj* clone : m_listPrintObjects) clone->StopRuntime();

    HDC window = ::GetDC(GetSafeHwnd());
    HDC memory = CreateCompatibleDC(window);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would be monochrome too.
    HBITMAP bitmap = CreateCompatibleBitmap(window, w, h);
    ::ReleaseDC(GetSafeHwnd(), window);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT page{0, 0, w, h};
    CDC* dc = CDC::FromHandle(memory);
    screen->FillBackground(dc, page);
    // The screen has no clone, so it borrows the page scale just while DrawBackground runs.
    screen->m_zoomX = fx;
    screen->m_zoomY = fy;
    screen->DrawBackground(dc);
    screen->m_zoomX = zoomX;
    screen->m_zoomY = zoomY;
    for (CDrawObj* clone : m_listPrintObjects) clone->Draw(memory);
    BitBlt(printer, drawing.left, drawing.top, w, h, memory, 0, 0, SRCCOPY);
    // A bitmap can't be deleted while it is selected into a DC.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    screen->SetTimersBlocked(false);
    SetCursor(oldCursor);
}

void CSynopticView::RestorePrintedObjects() {
    std::vector<CDrawObj*> clones;
    // The member list is emptied before the first deletion, so code that runs during
    // DeleteFromScreen doesn't meet half-deleted clones there. A clone that throws doesn't keep
    // the others from being removed.
    clones.swap(m_listPrintObjects);
    for (CDrawObj* clone : clones) {
        try {
            clone->DeleteFromScreen(TRUE);
        } catch (CException* e) {
            e->Delete();
        }
    }
}
