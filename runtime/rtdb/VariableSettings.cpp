// The settings of a variable in the project's XML files, and its retentive
// value file.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarObj.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

#include <algorithm>
#include <bitset>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace {
// Characters a file name cannot hold become underscores.
CString FileSafe(const CString& name) {
    CString out = name;
    // Each character is replaced by one underscore, so the length stays the same: "Tank:Level"
    // gives "Tank_Level".
    for (char16_t c : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'}) out.Replace(c, u'_');
    return out;
}
}  // namespace

CString CDBVariableObj::GetVarFileName() const {
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = const_cast<CDBVariableObj*>(this)->GetProjectDoc();
    CString path;
    // The data path and the project name are joined without a separator, so the path has to end
    // with its own. "D:\Data\", project "Plant" and member "Level" of "Tank" give
    // "D:\Data\Plant_Tank_Level.var". Without a project the name begins with the underscore.
    if (project && ps.GetDataPath) path = ps.GetDataPath(project);
    if (project && ps.GetProjectName) path += ps.GetProjectName(project);
    path += u"_";
    if (StructParent) path += FileSafe(StructParent->Name) + u"_";
    path += FileSafe(Name) + u".var";
    return path;
}

// ---- Retentive value file -------------------------------------------------------

BOOL CDBVariableObj::SaveVarFile() {
    // An empty file name also means that an earlier save failed, since the failure path below
    // clears it.
    if (!Retentive || VarFileName.IsEmpty()) return FALSE;
    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = GetProjectDoc();
    UINT mode = markup::CMarkupArchive::ArchiveWrite;
    if (project && ps.IsUnicodeProject && ps.IsUnicodeProject(project)) mode |= markup::CMarkupArchive::ArchiveUnicode;
    markup::CMarkupArchive ar(mode);
    bool ok = ar.Open(VarFileName.GetString(), false);
    if (ok) {
        VARIANT value;
        VariantInit(&value);
        COleDateTime stamp;
        // The value and its time are fetched in one call, so that the file holds the time stamp
        // handed out with that value.
        GetValue(&value, FALSE, nullptr, &stamp);
        ar.AddElem(u"Tag");
        ar.SetAttrib(u"xmlns:xsi", u"http://www.w3.org/2001/XMLSchema-instance");
        ar.SetAttrib(u"xmlns:xsd", u"http://www.w3.org/2001/XMLSchema");
        ar.IntoElem();
        // LoadVarFile reads the value and then its "TimeStamp" in this same order; the two
        // functions must change together.
        ar.WriteVariant(u"Value", value);
        ar.WriteTimeAttrib(u"TimeStamp", stamp.m_dt);
        VariantClear(&value);
        WriteStatistics(ar);
        // The element name is the one WriteStatistics uses for the total set. On reading, the two
        // are told apart by their content, a byte array here.
        if (Type == enum_VAR_TYPE_STRUCT && StatisticData) WriteMemberStatistics(ar, u"Statistics");
        ar.OutOfElem();
        // The result of closing counts as well, so a failure at that point is reported like one at
        // opening.
        ok = ar.Close();
    }
    if (!ok) {
        // The message is built before the file name is cleared, because it quotes that name.
        CString text = FormatResourceString(IDS_RTDB_SAVE_VAR_FILE_FAILED, GetFullName(), VarFileName);
        if (IProjectLink* link = project ? GetProjectLink() : nullptr)
            link->AddSysLogMessage(project, text, LOG_TARGET_PRINTER | LOG_TARGET_HISTORY | LOG_TARGET_OUTPUT);
        else
            GetGlobalData().LogSystemText(text);
        // One report is enough: the variable stops saving.
        VarFileName.Empty();
        return FALSE;
    }
    return TRUE;
}

