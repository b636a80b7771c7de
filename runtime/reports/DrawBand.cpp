// CDrawBand: the bands of an embedded report and the page counts they give.
#include "platform/platform.h"

#include "runtime/reports/DrawBand.h"

#include "platform/mfc/Archive.h"

#include "platform/gdi/gdi.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CDrawBand, CDrawObj)

UINT BandKindAt(int place) {
    static const UINT kinds[REPORT_BAND_COUNT] = {BAND_PAGE_HEADER, BAND_TITLE,  BAND_HEADER,     BAND_DETAILS_HEADER,
                                                  BAND_DETAILS,     BAND_FOOTER, BAND_PAGE_FOOTER};
    return place >= 0 && place < REPORT_BAND_COUNT ? kinds[place] : BAND_HEADER;
}

CDrawBand::CDrawBand() = default;
CDrawBand::CDrawBand(UINT kind) : Kind(kind) {}
CDrawBand::~CDrawBand() = default;

bool CDrawBand::Contains(POINT point) const {
    const LONG left = std::min(LogicalRect.left, LogicalRect.right),
               right = std::max(LogicalRect.left, LogicalRect.right);
    const LONG top = std::min(LogicalRect.top, LogicalRect.bottom),
               bottom = std::max(LogicalRect.top, LogicalRect.bottom);
    return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
}

void CDrawBand::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name.Format(u"Band%d", ObjectNumber);
}

// The band as the view shows it: a frame with the band's name; pages print
// only the objects in it.
void CDrawBand::Draw(HDC dc) {
    if (!dc) return;
    HPEN pen = CreatePen(PS_DOT, 1, RGB(160, 160, 160));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, LogicalRect.left, LogicalRect.top, LogicalRect.right, LogicalRect.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (ShowTitle) {
        CString name;
        GetName(name);
        RECT text = LogicalRect;
        InflateRect(&text, -2, -1);
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColour = SetTextColor(dc, RGB(128, 128, 128));
        ::DrawTextW(dc, name.GetString(), name.GetLength(), &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SetTextColor(dc, oldColour);
        SetBkMode(dc, oldMode);
    }
}

CDrawObj* CDrawBand::Clone(IDrawScreen* screen) {
    auto* copy = new CDrawBand(Kind);
    copy->CopyFrom(*this, screen);
    copy->CopyBandFrom(*this);
    return copy;
}

// The objects are shared with the source, not copied.
void CDrawBand::CopyBandFrom(const CDrawBand& source) {
    Kind = source.Kind;
    PageBreak = source.PageBreak;
    RepeatDetails = source.RepeatDetails;
    ShowTitle = source.ShowTitle;
    Objects = source.Objects;
    LogicalRect = source.LogicalRect;
}

bool CDrawBand::LoadBandXml(markup::CMarkupArchive& ar) {
    if (!ar.FindElem(u"band")) return false;
    LONG height = GetHeight();
    ar.ReadLongAttrib(u"height", height);
    LogicalRect.bottom = LogicalRect.top + height;
    ar.ReadBoolAttrib(u"PageBreak", PageBreak);
    ar.ReadBoolAttrib(u"RepeatDetails", RepeatDetails);
    return true;
}

void CDrawBand::SaveBandXml(markup::CMarkupArchive& ar) const {
    ar.AddElem(u"band");
    CString height;
    height.Format(u"%d", static_cast<int>(GetHeight()));
    ar.SetAttrib(u"height", height.GetString());
    ar.SetAttrib(u"PageBreak", PageBreak ? u"1" : u"0");
    ar.SetAttrib(u"RepeatDetails", RepeatDetails ? u"1" : u"0");
}

void CDrawBand::SerializeBand(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(Kind) << static_cast<int32_t>(LogicalRect.left)
           << static_cast<int32_t>(LogicalRect.top) << static_cast<int32_t>(LogicalRect.right)
           << static_cast<int32_t>(LogicalRect.bottom) << PageBreak << RepeatDetails << (ShowTitle != FALSE);
        return;
    }
    uint32_t kind = 0;
    int32_t l = 0, t = 0, r = 0, b = 0;
    bool title = true;
    ar >> kind >> l >> t >> r >> b >> PageBreak >> RepeatDetails >> title;
    // The kind is the band's place; a record of another kind keeps it.
    ShowTitle = title ? TRUE : FALSE;
    const RECT rect{l, t, r, b};
    if (!EqualRect(&rect, &LogicalRect)) SetLogicalRect(rect);
}

