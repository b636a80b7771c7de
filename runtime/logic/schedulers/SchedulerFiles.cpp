// CSchedulerObject: its settings XML, the plan (".shp") and state (".sst")
// files, the default holidays (".defhol") and the plan exchange texts.
#include "platform/platform.h"

#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/logic/schedulers/SchedulerHost.h"
#include "runtime/logic/schedulers/SchedulerStrings.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Moves a scheduler's data between memory and its stored or exchanged forms. The Serialize methods
// work in both directions, chosen by the archive's mode, and serve the settings, the plan file and
// the items exchange alike. Plans, items and holiday dates are guarded by ItemLock and
// HolidayLock, which the callers take, since SerializePlan and SerializeItems don't lock. A build
// number read with the data decides whether an old plan must be rotated. A failed save empties the
// file name, which turns off later saves and loads of that file.
const char16_t kXsi[] = u"http://www.w3.org/2001/XMLSchema-instance";
const char16_t kXsd[] = u"http://www.w3.org/2001/XMLSchema";
// SavePlanFile writes the same number as text in its "Build" element, so the two must change
// together. It must not drop below kMondayFirstBuild, or freshly saved plans would be rotated on
// loading.
constexpr LONG kPlanFileBuild = 1152;
// Plans stored by a lower build go through RotateOldPlan when they are read.
constexpr LONG kMondayFirstBuild = 1008;

bool FileExists(const CString& path) { return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES; }

// Day 0 is Monday, so its elements are "ListItems0" and "ListHolidayItems0", and Sunday's end in
// 6.
CString ListElementName(bool holidays, int day) {
    CString name;
    name.Format(holidays ? u"ListHolidayItems%d" : u"ListItems%d", day);
    return name;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard alphabet, "=" padding, CR LF after every 76 characters.
CString EncodeBase64(const BYTE* data, size_t size) {
    std::u16string out;
    size_t column = 0;
    auto put = [&](char c) {
        // The break is written only when another character follows. Thus 57 bytes, which give
        // exactly 76 characters, end without a line break.
        if (column == 76) {
            out += u"\r\n";
            column = 0;
        }
        out += char16_t(c);
        ++column;
    };
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = std::min<size_t>(3, size - i);
        // Up to three bytes are packed into 24 bits, with zeros for missing ones. The single byte
        // 0x4D gives 0x4D0000, whose first two groups are 19 and 16, so the output is "TQ==".
        const unsigned v =
            unsigned(data[i]) << 16 | (n > 1 ? unsigned(data[i + 1]) << 8 : 0) | (n > 2 ? data[i + 2] : 0);
        put(kBase64[(v >> 18) & 63]);
        put(kBase64[(v >> 12) & 63]);
        put(n > 1 ? kBase64[(v >> 6) & 63] : '=');
        put(n > 2 ? kBase64[v & 63] : '=');
    }
    return CString(out.c_str());
}

// Characters outside the alphabet (line breaks) are skipped; decoding stops
// at the padding.
std::string DecodeBase64(const CString& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c == u'=') break;
        // The range test comes before the narrowing to char, so that a wide character can't turn
        // into a letter of the alphabet. For a zero character strchr finds the terminator, which
        // the next line rejects.
        const char* at = c < 128 ? std::strchr(kBase64, char(c)) : nullptr;
        if (!at || !*at) continue;
        // Old high bits fall off the unsigned buffer harmlessly, since only the newest bits are
        // used. For "TQ==" the values 19 and 16 give 1232 with 12 bits; shifting by 4 yields 77,
        // which is 0x4D, and the 4 spare bits are dropped.
        buffer = buffer << 6 | unsigned(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// The dates of "HolidaysDates" at the current level: "n0", "n1", ... or in
// older files "0", "1", ..., until both names are missing or zero.
std::vector<COleDateTime> ReadHolidayDates(markup::CMarkupArchive& ar) {
    std::vector<COleDateTime> dates;
    ar.ResetMainPos();
    if (!ar.FindElem(u"HolidaysDates")) return dates;
    // Both names are tried for each index, so the first index with neither ends the list even if
    // later ones exist. A zero date counts as missing.
    for (unsigned i = 0;; ++i) {
        CString name;
        name.Format(u"n%u", i);
        DATE date = 0;
        if (!markup::CMarkupArchive::ParseIsoDateTime(ar.GetAttrib(name), date) || date == 0) {
            name.Format(u"%u", i);
            date = 0;
            if (!markup::CMarkupArchive::ParseIsoDateTime(ar.GetAttrib(name), date) || date == 0) break;
        }
        dates.emplace_back(date);
    }
    return dates;
}

void WriteHolidayDates(markup::CMarkupArchive& ar, const std::vector<COleDateTime>& dates) {
    ar.AddElem(u"HolidaysDates");
    for (size_t i = 0; i < dates.size(); ++i) {
        CString name;
        // Numbered from 0 without gaps, because the reader stops at the first gap.
        name.Format(u"n%u", unsigned(i));
        ar.SetAttrib(name, markup::CMarkupArchive::FormatIsoDateTime(dates[i].m_dt));
    }
}

}  // namespace

