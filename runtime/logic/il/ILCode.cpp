// CILCode: compiling, binding and persisting one IL program.
#include "platform/platform.h"

#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/objects/CodeFile.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/il/ILOwner.h"
#include "runtime/logic/il/ILStrings.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

// Turns a program's text into records, binds the variable names those records use to live
// variables, and stores or restores all of it as XML, as a binary archive or as a run-state
// snapshot. PrepareRun is the way into execution: it compiles, resolves each name through the
// owner, then resets the machine, the timers and the debug records. Empty Records is the shared
// sign that nothing can run, so compile and load failures leave it that way. The compiled form
// belongs to the text, which is why replacing the text by copying or loading drops it first.
// Records and links may change only while no logic thread executes the program.
IMPLEMENT_DYNAMIC(CILCode, CObject)

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with "=" padding and CR LF after every 76 characters.
CString EncodeBase64(const void* data, size_t size) {
    // Three bytes become four characters, and a short last group is padded. The single byte 0x41
    // gives v = 0x410000, the indexes 16 and 16, and so "QQ==".
    const auto* p = static_cast<const uint8_t*>(data);
    std::u16string out;
    out.reserve(size * 4 / 3 + size / 38 + 8);
    size_t column = 0;
    auto put = [&](char c) {
        // The break is written just before the 77th character, so the text never ends in one. 76
        // is a multiple of four, so a group is never split.
        if (column == 76) {
            out += u"\r\n";
            column = 0;
        }
        out.push_back(char16_t(c));
        ++column;
    };
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t b0 = p[i], b1 = i + 1 < size ? p[i + 1] : 0, b2 = i + 2 < size ? p[i + 2] : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=');
        put(i + 2 < size ? kAlphabet[v & 63] : '=');
    }
    return CString(out.c_str());
}

// Decodes up to the first character that is neither base64 nor a blank.
std::string DecodeBase64(const CString& text) {
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        int d;
        if (c >= u'A' && c <= u'Z')
            d = c - u'A';
        else if (c >= u'a' && c <= u'z')
            d = c - u'a' + 26;
        else if (c >= u'0' && c <= u'9')
            d = c - u'0' + 52;
        else if (c == u'+')
            d = 62;
        else if (c == u'/')
            d = 63;
        else if (c == u' ' || c == u'\r' || c == u'\n' || c == u'\t')
            continue;
        else
            break;  // padding or garbage ends the data
        // Old bits shift out of the top of v unnoticed, since at most the lowest 12 are still
        // needed. For "QQ==", v becomes 16, then 1040 with 12 bits; 1040 >> 4 gives 65, the byte
        // 0x41, and the 4 bits left over are dropped.
        v = (v << 6) | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((v >> bits) & 0xFF));
        }
    }
    return out;
}

// Adds to the table without clearing it, so callers empty it first. The first item without a value
// ends the reading, and a repeated key keeps the last name.
void ReadNameTable(markup::CMarkupArchive& ar, const char16_t* element, ILNameTable& table) {
    if (!ar.FindElem(element)) return;
    ar.IntoElem();
    while (ar.FindElem(u"Item")) {
        const CString value = ar.GetAttrib(u"value");
        if (value.IsEmpty()) break;
        table[UINT(std::strtoul(ar.GetAttrib(u"key").ToUtf8().c_str(), nullptr, 10))] = value;
    }
    ar.OutOfElem();
}

void WriteNameTable(markup::CMarkupArchive& ar, const char16_t* element, const ILNameTable& table) {
    ar.AddElem(element);
    ar.IntoElem();
    for (const auto& [number, name] : table) {
        ar.AddElem(u"Item");
        ar.SetAttrib(u"key", unsigned(number));
        ar.SetAttrib(u"value", name.GetString());
    }
    ar.OutOfElem();
}

// Takes over the exception: it is deleted here, so the caller must not use it afterwards.
void ShowException(CException* e) {
    e->ReportError(MB_OK);
    e->Delete();
}

}  // namespace

CILCode::CILCode() {
    RegisterILStrings();
    Machine.budget = GetGlobalData().m_nMaxILInstruction;
}

