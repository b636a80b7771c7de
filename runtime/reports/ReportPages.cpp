// CResourceEmbReport: its bands, the pages they give, and the variables that
// carry the rows and the report's own values into the objects of a page.
#include "platform/platform.h"

#include "runtime/reports/ResourceEmbReport.h"

#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/reports/ReportObjects.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/reports/ReportStrings.h"
#include "runtime/screens/ScreenProject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

LONG RoundHalfAwayLong(double value) {
    return static_cast<LONG>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

// Default share of the page height, in page order; the page footer takes the rest.
const double kDefaultShare[REPORT_BAND_COUNT - 1] = {0.05, 0.10, 0.25, 0.10, 0.20, 0.25};

const char16_t* const kBandWarnings[REPORT_BAND_COUNT] = {
    u"Warning ! The report page header exceeds the page size !",
    u"Warning ! The report title exceeds the page size !",
    u"Warning ! The report header exceeds the page size !",
    u"Warning ! The report details header exceeds the page size !",
    u"Warning ! The report details exceeds the page size !",
    u"Warning ! The report footer exceeds the page size !",
    u"Warning ! The report page footer exceeds the page size !",
};

// A format a page number and the page count may go into: text with exactly
// two integer conversions (flags, width and precision allowed) and "%%".
bool IsTwoNumberFormat(const CString& format) {
    int conversions = 0;
    for (int i = 0; i < format.GetLength(); ++i) {
        if (format[i] != u'%') continue;
        if (++i >= format.GetLength()) return false;
        if (format[i] == u'%') continue;
        while (i < format.GetLength() && CString(u"-+ #0123456789.").Find(format[i]) >= 0) ++i;
        if (i >= format.GetLength() || CString(u"diu").Find(format[i]) < 0) return false;
        ++conversions;
    }
    return conversions == 2;
}

// The record's number behind a field variable's name, as "%lu" writes it.
void AppendRecordNumber(std::u16string& name, LONG record) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(record)).ptr;
    name.append(digits, end);
}

VARIANT StringVariant(const CString& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text.GetString());
    return v;
}

}  // namespace

void CResourceEmbReport::ResetBands() {
    RegisterReportObjectTypes();
    const LONG width = CResourceSynoptic::SizeX, height = CResourceSynoptic::SizeY;
    LONG top = 0;
    for (int place = 0; place < REPORT_BAND_COUNT; ++place) {
        if (!m_bands[place]) m_bands[place] = std::make_unique<CDrawBand>(BandKindAt(place));
        CDrawBand& band = *m_bands[place];
        band.Kind = BandKindAt(place);
        band.PageBreak = place == PLACE_FOOTER;
        band.RepeatDetails = place == PLACE_DETAILS;
        band.ShowTitle = TRUE;
        band.Objects.clear();
        band.Pen.lopnWidth = POINT{0, 0};
        band.Pen.lopnColor = 0xFFFFFF;
        band.Brush.lbColor = 0;
        const LONG bottom =
            place == PLACE_PAGE_FOOTER ? height : top + RoundHalfAwayLong(height * kDefaultShare[place]);
        band.LogicalRect = RECT{0, top, width, bottom};
        band.ObjectNumber = place + 1;
        top = bottom;
    }
}

void CResourceEmbReport::FitPageToBands() {
    LONG& width = CResourceSynoptic::SizeX;
    LONG& height = CResourceSynoptic::SizeY;
    const RECT& last = m_bands[REPORT_BAND_COUNT - 1]->LogicalRect;
    const LONG newWidth = std::max(last.left, last.right);
    LONG newHeight = height;
    for (auto& band : m_bands) newHeight = std::max({newHeight, band->LogicalRect.top, band->LogicalRect.bottom});
    if (newWidth == width && newHeight == height) return;
    width = newWidth;
    height = newHeight;
    for (int place = 0; place < REPORT_BAND_COUNT; ++place) {
        RECT& r = m_bands[place]->LogicalRect;
        r.left = 0;
        r.right = width;
        if (place == 0) {
            const LONG h = r.bottom - r.top;
            r.top = 0;
            r.bottom = h;
        } else if (m_bands[place - 1]->LogicalRect.bottom != r.top) {
            m_bands[place - 1]->LogicalRect.bottom = r.top;
        }
    }
}

