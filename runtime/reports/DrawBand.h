// CDrawBand: one of the seven horizontal strips of an embedded report page.
// It stores its kind, its height (its logical rectangle) and two pagination
// options, and lists the report objects whose centre lies in it; it owns
// none of them.
#pragma once

#include "runtime/drawing/core/DrawObj.h"

#include <vector>

namespace markup {
class CMarkupArchive;
}

// Band kinds, as the report's file numbers them.
enum eReportBandKind : UINT {
    BAND_HEADER = 0,
    BAND_DETAILS_HEADER = 1,
    BAND_DETAILS = 2,
    BAND_FOOTER = 3,
    BAND_PAGE_FOOTER = 4,
    BAND_PAGE_HEADER = 5,
    BAND_TITLE = 6,
};

// Places of the bands on the page, from the top.
enum eReportBandPlace : int {
    PLACE_PAGE_HEADER,
    PLACE_TITLE,
    PLACE_HEADER,
    PLACE_DETAILS_HEADER,
    PLACE_DETAILS,
    PLACE_FOOTER,
    PLACE_PAGE_FOOTER,
    REPORT_BAND_COUNT
};

UINT BandKindAt(int place);

class CDrawBand : public CDrawObj {
    DECLARE_DYNCREATE(CDrawBand)
public:
    CDrawBand();
    explicit CDrawBand(UINT kind);
    ~CDrawBand() override;

    UINT Kind = BAND_HEADER;
    bool PageBreak = false, RepeatDetails = false;
    BOOL ShowTitle = TRUE;
    std::vector<CDrawObj*> Objects;  // not owned

    LONG GetHeight() const { return LogicalRect.bottom - LogicalRect.top; }
    bool IsPresent() const { return !Objects.empty(); }
    // Inside the band's rectangle: top and left inclusive, bottom and right not.
    bool Contains(POINT point) const;

    void GetName(CString& name) override;
    void Draw(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    void CopyBandFrom(const CDrawBand& source);

    // The band's "band" element inside the element the archive is in: its
    // height (the bottom follows from the top), PageBreak and RepeatDetails.
    // false when there is no such element; nothing then changes.
    bool LoadBandXml(markup::CMarkupArchive& ar);
    void SaveBandXml(markup::CMarkupArchive& ar) const;
    // The band's binary record: kind, rectangle and options.
    void SerializeBand(CArchive& ar);
};

// What the bands give a report's pages: F, R and L records (first, further
// and last page) and the page count.
struct ReportBandInput {
    LONG height[REPORT_BAND_COUNT] = {};
    bool hasObjects[REPORT_BAND_COUNT] = {};
    bool pageBreak[REPORT_BAND_COUNT] = {};
    bool repeatDetails = false;
    LONG printableHeight = 0;
    LONG records = 0;
    LONG pageOffset = 0;  // pages of earlier reports of the job: no title then
    bool unnamedDataLogger = false;
    UINT pageLimit = 0;  // 0: none
};
struct ReportPagination {
    bool present[REPORT_BAND_COUNT] = {};
    LONG extraPages = 0, detailsPages = 0, pageCount = 0;
    LONG firstRecords = 0, recordsPerPage = 0, lastRecords = 0;
    // A report footer without PageBreak closes up under the last rows; when
    // it does not fit there it gets the last page of its own (counted in
    // extraPages).
    bool footerOwnPage = false;
};
ReportPagination PaginateBands(const ReportBandInput& in);
