// The driver interface's exchange helpers: the guarded in-use notice, the
// dynamic-variable and cross-reference files, and the change texts.
#include "platform/platform.h"

#include "runtime/drivers/DriverExchange.h"

#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <mutex>

namespace drivers {

namespace {

enum : UINT { IDS_DRIVER_INVALID_LOG_TEXT = 442, IDS_DRIVER_INUSE_FAILED = 45101 };

const StringResource kExchangeStrings[] = {
    {IDS_DRIVER_INVALID_LOG_TEXT, u"A request of sending message in the Historical Log has an invalid String !"},
    {IDS_DRIVER_INUSE_FAILED, u"The IO Comm. Driver '%s' failed on the in-use notice of '%s'"},
};

void RegisterExchangeStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kExchangeStrings); });
}

}  // namespace

BOOL CallVariableInUseGuarded(DriverVariableInUseProc proc, const CString& driverName, const char16_t* name,
                              BOOL inUse) {
    if (!proc) return TRUE;
    try {
        proc(name, inUse);
        return TRUE;
    } catch (CException* e) {
        e->Delete();
        RegisterExchangeStrings();
        CString text;
        text.Format(LoadStringResource(IDS_DRIVER_INUSE_FAILED).GetString(), driverName.GetString(), name ? name : u"");
        GetGlobalData().LogSystemText(text, LOG_COLOUR_DRIVER);
        return FALSE;
    }
}

CString CreateExchangeFile() {
    char16_t folder[MAX_PATH] = {};
    char16_t file[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"TFR", 0, file)) return CString();
    return CString(file);
}

bool WriteDynamicVariableFile(const CString& path, const std::vector<DynamicVariableEntry>& entries,
                              std::vector<CString>* withoutSettings) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    if (!ar.Open(path, false)) return false;
    ar.AddElem(u"DV");
    ar.IntoElem();
    for (const DynamicVariableEntry& e : entries) {
        CString reference = e.reference;
        if (reference.Left(5) != u"[DRV]") continue;
        const int dot = reference.Find(u'.', 5);
        if (dot < 0) {
            if (withoutSettings) withoutSettings->push_back(e.reference);
            continue;
        }
        ar.AddElem(u"Variable");
        ar.SetAttrib(u"Name", e.fullName);
        ar.SetAttrib(u"Settings", reference.Mid(dot + 1));
    }
    ar.OutOfElem();
    return ar.Close();
}

bool ReadDynamicVariableErrors(const CString& path, std::vector<DynamicVariableError>& errors) {
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path, false)) return false;
    if (!ar.FindElem(u"DV")) return false;
    ar.IntoElem();
    while (ar.FindElem(u"Variable")) {
        const CString error = ar.GetAttrib(u"Error");
        if (!error.IsEmpty()) errors.push_back({error, ar.GetAttrib(u"Name"), ar.GetAttrib(u"Settings")});
    }
    ar.OutOfElem();
    return true;
}

bool ReadCrossRefFile(const CString& path, CStringList& list) {
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path, false) || !ar.FindElem(u"CrossRefList")) return false;
    ar.IntoElem();
    while (ar.FindElem(u"Variable")) {
        CString entry = ar.GetData();
        const CString used = ar.GetAttrib(u"Used");
        if (!used.IsEmpty()) entry += u"|" + used;
        list.AddTail(entry);
    }
    ar.OutOfElem();
    return true;
}

void AppendUsedVariables(const CStringList& crossRefs, CStringList& used) {
    for (POSITION pos = crossRefs.GetHeadPosition(); pos;) {
        const CString& entry = crossRefs.GetNext(pos);
        const int bar = entry.Find(u'|');
        used.AddTail(bar < 0 ? entry : entry.Left(bar));
    }
}

std::vector<std::string> BuildVariableChangedTexts(const ChangedVariable& v, bool directBitWrite) {
    std::vector<std::string> texts;
    CString name = v.prefix + v.name;
    if (directBitWrite && v.bits) {
        for (int n = 0; n < 64; ++n)
            if ((v.bits >> n) & 1u) {
                CString bitForm;
                bitForm.Format(u"%s.%d=%d", name.GetString(), n, int((v.bitValues >> n) & 1u));
                texts.push_back(ToAnsi(bitForm));
            }
        if (!v.formerName.IsEmpty()) texts.push_back(ToAnsi(v.formerName));
        return texts;
    }
    if (directBitWrite && v.bit != -1) {
        CString bitForm;
        bitForm.Format(u"%s.%d=%d", name.GetString(), v.bit, v.bitValue ? 1 : 0);
        name = bitForm;
    }
    texts.push_back(ToAnsi(name));
    if (!v.formerName.IsEmpty()) texts.push_back(ToAnsi(v.formerName));
    return texts;
}

INT LogDriverMessage(IEventLog* eventLog, bool runtimeActive, LPCWSTR text, INT toHistoricalLog, INT toPrinter) {
    if (!runtimeActive) return 0;
    if (!text) {
        RegisterExchangeStrings();
        GetGlobalData().FormatSystemMessage(IDS_DRIVER_INVALID_LOG_TEXT);
        return 0;
    }
    if (!eventLog) return 0;
    DWORD targets = EVENT_TO_OUTPUT;
    if (toHistoricalLog) targets |= EVENT_TO_HISTORY;
    if (toPrinter) targets |= EVENT_TO_SPOOLER;
    // A driver ends its lines as its own log file wants them; an event is
    // one line, and a line end stored with it breaks the history's rows.
    CString line(text);
    line.TrimRight(u"\r\n");
    eventLog->AddEvent(EVENT_COM_DRIVER, line, targets);
    return 1;
}

std::string ToAnsi(const CString& text) {
    // The 0x80..0x9F row of Windows-1252; 0 marks an unused code.
    static const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(size_t(text.GetLength()));
    for (char16_t c : std::u16string_view(text.GetString())) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] && kHigh[i] == c) mapped = char(0x80 + i);
        out += mapped;
    }
    return out;
}

}  // namespace drivers