CString CSchedulerObject::BuildFileName(const char16_t* extension) {
    CString name = Name;
    // These characters can't appear in a Windows file name. A scheduler "Line:1" in project
    // "Plant" gives "Plant_Line_1" plus the extension.
    for (const char16_t c : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'}) name.Replace(c, u'_');
    CString folder = Project ? Project->GetDataPath() : CString();
    const CString project = Project ? Project->GetProjectName() : CString();
    // Nothing is put between folder and project name, so the data path has to bring its own
    // trailing separator. Without a project the name begins with the underscore.
    return folder + project + u"_" + name + extension;
}

// Takes the file name by reference because it empties the member itself; the message is built
// first, while the name is still there. Returns FALSE so that a save can end with this call.
BOOL CSchedulerObject::ReportSaveFailure(CString& fileName) {
    const CString text = FormatResourceString(IDS_SCHEDULER_SAVE_FAILED, Name, fileName);
    if (Project) Project->AddSysLogMessage(text, LOG_TARGET_PRINTER | LOG_TARGET_HISTORY | LOG_TARGET_OUTPUT);
    // No further writes of this file until the next start.
    fileName.Empty();
    return FALSE;
}

// ---- Settings -----------------------------------------------------------------------------

void CSchedulerObject::SerializePlan(markup::CMarkupArchive& ar, const char16_t* element, SchedulerPlan& plan,
                                     LONG build) {
    // Storing ignores the build argument. The plan goes through a temporary byte array so that
    // WriteVariant records its type, which loading requires.
    if (ar.IsStoring()) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_ARRAY | VT_UI1;
        value.parray = SafeArrayCreateVector(VT_UI1, 0, SCHEDULER_PLAN_BYTES);
        if (!value.parray) return;
        void* data = nullptr;
        SafeArrayAccessData(value.parray, &data);
        std::memcpy(data, plan, SCHEDULER_PLAN_BYTES);
        SafeArrayUnaccessData(value.parray);
        ar.WriteVariant(element, value);
        VariantClear(&value);
        return;
    }
    VARIANT value;
    VariantInit(&value);
    ar.ResetMainPos();
    // Looked up separately so that a failed read can be told from a missing element: a missing one
    // silently keeps the current plan, an unreadable one is logged.
    const bool present = ar.FindElem(element);
    ar.ResetMainPos();
    if (ar.ReadVariant(element, value) && (value.vt & VT_ARRAY)) {
        CByteArray bytes;
        VariantArrayToBytes(value, bytes);
        // A stored array shorter than the plan leaves the remainder zero, and a longer one is cut.
        std::memset(plan, 0, SCHEDULER_PLAN_BYTES);
        const size_t n = std::min<size_t>(size_t(bytes.GetSize()), SCHEDULER_PLAN_BYTES);
        if (n) std::memcpy(plan, bytes.GetData(), n);
        // Done once, on the freshly read bytes. Rotating a plan that is already in the new order
        // would shift its days.
        if (build < kMondayFirstBuild) RotateOldPlan(plan);
    } else if (present) {
        // Bare plan bytes without the array's type, or another value: the
        // plan keeps what it held, and the log says why.
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_PLAN_BROKEN, LOG_COLOUR_ALARM, CString(element), Name);
    }
    VariantClear(&value);
}