void CResourceEmbReport::AssignObjectsToBands() {
    for (auto& band : m_bands) band->Objects.clear();
    for (CDrawObj* object : GetObjects()) {
        const RECT r = object->GetHitRect();
        const POINT centre{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
        for (auto& band : m_bands) {
            if (band->Contains(centre)) {
                band->Objects.push_back(object);
                break;
            }
        }
    }
}

ReportPagination CResourceEmbReport::PaginateReport(LONG printableHeight) const {
    ReportBandInput in;
    for (int place = 0; place < REPORT_BAND_COUNT; ++place) {
        in.height[place] = m_bands[place]->GetHeight();
        in.hasObjects[place] = m_bands[place]->IsPresent();
        in.pageBreak[place] = m_bands[place]->PageBreak;
    }
    in.repeatDetails = m_bands[PLACE_DETAILS]->RepeatDetails;
    in.printableHeight = printableHeight;
    in.records = m_nRecordCount;
    in.pageOffset = GetPageOffset();
    in.unnamedDataLogger = DataSource == 0 && DLR.IsEmpty();
    in.pageLimit = m_pPrintSettings ? m_pPrintSettings->maxPages : 0;
    return PaginateBands(in);
}

// ---- Field variables

CString CResourceEmbReport::MakeFieldVariableName(const CString& reference, LONG record) {
    const std::u16string& text = reference.Str();
    std::u16string name;
    if (text.find(u"DF:") != std::u16string::npos) {
        name.reserve(text.size() + 10);
        for (char16_t c : text)
            if (c != u'[' && c != u']') name += c;
        name.erase(0, 3);
    } else {
        name = text;
    }
    if (record != -1) AppendRecordNumber(name, record);
    return CString(std::move(name));
}

CDBVariableObj* CResourceEmbReport::NewLocalVariable(const CString& name, BYTE type) {
    IScreenProject* host = GetScreenProject();
    CDBVariableDoc* db = host && GetProject() ? host->GetDatabase(GetProject()) : nullptr;
    auto* variable = new CDBVariableObj(db, type, enum_VAR_AREA_FLAG, 0, 0, u"");
    variable->Name = name;
    // Marked valid once set up, or nothing can be written into it.
    variable->Defined = variable->InitValue() != FALSE;
    if (!AddLocalVariable(variable)) {
        variable->Remove(FALSE, FALSE);
        return FindLocalVariable(name);
    }
    return variable;
}

namespace {
std::vector<CString> UsedNames(CDrawObj& object) {
    CStringList list;
    object.GetUsedVariables(list);
    std::vector<CString> names;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        CString name = list.GetNext(pos);
        object.ReplaceAliases(name, FALSE);
        names.push_back(name);
    }
    if (auto* group = dynamic_cast<CDrawGroup*>(&object)) {
        for (POSITION pos = group->Children.GetHeadPosition(); pos;)
            for (const CString& child : UsedNames(*group->Children.GetNext(pos))) names.push_back(child);
    }
    return names;
}
}  // namespace

void CResourceEmbReport::CreateSpecialFieldVariables(CDrawObj& object) {
    for (const CString& name : UsedNames(object)) {
        if (name.Find(u"SP:") < 0 || FindLocalVariable(name)) continue;
        CDBVariableObj* variable = NewLocalVariable(name, enum_VAR_TYPE_STRING);
        auto* box = dynamic_cast<CDrawEditObj*>(&object);
        if (variable) m_specialFormats[name] = box ? box->FmtScale : CString();
    }
}

void CResourceEmbReport::CreateFieldVariables(CDrawObj& object) {
    CreateFieldVariables(FieldNames(object), GetCloneRecord(&object));
}

std::vector<CString> CResourceEmbReport::FieldNames(CDrawObj& object) {
    std::vector<CString> fields;
    for (const CString& name : UsedNames(object))
        if (name.Find(u"DF:") >= 0) fields.push_back(name);
    return fields;
}

void CResourceEmbReport::CreateFieldVariables(const std::vector<CString>& fields, LONG record) {
    for (const CString& name : fields) {
        const CString variableName = MakeFieldVariableName(name, record);
        if (!FindLocalVariable(variableName)) NewLocalVariable(variableName, enum_VAR_TYPE_WORD);
    }
}

LONG CResourceEmbReport::GetCloneRecord(CDrawObj* clone) const {
    auto it = m_cloneRecords.find(clone);
    return it == m_cloneRecords.end() ? -1 : it->second;
}

CDrawObj* CResourceEmbReport::CloneDetailObject(CDrawObj& object, RECT& rect, LONG record) {
    CDrawObj* clone = object.Clone(nullptr);
    if (!clone) return nullptr;
    clone->SetScreen(this);
    // A copy for a page is drawn by the page alone: placing it must not
    // repaint the report's views (two for every row of every page).
    clone->InvalidateEnabled = 0;
    m_cloneRecords[clone] = record;
    const LONG step = GetBand(PLACE_DETAILS).GetHeight();
    OffsetRect(&rect, 0, step);
    clone->SetLogicalRect(rect);
    // Every copy of an object names the fields its object names: they are
    // found once per run, from its first copy.
    auto fields = m_detailFields.find(&object);
    if (fields == m_detailFields.end()) fields = m_detailFields.emplace(&object, FieldNames(*clone)).first;
    CreateFieldVariables(fields->second, record);
    return clone;
}

