// Button settings, the style-number tables and both stored forms.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawButton.h"

#include "platform/mfc/Archive.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <algorithm>
#include <iterator>

using namespace drawxml;
using namespace drawarchive;

// Keeps the settings of a button, translates between its three style numberings and stores it as
// XML or as a binary archive. XML loading fills the fields, adapts those of older project builds
// and lets MakeStylesConsistent derive the style numbers that were not stored; XML storing derives
// them the other way round, from the finest numbering to the coarsest. The functions that collect
// or replace texts and variable names walk the same three command lists, so a new list or setting
// has to be added to them, to both stored forms and to CopyFrom.
IMPLEMENT_SERIAL(CDrawButton, CDrawObj, 0)

namespace {
// The heap is a function static, built on the first call, so it is ready however early the first
// button is made.
CFixedHeapClass& ObjectHeap() {
    static CFixedHeapClass heap(u"DrawButton", false, 16531);
    return heap;
}
}  // namespace

DRAWKIND_POOLED(CDrawButton, ObjectHeap, m_nDrawButtonhHeap)

namespace {

// The stored words by kind index; they are not the kinds' own names.
const char16_t* const kKindWords[] = {u"normal", u"hotregion", u"checked", u"radio", u"groupbox"};
// Indexed by ButtonKind like kKindWords, but the same index reads differently there: 1 is shown as
// Check Box and stored as hotregion. Loading and storing both go through kKindWords, so reordering
// that table would turn stored buttons into other kinds.
const char16_t* const kTypeTexts[] = {u"Button", u"Check Box", u"Radio Button", u"Group Box", u"Hot Region"};
const int kKindIcons[] = {90, 92, 93, 94, 91};
const char16_t* const kImageKeys[] = {u"ImageDown", u"ImageUp", u"ImageChecked", u"ImageDisable"};

struct Pair {
    BYTE from, to;
};

// Gives 0 for a value that is not in the table, so a caller cannot tell a missing entry from a
// style 0.
BYTE Lookup(const Pair* table, size_t count, BYTE value) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].from == value) return table[i].to;
    return 0;
}

// From PushStyle to PushStyleEx and back through kExToStyle gives the same number for 1 to 32. The
// other way loses detail: PushStyleEx 9 becomes PushStyle 2, and that leads back to 5.
const Pair kStyleToEx[] = {{1, 1},   {2, 5},   {3, 6},   {4, 7},   {5, 8},   {6, 13},  {7, 14},  {8, 15},
                           {9, 16},  {10, 2},  {11, 3},  {12, 21}, {13, 22}, {14, 23}, {15, 24}, {16, 25},
                           {17, 41}, {18, 42}, {19, 43}, {20, 44}, {21, 45}, {22, 48}, {23, 49}, {24, 50},
                           {25, 51}, {26, 52}, {27, 53}, {28, 54}, {29, 55}, {30, 56}, {31, 57}, {32, 58}};