// Storing writes an element for each of the seven days, even for a day without ranges. The caller
// holds ItemLock when the lists belong to the scheduler.
void CSchedulerObject::SerializeItems(markup::CMarkupArchive& ar, bool holidays, SchedulerWeekItems& items) {
    for (int d = 0; d < 7; ++d) {
        const CString element = ListElementName(holidays, d);
        if (ar.IsStoring()) {
            ar.AddElem(element);
            ar.IntoElem();
            for (auto& item : items[d]) {
                ar.AddElem(u"Item");
                item->SerializeXML(ar);
            }
            ar.OutOfElem();
            continue;
        }
        // Emptied before the search, so a day whose element is missing ends up with no ranges
        // instead of its previous ones.
        items[d].clear();
        ar.ResetMainPos();
        if (!ar.FindElem(element)) continue;
        ar.IntoElem();
        // Each search goes on from the last match, so the ranges keep their stored order.
        while (ar.FindElem(u"Item")) {
            auto item = std::make_unique<CSchedulerAtom>();
            item->SerializeXML(ar);
            items[d].push_back(std::move(item));
        }
        ar.OutOfElem();
    }
}

void CSchedulerObject::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        // The attributes that follow are attached to this element, so it has to be added before
        // them.
        ar.AddElem(u"Name", Name);
        CString text;
        text.Format(u"%d", int(Type.load()));
        ar.SetAttrib(u"type", text);
        ar.WriteTimeAttrib(u"time", GetTime().m_dt);
        ar.SetAttrib(u"Enable", HasOption(OPT_ENABLE) ? u"1" : u"0");
        ar.SetAttrib(u"EnableVar", EnableVar);
        ar.SetAttrib(u"HasHolidays", HasOption(OPT_HAS_HOLIDAYS) ? u"1" : u"0");
        ar.SetAttrib(u"TreatHolidaysAsSunday", HasOption(OPT_HOLIDAYS_AS_SUNDAY) ? u"1" : u"0");
        ar.SetAttrib(u"CommandsOffExecuteOnDisabled", HasOption(OPT_OFF_ON_DISABLED) ? u"1" : u"0");
        text.Format(u"%u", AccessLevelRead);
        ar.SetAttrib(u"AccessLevelRead", text);
        text.Format(u"%u", AccessLevelWrite);
        ar.SetAttrib(u"AccessLevelWrite", text);
        ar.SetAttrib(u"Visible", Visible ? u"1" : u"0");
        ar.SetAttrib(u"Runtime", HasOption(OPT_RUNTIME) ? u"1" : u"0");
        // Held to the return, so the plans, ranges and command lists are written as one consistent
        // state.
        std::lock_guard guard(ItemLock);
        // The two byte plans are stored for the plan type alone, while the range lists are stored
        // for every type.
        if (Type == enum_ST_PLAN) {
            SerializePlan(ar, u"plan", Plan, kPlanFileBuild);
            SerializePlan(ar, u"planHolidays", HolidayPlan, kPlanFileBuild);
        }
        SerializeItems(ar, false, PlanItems);
        SerializeItems(ar, true, HolidayItems);
        WriteStringList(ar, u"Commands", Commands);
        WriteStringList(ar, u"CommandsOff", CommandsOff);
        return;
    }

    // Without a project the build is -1, which counts as older than kMondayFirstBuild.
    const LONG build = Project ? Project->GetProjectBuild() : -1;
    ar.ResetMainPos();
    // If this element is missing, the name, type, time and options keep their values, but the
    // plans, ranges and command lists below are still read.
    if (ar.FindElem(u"Name")) {
        Name = ar.GetElemData();
        LONG type = Type;
        ar.ReadLongAttrib(u"type", type);
        // Must be settled before the plans are reached, because the type decides whether they are
        // read.
        Type = type;
        DATE time = GetTime().m_dt;
        ar.ReadTimeAttrib(u"time", time);
        SetTime(COleDateTime(time));
        auto option = [&](const char16_t* name, DWORD bit) {
            // Starts from the current state, so that the option has a defined value if the read
            // doesn't supply one.
            bool on = HasOption(bit);
            ar.ReadBoolAttrib(name, on);
            SetOption(bit, on);
        };
        option(u"Enable", OPT_ENABLE);
        const CString enableVar = ar.GetAttrib(u"EnableVar");
        // An empty attribute doesn't erase a variable name that is already set.
        if (!enableVar.IsEmpty()) EnableVar = enableVar;
        option(u"HasHolidays", OPT_HAS_HOLIDAYS);
        option(u"TreatHolidaysAsSunday", OPT_HOLIDAYS_AS_SUNDAY);
        option(u"CommandsOffExecuteOnDisabled", OPT_OFF_ON_DISABLED);
        ar.ReadDWordAttrib(u"AccessLevelRead", AccessLevelRead);
        ar.ReadDWordAttrib(u"AccessLevelWrite", AccessLevelWrite);
        ar.ReadBoolAttrib(u"Visible", Visible);
        option(u"Runtime", OPT_RUNTIME);
        if (build < kMondayFirstBuild) AccessLevelWrite = 0xFFFF0000;
    }
    std::lock_guard guard(ItemLock);
    if (Type == enum_ST_PLAN) {
        SerializePlan(ar, u"plan", Plan, build);
        SerializePlan(ar, u"planHolidays", HolidayPlan, build);
    }
    SerializeItems(ar, false, PlanItems);
    SerializeItems(ar, true, HolidayItems);
    // Searches move forward from the current position, so each one starts again from the top and
    // the order of the elements doesn't matter.
    ar.ResetMainPos();
    ReadStringList(ar, u"Commands", Commands);
    ar.ResetMainPos();
    ReadStringList(ar, u"CommandsOff", CommandsOff);
}