// The links were acquired in this object's name, so they are released while it still exists. A
// CHostedILCode calls TakeOff in its own destructor, which runs before this one.
CILCode::~CILCode() {
    ClearVariableLinks();
    FreeCompiledCode();
}

// The owner's return value is dropped in favour of the program's own. Without an owner both
// strings stay as the caller passed them, unlike in GetOwnerInfoOf, which empties them.
int CILCode::GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) {
    if (Owner) Owner->GetObjectInfo(name, typeText, noMarker);
    return 118;
}

CWdeDoc* CILCode::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

void CILCode::GetOwnerInfo(CString& name, CString& typeText) { GetOwnerInfoOf(Owner, name, typeText); }

// Static and given the owner, because Compile may report an error before PrepareRun has set Owner.
void CILCode::GetOwnerInfoOf(CPropertyBaseUpdater* owner, CString& name, CString& typeText) {
    name.Empty();
    typeText.Empty();
    if (!owner) return;
    owner->GetObjectInfo(name, typeText, FALSE);
    typeText = WithCodeFile(typeText, GetCodeFileOf(owner));
}

// A source of another type, or the program itself, changes nothing. Otherwise the old records must
// go, since they no longer match the text; links and machine state stay, so the caller stops the
// program first.
void CILCode::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* other = dynamic_cast<const CILCode*>(&source);
    if (!other || other == this) return;
    ILCode = other->ILCode;
    StartSel = other->StartSel;
    SelLength = other->SelLength;
    FreeCompiledCode();
}

void CILCode::FreeCompiledCode() {
    Records.clear();
    Records.shrink_to_fit();
    Variables.clear();
    Labels.clear();
}

// The jump targets are indexes into Records, so they must not outlive the records they were found
// in.
void CILCode::ClearVariableLinks() {
    Links.clear();  // each link releases its in-use mark
    JumpCache.clear();
}

void CILCode::Compile(CPropertyBaseUpdater* owner, BOOL strict) {
    auto* ilOwner = dynamic_cast<IILCodeOwner*>(owner);
    // Stored records are reused only for an owner that reports a known build. CILOwnerBridge keeps
    // the default, so programs of screens and objects are compiled from their text here.
    if (!Records.empty() && ilOwner && ilOwner->GetILProjectBuild() != -1) return;
    ILCompileOutput out;
    Variables.clear();
    if (CompileILText(ILCode, out, owner, Variables, Labels, strict)) {
        Records = std::move(out.records);
        return;
    }
    // Leaves Records empty, which PrepareRun takes as the refusal to run.
    FreeCompiledCode();
    CString name, type;
    GetOwnerInfoOf(owner, name, type);
    GetGlobalData().LogSystemMessage(IDS_IL_COMPILE_ERROR, LOG_COLOUR_ALARM, name, type,
                                     LoadStringResource(out.errorCode), out.errorLine);
}

BOOL CILCode::PrepareRun(CPropertyBaseUpdater* owner) {
    Compile(owner, TRUE);
    if (Records.empty()) return FALSE;
    Owner = owner;

    // Links of an earlier run go before new ones are made, because the variable numbers may now
    // stand for other names.
    ClearVariableLinks();
    auto* ilOwner = dynamic_cast<IILCodeOwner*>(owner);
    CDBVariableDoc* database = ilOwner ? ilOwner->GetILDatabase() : nullptr;
    for (const auto& [number, name] : Variables) {
        rtdb::VariableReference reference;
        // The owner's local scope is asked first, and the database only when that yields no
        // variable. With a CILOwnerBridge the database is null, so its resolver alone decides.
        if (!(ilOwner && ilOwner->FindILLocalReference(name, reference) && reference.variable) && database)
            reference = database->GetVariableReference(name);
        if (!reference.variable) {
            CString ownerName, type;
            GetOwnerInfo(ownerName, type);
            GetGlobalData().LogSystemMessage(IDS_IL_VARIABLE_NOT_BOUND, LOG_COLOUR_ALARM, ownerName, type, name);
            // One unbound name stops the whole program, so the links already made for earlier
            // names give up their in-use marks too.
            ClearVariableLinks();
            return FALSE;
        }
        auto link = std::make_unique<CDBVariablePlusBit>(reference.variable, reference.bit);
        link->AcquireInUse(this);
        Links[number] = std::move(link);
    }

    // One debug record for each instruction, under the same index.
    Debug.assign(Records.size(), ILDebugRecord{});
    Timers = std::make_unique<ILTimerSlot[]>(IL_TIMER_COUNT);
    // Records loaded from a file carry the cache value they were saved with, which means nothing
    // for the links just made.
    for (ILInstruction& record : Records) record.link = 0;
    Machine = ILMachine{};
    // The fresh ILMachine clears the stop flag and the statistics, but also puts the budget back
    // to its default of 100, so the configured limit is set again.
    Machine.budget = GetGlobalData().m_nMaxILInstruction;
    return TRUE;
}