BOOL CDBVariableObj::LoadVarFile() {
    // The file name must be set before the call. Without one, or for a variable that is not
    // retentive, nothing is read and nothing is reported.
    if (!Retentive || VarFileName.IsEmpty()) return FALSE;
    // No file yet is a first start; a file that cannot be used is named.
    if (GetFileAttributesW(VarFileName.GetString()) == INVALID_FILE_ATTRIBUTES) return FALSE;
    // It answers FALSE so that each early exit can report and return in one statement. The file
    // name is kept, so a later save can still write the file.
    auto damaged = [this] {
        CString text;
        text.Format(u"The value file '%s' of the variable '%s' is damaged: the variable starts with its initial value",
                    VarFileName.GetString(), GetFullName().GetString());
        CWdeDoc* project = GetProjectDoc();
        if (IProjectLink* link = project ? GetProjectLink() : nullptr)
            link->AddSysLogMessage(project, text, LOG_TARGET_PRINTER | LOG_TARGET_HISTORY | LOG_TARGET_OUTPUT);
        else
            GetGlobalData().LogSystemText(text);
        return FALSE;
    };
    markup::CMarkupArchive ar(0);
    if (!ar.Open(VarFileName.GetString(), false)) return damaged();
    if (!ar.FindElem(u"Tag")) return damaged();
    ar.IntoElem();
    VARIANT value;
    VariantInit(&value);
    const bool read = ar.ReadVariant(u"Value", value);
    // A "Tag" element without a readable value counts as damage. The archive is closed before the
    // report, and the variable has not been touched yet.
    if (!read) {
        ar.OutOfElem();
        ar.Close();
        return damaged();
    }
    // The stored value may come from a time when the variable had another type, so it is converted
    // first. If the conversion fails or SetValue refuses, time stamp and statistics stay as they
    // are, and the function still answers TRUE because the file itself was readable.
    if (ConvertToVariableType(&value)) {
        // The flag covers this one SetValue call only; it must be lowered again before anything
        // else writes to the variable.
        WritingInitialValue = true;
        BOOL written = SetValue(&value, this, FALSE);
        WritingInitialValue = false;
        if (written) {
            // The current stamp is the starting value handed to the reader. The stored time is set
            // after SetValue, so that it replaces whatever stamp the variable has after the write.
            DATE stamp = TimeStamp.m_dt;
            ar.ReadTimeAttrib(u"TimeStamp", stamp);
            CDBVariableObj* root = GetRoot();
            // The time stamp is guarded by the lock of the root object, not by one of this
            // variable. The lock is released before ReadStatistics, which takes it for itself.
            EnterCriticalSection(&root->ValueLock);
            TimeStamp = COleDateTime(stamp);
            LeaveCriticalSection(&root->ValueLock);
            ReadStatistics(ar);
            if (Type == enum_VAR_TYPE_STRUCT && StatisticData) ReadMemberStatistics(ar, u"Statistics");
        }
    }
    // The variant can own a string or an array, so it is cleared whether or not the value was
    // taken.
    VariantClear(&value);
    ar.OutOfElem();
    ar.Close();
    return TRUE;
}

// ---- Statistics XML -------------------------------------------------------------

namespace {
// The order follows the index of the Statistics array. The names are part of the file format:
// changing one makes the sets in existing files unfindable.
const char16_t* const kStatisticsElements[STAT_COUNT] = {u"Statistics", u"StatisticsDay", u"StatisticsWeek",
                                                         u"StatisticsMonth", u"StatisticsYear"};
}

void CDBVariableObj::WriteStatistics(markup::CMarkupArchive& ar) {
    CDBVariableObj* root = GetRoot();
    // The lock is held over all sets, so the file shows them in one consistent state and no update
    // falls between the total and the day.
    EnterCriticalSection(&root->ValueLock);
    for (int i = 0; i < STAT_COUNT; ++i) {
        if (!Statistics[i]) continue;
        ar.AddElem(kStatisticsElements[i]);
        ar.IntoElem();
        // The flag is true for each set but the total. ReadStatistics has to pass the same value,
        // or the two would disagree on the form of the element.
        Statistics[i]->Write(ar, i != STAT_TOTAL);
        ar.OutOfElem();
    }
    LeaveCriticalSection(&root->ValueLock);
}

void CDBVariableObj::ReadStatistics(markup::CMarkupArchive& ar) {
    CDBVariableObj* root = GetRoot();
    EnterCriticalSection(&root->ValueLock);
    for (int i = 0; i < STAT_COUNT; ++i) {
        if (!Statistics[i]) continue;
        // The reset comes before the search, so a set that the file lacks starts empty and does
        // not keep its old numbers.
        Statistics[i]->Reset();
        // Each search begins at the first element again, so the order of the sets in the file does
        // not matter.
        ar.ResetMainPos();
        if (!ar.FindElem(kStatisticsElements[i])) continue;
        ar.IntoElem();
        Statistics[i]->Read(ar, i != STAT_TOTAL);
        ar.OutOfElem();
    }
    LeaveCriticalSection(&root->ValueLock);
}