// ---- Plan file ----------------------------------------------------------------------------

BOOL CSchedulerObject::SavePlanFile() {
    // Both locks are taken in one step, which avoids a deadlock with a thread that takes them in
    // another order. They stay held while the file is written, so other users of the plan wait for
    // the disk.
    std::scoped_lock locks(ItemLock, HolidayLock);
    // An empty name means that no plan file is in use, or that an earlier save failed; neither is
    // logged here.
    if (PlanFileName.IsEmpty()) return FALSE;
    const bool unicode = Project && Project->StoreUnicodeProject();
    markup::CMarkupArchive ar(UINT(markup::CMarkupArchive::ArchiveWrite) |
                              (unicode ? UINT(markup::CMarkupArchive::ArchiveUnicode) : 0u));
    if (!ar.Open(PlanFileName, false)) return ReportSaveFailure(PlanFileName);
    ar.AddElem(u"HourPlan");
    ar.SetAttrib(u"xmlns:xsi", kXsi);
    ar.SetAttrib(u"xmlns:xsd", kXsd);
    ar.IntoElem();
    ar.AddElem(u"Build", u"1152");
    SerializePlan(ar, u"plan", Plan, kPlanFileBuild);
    // Left out when the holidays option is off. On loading, the missing element then leaves the
    // holiday plan as it is.
    if (HasOption(OPT_HAS_HOLIDAYS)) SerializePlan(ar, u"planHolidays", HolidayPlan, kPlanFileBuild);
    WriteHolidayDates(ar, Holidays);
    SerializeItems(ar, false, PlanItems);
    SerializeItems(ar, true, HolidayItems);
    ar.OutOfElem();
    // Closing is tested as well as opening, and a failure there also stops later saves.
    if (!ar.Close()) return ReportSaveFailure(PlanFileName);
    return TRUE;
}

BOOL CSchedulerObject::LoadPlanFile() {
    // A file that doesn't exist is no error and isn't logged, unlike one that can't be opened or
    // has another root element.
    if (PlanFileName.IsEmpty() || !FileExists(PlanFileName)) return FALSE;
    markup::CMarkupArchive ar(0);
    if (!ar.Open(PlanFileName, false) || !ar.FindElem(u"HourPlan")) {
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_FILE_BROKEN, LOG_COLOUR_ALARM, PlanFileName, Name);
        return FALSE;
    }
    ar.IntoElem();
    CString text;
    // A file without a "Build" element keeps 0 and is treated as an old one, so its plans are
    // rotated.
    LONG build = 0;
    ar.ResetMainPos();
    if (ar.ReadString(u"Build", text)) build = LONG(_wtoi(text.GetString()));
    // Taken only after the file has been opened and its root found; a broken file therefore
    // changes nothing.
    std::scoped_lock locks(ItemLock, HolidayLock);
    SerializePlan(ar, u"plan", Plan, build);
    SerializePlan(ar, u"planHolidays", HolidayPlan, build);
    // Replaces the whole list, so a file without dates leaves no holidays. The byte plans differ:
    // a missing one stays as it was.
    Holidays = ReadHolidayDates(ar);
    SerializeItems(ar, false, PlanItems);
    SerializeItems(ar, true, HolidayItems);
    return TRUE;
}

