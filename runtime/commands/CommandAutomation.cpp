// The automation objects of commands: the base object, the typed objects
// with their field tables and dispatch maps, their creation and the
// hand-over of a command to its object.
#include "platform/platform.h"

#include "runtime/commands/CommandAutomation.h"

#include "platform/com/OleException.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/commands/CommandStrings.h"
#include "runtime/foundation/GlobalData.h"

#include <cstdlib>
#include <iterator>
#include <mutex>

// Only the base and the typed class get run-time class information. The classes made by
// COMMAND_TARGET add none of their own, so GetRuntimeClass on any of them reports
// CCommandTypedCmdTarget.
IMPLEMENT_DYNAMIC(CCommandBaseCmdTarget, CCmdTarget)
IMPLEMENT_DYNAMIC(CCommandTypedCmdTarget, CCommandBaseCmdTarget)

void ThrowInvalidCommandParameter() {
    // Does not return: MFC catches this exception in its Invoke and hands the code and text to the
    // calling script as an Automation error.
    AfxThrowOleDispatchException(87, FormatResourceString(IDS_CMD_INVALID_PARAMETER));
}

namespace {

// The absent value of a number that takes the command reader's default.
constexpr LONG kReaderDefault = LONG(0x80000000);

// One lock shared by all commands, taken by GetAutomationObject while it creates an object.
// std::mutex is not recursive, so code that holds it must not call GetAutomationObject again.
std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}

// Reads a leading decimal number: "12abc" gives 12, and text without digits gives 0. Parsing in 64
// bits keeps the upper half of the unsigned range: "4294967295" becomes -1 as a 32-bit LONG, and
// UpdateCommand prints it as 4294967295 again for a ULong field.
LONG ParseNumber(const CString& text) {
    const std::string narrow = plat::ToUtf8(text.Str());
    return LONG(std::strtoll(narrow.c_str(), nullptr, 10));
}

// Gives exactly 0 or 1. "TRUE" and "yes" count as set in any letter case and so does a non-zero
// number such as "2"; other words have no digits to parse and give 0.
LONG ParseFlag(const CString& text) {
    if (text.CompareNoCase(u"true") == 0 || text.CompareNoCase(u"yes") == 0) return 1;
    return ParseNumber(text) != 0 ? 1 : 0;
}

}  // namespace

// ---- The base object ------------------------------------------------------------------------

CCommandBaseCmdTarget::CCommandBaseCmdTarget(CCommandInterpreter* command) : Command(command) { EnableAutomation(); }

// OwnsCommand is set only by CCommandInterpreter::Destroy, when a command is to live on until its
// object goes. Command is cleared before the deletion, so this object no longer points at a
// command that is being torn down.
CCommandBaseCmdTarget::~CCommandBaseCmdTarget() {
    if (OwnsCommand && Command) {
        CCommandInterpreter* command = Command;
        Command = nullptr;
        delete command;
    }
}

// MFC asks this before it runs a dispatch member. It is the gate that lets the getters and setters
// use Command without a null check: calls are refused once Command is null, and also after Destroy
// has handed the command over, although the command still exists then.
BOOL CCommandBaseCmdTarget::IsInvokeAllowed(DISPID) { return Command != nullptr && !OwnsCommand; }

BOOL CCommandBaseCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_ICommandBaseCmdTarget;
    return TRUE;
}

// The returned BSTR belongs to the caller, as is usual for an Automation property.
BSTR CCommandBaseCmdTarget::GetXmlSettings() { return SysAllocString(Command->GetXML().GetString()); }

// A null string is treated as empty text, so SetXMLText is not handed a null pointer from here.
void CCommandBaseCmdTarget::SetXmlSettings(LPCTSTR text) { Command->SetXMLText(text ? text : u""); }

LONG CCommandBaseCmdTarget::GetType() { return Command->GetType(); }

// Type is read-only: SetNotSupported makes MFC raise an error when a script assigns to it. The
// typed classes do not chain to this map, so scripts reach these two properties through
// GetCommandBaseInterface.
BEGIN_DISPATCH_MAP(CCommandBaseCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CCommandBaseCmdTarget, "XmlSettings", 1, GetXmlSettings, SetXmlSettings, VT_BSTR)
DISP_PROPERTY_EX_ID(CCommandBaseCmdTarget, "Type", 2, GetType, SetNotSupported, VT_I4)
END_DISPATCH_MAP()

// ---- The typed objects ----------------------------------------------------------------------