CDBVariableObj* CResourceEmbReport::GetVariableReference(const CString& name, BYTE& bit) {
    CString text = name;
    text.Trim(u" \t");
    ResolveAliasedName(text);
    bit = 255;
    if (text.Find(u"DF:") >= 0) return FindLocalVariable(MakeFieldVariableName(text, m_nObjectRecord));
    if (text.Find(u"SP:") >= 0) return FindLocalVariable(text);
    return CResourceSynoptic::GetVariableReference(name, bit);
}

int CResourceEmbReport::FieldAdoType(const CString& column) {
    if (!IsSourceConnected() || !m_pRecordset) return 0;
    auto it = m_columnNumbers.find(column);
    return it == m_columnNumbers.end() ? 0 : m_pRecordset->GetFieldAdoType(it->second);
}

VARIANT CResourceEmbReport::ConvertFieldValue(int adoType, const CString& text, BYTE& type) {
    VARIANT v;
    VariantInit(&v);
    type = enum_VAR_TYPE_WORD;
    if (!IsSourceConnected() || !m_pRecordset) return v;
    switch (adoType) {
    case 2:
    case 3:
    case 20:
    case 16:
        v.vt = VT_I4;
        v.lVal = std::atol(text.ToUtf8().c_str());
        type = adoType == 2 ? enum_VAR_TYPE_SIGNWORD : adoType == 16 ? enum_VAR_TYPE_SIGNBYTE : enum_VAR_TYPE_SIGNDWORD;
        break;
    case 17:
    case 18:
    case 19:
    case 21:
        v.vt = VT_UI4;
        v.ulVal = static_cast<ULONG>(std::strtoul(text.ToUtf8().c_str(), nullptr, 10));
        type = adoType == 17 ? enum_VAR_TYPE_BYTE : adoType == 18 ? enum_VAR_TYPE_WORD : enum_VAR_TYPE_DWORD;
        break;
    case 4:
    case 5:
    case 14:
    case 131: {
        std::string number = text.ToUtf8();
        std::replace(number.begin(), number.end(), ',', '.');
        v.vt = VT_R8;
        v.dblVal = std::strtod(number.c_str(), nullptr);
        type = adoType == 4 ? enum_VAR_TYPE_FLOAT : enum_VAR_TYPE_DOUBLE;
        break;
    }
    case 11:
        v.vt = VT_BOOL;
        v.boolVal =
            std::atoi(text.ToUtf8().c_str()) != 0 || text.CompareNoCase(u"true") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
        type = enum_VAR_TYPE_BIT;
        break;
    case 7:
    case 133:
    case 134:
    case 135: {
        COleDateTime when;
        CString shown = text;
        if (when.ParseDateTime(text.GetString()))
            shown = FormatDateTime.IsEmpty() ? when.Format() : when.Format(FormatDateTime.GetString());
        v = StringVariant(shown);
        type = enum_VAR_TYPE_STRING;
        break;
    }
    default:
        v = StringVariant(text);
        type = enum_VAR_TYPE_STRING;
        break;
    }
    return v;
}

CString CResourceEmbReport::FormatDurationText(const COleDateTimeSpan& span) const {
    return span.Format(FormatDuration.IsEmpty() ? u"%D,%H:%M:%S" : FormatDuration.GetString());
}