// ---- Settings --------------------------------------------------------------------------------

void CILCode::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"ILCode", ILCode.GetString());
        ar.SetAttrib(u"StartSel", int(StartSel));
        ar.SetAttrib(u"SelLength", int(SelLength));
        WriteNameTable(ar, u"Variables", Variables);
        WriteNameTable(ar, u"Labels", Labels);
        if (!Records.empty()) {
            // The records are stored as their raw memory image, so the layout of ILInstruction is
            // part of the file format.
            ar.AddElem(u"compiled", EncodeBase64(Records.data(), Records.size() * sizeof(ILInstruction)).GetString());
            ar.SetAttrib(u"numins", unsigned(Records.size()));
        }
        return;
    }
    if (ar.FindElem(u"ILCode")) {
        ILCode = ar.GetData();
        ar.ReadLongAttrib(u"StartSel", StartSel);
        ar.ReadLongAttrib(u"SelLength", SelLength);
    }
    // Must come before the tables are read, as it clears Variables and Labels as well.
    FreeCompiledCode();
    ReadNameTable(ar, u"Variables", Variables);
    ReadNameTable(ar, u"Labels", Labels);
    if (ar.FindElem(u"compiled")) {
        try {
            UINT count = 0;
            ar.ReadIntAttrib(u"numins", count);
            const std::string bytes = DecodeBase64(ar.GetData());
            // The count comes from the file: never more records than its
            // data can fill (the rest would be empty lines anyway).
            const size_t available = (bytes.size() + sizeof(ILInstruction) - 1) / sizeof(ILInstruction);
            Records.assign(std::min<size_t>(count, available), ILInstruction{});
            // Both sizes limit the copy. With a count of 10 and data for two and a half records,
            // three are made and the tail of the third keeps its defaults; with a count of 3 and
            // data for five, the last two are ignored.
            std::memcpy(Records.data(), bytes.data(), std::min(bytes.size(), Records.size() * sizeof(ILInstruction)));
        } catch (CException* e) {
            // The text is still there, so with no records the next Compile builds them anew.
            Records.clear();
            ShowException(e);
        } catch (const std::bad_alloc&) {
            Records.clear();
        }
    }
}

void CILCode::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // Fields have no names in this format: loading must read the same order and widths. A
        // negative selection value survives the trip through uint32_t.
        ar << ILCode << uint32_t(StartSel) << uint32_t(SelLength);
        for (const ILNameTable* table : {&Variables, &Labels}) {
            ar << uint32_t(table->size());
            for (const auto& [number, name] : *table) ar << uint32_t(number) << name;
        }
        // Written even when zero, because loading always expects a count here.
        ar << uint32_t(Records.size());
        if (!Records.empty()) ar.Write(Records.data(), UINT(Records.size() * sizeof(ILInstruction)));
        return;
    }
    uint32_t start = 0, length = 0;
    ar >> ILCode >> start >> length;
    StartSel = LONG(start);
    SelLength = LONG(length);
    FreeCompiledCode();
    for (ILNameTable* table : {&Variables, &Labels}) {
        uint32_t count = 0;
        ar >> count;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t number = 0;
            CString name;
            ar >> number >> name;
            (*table)[number] = name;
        }
    }
    uint32_t count = 0;
    ar >> count;
    // Record by record: a count that the file cannot back ends in the
    // archive's end-of-file error, not in a huge allocation.
    Records.reserve(std::min<uint32_t>(count, 65536));
    for (uint32_t i = 0; i < count; ++i) {
        ILInstruction record;
        if (ar.Read(&record, sizeof record) != sizeof record) AfxThrowArchiveException(CArchiveException::endOfFile);
        Records.push_back(record);
    }
}