CCommandTypedCmdTarget::CCommandTypedCmdTarget(CCommandInterpreter* command, int type, const CommandField* fields,
                                               size_t count, const IID& iid, const char16_t* interfaceName)
    : CCommandBaseCmdTarget(command), m_type(type), m_fields(fields), m_count(count), m_iid(iid),
      m_interfaceName(interfaceName), m_texts(count), m_numbers(count, 0) {
    // Collects x, y, width and height in that order while the table is read. Tables without
    // rectangle fields leave it at zero.
    LONG rect[4] = {0, 0, 0, 0};
    // Reads the command once into the two arrays, using the same index as the table. An attribute
    // that is present but empty counts as missing, so max="" yields the table's "100.0". The
    // accept functions are not applied to values loaded here.
    for (size_t i = 0; i < count; ++i) {
        const CommandField& f = fields[i];
        const bool present = command->HasAttribute(f.attribute);
        const CString text = command->GetAttribute(f.attribute);
        switch (f.kind) {
        case CommandField::Text: m_texts[i] = present && !text.IsEmpty() ? text : CString(f.absentText); break;
        case CommandField::Bool: m_numbers[i] = present && !text.IsEmpty() ? ParseFlag(text) : f.absent; break;
        // Handles Long, ULong, Short and the four rectangle kinds, which all start out as a LONG.
        default: {
            // A missing number takes the table's value, unless that is kReaderDefault. Then the
            // project build decides: 0 from build 1050 on, 1 below it. The ExportFormat row of
            // kReport is the one that uses this.
            LONG value = f.absent;
            if (present && !text.IsEmpty())
                value = ParseNumber(text);
            else if (value == kReaderDefault)
                value = GetCommandHost().GetProjectBuild(nullptr) >= 1050 ? 0 : 1;
            // Keeps the low 16 bits, so that the stored number fits the VT_I2 property: 65595
            // becomes 59.
            if (f.kind == CommandField::Short) value = SHORT(value);
            m_numbers[i] = value;
            // Relies on the rectangle kinds being the last ones in the enumeration and in the
            // order x, y, width, height. A new kind placed after them would index past rect.
            if (f.kind >= CommandField::RectX) rect[f.kind - CommandField::RectX] = value;
        }
        }
    }
    // Width and height become right and bottom edges: x=10 with width=300 gives left 10 and right
    // 310. From here on m_rect, not m_numbers, holds the current rectangle values.
    m_rect = RECT{rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]};
}

// OnFinalRelease clears m_baseObject itself, so this branch serves a deletion that did not come
// through the last release. It runs before the base class destructor, which may delete the
// command.
CCommandTypedCmdTarget::~CCommandTypedCmdTarget() {
    // The command may go with this object: its base object must not reach it.
    if (m_baseObject) {
        // Detaching comes before the release because a script may hold its own reference to the
        // base object and keep it alive after this one is gone.
        m_baseObject->Detach();
        m_baseObject->ExternalRelease();
        m_baseObject = nullptr;
    }
}

// Called by MFC when the last reference is dropped. The pointer is cleared before the release, so
// the destructor that follows finds nothing left to release a second time.
void CCommandTypedCmdTarget::OnFinalRelease() {
    if (m_baseObject) {
        CCommandBaseCmdTarget* base = m_baseObject;
        m_baseObject = nullptr;
        // The base object has to let go of the command only if the command is about to be deleted
        // together with this object.
        if (OwnsCommand) base->Detach();
        base->ExternalRelease();
    }
    // Must stay last: MFC's default handling deletes the object, so no member may be touched
    // afterwards.
    CCommandBaseCmdTarget::OnFinalRelease();
}

// The constructor receives the interface id from COMMAND_TARGET, so this one override serves all
// the typed classes.
BOOL CCommandTypedCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = m_iid;
    return TRUE;
}

// The base object keeps its own Command pointer, so both objects have to be cut off; otherwise a
// script holding the base object could still reach the command.
void CCommandTypedCmdTarget::Detach() {
    CCommandBaseCmdTarget::Detach();
    if (m_baseObject) m_baseObject->Detach();
}

// Creates the base object on first use and returns the same one afterwards. The reference from its
// creation stays with m_baseObject until OnFinalRelease or the destructor drops it;
// GetIDispatch(TRUE) adds a separate one that the caller must release.
LPDISPATCH CCommandTypedCmdTarget::GetCommandBaseInterface() {
    if (!m_baseObject) m_baseObject = new CCommandBaseCmdTarget(Command);
    return m_baseObject->GetIDispatch(TRUE);
}

// The check comes before the store, so a refused value leaves both the field and the command
// unchanged. Setting the script Action to 5, for example, fails InRange<0, 4> and raises the
// Automation error. A row without an accept function takes any value.
void CCommandTypedCmdTarget::StoreNumber(int index, LONG value) {
    const CommandField& f = m_fields[index];
    if (f.accept && !f.accept(value)) ThrowInvalidCommandParameter();
    m_numbers[index] = value;
    UpdateCommand();
}

// Parts are numbered 0 to 3 for x, y, width and height, matching the order of the rectangle kinds
// and the index given to P_RECT.
LONG CCommandTypedCmdTarget::RectPart(int part) const {
    switch (part) {
    case 0: return m_rect.left;
    case 1: return m_rect.top;
    case 2: return m_rect.right - m_rect.left;
    default: return m_rect.bottom - m_rect.top;
    }
}

// Setting x or y moves the rectangle and keeps its size: with left 100 and right 300, x=150 gives
// 150 and 350. Setting width or height moves the right or bottom edge only.
void CCommandTypedCmdTarget::SetRectPart(int part, LONG value) {
    switch (part) {
    case 0:
        m_rect.right += value - m_rect.left;
        m_rect.left = value;
        break;
    case 1:
        m_rect.bottom += value - m_rect.top;
        m_rect.top = value;
        break;
    case 2: m_rect.right = m_rect.left + value; break;
    default: m_rect.bottom = m_rect.top + value; break;
    }
    // Keeps left <= right and top <= bottom. With left 100, a width of -50 puts right at 50; after
    // the swap x reads 50 and the width reads 50.
    if (m_rect.left > m_rect.right) std::swap(m_rect.left, m_rect.right);
    if (m_rect.top > m_rect.bottom) std::swap(m_rect.top, m_rect.bottom);
    UpdateCommand();
}