void CResourceEmbReport::FillPageRows(LONG firstRecord, LONG count) {
    if (count <= 0 || !IsSourceConnected() || !m_pRecordset) return;
    const bool statistics = StatisticValues && DataSource == 1;
    const CString durationColumn = GetDurationColumnName(), uniqueIdColumn = GetUniqueIdColumnName(),
                  localTimeColumn = GetLocalTimeColumnName();
    auto write = [this](CDBVariableObj* variable, VARIANT& v, BYTE type) {
        if (variable->Type != type) {
            variable->Type = type;
            variable->Defined = variable->InitValue() != FALSE;
        }
        variable->SetValue(&v, nullptr, FALSE);
        VariantClear(&v);
    };
    auto seconds = [](const CString& text) { return std::atof(text.ToUtf8().c_str()); };
    // What a column of the result is to the page, found at its first row.
    struct Column {
        CString name;  // as the result names it
        CString variable;  // its field variable's name, before the record's number
        int adoType = 0;
        bool duration = false;  // shown as a span of time
        bool uniqueId = false, durationColumn = false, localTime = false;  // for the statistics
    };
    std::vector<Column> columns;
    CString variableName;
    // Without statistics the page's values are read first and converted
    // and written after: row by row, the reading, the conversions and the
    // variables' writes take turns and none of them stays in the cache.
    struct Read {
        CDBVariableObj* variable;
        size_t column;
        CString value;
    };
    std::vector<Read> reads;
    bool writing = false;
    auto writeRead = [&](const Read& r) {
        const Column& c = columns[r.column];
        if (c.duration) {
            VARIANT v = StringVariant(FormatDurationText(COleDateTimeSpan(std::floor(seconds(r.value)) / 86400.0)));
            write(r.variable, v, enum_VAR_TYPE_STRING);
        } else {
            BYTE type = enum_VAR_TYPE_STRING;
            VARIANT v = ConvertFieldValue(c.adoType, r.value, type);
            write(r.variable, v, type);
        }
    };
    auto writeReads = [&] {
        writing = true;
        for (const Read& r : reads) writeRead(r);
        reads.clear();
        writing = false;
    };
    try {
        for (LONG index = 0; index < count; ++index) {
            if (!m_pRecordset->MoveNext()) {
                writeReads();
                CloseDataSource();
                return;
            }
            ++m_nProgressiveRow;
            const LONG record = firstRecord + index;
            double rowDuration = 0.0;
            CString rowLocalTime;
            auto statisticVariable = [&](const char16_t* name) {
                return FindLocalVariable(MakeFieldVariableName(CString(u"[DF:") + name + u"]", record));
            };
            const int columnCount = m_pRecordset->GetFieldCount();
            for (int column = 1; column <= columnCount; ++column) {
                if (size_t(column) > columns.size()) {
                    Column c;
                    c.name = m_pRecordset->GetFieldName(column);
                    CString name = c.name;
                    if (auto alias = m_columnAliases.find(name); alias != m_columnAliases.end()) name = alias->second;
                    c.variable = MakeFieldVariableName(u"[DF:" + name + u"]", -1);
                    c.adoType = FieldAdoType(c.name);
                    c.duration =
                        DataSource == 1 && ((!durationColumn.IsEmpty() && c.name.CompareNoCase(durationColumn) == 0) ||
                                            (StatisticValues && c.name.CompareNoCase(u"TotalDurCol") == 0));
                    c.uniqueId = !uniqueIdColumn.IsEmpty() && c.name.CompareNoCase(uniqueIdColumn) == 0;
                    c.durationColumn = !durationColumn.IsEmpty() && c.name.CompareNoCase(durationColumn) == 0;
                    c.localTime = !localTimeColumn.IsEmpty() && c.name.CompareNoCase(localTimeColumn) == 0;
                    columns.push_back(std::move(c));
                }
                const Column& c = columns[size_t(column - 1)];
                variableName.Str().assign(c.variable.Str());
                if (record != -1) AppendRecordNumber(variableName.Str(), record);
                CDBVariableObj* variable = FindLocalVariable(variableName);
                // A value nothing on the page shows is not read.
                if (!variable && !statistics) continue;
                const CString value = m_pRecordset->GetFieldValue(column);
                if (!statistics) {
                    reads.push_back({variable, size_t(column - 1), value});
                    continue;
                }
                if (variable) writeRead({variable, size_t(column - 1), value});
                if (c.uniqueId) {
                    ReportAlarmStatistics found;
                    IReportProject* host = GetReportProject();
                    const DWORD id = static_cast<DWORD>(std::strtoul(value.ToUtf8().c_str(), nullptr, 10));
                    if (host && GetProject() && host->GetAlarmStatistics(GetProject(), id, found)) {
                        auto number = [&](const char16_t* field, DWORD n, BYTE type) {
                            if (CDBVariableObj* variable = statisticVariable(field)) {
                                VARIANT v;
                                VariantInit(&v);
                                v.vt = VT_UI4;
                                v.ulVal = n;
                                write(variable, v, type);
                            }
                        };
                        number(u"_ProgressiveId_", DWORD(m_nProgressiveRow), enum_VAR_TYPE_SIGNWORD);
                        if (CDBVariableObj* variable = statisticVariable(u"_TotalTimeOn_")) {
                            VARIANT v = StringVariant(FormatDurationText(found.totalTimeOn));
                            write(variable, v, enum_VAR_TYPE_STRING);
                        }
                        number(u"_TotalNumOn_", found.numOn, enum_VAR_TYPE_DWORD);
                        number(u"_TotalNumAck_", found.numAck, enum_VAR_TYPE_DWORD);
                        number(u"_TotalNumReset_", found.numReset, enum_VAR_TYPE_DWORD);
                    }
                } else if (c.durationColumn) {
                    if (seconds(value) != 0) rowDuration = seconds(value);
                } else if (c.localTime) {
                    rowLocalTime = value;
                }
            }
            if (!statistics) continue;
            if (CDBVariableObj* variable = statisticVariable(u"_DateTimeOn_")) {
                COleDateTime when;
                CString shown = rowLocalTime;
                if (when.ParseDateTime(rowLocalTime.GetString())) {
                    when.m_dt -= rowDuration / 86400.0;
                    shown = FormatDateTime.IsEmpty() ? when.Format() : when.Format(FormatDateTime.GetString());
                }
                VARIANT v = StringVariant(shown);
                write(variable, v, enum_VAR_TYPE_STRING);
            }
        }
        writeReads();
    } catch (CException* e) {
        e->Delete();
        // The rows read before a failed read are written as before; a
        // failed write ends the page's writes.
        if (!writing) {
            try {
                writeReads();
            } catch (CException* again) {
                again->Delete();
            }
        }
        CloseDataSource();
    }
}