// The members' statistics travel as one document inside the outer one; its
// bytes are kept as a byte array element.
void CDBVariableObj::WriteMemberStatistics(markup::CMarkupArchive& ar, LPCTSTR elementName) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    // Without the member service or the built structure nothing is written, and the outer document
    // simply lacks the element.
    if (!StatisticData || !StructCopy || !db.GetStructMembers) return;
    CVariablePtrList members;
    db.GetStructMembers(StructCopy, members);
    if (members.IsEmpty()) return;
    // The inner archive is built in memory and never opened on a file; its finished bytes are
    // taken by BuildStoredBytes.
    markup::CMarkupArchive inner(markup::CMarkupArchive::ArchiveWrite | markup::CMarkupArchive::ArchiveCompressed);
    inner.AddElem(elementName);
    inner.IntoElem();
    for (POSITION pos = members.GetHeadPosition(); pos;) {
        CDBVariableObj* m = members.GetNext(pos);
        // The member's name serves as the element name. ReadMemberStatistics finds the member by
        // it, so a renamed member no longer matches its stored numbers.
        inner.AddElem(m->Name.GetString());
        inner.IntoElem();
        m->WriteStatistics(inner);
        inner.OutOfElem();
    }
    inner.OutOfElem();
    const std::string bytes = inner.BuildStoredBytes();
    // A vector with lower bound 0 and one element for each byte; the reader derives the length
    // from the upper bound.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    VARIANT value;
    VariantInit(&value);
    // From here the variant owns the array, and VariantClear below frees both.
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;
    ar.WriteVariant(elementName, value);
    VariantClear(&value);
}

void CDBVariableObj::ReadMemberStatistics(markup::CMarkupArchive& ar, LPCTSTR elementName) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (!StructCopy || !db.GetStructMembers) return;
    VARIANT value;
    VariantInit(&value);
    ar.ResetMainPos();
    // The element of the members is the second one of this name: the first is
    // the structure's own total set, when it has one.
    bool found = false;
    while (ar.ReadVariant(elementName, value)) {
        // Only an array of bytes can be the inner document; a value of any other type is cleared
        // and the search goes on.
        if (value.vt == (VT_ARRAY | VT_UI1)) {
            found = true;
            break;
        }
        VariantClear(&value);
    }
    if (!found) return;
    std::string bytes;
    {
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            // The bound is the last index, so 99 means 100 bytes. Starting from -1 gives a length
            // of 0 if the bound cannot be read.
            LONG hi = -1;
            SafeArrayGetUBound(value.parray, 1, &hi);
            bytes.assign(static_cast<const char*>(data), static_cast<size_t>(hi + 1));
            SafeArrayUnaccessData(value.parray);
        }
    }
    // The bytes have been copied, so the array can be released before the inner document is
    // parsed.
    VariantClear(&value);
    markup::CMarkupArchive inner(0);
    // If the bytes are no readable document, the members keep the statistics they have.
    if (!inner.LoadFromBytes(bytes) || !inner.FindElem(elementName)) return;
    inner.IntoElem();
    CVariablePtrList members;
    db.GetStructMembers(StructCopy, members);
    for (POSITION pos = members.GetHeadPosition(); pos;) {
        CDBVariableObj* m = members.GetNext(pos);
        // Members are searched by name from the start, so a changed order in the structure does no
        // harm. A member without an element is skipped before ReadStatistics and so is not reset.
        inner.ResetMainPos();
        if (!inner.FindElem(m->Name.GetString())) continue;
        inner.IntoElem();
        m->ReadStatistics(inner);
        inner.OutOfElem();
    }
}

// ---- Settings XML ---------------------------------------------------------------