// Writes the complete table back, not just the field that changed. After the first change the
// command therefore also carries explicit values for attributes that were missing before, such as
// Caption="1" on a synoptic command.
void CCommandTypedCmdTarget::UpdateCommand() {
    Command->SetCommandType(m_type);
    for (size_t i = 0; i < m_count; ++i) {
        const CommandField& f = m_fields[i];
        CString text;
        switch (f.kind) {
        case CommandField::Text: text = m_texts[i]; break;
        case CommandField::Bool: text = m_numbers[i] ? u"1" : u"0"; break;
        case CommandField::ULong: text.Format(u"%lu", static_cast<unsigned long>(ULONG(m_numbers[i]))); break;
        case CommandField::RectX:
        // Rectangle values come from m_rect, because SetRectPart does not update their slots in
        // m_numbers.
        case CommandField::RectY:
        case CommandField::RectWidth:
        case CommandField::RectHeight: text.Format(u"%ld", long(RectPart(f.kind - CommandField::RectX))); break;
        default: text.Format(u"%ld", long(m_numbers[i])); break;
        }
        Command->SetAttribute(f.attribute, text);
    }
    // Runs after the loop, so that the XML passed back through SetXMLText already holds every
    // attribute just set.
    Command->SetXMLText(Command->GetXML());
}

// Maps 1 to 13 onto consecutive string resources: 1 gives IDS_CMD_PERIOD_FIRST and 13 gives the
// one 12 places later. Other numbers yield an empty string, not an error. The caller frees the
// result.
BSTR CCommandTypedCmdTarget::ConvertPeriodNumToString(LONG period) {
    RegisterCommandStrings();
    if (period < 1 || period > 13) return SysAllocString(u"");
    return SysAllocString(FormatResourceString(UINT(IDS_CMD_PERIOD_FIRST - 1 + period)).GetString());
}

// ---- Field tables ---------------------------------------------------------------------------