const BYTE kExToStyle[59] = {0,  1,  10, 11, 11, 2,  3,  4,  5,  2,  3,  4,  5,  6,  7,  8,  9,  6,  7,  8,
                             9,  12, 13, 14, 15, 16, 12, 13, 14, 15, 16, 12, 13, 14, 15, 16, 12, 13, 14, 15,
                             16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Holds only the numbers above 30; those from 1 to 30 are the same in both numberings and are
// answered without the table.
const Pair kExToEx2High[] = {{31, 33},  {32, 34},  {33, 35},  {34, 36},  {35, 37},  {36, 38},  {37, 39},
                             {38, 40},  {39, 41},  {40, 42},  {41, 100}, {42, 101}, {43, 102}, {44, 116},
                             {45, 117}, {46, 118}, {47, 119}, {48, 113}, {49, 103}, {50, 104}, {51, 107},
                             {52, 108}, {53, 115}, {54, 120}, {55, 110}, {56, 111}, {57, 112}, {58, 114}};
// PushStyleEx2 is the finest numbering, so several of its numbers share one target: 31 and 32 both
// become 30, and 105 and 106 become 43, which leads back to 102. That is why PushStyleEx2 has to
// be stored itself and cannot be rebuilt from the others.
const Pair kEx2ToExHigh[] = {{30, 30},  {31, 30},  {32, 30},  {33, 31},  {34, 32},  {35, 33},  {36, 34},  {37, 35},
                             {38, 36},  {39, 37},  {40, 38},  {41, 39},  {42, 40},  {43, 40},  {44, 40},  {100, 41},
                             {101, 42}, {102, 43}, {103, 49}, {104, 50}, {105, 43}, {106, 43}, {107, 51}, {108, 52},
                             {109, 53}, {110, 55}, {111, 56}, {112, 57}, {113, 48}, {114, 58}, {115, 53}, {116, 44},
                             {117, 45}, {118, 46}, {119, 47}, {120, 54}};
// Older projects stored the new looks under PushStyle 12 to 22.
const BYTE kOldStyleToEx2[] = {100, 116, 117, 21, 22, 23, 24, 25, 42, 102, 113};

// Indexed by the PushStyleEx2 number. An entry is the first of a group of picture numbers, one per
// state; styles 0 and 1 have no pictures and hold 0. kPictureBaseHigh goes on from style 100.
const int kPictureBase[] = {0,    0,    1489, 1492, 1504, 1471, 1468, 1474, 1465, 1516, 1513, 1507, 1510, 1486, 1483,
                            1477, 1480, 1579, 1576, 1570, 1573, 1449, 1446, 1443, 1437, 1440, 1519, 1522, 1525, 1528,
                            1531, 1582, 1715, 1534, 1537, 1540, 1543, 1546, 1549, 1552, 1555, 1558, 1561, 1706, 1709};
const int kPictureBaseHigh[] = {1495, 1498, 1501, 1431, 1434, 1700, 1703, 1401, 1404, 1712, 1413,
                                1416, 1419, 1461, 1422, 1407, 1455, 1458, 1564, 1567, 1410};

CString Bool(bool value) { return value ? u"1" : u"0"; }

}  // namespace

BYTE CDrawButton::PushStyleToPushStyleEx(BYTE style) { return Lookup(kStyleToEx, std::size(kStyleToEx), style); }
BYTE CDrawButton::PushStyleExToPushStyle(BYTE style) { return style < std::size(kExToStyle) ? kExToStyle[style] : 0; }
BYTE CDrawButton::PushStyleExToPushStyleEx2(BYTE style) {
    if (style >= 1 && style <= 30) return style;
    return Lookup(kExToEx2High, std::size(kExToEx2High), style);
}
BYTE CDrawButton::PushStyleEx2ToPushStyleEx(BYTE style) {
    if (style >= 1 && style <= 29) return style;
    return Lookup(kEx2ToExHigh, std::size(kEx2ToExHigh), style);
}
// Style 103 gives entry 3 of the high table, 1431, and a caller adds the state to it. Numbers
// without an entry, such as 45 to 99, give 0, which must not be taken for a picture number.
int CDrawButton::StylePictureBase(BYTE style) {
    if (style < std::size(kPictureBase)) return kPictureBase[style];
    if (style >= 100 && style < 100 + std::size(kPictureBaseHigh)) return kPictureBaseHigh[style - 100];
    return 0;
}

CDrawButton::CDrawButton() { SetDefaults(); }
CDrawButton::CDrawButton(const RECT& rect) : CDrawObj(rect) { SetDefaults(); }

void CDrawButton::SetDefaults() {
    Pen.lopnColor = 0xC0000000 | 18;  // button text
    Brush.lbColor = 0xC0000000 | 15;  // button face
    CheckLink.Bit = 255;
    // The two option fields start out equal to the number of options; CopyFrom puts them back to
    // that state.
    PressedOption = PressOption = NumOptBtn;
}

CDrawButton::~CDrawButton() {
    // The automation object comes first, as it may outlive the button and points to it. The timer
    // is stopped before the built commands are deleted.
    ReleaseKindAutomation();
    StopTimer();
    DeleteButtonCommands();
    CheckLink.ReleaseInUse();
}

CString CDrawButton::GetTypeText() const {
    // A kind outside push to hotregion is treated as push, which keeps the index inside the table.
    // The same test stands wherever a kind table is read.
    return kTypeTexts[ButtonKind >= push && ButtonKind <= hotregion ? ButtonKind : push];
}

int CDrawButton::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = GetTypeText();
    return GetStateImage();
}

int CDrawButton::GetStateImage() {
    return kKindIcons[ButtonKind >= push && ButtonKind <= hotregion ? ButtonKind : push];
}