// ---- State file ---------------------------------------------------------------------------

BOOL CSchedulerObject::SaveStateFile() {
    if (StateFileName.IsEmpty()) return FALSE;
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    if (!ar.Open(StateFileName, false)) return ReportSaveFailure(StateFileName);
    ar.AddElem(u"State");
    ar.SetAttrib(u"xmlns:xsi", kXsi);
    ar.SetAttrib(u"xmlns:xsd", kXsd);
    ar.IntoElem();
    // The executed mark and the last time are stored together, so that a restart can restore both.
    ar.AddElem(u"Executed", HasRunFlag(RUN_EXECUTED) ? u"1" : u"0");
    ar.WriteDateTime(u"LastTime", GetLastTime().m_dt);
    ar.OutOfElem();
    if (!ar.Close()) return ReportSaveFailure(StateFileName);
    return TRUE;
}

BOOL CSchedulerObject::LoadStateFile() {
    if (StateFileName.IsEmpty() || !FileExists(StateFileName)) return FALSE;
    markup::CMarkupArchive ar(0);
    if (!ar.Open(StateFileName, false) || !ar.FindElem(u"State")) {
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_FILE_BROKEN, LOG_COLOUR_ALARM, StateFileName, Name);
        return FALSE;
    }
    ar.IntoElem();
    CString text;
    ar.ResetMainPos();
    // A missing or empty element leaves the flag alone. "1" and "true" in any case set it, and any
    // other text clears it.
    if (ar.ReadString(u"Executed", text) && !text.IsEmpty())
        SetRunFlag(RUN_EXECUTED, text == u"1" || text.CompareNoCase(u"true") == 0);
    ar.ResetMainPos();
    if (ar.ReadString(u"LastTime", text)) {
        DATE last = 0;
        // The last time changes only if the text parses as a date.
        if (markup::CMarkupArchive::ParseIsoDateTime(text, last)) SetLastTime(COleDateTime(last));
    }
    return TRUE;
}

// ---- Default holidays ---------------------------------------------------------------------

void CSchedulerObject::LoadDefaultHolidays(const CString& projectFilePath, const CString& programFolder) {
    // Cleared first, so old dates don't survive when neither file can be used.
    ClearDefaultHolidays();
    CString first = projectFilePath;
    const int dot = first.ReverseFind(u'.');
    const int slash = std::max(first.ReverseFind(u'\\'), first.ReverseFind(u'/'));
    // The dot counts only after the last separator. "C:\Jobs.v2\Plant" has its dot in the folder
    // part and becomes "C:\Jobs.v2\Plant.defhol", while "C:\Jobs\Plant.prj" loses its ending
    // first.
    if (dot > slash) first = first.Left(dot);
    first += u".defhol";
    CString second = programFolder;
    if (!second.IsEmpty() && second[second.GetLength() - 1] != u'\\' && second[second.GetLength() - 1] != u'/')
        second += u"\\";
    second += u"holidays.defhol";
    for (const CString& path : {first, second}) {
        if (!FileExists(path)) continue;
        markup::CMarkupArchive ar(0);
        if (!ar.Open(path, false) || !ar.FindElem(u"DefaultHolidays")) {
            GetGlobalData().LogSystemMessage(IDS_SCHEDULER_HOLIDAYS_BROKEN, LOG_COLOUR_ALARM, path);
            // A broken project file is logged and the shared one in the program folder is tried
            // next.
            continue;
        }
        ar.IntoElem();
        SetDefaultHolidayList(ReadHolidayDates(ar));
        // The first readable file wins, even if it holds no dates; the two lists are never merged.
        return;
    }
}