namespace {

using F = CommandField;
// Both ends are included. The limits are template arguments, so that each instance is a plain
// function a table row can point to.
template <LONG Low, LONG High>
bool InRange(LONG v) {
    return v >= Low && v <= High;
}
// Accepts 0 to 26 except 14, 21 and 25.
bool ReportModeAccepted(LONG v) { return InRange<0, 26>(v) && v != 14 && v != 21 && v != 25; }
// Accepts 0 to 5 and 9.
bool SystemModeAccepted(LONG v) { return InRange<0, 9>(v) && (v < 6 || v > 8); }
// Accepts 0 to 15 except 10 and 14.
bool AlarmModeAccepted(LONG v) { return InRange<0, 15>(v) && v != 10 && v != 14; }
bool HelpModeAccepted(LONG v) { return v == 1; }
// Each row gives attribute, kind, number when missing, text when missing, and accept function. The
// row position is the index used in the dispatch map: Caption is row 8, so ShowCaption uses index
// 8. Inserting a row in the middle shifts the later ones and needs the same change in the map.
const F kSynoptic[] = {
    {u"synoptic", F::Text},    {u"action", F::Long, 0, u"", InRange<0, 10>},
    {u"monitor", F::ULong},    {u"parameter", F::Text},
    {u"x", F::RectX, 100},     {u"y", F::RectY, 100},
    {u"width", F::RectWidth},  {u"height", F::RectHeight},
    {u"Caption", F::Bool, 1},  {u"Border", F::Bool, 1},
    {u"SysMenu", F::Bool},     {u"MaximizeBox", F::Bool},
    {u"MinimizeBox", F::Bool}, {u"KeepPrintProportions", F::Bool},
    {u"Resizeable", F::Bool},  {u"PageW", F::Long, -1},
    {u"PageH", F::Long, -1},   {u"TMargin", F::Long, -1},
    {u"BMargin", F::Long, -1}, {u"LMargin", F::Long, -1},
    {u"RMargin", F::Long, -1},
};
const F kScript[] = {
    {u"script", F::Text},     {u"action", F::Long, 0, u"", InRange<0, 4>},
    {u"parameters", F::Text}, {u"newInstAllowed", F::Bool},
    {u"timeout", F::ULong},
};
// max and min are held as text, so a value such as "0.50" is written back as it was given, without
// passing through a number.
const F kVariable[] = {
    {u"variable", F::Text},       {u"action", F::Long, 0, u"", InRange<0, 18>},
    {u"SecondVariable", F::Text}, {u"value", F::Text},
    {u"strobe", F::ULong},        {u"max", F::Text, 0, u"100.0"},
    {u"min", F::Text, 0, u"0.0"}, {u"chars", F::ULong},
    {u"alias", F::Text},          {u"pwd", F::Bool},
};
// Here action is text, while the other tables that have an action store it as a number.
const F kLanguage[] = {{u"action", F::Text}};
// x and y are plain numbers here, not rectangle kinds, so they bypass m_rect and are read by row
// index.
const F kMenu[] = {{u"menu", F::Text}, {u"x", F::Long, -1}, {u"y", F::Long, -1}};
// Attribute names are kept exactly as spelled in each table: this one has "Height" where kSynoptic
// has "height". x and y default to -1 and the size to 0.
const F kReport[] = {
    {u"dlr", F::Text},
    {u"action", F::Long, 0, u"", ReportModeAccepted},
    {u"x", F::RectX, -1},
    {u"y", F::RectY, -1},
    {u"width", F::RectWidth},
    {u"Height", F::RectHeight},
    {u"Toolbar", F::Bool, 1},
    {u"GroupTree", F::Bool, 1},
    {u"SelectDate", F::Bool},
    {u"ReferencePeriod", F::Long, 0, u"", InRange<0, 13>},
    {u"ExportFormat", F::Long, kReaderDefault, u"", InRange<0, 7>},
    {u"Sep", F::Short, 59},
    {u"TemplateFile", F::Text},
    {u"DestinationFile", F::Text},
    {u"Query", F::Text},
    {u"MaxPages", F::ULong},
    {u"LeftMargin", F::Long, -1},
    {u"RightMargin", F::Long, -1},
    {u"TopMargin", F::Long, -1},
    {u"BottomMargin", F::Long, -1},
    {u"Recipient", F::Text},
    {u"EmbRep", F::Text},
    {u"Printer", F::Text},
    {u"PrintDlg", F::Bool},
    {u"PageHeight", F::Long, -1},
    {u"PageWidth", F::Long, -1},
    {u"Landscape", F::Bool},
    {u"Port", F::Long, -1, u"", InRange<-1, 19>},
    {u"PortSettings", F::Text},
    // Kept so that a write-back preserves them; no property shows them.
    {u"PathExpDataLogger", F::Text},
    {u"AppendDataExpDataLogger", F::Long},
};
const F kSystem[] = {
    {u"action", F::Long, 1, u"", SystemModeAccepted},
    {u"parameters", F::Text},
    {u"timeout", F::ULong},
    {u"workingpath", F::Text},
};
const F kUsers[] = {{u"action", F::Long, 0, u"", InRange<0, 2>}, {u"level", F::ULong, 0, u"", InRange<0, 1024>}};
const F kHelp[] = {{u"action", F::Long, 0, u"", HelpModeAccepted}, {u"topic", F::Text}};
// Toolbar and GroupTree are off when missing, whereas kReport turns them on. Period is text here,
// while ReferencePeriod in kReport is a number from 0 to 13.
const F kAlarm[] = {
    {u"action", F::Long, 0, u"", AlarmModeAccepted},
    {u"Report", F::Text},
    {u"Toolbar", F::Bool},
    {u"GroupTree", F::Bool},
    {u"Period", F::Text},
    {u"Duration", F::Text},
    {u"Date", F::Text},
    {u"TemplateFile", F::Text},
    {u"DestinationFile", F::Text},
    {u"Query", F::Text},
    {u"MaxPages", F::ULong},
    {u"LeftMargin", F::Long, -1},
    {u"RightMargin", F::Long, -1},
    {u"TopMargin", F::Long, -1},
    {u"BottomMargin", F::Long, -1},
    {u"AreaFilter", F::Text},
    {u"Recipient", F::Text},
    {u"PageHeight", F::Long, -1},
    {u"PageWidth", F::Long, -1},
    {u"PrintDlg", F::Bool},
    {u"Printer", F::Text},
    {u"Landscape", F::Bool},
    {u"Port", F::Long, -1, u"", InRange<-1, 19>},
    {u"PortSettings", F::Text},
};
const F kEvent[] = {{u"eventname", F::Text}};

// These ids are what GetDispatchIID reports for each class. Clients bind to an interface by its
// id, so a published value has to stay as it is.
DEFINE_GUID(IID_ICommandSynopticCmdTarget, 0xEFE7A49E, 0x9F86, 0x4C69, 0x8A, 0xFD, 0x6A, 0x80, 0x4C, 0xDB, 0x4B, 0x8B);
DEFINE_GUID(IID_ICommandScriptCmdTarget, 0xA55E0321, 0xEE4D, 0x4D33, 0x82, 0xAE, 0xC0, 0x73, 0x9F, 0xA1, 0xC6, 0x79);
DEFINE_GUID(IID_ICommandVariableCmdTarget, 0x73D51D7C, 0x5A71, 0x4B15, 0xB3, 0xBF, 0x85, 0x56, 0x7C, 0xA8, 0x73, 0x90);
DEFINE_GUID(IID_ICommandLanguageCmdTarget, 0xDC25C543, 0x087E, 0x44B7, 0xA7, 0x0D, 0xA3, 0xD4, 0xF1, 0xE4, 0x74, 0xC8);
DEFINE_GUID(IID_ICommandMenuCmdTarget, 0x8DE8C7C1, 0x70C1, 0x4A96, 0x97, 0x02, 0x0D, 0xD4, 0x2F, 0x99, 0x97, 0xB9);
DEFINE_GUID(IID_ICommandReportCmdTarget, 0xC694C828, 0x1A80, 0x4665, 0x9B, 0xC0, 0x56, 0x44, 0x43, 0xBC, 0x43, 0xFF);
DEFINE_GUID(IID_ICommandSystemCmdTarget, 0xC07C9D47, 0x5640, 0x46EC, 0x92, 0x59, 0xE2, 0x07, 0x20, 0x24, 0x5A, 0x8E);
DEFINE_GUID(IID_ICommandUsersCmdTarget, 0xE848B931, 0xC82B, 0x4FB1, 0x88, 0xEF, 0x07, 0x85, 0x5D, 0x1D, 0x3E, 0x3B);
DEFINE_GUID(IID_ICommandHelpCmdTarget, 0x6EDA42B6, 0xF65D, 0x4D82, 0xB3, 0xB6, 0x05, 0x90, 0x58, 0xF1, 0x1D, 0x19);
DEFINE_GUID(IID_ICommandAlarmCmdTarget, 0xF8F8D616, 0xF017, 0x4386, 0xA5, 0xF6, 0x58, 0xAB, 0x20, 0xE2, 0xE4, 0x11);
DEFINE_GUID(IID_ICommandEventCmdTarget, 0x2311DF5F, 0x4588, 0x4308, 0xAC, 0x80, 0x25, 0x71, 0xA7, 0x39, 0x0C, 0x37);

}  // namespace