void CDrawButton::GetName(CString& name) { drawkind::NameOrNumbered(*this, name, GetTypeText()); }

// The list to replace is found by its address, not by its contents, so current must point to one
// of the button's own lists; any other pointer gives FALSE. newList must be a different list,
// because the target is emptied before the texts are copied.
BOOL CDrawButton::ReplaceCommandList(const CStringList* current, const CStringList& newList) {
    CStringList* lists[] = {&Commands, &CommandsWhileDown, &CommandsOnDown};
    for (CStringList* list : lists) {
        if (current != list) continue;
        list->RemoveAll();
        for (POSITION pos = newList.GetHeadPosition(); pos;) list->AddTail(newList.GetNext(pos));
        // The running commands are built from these texts, so a change at run time has to build
        // them again.
        if (Running) BuildButtonCommands();
        return TRUE;
    }
    if (current != ListCommands) return FALSE;
    // The base's list: its texts are kept, never built (StartRuntime).
    CStringList& base = EnsureCommands();
    base.RemoveAll();
    for (POSITION pos = newList.GetHeadPosition(); pos;) base.AddTail(newList.GetNext(pos));
    return TRUE;
}

namespace {

// Leaves out empty names and those already in the list, so a variable used by several commands is
// reported once.
void AddOnce(CStringList& list, const CString& name) {
    if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
}

// The variables of the Variable commands of a list, with their second variable.
template <class F>
void ForEachCommandVariable(CStringList& list, F f) {
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        // text refers to the stored entry, while command is a temporary parsed from it. A change
        // to the command is lost unless f writes its XML back into text, as ReplaceVariableNames
        // does.
        CString& text = list.GetNext(pos);
        CCommandInterpreter command(text.GetString(), nullptr);
        if (command.GetType() != enum_ct_variable) continue;
        f(text, command);
    }
}

}  // namespace

BOOL CDrawButton::GetUsedVariables(CStringList& list) {
    CDrawObj::GetUsedVariables(list);
    AddOnce(list, CheckVariable);
    for (CStringList* commands : {&Commands, &CommandsWhileDown, &CommandsOnDown})
        ForEachCommandVariable(*commands, [&](CString&, CCommandInterpreter& c) {
            VariableCommandArgs args;
            c.GetVariableCommand(args);
            AddOnce(list, args.variable);
            AddOnce(list, args.secondVariable);
        });
    return TRUE;
}

void CDrawButton::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    // The texts are gathered as keys with an empty value, so duplicates fall together.
    // ReplaceTextStrings has to visit the same strings, or a collected text could not be replaced.
    for (const CString& image : Images)
        if (!image.IsEmpty()) map.SetAt(image, CString());
    for (CStringList* list : {&Commands, &CommandsWhileDown, &CommandsOnDown})
        for (POSITION pos = list->GetHeadPosition(); pos;) {
            const CString& text = list->GetNext(pos);
            if (!text.IsEmpty()) map.SetAt(text, CString());
        }
}

void CDrawButton::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    for (CString& image : Images) ReplaceFromMap(map, image);
    // GetNext returns a reference to the stored entry, so the text is replaced in place.
    for (CStringList* list : {&Commands, &CommandsWhileDown, &CommandsOnDown})
        for (POSITION pos = list->GetHeadPosition(); pos;) ReplaceFromMap(map, list->GetNext(pos));
}

void CDrawButton::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    if (!CheckVariable.IsEmpty()) map.SetAt(CheckVariable, CString());
    for (CStringList* commands : {&Commands, &CommandsWhileDown, &CommandsOnDown})
        ForEachCommandVariable(*commands, [&](CString&, CCommandInterpreter& c) {
            VariableCommandArgs args;
            c.GetVariableCommand(args);
            for (const CString* name : {&args.variable, &args.secondVariable})
                if (!name->IsEmpty()) map.SetAt(*name, CString());
        });
}

void CDrawButton::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    ReplaceFromMap(map, CheckVariable);
    for (CStringList* commands : {&Commands, &CommandsWhileDown, &CommandsOnDown})
        ForEachCommandVariable(*commands, [&](CString& text, CCommandInterpreter& c) {
            VariableCommandArgs args;
            c.GetVariableCommand(args);
            bool changed = false;
            // The |= evaluates both replacements; with || the second variable would be skipped
            // once the first had changed.
            for (CString* name : {&args.variable, &args.secondVariable}) changed |= ReplaceFromMap(map, *name);
            // A command without a replaced name keeps its stored text to the letter, instead of
            // being written anew from the parsed form.
            if (changed) {
                c.SetVariableCommand(args);
                text = c.GetXML();
            }
        });
}