// ---- Plan exchange ------------------------------------------------------------------------

BOOL CSchedulerObject::GetPlanString(CString& text, BOOL holidays) {
    text.Empty();
    if (Type != enum_ST_PLAN) {
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_GET_PLAN_FAILED, LOG_COLOUR_ALARM, Name);
        return FALSE;
    }
    std::lock_guard guard(ItemLock);
    text = EncodeBase64(holidays ? HolidayPlan : Plan, SCHEDULER_PLAN_BYTES);
    return TRUE;
}

BOOL CSchedulerObject::SetPlanString(const CString& text, BOOL holidays) {
    // Another type yields an empty string and so takes the same refusal as a text without base64.
    // Both are refused before the lock, with the plan untouched.
    const std::string bytes = Type == enum_ST_PLAN ? DecodeBase64(text) : std::string();
    // A text that holds no base64 at all is refused rather than read as an
    // empty plan.
    if (bytes.empty()) {
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_SET_PLAN_FAILED, LOG_COLOUR_ALARM, Name);
        return FALSE;
    }
    std::lock_guard guard(ItemLock);
    BYTE* plan = holidays ? HolidayPlan : Plan;
    // A text that decodes to fewer bytes than the plan leaves the rest zero; extra bytes are
    // dropped.
    std::memset(plan, 0, SCHEDULER_PLAN_BYTES);
    std::memcpy(plan, bytes.data(), std::min<size_t>(bytes.size(), SCHEDULER_PLAN_BYTES));
    return TRUE;
}

BOOL CSchedulerObject::GetPlanItemsXml(CString& text, BOOL holidays) {
    text.Empty();
    if (Type != enum_ST_PLAN) {
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_GET_PLAN_FAILED, LOG_COLOUR_ALARM, Name);
        return FALSE;
    }
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"plan");
    ar.IntoElem();
    {
        std::lock_guard guard(ItemLock);
        // The week as it will be once the edits apply: an edited day's new
        // list (a first range without all its times clears the day), every
        // other day as it stands.
        const SchedulerWeekItems& stored = holidays ? HolidayItems : PlanItems;
        const SchedulerWeekItems& edited = holidays ? EditedHolidayItems : EditedPlanItems;
        SchedulerWeekItems week;
        for (size_t d = 0; d < week.size(); ++d) {
            // An edited day with an empty list counts as unchanged, so a sender can leave out the
            // days it doesn't want to touch.
            const bool changed = EditsPending && !edited[d].empty();
            // For example, a single edited range whose EndHour is -1 leaves this day empty in the
            // result.
            if (changed && !edited[d].front()->HasAllTimes()) continue;
            // The ranges are copied because the lists own them through unique_ptr; the copies
            // carry no command. Serializing from a separate week leaves both the stored and the
            // edited lists as they are.
            for (const auto& item : changed ? edited[d] : stored[d])
                week[d].push_back(std::make_unique<CSchedulerAtom>(*item));
        }
        SerializeItems(ar, holidays != 0, week);
    }
    ar.OutOfElem();
    text = ar.GetDoc();
    return TRUE;
}

BOOL CSchedulerObject::SetPlanItemsXml(const CString& text, BOOL holidays) {
    markup::CMarkupArchive ar(0);
    // All checks come before the edited lists are touched, so a refused text keeps edits that are
    // already waiting.
    if (Type != enum_ST_PLAN || text.IsEmpty() || !ar.SetDoc(text.GetString()) || !ar.FindElem(u"plan")) {
        GetGlobalData().LogSystemMessage(IDS_SCHEDULER_SET_PLAN_FAILED, LOG_COLOUR_ALARM, Name);
        return FALSE;
    }
    ar.IntoElem();
    std::lock_guard guard(ItemLock);
    // Goes into the edited lists and not the stored ones. All seven days are replaced, so a second
    // text drops earlier edits for days it doesn't mention.
    SerializeItems(ar, holidays != 0, holidays ? EditedHolidayItems : EditedPlanItems);
    // Set under the same lock as the lists, so a reader that sees the flag also sees the complete
    // edits.
    EditsPending = true;
    return TRUE;
}