namespace {

// The record forms: a variable of the project, a member of a structure
// prototype, and a member's own settings in a structure variable's list.
enum Form : unsigned { kVariable = 1, kPrototype = 2, kOverride = 4, kAllForms = 7 };

// One attribute of the variable record: written from and read into one
// member. An attribute that is not written always is left out at its
// default (texts: when empty).
struct Attribute {
    // The kind fixes both the text form and the type behind the member pointer. ByteFlag shares
    // its BYTE storage with Byte, and InitialValue its CString with Text; they differ only in the
    // text written.
    enum Kind { Text, Bool, Byte, ByteFlag, Word, DWord, Long, Char, Double, Time, InitialValue };
    const char16_t* name;
    Kind kind;
    // The pointer has lost its type, and only kind tells how to read it. A kind that does not fit
    // the member would make As access the memory as the wrong type.
    void* member;
    unsigned forms = kAllForms;
    // The default matters for writing only; reading does not assign it. The field must therefore
    // hold the same value before the read, or an attribute left out at its default comes back
    // different.
    double fallback = 0;
    bool always = false;
    // A value of -1 means no restriction. Only the writer looks at it; the reader accepts the
    // attribute for a variable of another type too.
    int onlyForType = -1;
};

Attribute Attr(const char16_t* n, CString& m, unsigned forms = kAllForms) { return {n, Attribute::Text, &m, forms}; }
Attribute Attr(const char16_t* n, COleDateTime& m) { return {n, Attribute::Time, &m}; }
Attribute Attr(const char16_t* n, bool& m, bool fallback, unsigned forms = kAllForms) {
    return {n, Attribute::Bool, &m, forms, fallback ? 1.0 : 0.0};
}
// The kind follows from the type of the member, so a table row cannot name a wrong one by mistake.
template <class T>
Attribute Attr(const char16_t* n, T& m, double fallback, unsigned forms = kAllForms) {
    constexpr Attribute::Kind kind = std::is_same_v<T, BYTE>          ? Attribute::Byte
                                     : std::is_same_v<T, WORD>        ? Attribute::Word
                                     : std::is_same_v<T, DWORD>       ? Attribute::DWord
                                     : std::is_same_v<T, LONG>        ? Attribute::Long
                                     : std::is_same_v<T, signed char> ? Attribute::Char
                                                                      : Attribute::Double;
    // The chain above ends in Double for any type it does not know; this check stops the build
    // unless the member really is a double.
    static_assert(kind != Attribute::Double || std::is_same_v<T, double>, "no value form for this type");
    return {n, kind, &m, forms, fallback};
}
// Written whatever its value.
Attribute Always(Attribute a) {
    // The attribute comes in by value and goes out changed, so these helpers can be nested, as in
    // ForType(Always(...), type). It has no effect on texts, which are left out when empty in any
    // case.
    a.always = true;
    return a;
}
// Written only for a variable of the type.
Attribute ForType(Attribute a, int type) {
    a.onlyForType = type;
    return a;
}
// Written in another form than its member's type gives.
Attribute WrittenAs(Attribute a, Attribute::Kind kind) {
    // The new kind must use the same storage as the old one, for instance ByteFlag for a BYTE.
    a.kind = kind;
    return a;
}

CString Signed(LONG x) {
    CString t;
    t.Format(u"%d", static_cast<int>(x));
    return t;
}

CString Unsigned(DWORD x) {
    CString t;
    t.Format(u"%u", static_cast<unsigned>(x));
    return t;
}

// Signed attributes ("-1" and the like): an absent one leaves the field.
template <class T>
void ReadSigned(const CString& text, T& field) {
    if (text.IsEmpty()) return;
    std::string narrow;
    // A character outside ASCII becomes a question mark, at which the number parser stops.
    for (char16_t c : std::u16string_view(text.GetString())) narrow += c < 0x80 ? char(c) : '?';
    char* end = nullptr;
    long long x = std::strtoll(narrow.c_str(), &end, 10);
    // If no digit was consumed, the field keeps its value. Otherwise the leading number counts:
    // "12abc" gives 12.
    if (end != narrow.c_str()) field = static_cast<T>(x);
}

template <class T>
void ReadUnsigned(const CString& text, T& field) {
    UINT x;
    // A text that is not accepted as an unsigned number leaves the field unchanged, as in
    // ReadSigned.
    if (markup::CMarkupArchive::ScanUnsigned(text, x)) field = static_cast<T>(x);
}

template <class T>
T& As(const Attribute& a) {
    // The cast is unchecked; the caller must pick T from the kind of the attribute.
    return *static_cast<T*>(a.member);
}

// The number an attribute is compared with its default as.
double NumberOf(const Attribute& a) {
    // A double holds each 32-bit integer exactly, so comparing with the default loses nothing, and
    // neither does the way back to DWORD or LONG when writing.
    switch (a.kind) {
    case Attribute::Bool: return As<bool>(a) ? 1 : 0;
    case Attribute::Byte:
    case Attribute::ByteFlag: return As<BYTE>(a);
    case Attribute::Word: return As<WORD>(a);
    case Attribute::DWord: return As<DWORD>(a);
    case Attribute::Long: return As<LONG>(a);
    case Attribute::Char: return As<signed char>(a);
    case Attribute::Double: return As<double>(a);
    // A time counts as its day number, so a time of 0 equals the default and is left out.
    case Attribute::Time: return As<COleDateTime>(a).m_dt;
    default: return 0;
    }
}

void WriteAttributes(markup::CMarkupArchive& ar, std::span<const Attribute> attributes, Form form, BYTE type) {
    for (const Attribute& a : attributes) {
        // Two filters come first: the record form, and the variable type where the row names one.
        // "StructType", for example, is written only for a structure variable.
        if (!(a.forms & form) || (a.onlyForType >= 0 && a.onlyForType != type)) continue;
        if (a.kind == Attribute::Text || a.kind == Attribute::InitialValue) {
            // Texts have no default number; being empty is what leaves them out, even when the row
            // is marked as always written.
            if (As<CString>(a).IsEmpty()) continue;
        } else if (!a.always && NumberOf(a) == a.fallback) {
            continue;
        }
        switch (a.kind) {
        case Attribute::Text: ar.SetAttrib(a.name, As<CString>(a).GetString()); break;
        case Attribute::InitialValue: {
            CString initial = As<CString>(a);
            // Stored numbers always carry a point, whatever the locale shows.
            const char16_t separator = GetGlobalData().m_chDecimalSep.load();
            // Only floating-point types are changed, so a comma in the initial text of a string
            // variable survives. With a comma as separator "1,5" is stored as "1.5".
            if ((type == enum_VAR_TYPE_FLOAT || type == enum_VAR_TYPE_DOUBLE) && separator != u'.')
                initial.Replace(separator, u'.');
            ar.SetAttrib(a.name, initial.GetString());
            break;
        }
        case Attribute::Bool:
        // Any value but 0 is written as "1", so a flag byte of 3 comes back as 1.
        case Attribute::ByteFlag: ar.SetAttrib(a.name, NumberOf(a) != 0 ? u"1" : u"0"); break;
        case Attribute::Byte:
        case Attribute::Word:
        case Attribute::DWord: ar.SetAttrib(a.name, Unsigned(DWORD(NumberOf(a))).GetString()); break;
        case Attribute::Long:
        case Attribute::Char: ar.SetAttrib(a.name, Signed(LONG(NumberOf(a))).GetString()); break;
        case Attribute::Double: ar.SetDoubleAttrib(a.name, As<double>(a)); break;
        case Attribute::Time: ar.WriteTimeAttrib(a.name, As<COleDateTime>(a).m_dt); break;
        }
    }
}

// ASCII attribute names as the document gives them (UTF-8) against ours.
bool SameName(const char* utf8, const char16_t* name) {
    // The cast to unsigned keeps a byte above 127 from turning negative; such a byte then equals
    // no ASCII character.
    for (; *utf8 && *name; ++utf8, ++name)
        if (static_cast<unsigned char>(*utf8) != *name) return false;
    // Both names must end together, so "Bit" does not match a longer name that begins with it.
    return *utf8 == 0 && *name == 0;
}

void ReadValue(const Attribute& a, const CString& text) {
    switch (a.kind) {
    case Attribute::Text:
    case Attribute::InitialValue:
        // An empty text changes nothing. The writer leaves empty texts out, so present but empty
        // and absent mean the same here.
        if (!text.IsEmpty()) As<CString>(a) = text;
        break;
    case Attribute::Bool: markup::CMarkupArchive::ScanBool(text, As<bool>(a)); break;
    case Attribute::Byte:
    case Attribute::ByteFlag: ReadUnsigned(text, As<BYTE>(a)); break;
    case Attribute::Word: ReadUnsigned(text, As<WORD>(a)); break;
    case Attribute::DWord: ReadUnsigned(text, As<DWORD>(a)); break;
    case Attribute::Long: ReadSigned(text, As<LONG>(a)); break;
    case Attribute::Char: ReadSigned(text, As<signed char>(a)); break;
    case Attribute::Double: markup::CMarkupArchive::ScanDouble(text, As<double>(a)); break;
    case Attribute::Time: {
        // The parser is given the present date to start from, and an empty text skips it, so the
        // member then keeps its time.
        DATE date = As<COleDateTime>(a).m_dt;
        if (!text.IsEmpty()) markup::CMarkupArchive::ParseIsoDateTime(text.GetString(), date);
        As<COleDateTime>(a) = COleDateTime(date);
        break;
    }
    }
}

// The most attributes one element's table holds (the "Name" element's 48).
constexpr size_t kMaxAttributes = 64;
using AttributeSet = std::bitset<kMaxAttributes>;

// A prototype member reads only what its form carries; the other forms read
// every attribute present, in one pass over the element (the parser refuses
// a name given twice). Answers which of `attributes` the element gave a text
// that is not empty.
AttributeSet ReadAttributes(markup::CMarkupArchive& ar, std::span<const Attribute> attributes, bool prototype) {
    // The set has one bit for each table position, and the access by index below is unchecked, so
    // a longer table needs a larger kMaxAttributes.
    assert(attributes.size() <= kMaxAttributes);
    AttributeSet given;
    // Written in the table's order, each attribute is mostly the one after
    // the last match: that one is tried first.
    size_t next = 0;
    // The answer is whether the name belongs to this row, not whether a value was read; true ends
    // the search for this attribute.
    auto match = [&](const char* name, const CString& text, size_t i) {
        const Attribute& a = attributes[i];
        if (!SameName(name, a.name)) return false;
        next = i + 1;
        // The name is known but not part of a prototype: it is passed over without touching the
        // field or its bit.
        if (prototype && !(a.forms & kPrototype)) return true;
        given[i] = !text.IsEmpty();
        ReadValue(a, text);
        return true;
    };
    ar.ForEachAttrib([&](const char* name, const CString& text) {
        // When attributes were left out at their defaults, the guess fails once and the full
        // search sets it right. If "Shared" comes where "Visible" was expected, the next guess is
        // "Retentive". A name found nowhere in the table is ignored.
        if (next < attributes.size() && match(name, text, next)) return;
        for (size_t i = 0; i < attributes.size(); ++i)
            if (match(name, text, i)) return;
    });
    return given;
}

void ReadList(markup::CMarkupArchive& ar, const char16_t* element, CStringList*& list) {
    // The list is read into a local one first, and the member is replaced only afterwards.
    CStringList read(10);
    ar.ResetMainPos();
    ReadStringList(ar, element, read);
    // The member owns its list, so the old one is deleted before the pointer is set anew. An
    // absent or empty element leaves null, unlike an absent attribute, which keeps the old value.
    delete list;
    list = nullptr;
    if (read.IsEmpty()) return;
    list = new CStringList(10);
    for (POSITION pos = read.GetHeadPosition(); pos;) list->AddTail(read.GetNext(pos));
}

bool FindTop(markup::CMarkupArchive& ar, const char16_t* name) {
    ar.ResetMainPos();
    return ar.FindElem(name);
}

}  // namespace