BOOL CDrawButton::UsesLinks(DWORD mask) {
    if (CDrawObj::UsesLinks(mask)) return TRUE;
    // The button's own variables count only when this bit is asked for; the base has already
    // answered for the rest.
    if (!(mask & 0x1000000)) return FALSE;
    if (!CheckVariable.IsEmpty()) return TRUE;
    bool any = false;
    for (CStringList* commands : {&Commands, &CommandsWhileDown, &CommandsOnDown})
        ForEachCommandVariable(*commands, [&](CString&, CCommandInterpreter&) { any = true; });
    // One Variable command in any of the lists is enough. Its arguments are not read, so it counts
    // even when it names no variable.
    return any;
}

BOOL CDrawButton::CopyStyleFrom(CDrawObj* symbol, CDrawObj* partner, const CString& pubName, DWORD presOptions,
                                int& counter, BOOL children) {
    if (!CDrawObj::CopyStyleFrom(symbol, partner, pubName, presOptions, counter, children)) return FALSE;
    // The instance's own state variable and command lists stay when kept.
    auto* source = dynamic_cast<CDrawButton*>(partner);
    // A partner of another kind, or none, adds nothing beyond the base's part. The button itself
    // is ruled out because its lists would be emptied before being copied from themselves.
    if (source && source != this) {
        // Either the caller's option bit or the source's own flag is enough to take over the
        // value; the command lists follow the same pattern with their own bit and flag.
        if ((presOptions & kPresVar) || source->PresVar) CheckVariable = source->CheckVariable;
        if ((presOptions & kPresCom) || source->PresCom) {
            Commands.RemoveAll();
            CommandsWhileDown.RemoveAll();
            CommandsOnDown.RemoveAll();
            Commands.AddTail(&source->Commands);
            CommandsWhileDown.AddTail(&source->CommandsWhileDown);
            CommandsOnDown.AddTail(&source->CommandsOnDown);
        }
    }
    Invalidate();
    return TRUE;
}

void CDrawButton::MakeStylesConsistent() {
    // 255 means not set. The numbers are filled from coarse to fine, and the second line needs the
    // result of the first: with only PushStyle 17 stored, PushStyleEx becomes 41 and PushStyleEx2
    // then 100. Numbers already set are left alone.
    if (PushStyleEx > 254) PushStyleEx = PushStyleToPushStyleEx(PushStyle);
    if (PushStyleEx2 > 254) PushStyleEx2 = PushStyleExToPushStyleEx2(PushStyleEx);
}