// Defines a class that differs from its siblings only in constructor arguments and dispatch map.
// The row count is taken from the array itself, so it follows the table. The object keeps a
// pointer to the table, which must therefore have static lifetime.
#define COMMAND_TARGET(Class, type, table, iid, name)                                                                  \
    class Class : public CCommandTypedCmdTarget {                                                                      \
    public:                                                                                                            \
        explicit Class(CCommandInterpreter* command)                                                                   \
            : CCommandTypedCmdTarget(command, type, table, std::size(table), iid, name) {}                             \
        DECLARE_DISPATCH_MAP()                                                                                         \
    };
// In these macros id is the dispatch id seen by scripts and i the row in the field table, counted
// from 0. The macro has to agree with the row's kind: the kind decides how the value is written to
// the command, the macro which Automation type the script sees.
#define P_TEXT(C, n, id, i) DISP_PROPERTY_EX_ID(C, n, id, GetText<i>, SetText<i>, VT_BSTR)
#define P_LONG(C, n, id, i) DISP_PROPERTY_EX_ID(C, n, id, GetLong<i>, SetLong<i>, VT_I4)
#define P_ULONG(C, n, id, i) DISP_PROPERTY_EX_ID(C, n, id, GetULong<i>, SetULong<i>, VT_UI4)
#define P_SHORT(C, n, id, i) DISP_PROPERTY_EX_ID(C, n, id, GetShort<i>, SetShort<i>, VT_I2)
#define P_BOOL(C, n, id, i) DISP_PROPERTY_EX_ID(C, n, id, GetFlag<i>, SetFlag<i>, VT_BOOL)
// Unlike in the macros above, i is the rectangle part from 0 to 3. XPos of a synoptic uses 0
// although its x attribute is row 4.
#define P_RECT(C, n, id, i) DISP_PROPERTY_EX_ID(C, n, id, GetRect<i>, SetRect<i>, VT_I4)
// Present in every typed map under id 50, which lies above the highest property id in use, 29 in
// the report map. These maps chain to CCmdTarget, so ids 1 and 2 are free for each class's own
// properties.
#define P_BASE(C) DISP_FUNCTION_ID(C, "GetCommandBaseInterface", 50, GetCommandBaseInterface, VT_DISPATCH, VTS_NONE)

COMMAND_TARGET(CCommandSynopticCmdTarget, enum_ct_synoptic, kSynoptic, IID_ICommandSynopticCmdTarget,
               u"ICommandSynopticCmdTarget")
BEGIN_DISPATCH_MAP(CCommandSynopticCmdTarget, CCmdTarget)
P_TEXT(CCommandSynopticCmdTarget, "SynopticName", 1, 0)
P_LONG(CCommandSynopticCmdTarget, "Action", 2, 1)
P_ULONG(CCommandSynopticCmdTarget, "Monitor", 3, 2)
P_TEXT(CCommandSynopticCmdTarget, "ParameterFile", 4, 3)
P_RECT(CCommandSynopticCmdTarget, "XPos", 5, 0)
P_RECT(CCommandSynopticCmdTarget, "YPos", 6, 1)
P_RECT(CCommandSynopticCmdTarget, "Width", 7, 2)
P_RECT(CCommandSynopticCmdTarget, "Height", 8, 3)
P_BOOL(CCommandSynopticCmdTarget, "ShowCaption", 9, 8)
P_BOOL(CCommandSynopticCmdTarget, "ShowBorder", 10, 9)
P_BOOL(CCommandSynopticCmdTarget, "ShowSystemMenu", 11, 10)
P_BOOL(CCommandSynopticCmdTarget, "ShowMaximizedBtn", 12, 11)
P_BOOL(CCommandSynopticCmdTarget, "ShowMinimizedBtn", 13, 12)
P_BOOL(CCommandSynopticCmdTarget, "KeeproportionsOnPrint", 14, 13)
P_BOOL(CCommandSynopticCmdTarget, "ResizeableBorder", 15, 14)
P_LONG(CCommandSynopticCmdTarget, "PrintPageWidth", 16, 15)
P_LONG(CCommandSynopticCmdTarget, "PrintPageHeight", 17, 16)
P_LONG(CCommandSynopticCmdTarget, "PrintTopMargin", 18, 17)
P_LONG(CCommandSynopticCmdTarget, "PrintBottomMargin", 19, 18)
P_LONG(CCommandSynopticCmdTarget, "PrintLeftMargin", 20, 19)
P_LONG(CCommandSynopticCmdTarget, "PrintRightMargin", 21, 20)
P_BASE(CCommandSynopticCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandScriptCmdTarget, enum_ct_script, kScript, IID_ICommandScriptCmdTarget,
               u"ICommandScriptCmdTarget")