ReportPagination PaginateBands(const ReportBandInput& in) {
    ReportPagination out;
    bool* present = out.present;
    for (int place = 0; place < REPORT_BAND_COUNT; ++place) present[place] = in.hasObjects[place];
    present[PLACE_TITLE] = in.hasObjects[PLACE_TITLE] && in.pageOffset == 0;
    present[PLACE_DETAILS_HEADER] = in.hasObjects[PLACE_DETAILS_HEADER] && in.hasObjects[PLACE_DETAILS];
    auto breaks = [&](int place) { return present[place] && in.pageBreak[place]; };
    out.extraPages = (breaks(PLACE_TITLE) ? 1 : 0) + (breaks(PLACE_HEADER) ? 1 : 0) + (breaks(PLACE_FOOTER) ? 1 : 0);

    auto h = [&](int place) { return present[place] ? in.height[place] : 0; };
    const LONG T = present[PLACE_TITLE] && !in.pageBreak[PLACE_TITLE] && !breaks(PLACE_HEADER) ? h(PLACE_TITLE) : 0;
    const LONG E = present[PLACE_HEADER] && !in.pageBreak[PLACE_HEADER] ? h(PLACE_HEADER) : 0;
    const LONG D = h(PLACE_DETAILS_HEADER), A = h(PLACE_PAGE_HEADER), Z = h(PLACE_PAGE_FOOTER);
    const LONG P = in.printableHeight, N = std::max<LONG>(0, in.records);
    const LONG rowHeight = in.height[PLACE_DETAILS];
    // A details band without height repeats nothing: it counts as absent.
    const bool details = present[PLACE_DETAILS] && rowHeight > 0;
    LONG& F = out.firstRecords;
    LONG& R = out.recordsPerPage;
    LONG& L = out.lastRecords;
    LONG& pages = out.detailsPages;
    if (in.repeatDetails && present[PLACE_DETAILS]) {
        if (details) {
            F = std::max<LONG>(0, (P - Z - A - D - E - T) / rowHeight);
            R = std::max<LONG>(1, (P - Z - A - D) / rowHeight);
            if (F > N) {
                F = N;
                R = L = 0;
                pages = 1;
            } else if (R + F <= N) {
                L = (N - F) % R;
                pages = (N - F) / R + 1 + (L > 0 ? 1 : 0);
                if (L == 0) L = R;
            } else {
                L = N - F;
                R = 0;
                pages = N - F < 1 ? 1 : 2;
            }
        } else {
            F = R = L = 0;
            pages = 1;
        }
    } else if (present[PLACE_DETAILS]) {
        F = R = L = 1;
        pages = N;
        if (present[PLACE_HEADER] && !in.pageBreak[PLACE_HEADER]) --pages;
        if (present[PLACE_TITLE] && !in.pageBreak[PLACE_TITLE]) --pages;
        pages = std::max<LONG>(0, pages);
    } else {
        pages = 1;
    }
    if (pages == 0) pages = 1;
    if (in.unnamedDataLogger && F == 0) F = 1;
    if (in.pageLimit != 0 && LONG(in.pageLimit) < pages) {
        pages = LONG(in.pageLimit);
        L = R;
    }
    if (present[PLACE_FOOTER] && !in.pageBreak[PLACE_FOOTER]) {
        const LONG lastRows = details ? (pages == 1 ? F : L) : 0;
        const LONG used = A + D + lastRows * rowHeight + h(PLACE_FOOTER) + Z + (pages == 1 ? T + E : 0);
        if (used > P) {
            out.footerOwnPage = true;
            ++out.extraPages;
        }
    }
    out.pageCount = out.extraPages + pages;
    return out;
}