void CDrawButton::SerializeXML(markup::CMarkupArchive& ar) {
    const bool argb = ArgbColors != 0;
    const int kind = ButtonKind >= push && ButtonKind <= hotregion ? ButtonKind : push;
    // SetAttrib works on the element added last, so the attributes must stay behind their own
    // AddElem. The loading half reads the elements in the same order: type, Border, Mechanic,
    // KeyCode, then the base's part.
    if (ar.IsStoring()) {
        ar.AddElem(u"type", kKindWords[kind]);
        WriteRect(ar, LogicalRect);
        bool anyImage = false;
        for (int i = 0; i < 4; ++i) {
            if (!Images[i].IsEmpty()) anyImage = true;
            if (!Images[i].IsEmpty() || SaveAll) ar.SetAttrib(kImageKeys[i], Images[i]);
        }
        if (anyImage || SaveAll) ar.SetAttrib(u"BtnImageOverlap", Bool(BtnImageOverlap));
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ar.AddElem(u"Border", U(Border));
        ar.AddElem(u"Mechanic", Bool(Mechanic));
        ar.SetAttrib(u"CheckVariable", CheckVariable);
        ar.SetAttrib(u"MechanicStyle", D(MechanicStyle));
        ar.SetAttrib(u"CentralZero", Bool(CentralZero));
        // Storing derives the coarser numbers from the finest one that is set and changes the
        // button's own fields in doing so. PushStyleEx2 105 writes PushStyleEx 43 and PushStyle
        // 19; on loading, the stored 105 is kept.
        if (PushStyleEx2 < 255) {
            ar.SetAttrib(u"PushStyleEx2", U(PushStyleEx2));
            PushStyleEx = PushStyleEx2ToPushStyleEx(PushStyleEx2);
        }
        if (PushStyleEx < 255) {
            ar.SetAttrib(u"PushStyleEx", U(PushStyleEx));
            PushStyle = PushStyleExToPushStyle(PushStyleEx);
        }
        ar.SetAttrib(u"PushStyle", U(PushStyle));
        // The value 2 is left out unless SaveAll is set, so a file without this attribute stands
        // for level 2.
        if (RoundLevel != 2 || SaveAll) ar.SetAttrib(u"3DRoundLevel", U(RoundLevel));
        ar.SetAttrib(u"clickable", Bool(Clickable));
        ar.SetAttrib(u"NumOptBtn", U(NumOptBtn));
        ar.SetAttrib(u"RadioCheckSize", U(RadioCheckSize));
        if (RadioCheckSize == 3 || SaveAll) ar.SetAttrib(u"CustomRadioCheckSize", U(CustomRadioCheckSize));
        if (Impulsive || SaveAll) ar.SetAttrib(u"Impulsive", Bool(Impulsive));
        if (ImpulsiveTime || SaveAll) ar.SetAttrib(u"ImpulsiveTime", U(ImpulsiveTime));
        if (CommandsOnMouseDown || SaveAll) ar.SetAttrib(u"CommandsOnMouseDown", Bool(CommandsOnMouseDown));
        if (CommandsOnMouseMove || SaveAll) ar.SetAttrib(u"CommandsOnMouseMove", Bool(CommandsOnMouseMove));
        if (DisableCommandsOnCheckedState || SaveAll)
            ar.SetAttrib(u"DisableCommandsOnCheckedState", Bool(DisableCommandsOnCheckedState));
        // The command lists of a mechanic button are not written, so they do not survive this
        // form; the binary form stores them regardless.
        if (!Mechanic) {
            WriteStringList(ar, u"Commands", Commands);
            WriteStringList(ar, u"CommandsWhileDown", CommandsWhileDown);
            WriteStringList(ar, u"CommandsOnDown", CommandsOnDown);
        }
        ar.AddElem(u"KeyCode", U(KeyCode));
        ar.SetAttrib(u"VirtualKey", U(VirtualKey));
        ar.SetAttrib(u"EnableShortcut", Bool(EnableShortcut));
        CDrawObj::SerializeXML(ar);
        return;
    }

    // The build of the project being loaded decides which of the conversions for older builds
    // below apply.
    const LONG build = GetCommandHost().GetProjectBuild(GetProjectDoc());
    // Stays push when the element is missing or its word is not in the table.
    ButtonKind = push;
    if (ar.FindElem(u"type")) {
        const CString word = ar.GetData();
        for (int i = 0; i <= hotregion; ++i)
            if (word.CompareNoCase(kKindWords[i]) == 0) {
                ButtonKind = i;
                break;
            }
        ReadRect(ar, LogicalRect);
        for (int i = 0; i < 4; ++i) ReadNonEmptyText(ar, kImageKeys[i], Images[i]);
        ReadBool(ar, u"BtnImageOverlap", BtnImageOverlap);
        ::SerializeXMLFill(ar, Brush, argb);
        ::SerializeXMLStroke(ar, Pen, argb);
        SerializeXMLArrow(ar);
        SerializeXMLExtFill(ar);
        ValidateBrushStyles();
    }
    const bool anyImage =
        std::any_of(std::begin(Images), std::end(Images), [](const CString& s) { return !s.IsEmpty(); });
    // For images in projects before build 1056 the placement is set here: the mask keeps the upper
    // byte of ImageStyle and the bits 0x02 and 0x04, and clears the other low bits.
    if (anyImage && build < 1056) {
        ImageStyle &= 0xFF06;
        XImage = 11;
        YImage = 9;
    }
    if (ar.FindElem(u"Border")) Border = static_cast<BYTE>(ParseUnsigned(ar.GetData(), Border));
    if (ar.FindElem(u"Mechanic")) {
        Mechanic = ParseBool(ar.GetData(), Mechanic);
        ReadNonEmptyText(ar, u"CheckVariable", CheckVariable);
        Read(ar, u"MechanicStyle", MechanicStyle);
        ReadBool(ar, u"CentralZero", CentralZero);
        Read(ar, u"PushStyle", PushStyle);
        Read(ar, u"PushStyleEx", PushStyleEx);
        Read(ar, u"PushStyleEx2", PushStyleEx2);
        Read(ar, u"3DRoundLevel", RoundLevel);
        // In builds before 1050 the numbers 12 to 22 had another meaning: 12 stands for
        // PushStyleEx2 100. This must run before MakeStylesConsistent, which would otherwise take
        // 12 for 21; once PushStyleEx2 is set, it is not derived again.
        if (build < 1050 && PushStyle >= 12 && PushStyle <= 22) PushStyleEx2 = kOldStyleToEx2[PushStyle - 12];
        MakeStylesConsistent();
        // Only the plain style 1 of projects before build 1080 is affected: its stored pen is
        // replaced by a solid one of width 1.
        if (PushStyle == 1 && build < 1080) {
            Pen.lopnStyle = PS_SOLID;
            Pen.lopnWidth = POINT{1, 1};
        }
        ReadBool(ar, u"clickable", Clickable);
        Read(ar, u"NumOptBtn", NumOptBtn);
        Read(ar, u"RadioCheckSize", RadioCheckSize);
        Read(ar, u"CustomRadioCheckSize", CustomRadioCheckSize);
        ReadBool(ar, u"Impulsive", Impulsive);
        Read(ar, u"ImpulsiveTime", ImpulsiveTime);
        ReadBool(ar, u"CommandsOnMouseDown", CommandsOnMouseDown);
        ReadBool(ar, u"CommandsOnMouseMove", CommandsOnMouseMove);
        ReadBool(ar, u"DisableCommandsOnCheckedState", DisableCommandsOnCheckedState);
        // -1 means that no style was stored. It is then derived from the two older flags, so both
        // must have been read by now; with both set, Mechanic wins and the result is mechOnOff.
        if (MechanicStyle == -1) MechanicStyle = Mechanic ? mechOnOff : Impulsive ? mechImpulsive : mechCommand;
    }
    // Mirrors the condition used when storing, and needs Mechanic to have been read already.
    if (!Mechanic) {
        ReadStringList(ar, u"Commands", Commands);
        ReadStringList(ar, u"CommandsWhileDown", CommandsWhileDown);
        ReadStringList(ar, u"CommandsOnDown", CommandsOnDown);
    }
    if (ar.FindElem(u"KeyCode")) {
        KeyCode = static_cast<BYTE>(ParseUnsigned(ar.GetData(), KeyCode));
        Read(ar, u"VirtualKey", VirtualKey);
        ReadBool(ar, u"EnableShortcut", EnableShortcut);
    }
    CDrawObj::SerializeXML(ar);
}