BEGIN_DISPATCH_MAP(CCommandScriptCmdTarget, CCmdTarget)
P_TEXT(CCommandScriptCmdTarget, "Script", 1, 0)
P_LONG(CCommandScriptCmdTarget, "Action", 2, 1)
P_TEXT(CCommandScriptCmdTarget, "Parameters", 3, 2)
P_BOOL(CCommandScriptCmdTarget, "MoreInstanceAllowed", 4, 3)
P_ULONG(CCommandScriptCmdTarget, "SynchroTimeout", 5, 4)
P_BASE(CCommandScriptCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandVariableCmdTarget, enum_ct_variable, kVariable, IID_ICommandVariableCmdTarget,
               u"ICommandVariableCmdTarget")
BEGIN_DISPATCH_MAP(CCommandVariableCmdTarget, CCmdTarget)
P_TEXT(CCommandVariableCmdTarget, "Variable", 1, 0)
P_LONG(CCommandVariableCmdTarget, "Action", 2, 1)
P_TEXT(CCommandVariableCmdTarget, "MoveToVariable", 3, 2)
P_TEXT(CCommandVariableCmdTarget, "Value", 4, 3)
P_ULONG(CCommandVariableCmdTarget, "StrobeTime", 5, 4)
P_TEXT(CCommandVariableCmdTarget, "MaxValue", 6, 5)
P_TEXT(CCommandVariableCmdTarget, "MinValue", 7, 6)
P_ULONG(CCommandVariableCmdTarget, "MaxChar", 8, 7)
P_TEXT(CCommandVariableCmdTarget, "Alias", 9, 8)
P_BOOL(CCommandVariableCmdTarget, "PasswordStyle", 10, 9)
P_BASE(CCommandVariableCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandLanguageCmdTarget, enum_ct_changelanguage, kLanguage, IID_ICommandLanguageCmdTarget,
               u"ICommandLanguageCmdTarget")
BEGIN_DISPATCH_MAP(CCommandLanguageCmdTarget, CCmdTarget)
P_TEXT(CCommandLanguageCmdTarget, "Language", 1, 0)
P_BASE(CCommandLanguageCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandMenuCmdTarget, enum_ct_menu, kMenu, IID_ICommandMenuCmdTarget, u"ICommandMenuCmdTarget")
BEGIN_DISPATCH_MAP(CCommandMenuCmdTarget, CCmdTarget)
P_TEXT(CCommandMenuCmdTarget, "Menu", 1, 0)
P_LONG(CCommandMenuCmdTarget, "XPos", 2, 1)
P_LONG(CCommandMenuCmdTarget, "YPos", 3, 2)
P_BASE(CCommandMenuCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandReportCmdTarget, enum_ct_report, kReport, IID_ICommandReportCmdTarget,
               u"ICommandReportCmdTarget")
BEGIN_DISPATCH_MAP(CCommandReportCmdTarget, CCmdTarget)
P_TEXT(CCommandReportCmdTarget, "DLR", 1, 0)
P_LONG(CCommandReportCmdTarget, "Action", 2, 1)
P_RECT(CCommandReportCmdTarget, "XPos", 3, 0)
P_RECT(CCommandReportCmdTarget, "YPos", 4, 1)
P_RECT(CCommandReportCmdTarget, "Width", 5, 2)
P_RECT(CCommandReportCmdTarget, "Height", 6, 3)
P_BOOL(CCommandReportCmdTarget, "ReportShowToolbar", 7, 6)
P_BOOL(CCommandReportCmdTarget, "ReportShowTree", 8, 7)
P_BOOL(CCommandReportCmdTarget, "ReportShowFilterByDate", 9, 8)
P_LONG(CCommandReportCmdTarget, "ReportReferencePeriod", 10, 9)
P_LONG(CCommandReportCmdTarget, "ReportExportFormat", 11, 10)
P_SHORT(CCommandReportCmdTarget, "RecipeCSVSeparator", 12, 11)
P_TEXT(CCommandReportCmdTarget, "TextualRptTemplateFile", 13, 12)
P_TEXT(CCommandReportCmdTarget, "TextualRptOutputFile", 14, 13)
P_TEXT(CCommandReportCmdTarget, "TextualRptSQLQuery", 15, 14)
P_ULONG(CCommandReportCmdTarget, "TextualRptMaxPages", 16, 15)
P_LONG(CCommandReportCmdTarget, "TextualRptLeftMargin", 17, 16)
P_LONG(CCommandReportCmdTarget, "TextualRptRightMargin", 18, 17)
P_LONG(CCommandReportCmdTarget, "TextualRptTopMargin", 19, 18)
P_LONG(CCommandReportCmdTarget, "TextualRptBottomMargin", 20, 19)
P_TEXT(CCommandReportCmdTarget, "Recipient", 21, 20)
P_TEXT(CCommandReportCmdTarget, "EmbeddedReportName", 22, 21)
P_TEXT(CCommandReportCmdTarget, "PrinterName", 23, 22)
P_BOOL(CCommandReportCmdTarget, "ShowPrintDialog", 24, 23)
P_LONG(CCommandReportCmdTarget, "PageHeight", 25, 24)
P_LONG(CCommandReportCmdTarget, "PageWidth", 26, 25)
P_BOOL(CCommandReportCmdTarget, "Landscape", 27, 26)
P_LONG(CCommandReportCmdTarget, "PrinterPort", 28, 27)
P_TEXT(CCommandReportCmdTarget, "PortSettings", 29, 28)
P_BASE(CCommandReportCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandSystemCmdTarget, enum_ct_system, kSystem, IID_ICommandSystemCmdTarget,
               u"ICommandSystemCmdTarget")