void CILCode::SerializeRunStateXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"ILCode");
        ar.IntoElem();
        ar.AddElem(u"error", IsStopped() ? u"1" : u"0");
        CString number;
        number.Format(u"%u", Machine.time);
        ar.AddElem(u"time", number.GetString());
        number.Format(u"%u", Machine.fast);
        ar.AddElem(u"fast", number.GetString());
        number.Format(u"%u", Machine.slow);
        ar.AddElem(u"slow", number.GetString());
        number.Format(u"%u", UINT(Debug.size()));
        ar.AddElem(u"numins", number.GetString());
        if (!Debug.empty())
            ar.AddElem(u"debug", EncodeBase64(Debug.data(), Debug.size() * sizeof(ILDebugRecord)).GetString());
        if (Timers) ar.AddElem(u"timers", EncodeBase64(Timers.get(), IL_TIMER_COUNT * sizeof(ILTimerSlot)).GetString());
        ar.OutOfElem();
        return;
    }
    // Cleared before the element is looked for, so a state without a program shows no old debug
    // records.
    Debug.clear();
    if (!ar.FindElem(u"ILCode")) return;
    ar.IntoElem();
    // Searches from the start each time, so the order of the elements does not matter; a missing
    // one leaves the value as it was.
    auto readNumber = [&](const char16_t* name, uint32_t& value) {
        ar.ResetMainPos();
        if (ar.FindElem(name)) value = uint32_t(std::strtoul(ar.GetData().ToUtf8().c_str(), nullptr, 10));
    };
    ar.ResetMainPos();
    if (ar.FindElem(u"error")) {
        // Changes the stop bit alone and keeps the other flags.
        if (ar.GetData() == u"1")
            Machine.flags |= IL_FLAG_STOPPED;
        else
            Machine.flags &= uint8_t(~IL_FLAG_STOPPED);
    }
    readNumber(u"time", Machine.time);
    readNumber(u"fast", Machine.fast);
    readNumber(u"slow", Machine.slow);
    uint32_t count = 0;
    readNumber(u"numins", count);
    if (count != 0) {
        try {
            ar.ResetMainPos();
            const std::string debug = ar.FindElem(u"debug") ? DecodeBase64(ar.GetData()) : std::string();
            const size_t available = (debug.size() + sizeof(ILDebugRecord) - 1) / sizeof(ILDebugRecord);
            // A record has 56 bytes, so 100 bytes with a count of 5 give two records, the second
            // partly filled. Missing data still gives one blank record.
            Debug.assign(std::min<size_t>(count, std::max<size_t>(available, 1)), ILDebugRecord{});
            std::memcpy(Debug.data(), debug.data(), std::min(debug.size(), Debug.size() * sizeof(ILDebugRecord)));
            // A viewer's copy may never have gone through PrepareRun, so the slots are made on
            // demand. Timer data that is too short leaves the remaining slots unchanged.
            if (!Timers) Timers = std::make_unique<ILTimerSlot[]>(IL_TIMER_COUNT);
            ar.ResetMainPos();
            if (ar.FindElem(u"timers")) {
                const std::string timers = DecodeBase64(ar.GetData());
                std::memcpy(Timers.get(), timers.data(),
                            std::min(timers.size(), size_t(IL_TIMER_COUNT) * sizeof(ILTimerSlot)));
            }
        } catch (CException* e) {
            ShowException(e);
        } catch (const std::bad_alloc&) {
            Debug.clear();
        }
    }
    // Also reached after a caught error, so the archive returns to the level the caller was on.
    ar.OutOfElem();
}