// The binary form has no names or marks between its fields: position and width alone tell them
// apart. A field added to one half only, or at another place, shifts everything read after it.
// Unlike in the XML form, the base's part comes first.
void CDrawButton::Serialize(CArchive& ar) {
    CDrawObj::Serialize(ar);
    if (ar.IsStoring()) {
        ar << static_cast<BYTE>(ButtonKind);
        StoreRect(ar, LogicalRect);
        StoreBrush(ar, Brush);
        StorePen(ar, Pen);
        ar << Border;
        StoreBool(ar, Mechanic);
        ar << CheckVariable << PushStyle << PushStyleEx << PushStyleEx2 << RoundLevel;
        StoreBool(ar, Clickable);
        // The cast fixes the stored width at 32 bits whatever the field's own type; loading reads
        // into a uint32_t for the same reason.
        ar << NumOptBtn << RadioCheckSize << static_cast<uint32_t>(CustomRadioCheckSize);
        StoreBool(ar, Impulsive);
        ar << static_cast<uint32_t>(ImpulsiveTime);
        StoreBool(ar, CommandsOnMouseDown);
        StoreBool(ar, CommandsOnMouseMove);
        StoreBool(ar, DisableCommandsOnCheckedState);
        ar << Images[imageDown] << Images[imageUp] << Images[imageChecked];
        StoreList(ar, Commands);
        StoreList(ar, CommandsWhileDown);
        StoreList(ar, CommandsOnDown);
        ar << KeyCode << VirtualKey;
        StoreBool(ar, EnableShortcut);
        ar << static_cast<int32_t>(MechanicStyle);
        StoreBool(ar, CentralZero);
        // The picture for the disabled state is stored apart from the other three, so the images
        // cannot be read in one loop over the array.
        ar << Images[imageDisable];
        StoreBool(ar, BtnImageOverlap);
        SerializeArrow(ar);
        SerializeExtFill(ar);
        return;
    }
    BYTE kind = 0;
    ar >> kind;
    LoadRect(ar, LogicalRect);
    LoadBrush(ar, Brush);
    LoadPen(ar, Pen);
    ar >> Border;
    Mechanic = LoadBool(ar);
    ar >> CheckVariable >> PushStyle >> PushStyleEx >> PushStyleEx2 >> RoundLevel;
    Clickable = LoadBool(ar);
    uint32_t custom = 0, impulse = 0;
    ar >> NumOptBtn >> RadioCheckSize >> custom;
    CustomRadioCheckSize = custom;
    Impulsive = LoadBool(ar);
    ar >> impulse;
    ImpulsiveTime = impulse;
    CommandsOnMouseDown = LoadBool(ar);
    CommandsOnMouseMove = LoadBool(ar);
    DisableCommandsOnCheckedState = LoadBool(ar);
    ar >> Images[imageDown] >> Images[imageUp] >> Images[imageChecked];
    LoadList(ar, Commands);
    LoadList(ar, CommandsWhileDown);
    LoadList(ar, CommandsOnDown);
    ar >> KeyCode >> VirtualKey;
    EnableShortcut = LoadBool(ar);
    int32_t style = 0;
    ar >> style;
    MechanicStyle = style;
    CentralZero = LoadBool(ar);
    ar >> Images[imageDisable];
    BtnImageOverlap = LoadBool(ar);
    // The stored byte is unsigned, so only the upper end needs a check; an unknown kind becomes
    // push.
    ButtonKind = kind <= hotregion ? int(kind) : int(push);
    SerializeArrow(ar);
    SerializeExtFill(ar);
    // Comes last, when both the brush and the extended fill have been read.
    ValidateBrushStyles();
}