BEGIN_DISPATCH_MAP(CCommandSystemCmdTarget, CCmdTarget)
P_LONG(CCommandSystemCmdTarget, "Action", 1, 0)
P_TEXT(CCommandSystemCmdTarget, "CommandLine", 2, 1)
P_ULONG(CCommandSystemCmdTarget, "Timeout", 3, 2)
P_TEXT(CCommandSystemCmdTarget, "WorkingPath", 4, 3)
P_BASE(CCommandSystemCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandUsersCmdTarget, enum_ct_users, kUsers, IID_ICommandUsersCmdTarget, u"ICommandUsersCmdTarget")
BEGIN_DISPATCH_MAP(CCommandUsersCmdTarget, CCmdTarget)
P_LONG(CCommandUsersCmdTarget, "Action", 1, 0)
P_ULONG(CCommandUsersCmdTarget, "Level", 2, 1)
P_BASE(CCommandUsersCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandHelpCmdTarget, enum_ct_help, kHelp, IID_ICommandHelpCmdTarget, u"ICommandHelpCmdTarget")
BEGIN_DISPATCH_MAP(CCommandHelpCmdTarget, CCmdTarget)
P_LONG(CCommandHelpCmdTarget, "Action", 1, 0)
P_TEXT(CCommandHelpCmdTarget, "Topic", 2, 1)
P_BASE(CCommandHelpCmdTarget)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandAlarmCmdTarget, enum_ct_alarm, kAlarm, IID_ICommandAlarmCmdTarget, u"ICommandAlarmCmdTarget")
BEGIN_DISPATCH_MAP(CCommandAlarmCmdTarget, CCmdTarget)
P_LONG(CCommandAlarmCmdTarget, "Action", 1, 0)
P_TEXT(CCommandAlarmCmdTarget, "StatisticRptFile", 2, 1)
P_BOOL(CCommandAlarmCmdTarget, "StatisticRptShowToolbar", 3, 2)
P_BOOL(CCommandAlarmCmdTarget, "StatisticRptShowTree", 4, 3)
P_TEXT(CCommandAlarmCmdTarget, "StatisticRptReferencePeriod", 5, 4)
P_TEXT(CCommandAlarmCmdTarget, "StatisticRptReferenceDuration", 6, 5)
P_TEXT(CCommandAlarmCmdTarget, "StatisticRptReferenceDate", 7, 6)
P_TEXT(CCommandAlarmCmdTarget, "TextualRptTemplateFile", 8, 7)
P_TEXT(CCommandAlarmCmdTarget, "TextualRptOutputFile", 9, 8)
P_TEXT(CCommandAlarmCmdTarget, "TextualRptSQLQuery", 10, 9)
P_ULONG(CCommandAlarmCmdTarget, "TextualRptMaxPages", 11, 10)
P_LONG(CCommandAlarmCmdTarget, "TextualRptLeftMargin", 12, 11)
P_LONG(CCommandAlarmCmdTarget, "TextualRptRightMargin", 13, 12)
P_LONG(CCommandAlarmCmdTarget, "TextualRptTopMargin", 14, 13)
P_LONG(CCommandAlarmCmdTarget, "TextualRptBottomMargin", 15, 14)
P_TEXT(CCommandAlarmCmdTarget, "AreaFilter", 16, 15)
P_TEXT(CCommandAlarmCmdTarget, "Recipient", 17, 16)
P_LONG(CCommandAlarmCmdTarget, "PrintSettingsPageHeight", 18, 17)
P_LONG(CCommandAlarmCmdTarget, "PrintSettingsPageWidth", 19, 18)
P_BOOL(CCommandAlarmCmdTarget, "PrintSettingsShowPrintDialog", 20, 19)
P_TEXT(CCommandAlarmCmdTarget, "PrintSettingsPrinterName", 21, 20)
P_BOOL(CCommandAlarmCmdTarget, "PrintSettingsLandscape", 22, 21)
P_LONG(CCommandAlarmCmdTarget, "PrintSettingsPrinterPort", 23, 22)
P_TEXT(CCommandAlarmCmdTarget, "PrintSettingsPortSettings", 24, 23)
P_BASE(CCommandAlarmCmdTarget)
DISP_FUNCTION_ID(CCommandAlarmCmdTarget, "ConvertPeriodNumToString", 51, ConvertPeriodNumToString, VT_BSTR, VTS_I4)
END_DISPATCH_MAP()