void CResourceEmbReport::FillSpecialFields() {
    auto put = [&](const char16_t* reference, const CString& text) {
        CDBVariableObj* variable = FindLocalVariable(reference);
        if (!variable) return;
        VARIANT v = StringVariant(text);
        variable->SetValue(&v, nullptr, FALSE);
        VariantClear(&v);
    };
    auto timeText = [&](CDBVariableObj* variable, const COleDateTime& when) {
        if (when.m_dt == 0) return CString();
        const CString format = variable ? SpecialFormat(variable->Name) : CString();
        if (!format.IsEmpty()) return when.Format(format.GetString());
        return FormatDateTime.IsEmpty() ? when.Format() : when.Format(FormatDateTime.GetString());
    };
    const LONG shownPage = m_nPageNumber + GetPageOffset();
    if (CDBVariableObj* pages = FindLocalVariable(u"[SP:pages]")) {
        const LONG count = m_bBatch ? -1 : m_nPageCount;
        const CString format = SpecialFormat(pages->Name);
        CString text;
        // The format is the object's own: only two whole numbers may go into it.
        if (IsTwoNumberFormat(format))
            text.Format(format.GetString(), int(shownPage), int(count));
        else
            text.Format(u"%d/%d", int(shownPage), int(count));
        text.Replace(u"-1", u"?");
        put(u"[SP:pages]", text);
    }
    if (m_nPageNumber != 1) return;
    put(u"[SP:time]", timeText(FindLocalVariable(u"[SP:time]"), COleDateTime::GetCurrentTime()));
    CString user = GetGlobalData().m_strUIUserName;
    if (int slash = user.Find(u'\\'); slash >= 0) user = user.Mid(slash + 1);
    put(u"[SP:user]", user);
    put(u"[SP:filterQuery]", m_strLastStatement);
    put(u"[SP:filterPeriod]",
        LoadStringResource(m_nFilterPeriod >= 1 && m_nFilterPeriod <= 13 ? 8399 + m_nFilterPeriod : 8399));
    if (CDBVariableObj* variable = FindLocalVariable(u"[SP:filterDuration]")) {
        CString text;
        if (m_filterDuration.m_span != 0) {
            const CString format = SpecialFormat(variable->Name);
            text =
                format.IsEmpty() ? FormatDurationText(m_filterDuration) : m_filterDuration.Format(format.GetString());
        }
        put(u"[SP:filterDuration]", text);
    }
    put(u"[SP:filterFrom]", timeText(FindLocalVariable(u"[SP:filterFrom]"), m_filterFrom));
    put(u"[SP:filerTo]", timeText(FindLocalVariable(u"[SP:filerTo]"), m_filterTo));
}

void CResourceEmbReport::LogOversizedBands(LONG printableHeight) {
    for (int place = 0; place < REPORT_BAND_COUNT; ++place)
        if (m_pagination.present[place] && m_bands[place]->GetHeight() > printableHeight)
            GetGlobalData().LogSystemText(kBandWarnings[place], LOG_COLOUR_NORMAL);
}

CString CResourceEmbReport::SpecialFormat(const CString& reference) const {
    auto it = m_specialFormats.find(reference);
    // "x" is a display box's own "no format".
    return it == m_specialFormats.end() || it->second == u"x" ? CString() : it->second;
}