CDrawObj* CDrawButton::Clone(IDrawScreen* screen) { return CloneAs<CDrawButton>(screen); }

void CDrawButton::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    const auto* s = dynamic_cast<const CDrawButton*>(&source);
    // A source of another kind gives only what the base copies. For the button itself the copy
    // would empty its lists before reading them.
    if (!s || s == this) return;
    ButtonKind = s->ButtonKind;
    for (int i = 0; i < 4; ++i) Images[i] = s->Images[i];
    BtnImageOverlap = s->BtnImageOverlap;
    Border = s->Border;
    Mechanic = s->Mechanic;
    CheckVariable = s->CheckVariable;
    MechanicStyle = s->MechanicStyle;
    CentralZero = s->CentralZero;
    PushStyle = s->PushStyle;
    PushStyleEx = s->PushStyleEx;
    PushStyleEx2 = s->PushStyleEx2;
    RoundLevel = s->RoundLevel;
    Clickable = s->Clickable;
    NumOptBtn = s->NumOptBtn;
    RadioCheckSize = s->RadioCheckSize;
    CustomRadioCheckSize = s->CustomRadioCheckSize;
    Impulsive = s->Impulsive;
    ImpulsiveTime = s->ImpulsiveTime;
    CommandsOnMouseDown = s->CommandsOnMouseDown;
    CommandsOnMouseMove = s->CommandsOnMouseMove;
    DisableCommandsOnCheckedState = s->DisableCommandsOnCheckedState;
    KeyCode = s->KeyCode;
    VirtualKey = s->VirtualKey;
    EnableShortcut = s->EnableShortcut;
    // AddTail appends, so without this the button's former commands would stay in front of the
    // copied ones.
    Commands.RemoveAll();
    CommandsWhileDown.RemoveAll();
    CommandsOnDown.RemoveAll();
    // AddTail takes a pointer to a non-const list but only reads from it, so the source is left
    // unchanged.
    Commands.AddTail(const_cast<CStringList*>(&s->Commands));
    CommandsWhileDown.AddTail(const_cast<CStringList*>(&s->CommandsWhileDown));
    CommandsOnDown.AddTail(const_cast<CStringList*>(&s->CommandsOnDown));
    // The option state is not taken from the source but reset to the number of options, which
    // therefore has to be copied first.
    PressedOption = PressOption = NumOptBtn;
}