// One set of tables serves both directions: the rows hold the addresses of this object's fields,
// and the archive decides whether they are written or read. A new setting therefore needs one row,
// and its default there must match the field's initial value.
void CDBVariableObj::SerializeXML(markup::CMarkupArchive& ar, BOOL prototypeMember, BOOL memberOverride) {
    const bool P = prototypeMember != FALSE;
    // The prototype form takes precedence when both flags are set.
    const Form form = P ? kPrototype : memberOverride ? kOverride : kVariable;
    // These masks say in which records a row is written. A prototype also ignores on reading the
    // rows without its bit, whereas the other two forms read what the element gives.
    constexpr unsigned kOwn = kVariable;  // the variable's own: not in a member's forms
    constexpr unsigned kDeclared = kVariable | kPrototype;  // what a structure declares
    constexpr unsigned kSettings = kVariable | kOverride;  // what a member may set of its own
    // The attributes of the "Name" element, in their written order.
    const Attribute name[] = {
        Always(Attr(u"Type", Type, 0)),
        ForType(Attr(u"StructType", StructType, kOwn), enum_VAR_TYPE_STRUCT),
        Always(Attr(u"AreaType", AreaType, 0, kOwn)),
        Always(Attr(u"Address", Address, 0, kOwn)),
        Always(Attr(u"Bit", Bit, 0, kOwn)),
        Attr(u"Description", Description, kDeclared),
        Attr(u"Group", Group, kDeclared),
        ForType(Always(Attr(u"ElementType", ElementType, 0, kDeclared)), enum_VAR_TYPE_ARRAY),
        Attr(u"Visible", Visible, false),
        Attr(u"Intellisense", Intellisense, false, kDeclared),
        Always(Attr(u"Shared", Shared, false, kOwn)),
        Always(Attr(u"Retentive", Retentive, false, kOwn)),
        Attr(u"InitQuality", InitQuality, QUALITY_GOOD, kSettings),
        Attr(u"AccessLevelRead", AccessLevelRead, ACCESS_READ_EVERYONE, kSettings),
        Attr(u"AccessLevelWrite", AccessLevelWrite, 0, kSettings),
        Attr(u"StatisticData", StatisticData, false, kOwn),
        Attr(u"InheritQuality", InheritQuality, false, kOwn),
        Attr(u"EngineeringData", EngineeringData, false, kSettings),
        Attr(u"InverseScaling", InverseScaling, false, kSettings),
        Attr(u"DeadBandValue", DeadBandValue, -1.0, kSettings),
        Attr(u"DeadBandValueHigh", DeadBandValueHigh, -1.0, kSettings),
        Attr(u"RawMin", RawMin, 0.0, kSettings),
        Attr(u"RawMax", RawMax, 1000.0, kSettings),
        Attr(u"EUMin", EUMin, 0.0, kSettings),
        Attr(u"EUMax", EUMax, 100.0, kSettings),
        Attr(u"Factor", Factor, false, kSettings),
        Attr(u"InverseF", InverseF, false, kSettings),
        Attr(u"GainF", GainF, 10.0, kSettings),
        Attr(u"OffsetF", OffsetF, 0.0, kSettings),
        Attr(u"EU", EU, kSettings),
        Attr(u"CloseStr", CloseStr, kSettings),
        Attr(u"OpenStr", OpenStr, kSettings),
        Attr(u"BGC", BGC, -1, kSettings),
        Attr(u"FGC", FGC, -1, kSettings),
        WrittenAs(Attr(u"Blink", Blink, 0, kSettings), Attribute::ByteFlag),
        Attr(u"BmpFile", BmpFile, kSettings),
        Attr(u"SndFile", m_sndFile, kSettings),
        Attr(u"HtmlFile", HtmlFile, kSettings),
        Attr(u"AviFile", AviFile, kSettings),
        Attr(u"DefaultFormat", DefaultFormat, kSettings),
        WrittenAs(Attr(u"InitialValue", InitialValue, kSettings), Attribute::InitialValue),
        Attr(u"DynamicMaxRaw", DynamicMaxRaw, kSettings),
        Attr(u"DynamicMinRaw", DynamicMinRaw, kSettings),
        Attr(u"DynamicScalingMin", DynamicScalingMin, kSettings),
        Attr(u"DynamicScalingMax", DynamicScalingMax, kSettings),
        Attr(u"DynamicFactorGain", DynamicFactorGain, kSettings),
        Attr(u"DynamicFactorOffset", DynamicFactorOffset, kSettings),
        Attr(u"DynamicSettings", DynamicSettings, kSettings),
        Attr(u"OPCGroup", OPCGroup, kSettings),
    };
    // The elements a variable or a member's settings carry after "Name": each
    // holds its switch and the attributes of that function.
    const Attribute trace[] = {
        Attr(u"FromToTime", TraceFromToTime, false),
        Attr(u"FromTime", TraceFromTime),
        Attr(u"ToTime", TraceToTime),
        Attr(u"DurationDays", TraceDurationDays, 180),
        Attr(u"DurationHours", TraceDurationHours, 0),
        Attr(u"DurationMinutes", TraceDurationMinutes, 0),
        Attr(u"TableName", TraceTableName),
        Attr(u"AddMsgLog", TraceAddMsgLog, false),
        Attr(u"TRACEAddDescCol", TraceAddDescCol, false),
        Attr(u"TRACEAddGroupCol", TraceAddGroupCol, false),
        Attr(u"TraceComment", TraceComment, false),
    };
    const Attribute network[] = {
        Attr(u"RemoteServer", RemoteServer),
        Attr(u"BkRemoteServer", BkRemoteServer),
        Attr(u"Variable", RemoteVariable),
        Attr(u"Mode", NetMode, 2),
        Attr(u"EnableQuality", NetEnableQuality, true),
        Attr(u"priority", NetPriority, -1),
        Attr(u"EnableTCPIPServer", EnableTCPIPServer, true),
    };
    const Attribute realTimeDB[] = {
        Attr(u"UpdateQuality", RTDBUpdateQuality, true),
        Attr(u"RefreshTime", RTDBRefreshTime, 5000),
        Attr(u"Mode", RTDBMode, 0),
    };
    // The elements after "Name": each holds the switch of one function and
    // its attributes.
    struct Element {
        const char16_t* name;
        // A reference, so reading the element sets the switch in the object itself.
        bool& enabled;
        std::span<const Attribute> attributes;
    };
    const Element elements[] = {
        {u"EnableTrace", EnableTrace, trace},
        {u"EnableNetworkClient", EnableNetworkClient, network},
        {u"EnableMapRealTimeToDB", EnableMapRealTimeToDB, realTimeDB},
    };
    struct List {
        const char16_t* name;
        // A reference to the pointer, because ReadList deletes the old list and stores a new one
        // or null.
        CStringList*& list;
    };
    const List lists[] = {{u"DataLoggerList", DataLoggerList}, {u"AlarmList", AlarmList}, {u"EventList", EventList}};

    if (ar.IsStoring()) {
        ar.AddElem(u"Name", GetFullName().GetString());
        WriteAttributes(ar, name, form, Type);
        // A prototype member consists of the "Name" element alone; the reading branch stops at the
        // same point.
        if (P) return;
        for (const Element& e : elements) {
            // The switch is written even when it is off, and its attributes follow regardless, so
            // the settings of a disabled function are kept.
            ar.AddElem(e.name, e.enabled ? u"1" : u"0");
            WriteAttributes(ar, e.attributes, form, Type);
        }
        for (const List& l : lists)
            if (l.list && !l.list->IsEmpty()) WriteStringList(ar, l.name, *l.list);
        return;
    }

    // The old name is remembered so that SoundFilesChanged runs only when reading has really
    // changed the file.
    const CString soundBefore = m_sndFile;
    if (FindTop(ar, u"Name")) {
        Name = ar.GetData();
        const AttributeSet given = ReadAttributes(ar, name, P);
        // Absent (or empty), the upper dead band is the lower one.
        const auto high = std::find_if(std::begin(name), std::end(name),
                                       [&](const Attribute& a) { return a.member == &DeadBandValueHigh; });
        // The row is found by the address of its field, so the table can be reordered, but the row
        // must stay in it. With a lower band of 2.5 and no upper one in the file, both become 2.5.
        // Prototypes are left out because their form does not carry the dead bands.
        if (!P && !given[size_t(high - std::begin(name))]) DeadBandValueHigh = DeadBandValue;
    }
    if (m_sndFile != soundBefore) SoundFilesChanged();
    // A prototype entry counts as a member only while it has no OwnerObject; for the other two
    // forms the flag is cleared.
    IsMember = P && !OwnerObject;
    if (P) return;
    for (const Element& e : elements) {
        // A record without this element keeps the switch and the settings the object already has.
        if (!FindTop(ar, e.name)) continue;
        ar.ReadBoolElem(e.enabled);
        ReadAttributes(ar, e.attributes, false);
    }
    // The lists are replaced in any case: one that the record lacks ends as null, which the
    // writing branch treats like an empty one.
    for (const List& l : lists) ReadList(ar, l.name, l.list);
}