COMMAND_TARGET(CCommandEventCmdTarget, enum_ct_event, kEvent, IID_ICommandEventCmdTarget, u"ICommandEventCmdTarget")
BEGIN_DISPATCH_MAP(CCommandEventCmdTarget, CCmdTarget)
P_TEXT(CCommandEventCmdTarget, "Event", 1, 0)
P_BASE(CCommandEventCmdTarget)
END_DISPATCH_MAP()

// ---- Creation and hand-over -----------------------------------------------------------------

namespace {

// Picks the class by command type and returns an object whose single reference belongs to whoever
// stores it. Types without a typed class give null. A new type needs a case here as well as its
// table and map.
CCommandTypedCmdTarget* MakeTyped(CCommandInterpreter* command) {
    switch (command->GetType()) {
    case enum_ct_synoptic: return new CCommandSynopticCmdTarget(command);
    case enum_ct_script: return new CCommandScriptCmdTarget(command);
    case enum_ct_variable: return new CCommandVariableCmdTarget(command);
    case enum_ct_changelanguage: return new CCommandLanguageCmdTarget(command);
    case enum_ct_menu: return new CCommandMenuCmdTarget(command);
    case enum_ct_report: return new CCommandReportCmdTarget(command);
    case enum_ct_system: return new CCommandSystemCmdTarget(command);
    case enum_ct_users: return new CCommandUsersCmdTarget(command);
    case enum_ct_help: return new CCommandHelpCmdTarget(command);
    case enum_ct_alarm: return new CCommandAlarmCmdTarget(command);
    case enum_ct_event: return new CCommandEventCmdTarget(command);
    default: return nullptr;
    }
}

}  // namespace

// Returns null or a pointer carrying a reference that the caller must release.
LPDISPATCH GetCommandDispatch(CCommandInterpreter* command) {
    if (!command) return nullptr;
    // An object already attached is reused whichever function created it, so repeated calls give
    // scripts the same object.
    if (command->AutomationDispatch) {
        command->AutomationDispatch->AddRef();
        return command->AutomationDispatch;
    }
    if (command->GetType() == enum_ct_remote_assistance) return nullptr;
    // Types outside the known range still get the plain base object, with XmlSettings and Type
    // only. TRUE adds the caller's reference.
    if (command->GetType() < 0 || command->GetType() >= enum_ct_unknown) return command->GetAutomationObject(TRUE);
    CCommandTypedCmdTarget* object = MakeTyped(command);
    if (!object) return nullptr;
    // Stored as a CCommandBaseCmdTarget pointer because ReleaseAutomation and Destroy cast it back
    // to exactly that class.
    command->AutomationObject = static_cast<CCommandBaseCmdTarget*>(object);
    // FALSE adds no reference: the one from creation stays with the command. The AddRef that
    // follows is for the caller, so the count is 2 after the first call.
    command->AutomationDispatch = object->GetIDispatch(FALSE);
    command->AutomationDispatch->AddRef();
    return command->AutomationDispatch;
}

// Creates the base object once, under the lock. Without addRef the caller only borrows the
// pointer, which is good as long as the command keeps its object.
IDispatch* CCommandInterpreter::GetAutomationObject(BOOL addRef) {
    std::lock_guard guard(CreationLock());
    if (!AutomationDispatch) {
        auto* object = new CCommandBaseCmdTarget(this);
        AutomationObject = object;
        AutomationDispatch = object->GetIDispatch(FALSE);
    }
    if (addRef) AutomationDispatch->AddRef();
    return AutomationDispatch;
}

// Separates the command from its object. The fields are cleared first, so a second call finds
// nothing to do; Detach comes before the release because a script may keep the object alive beyond
// it.
void CCommandInterpreter::ReleaseAutomation() {
    auto* object = static_cast<CCommandBaseCmdTarget*>(AutomationObject);
    if (!object) return;
    AutomationObject = nullptr;
    AutomationDispatch = nullptr;
    object->Detach();
    object->ExternalRelease();
}

void CCommandInterpreter::Destroy(CCommandInterpreter* command) {
    if (!command) return;
    auto* object = static_cast<CCommandBaseCmdTarget*>(command->AutomationObject);
    // The command itself accounts for one reference, so a count above 1 means someone else holds
    // the object too.
    if (object && object->ReferenceCount() > 1) {
        // A script still holds the object: it destroys the command at its
        // last release, and refuses every call until then.
        command->AutomationObject = nullptr;
        command->AutomationDispatch = nullptr;
        // Must be set before the release below: that release could turn out to be the last, and
        // the destructor looks at OwnsCommand to decide whether to delete the command.
        object->OwnsCommand = TRUE;
        // Drops the command's own reference. With one script holding the object the count goes
        // from 2 to 1; the script's release then brings it to 0 and the object's destructor
        // deletes the command.
        object->ExternalRelease();
        return;
    }
    // Reached when there is no object or when only the command refers to it, so the deletion need
    // not wait for a script.
    delete command;
}
