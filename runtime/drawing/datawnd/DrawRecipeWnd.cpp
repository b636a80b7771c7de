// Recipe window: settings and their stored forms, copies, texts and
// variables, the script events, the run's start and stop, the pool and the
// registration.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawRecipeWnd.h"
#include "runtime/drawing/controls/DrawListBox.h"

#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/datawnd/RecipeWndCmdTarget.h"
#include "runtime/drawing/datawnd/RecipeWndStrings.h"
#include "runtime/drawing/core/DrawArchive.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/Report.h"

#include <mutex>

using namespace drawxml;
using namespace drawarchive;

// Keeps a recipe window's settings in arrays indexed by button, column kind and tag, stores them
// in an XML and a binary form, and drives the window's run. The constructors give the arrays their
// fixed sizes, and both stored forms, the captions and the icons rely on the same index order.
// StartRuntime creates the controls, binds the variable links, then loads the data and the
// recipes; StopRuntime abandons a command first and then lets go of links and database. A start
// whose data does not load leaves the window running but unbound, and Refresh repeats the loading
// steps once the window is visible.
IMPLEMENT_SERIAL(CDrawRecipeWnd, CDrawObj, 0)

namespace {

// The heap is a local static, built at the first call, so an object made during static start-up in
// another source still finds it ready.
CFixedHeapClass& WindowHeap() {
    static CFixedHeapClass heap(u"DrawRecipemMngWnd", false, 16529);
    return heap;
}

// The position in this table is the button's index in Buttons, Bar.Buttons, kButtonCaptions and
// kButtonIcons too, so a new button needs an entry at the same place in each. The words are also
// attribute names in stored XML: renaming one makes settings already stored lose that flag and
// caption.
const char16_t* const kButtonKeys[CDrawRecipeWnd::buttonCount] = {u"ActivateBtn", u"ReadBtn",   u"RefreshBtn",
                                                                  u"SaveBtn",     u"DeleteBtn", u"CopyBtn",
                                                                  u"PasteBtn",    u"ImportBtn", u"ExportBtn"};
// Prefixes, not whole attribute names: the column's index picks one and "Text", "Pos" or "Width"
// is added, so kind 2 is stored as ItemValueText, ItemValuePos and ItemValueWidth.
const char16_t* const kFieldKeys[RECIPE_FIELD_COUNT] = {u"ItemVariable", u"ItemDescr", u"ItemValue",
                                                        u"ItemUnits",    u"ItemMin",   u"ItemMax"};
// Entry t names Tags[t]. The XML form finds a tag by this name, but the binary form writes the
// tags by position alone, so an entry put in the middle would shift the later tags of plans of
// settings stored before.
const char16_t* const kTagKeys[CDrawRecipeWnd::tagCount] = {
    u"TagActivate",     u"TagRead",        u"TagRefresh",       u"TagSave",         u"TagDelete",
    u"TagCopy",         u"TagPaste",       u"TagImport",        u"TagImportPath",   u"TagExport",
    u"TagExportPath",   u"TagMoveFirst",   u"TagMoveLast",      u"TagMovePrev",     u"TagMoveNext",
    u"TagExecuteQuery", u"TagQueryString", u"TagExecuteFilter", u"TagFilterString", u"TagStatus"};

const UINT kButtonCaptions[CDrawRecipeWnd::buttonCount] = {
    IDS_RECIPE_BTN_ACTIVATE, IDS_RECIPE_BTN_READ,  IDS_RECIPE_BTN_REFRESH, IDS_RECIPE_BTN_SAVE,  IDS_RECIPE_BTN_DELETE,
    IDS_RECIPE_BTN_COPY,     IDS_RECIPE_BTN_PASTE, IDS_RECIPE_BTN_IMPORT,  IDS_RECIPE_BTN_EXPORT};
// Icons of each button: normal set, then the disabled set (Save and Delete).
const UINT kButtonIcons[CDrawRecipeWnd::buttonCount][6] = {
    {1589, 1588, 1587, 0, 0, 0},          {1593, 1592, 1591, 0, 0, 0},          {1597, 1595, 1594, 0, 0, 0},
    {1596, 1599, 1598, 1621, 1623, 1622}, {1603, 1602, 1601, 1624, 1626, 1625}, {1606, 1605, 1604, 0, 0, 0},
    {1615, 1614, 1613, 0, 0, 0},          {1612, 1611, 1610, 0, 0, 0},          {1609, 1608, 1607, 0, 0, 0}};

const char16_t* const kEventPrototypes[] = {
    u"Sub OnActivateRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnReadRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnRefreshRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnSaveRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnDeleteRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnCopyRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnPasteRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnImportRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnExportRecipe(bRet As Boolean) '#Handles Optional",
    u"Sub OnRecipeIndexChanged(ChangedRecipeIndex As String) '#Handles Optional",
};

// Sets the field only when the attribute is present. Looking for the name first tells a text
// stored empty, which clears the field, from one not stored at all, which leaves the default
// standing. The walk ends at the first empty name, taken as the end of the element's attributes.
void ReadText(const markup::CMarkupArchive& ar, const char16_t* name, CString& field) {
    for (int n = 0;; ++n) {
        const CString found = ar.GetAttribName(n);
        if (found.IsEmpty()) return;
        if (found == name) {
            field = ar.GetAttrib(name);
            return;
        }
    }
}

}  // namespace

// ---- the object ----------------------------------------------------------------------------

DRAWKIND_POOLED(CDrawRecipeWnd, WindowHeap, m_nDrawRecipeWndhHeap)

void RegisterRecipeWindowKind() {
    // The flag makes the registration happen once, however often and from whichever thread this is
    // called.
    static std::once_flag once;
    std::call_once(once, [] { RegisterDrawObjectType(u"RecipeWnd", RUNTIME_CLASS(CDrawRecipeWnd)); });
}

CDrawRecipeWnd::CDrawRecipeWnd() { SetRecipeDefaults(); }
CDrawRecipeWnd::CDrawRecipeWnd(const RECT& rect) : CDrawDLRWnd(rect) { SetRecipeDefaults(); }

// Shared by both constructors. The stored forms index these arrays without checking their size, so
// they must have their full length before anything is loaded or copied.
void CDrawRecipeWnd::SetRecipeDefaults() {
    RegisterRecipeWindowStrings();
    Columns.assign(RECIPE_FIELD_COUNT, ListColumnSetting{});
    // Each column starts at the place of its own kind, so a new window shows the six in the order
    // of the kinds. A position of -1 hides a column, as the XML load uses it for minimum and
    // maximum.
    for (int k = 0; k < RECIPE_FIELD_COUNT; ++k) Columns[static_cast<size_t>(k)].position = k;
    Buttons.assign(buttonCount, ListButtonSetting{});
    Bar.Buttons.assign(buttonCount, DataWndButton{});
    Bar.MiddleCaptions = true;
    for (int b = 0; b < buttonCount; ++b) {
        DataWndButton& button = Bar.Buttons[static_cast<size_t>(b)];
        button.defaultCaption = kButtonCaptions[b];
        // A row of kButtonIcons holds two sets of three. For Save, row 3, i = 0 takes 1596 as the
        // normal icon and entry 3 + 0, 1621, as the disabled one; buttons without a disabled set
        // get zeros there.
        for (int i = 0; i < 3; ++i) {
            button.icons[i] = kButtonIcons[b][i];
            button.disabledIcons[i] = kButtonIcons[b][3 + i];
        }
    }
    // Not a stored setting: both load paths derive it from the width map after reading.
    UseMapPositions = false;
}

// The command and the links are dropped while the object's members still exist, since the links
// were bound to this object. The selection box is stopped before it is destroyed. StopRuntime may
// have done the first two steps already, so both must bear being repeated.
CDrawRecipeWnd::~CDrawRecipeWnd() {
    AbandonCommand(false);
    ReleaseLinks();
    if (SelectionBox) SelectionBox->StopRuntime();
    SelectionBox.reset();
}

CViewerCmdTarget* CDrawRecipeWnd::CreateKindAutomation() { return new CRecipeWndCmdTarget(this); }

UINT CDrawRecipeWnd::GetTypeTextId() const { return IDS_RECIPE_TYPE; }

int CDrawRecipeWnd::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    GetName(name);
    typeText = LoadStringResource(IDS_RECIPE_TYPE);
    return 139;
}

// An object without a name is shown by its type text with its number directly behind it, so number
// 7 gives the type text followed by 7. Only the caller's string is filled; Name stays empty.
void CDrawRecipeWnd::GetName(CString& name) {
    name = Name;
    if (name.IsEmpty()) name = LoadStringResource(IDS_RECIPE_TYPE) + CString(plat::Format(u"%d", ObjectNumber));
}

CString CDrawRecipeWnd::GetDefaultFieldCaption(int kind) const {
    static const UINT ids[RECIPE_FIELD_COUNT] = {IDS_RECIPE_COL_VARIABLE, IDS_RECIPE_COL_DESCRIPTION,
                                                 IDS_RECIPE_COL_VALUE,    IDS_RECIPE_COL_UNITS,
                                                 IDS_RECIPE_COL_MIN,      IDS_RECIPE_COL_MAX};
    // A kind outside 0 to 5 gives an empty caption instead of reading past the table, whose order
    // is that of the column kinds.
    return kind >= 0 && kind < RECIPE_FIELD_COUNT ? LoadStringResource(ids[kind]) : CString();
}

BOOL CDrawRecipeWnd::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    // The base is asked without its variable entries first, so that the recipe events can be
    // placed between the common events and those entries.
    CDrawObj::GetEventPrototypes(list, count, FALSE);
    for (const char16_t* p : kEventPrototypes) list.AddTail(CString(p));
    // Relies on the base having set the count just before. The variable entries added below are
    // not included in it.
    if (count) *count += static_cast<int>(std::size(kEventPrototypes));
    if (withVariables) {
        CStringList variables;
        int common = 0;
        // The base is asked again, this time with the variable entries, into a list of its own.
        // The count it returns is taken as the number of leading entries the first call has
        // already added.
        CDrawObj::GetEventPrototypes(variables, &common, TRUE);
        int skip = common;
        for (POSITION pos = variables.GetHeadPosition(); pos;) {
            const CString& p = variables.GetNext(pos);
            // Passes over the common entries. With common = 5 and eight entries in the list, the
            // first five are skipped and the last three are appended.
            if (skip-- > 0) continue;
            list.AddTail(p);
        }
    }
    return TRUE;
}

// ---- variables and texts -----------------------------------------------------------------

BOOL CDrawRecipeWnd::GetUsedVariables(CStringList& list) {
    // The two variables may have the same name, or one the list already holds; Find keeps such a
    // name from being listed twice.
    for (const CString* name : {&RecipeVar, &SelectRecipeVar})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    return CDrawObj::GetUsedVariables(list);
}

void CDrawRecipeWnd::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    // The name is the key and the value is left empty. Equal names fall together in the map, so no
    // search is needed here.
    for (const CString* name : {&RecipeVar, &SelectRecipeVar})
        if (!name->IsEmpty()) map.SetAt(*name, CString());
}

void CDrawRecipeWnd::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    for (CString* name : {&RecipeVar, &SelectRecipeVar}) ReplaceFromMap(map, *name);
}

void CDrawRecipeWnd::GetTextStrings(CMapStringToString& map) {
    CDrawDLRWnd::GetTextStrings(map);
    auto add = [&](const CString& t) {
        if (!t.IsEmpty()) map.SetAt(t, CString());
    };
    // ReplaceTextStrings must go through the same four texts: one collected here but left out
    // there would be offered for replacement and never changed.
    for (const CString* t : {&ActivateConfText, &SaveConfText, &DeleteConfText, &ErrorString}) add(*t);
}

void CDrawRecipeWnd::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawDLRWnd::ReplaceTextStrings(map);
    for (CString* t : {&ActivateConfText, &SaveConfText, &DeleteConfText, &ErrorString}) ReplaceFromMap(map, *t);
}

// ---- copies --------------------------------------------------------------------------------

void CDrawRecipeWnd::CopyRecipeFrom(const CDrawRecipeWnd& s) {
    // The settings shared with other windows come over in this call; the lines below add those of
    // the recipe window. A new setting must be added here as well as to both stored forms, or
    // clones and copies lose it.
    CopyLogFrom(s);
    DLR = s.DLR;
    Pad = s.Pad;
    ShowComboSelection = s.ShowComboSelection;
    Separator = s.Separator;
    ActivateConfText = s.ActivateConfText;
    SaveConfText = s.SaveConfText;
    DeleteConfText = s.DeleteConfText;
    ErrorString = s.ErrorString;
    RecipeVar = s.RecipeVar;
    SelectRecipeVar = s.SelectRecipeVar;
    for (int t = 0; t < tagCount; ++t) Tags[t] = s.Tags[t];
}

void CDrawRecipeWnd::CopyFrom(const CDrawObj& source, IDrawScreen* screen) {
    CDrawObj::CopyFrom(source, screen);
    // A source of another kind hands over only the common part copied above. Copying an object
    // onto itself ends here too.
    const auto* s = dynamic_cast<const CDrawRecipeWnd*>(&source);
    if (!s || s == this) return;
    CopyRecipeFrom(*s);
}

CDrawObj* CDrawRecipeWnd::Clone(IDrawScreen* screen) { return CloneAs<CDrawRecipeWnd>(screen); }

BOOL CDrawRecipeWnd::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags,
                                   int& counter, BOOL children) {
    // The variables stay if either the object's own options or the caller's flags ask for it: a
    // kPresVar bit in one of the two is enough. The base call below runs in both cases, and also
    // for a symbol of another kind.
    const DWORD kept = GetPresOptions() | keepFlags;
    if (auto* s = dynamic_cast<CDrawRecipeWnd*>(symbol); s && s != this && !(kept & kPresVar)) {
        RecipeVar = s->RecipeVar;
        SelectRecipeVar = s->SelectRecipeVar;
    }
    return CDrawDLRWnd::CopyStyleFrom(symbol, keep, pubName, keepFlags, counter, children);
}

// ---- the stored forms ---------------------------------------------------------------------

void CDrawRecipeWnd::SerializeXML(markup::CMarkupArchive& ar) {
    SerializeXMLHead(ar);
    if (ar.IsStoring()) {
        // The attributes that follow belong to this element until Execution is added further down,
        // so a setting moved past that point would no longer be found by the load, which looks for
        // it under style.
        ar.AddElem(u"style");
        ar.SetAttrib(u"Size", U(BarSize));
        ar.SetAttrib(u"Pos", U(BarPos));
        ar.SetAttrib(u"Pad", FlagText(Pad));
        ar.SetAttrib(u"IconBtn", FlagText(IconButtons));
        for (int b = 0; b < buttonCount; ++b)
            ar.SetAttrib(kButtonKeys[b], FlagText(Buttons[static_cast<size_t>(b)].show));
        ar.SetAttrib(u"ShowComboSelection", FlagText(ShowComboSelection));
        // Written only when it differs from the semicolon, so most settings carry no such
        // attribute.
        if (Separator != u';') ar.SetAttrib(u"Separator", U(Separator));
        for (int b = 0; b < buttonCount; ++b)
            ar.SetAttrib(CString(kButtonKeys[b]) + u"Text", Buttons[static_cast<size_t>(b)].caption);
        ar.SetAttrib(u"ActivateConfText", ActivateConfText);
        ar.SetAttrib(u"SaveConfText", SaveConfText);
        ar.SetAttrib(u"DeleteConfText", DeleteConfText);
        ar.SetAttrib(u"ErrorString", ErrorString);
        // The first four kinds, then minimum and maximum (added later).
        for (int k = 0; k < 4; ++k)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Text", Columns[static_cast<size_t>(k)].caption);
        for (int k = 0; k < 4; ++k)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Pos", D(Columns[static_cast<size_t>(k)].position));
        for (int k = 0; k < 4; ++k)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Width", D(Columns[static_cast<size_t>(k)].width));
        for (int k = 4; k < 6; ++k)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Text", Columns[static_cast<size_t>(k)].caption);
        for (int k = 4; k < 6; ++k)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Pos", D(Columns[static_cast<size_t>(k)].position));
        for (int k = 4; k < 6; ++k)
            ar.SetAttrib(CString(kFieldKeys[k]) + u"Width", D(Columns[static_cast<size_t>(k)].width));
        ar.SetAttrib(u"RecipeVar", RecipeVar);
        ar.SetAttrib(u"SelectRecipeVar", SelectRecipeVar);
        ar.SetAttrib(u"AutoLayout", FlagText(AutoLayout));
        ar.SetAttrib(u"ShowControl", FlagText(ShowControl));
        ar.SetAttrib(u"Clickable", FlagText(Clickable));
        dlrwnd::SerializeXMLColumnMap(ar, u"MapPos", MapPos);
        dlrwnd::SerializeXMLColumnMap(ar, u"MapWidth", MapWidth);
        ar.AddElem(u"Execution");
        ar.SetAttrib(u"Project", Project);
        ar.SetAttrib(u"DLR", DLR);
        ar.SetAttrib(u"NetworkServer", NetworkServer);
        ar.SetAttrib(u"BackupServer", BackupServer);
        for (int t = 0; t < tagCount; ++t) ar.SetAttrib(kTagKeys[t], Tags[t]);
        SerializeXMLTail(ar);
        return;
    }
    // Settings written before the minimum and maximum columns existed show
    // neither.
    Columns[RECIPE_FIELD_MIN].position = Columns[RECIPE_FIELD_MAX].position = -1;
    // Without a style element the values set before stay, with minimum and maximum hidden.
    if (ar.FindElem(u"style")) {
        Read(ar, u"Size", BarSize);
        Read(ar, u"Pos", BarPos);
        // A stored size or position above the last known value is brought down to it, so that
        // later code does not meet a value outside the enumeration.
        if (BarSize > enum_fbz_large) BarSize = enum_fbz_large;
        if (BarPos > barBottom) BarPos = barBottom;
        ReadBool(ar, u"Pad", Pad);
        ReadBool(ar, u"IconBtn", IconButtons);
        for (int b = 0; b < buttonCount; ++b) ReadBool(ar, kButtonKeys[b], Buttons[static_cast<size_t>(b)].show);
        ReadBool(ar, u"ShowComboSelection", ShowComboSelection);
        Read(ar, u"Separator", Separator);
        for (int b = 0; b < buttonCount; ++b)
            ReadText(ar, (CString(kButtonKeys[b]) + u"Text").GetString(), Buttons[static_cast<size_t>(b)].caption);
        ReadText(ar, u"ActivateConfText", ActivateConfText);
        ReadText(ar, u"SaveConfText", SaveConfText);
        ReadText(ar, u"DeleteConfText", DeleteConfText);
        ReadText(ar, u"ErrorString", ErrorString);
        // One loop serves the six kinds although they are written in two groups, because
        // attributes are found by name and not by order. A minimum or maximum position that is
        // present replaces the -1 set above.
        for (int k = 0; k < RECIPE_FIELD_COUNT; ++k) {
            ListColumnSetting& c = Columns[static_cast<size_t>(k)];
            ReadText(ar, (CString(kFieldKeys[k]) + u"Text").GetString(), c.caption);
            Read(ar, (CString(kFieldKeys[k]) + u"Pos").GetString(), c.position);
            Read(ar, (CString(kFieldKeys[k]) + u"Width").GetString(), c.width);
        }
        ReadText(ar, u"RecipeVar", RecipeVar);
        ReadText(ar, u"SelectRecipeVar", SelectRecipeVar);
        ReadBool(ar, u"AutoLayout", AutoLayout);
        ReadBool(ar, u"ShowControl", ShowControl);
        ReadBool(ar, u"Clickable", Clickable);
    }
    // The maps were written under style, so they are read before the search for Execution moves on
    // to the next element.
    dlrwnd::SerializeXMLColumnMap(ar, u"MapPos", MapPos);
    dlrwnd::SerializeXMLColumnMap(ar, u"MapWidth", MapWidth);
    // The width map alone decides: settings that carry no widths use the plain column positions,
    // even if a position map was read.
    UseMapPositions = !MapWidth.IsEmpty();
    if (ar.FindElem(u"Execution")) {
        ReadText(ar, u"Project", Project);
        ReadText(ar, u"DLR", DLR);
        ReadText(ar, u"NetworkServer", NetworkServer);
        ReadText(ar, u"BackupServer", BackupServer);
        for (int t = 0; t < tagCount; ++t) ReadText(ar, kTagKeys[t], Tags[t]);
    }
    SerializeXMLTail(ar);
}

// The binary form holds neither names nor counts, so the order and width of the values are the
// whole format. Each value written in the first half must be read at the same place in the second;
// one added or moved on one side only would make everything behind it read wrongly.
void CDrawRecipeWnd::Serialize(CArchive& ar) {
    SerializeHead(ar);
    if (ar.IsStoring()) {
        ar << static_cast<uint16_t>(Separator) << BarSize << BarPos;
        StoreBool(ar, Pad);
        StoreBool(ar, IconButtons);
        // No count is stored with the flags. The load reads as many as Buttons holds, which is why
        // its size must stay buttonCount.
        for (const ListButtonSetting& b : Buttons) StoreBool(ar, b.show);
        StoreBool(ar, ShowComboSelection);
        for (const ListButtonSetting& b : Buttons) ar << b.caption;
        ar << ActivateConfText << SaveConfText << DeleteConfText << ErrorString;
        // The first four kinds are stored as captions, positions and widths in turn, and the
        // minimum and maximum follow as a group of their own. One loop over six would change the
        // order of the stored values.
        for (int k = 0; k < 4; ++k) ar << Columns[static_cast<size_t>(k)].caption;
        for (int k = 0; k < 4; ++k) ar << static_cast<int32_t>(Columns[static_cast<size_t>(k)].position);
        for (int k = 0; k < 4; ++k) ar << static_cast<int32_t>(Columns[static_cast<size_t>(k)].width);
        ar << Columns[RECIPE_FIELD_MIN].caption << Columns[RECIPE_FIELD_MAX].caption;
        for (int k = 4; k < 6; ++k) ar << static_cast<int32_t>(Columns[static_cast<size_t>(k)].position);
        for (int k = 4; k < 6; ++k) ar << static_cast<int32_t>(Columns[static_cast<size_t>(k)].width);
        ar << RecipeVar;
        for (bool b : {AutoLayout, ShowControl, Clickable}) StoreBool(ar, b);
        dlrwnd::SerializeColumnMap(ar, MapPos);
        dlrwnd::SerializeColumnMap(ar, MapWidth);
        // SelectRecipeVar is stored here, behind the servers, and not beside RecipeVar; the load
        // follows the same order.
        ar << Project << DLR << NetworkServer << BackupServer << SelectRecipeVar;
        for (const CString& t : Tags) ar << t;
        SerializeTail(ar);
        return;
    }
    // Read through a local of the stored 16-bit type and cast afterwards, matching the cast made
    // when storing.
    uint16_t separator = 0;
    ar >> separator >> BarSize >> BarPos;
    Separator = static_cast<char16_t>(separator);
    if (BarSize > enum_fbz_large) BarSize = enum_fbz_large;
    if (BarPos > barBottom) BarPos = barBottom;
    Pad = LoadBool(ar);
    IconButtons = LoadBool(ar);
    for (ListButtonSetting& b : Buttons) b.show = LoadBool(ar);
    ShowComboSelection = LoadBool(ar);
    for (ListButtonSetting& b : Buttons) ar >> b.caption;
    ar >> ActivateConfText >> SaveConfText >> DeleteConfText >> ErrorString;
    for (int k = 0; k < 4; ++k) ar >> Columns[static_cast<size_t>(k)].caption;
    for (int k = 0; k < 4; ++k) Columns[static_cast<size_t>(k)].position = LoadInt(ar);
    for (int k = 0; k < 4; ++k) Columns[static_cast<size_t>(k)].width = LoadInt(ar);
    ar >> Columns[RECIPE_FIELD_MIN].caption >> Columns[RECIPE_FIELD_MAX].caption;
    for (int k = 4; k < 6; ++k) Columns[static_cast<size_t>(k)].position = LoadInt(ar);
    for (int k = 4; k < 6; ++k) Columns[static_cast<size_t>(k)].width = LoadInt(ar);
    ar >> RecipeVar;
    // The list must name the three flags in the order they are stored in, since nothing in the
    // archive tells them apart.
    for (bool* b : {&AutoLayout, &ShowControl, &Clickable}) *b = LoadBool(ar);
    dlrwnd::SerializeColumnMap(ar, MapPos);
    dlrwnd::SerializeColumnMap(ar, MapWidth);
    UseMapPositions = !MapWidth.IsEmpty();
    ar >> Project >> DLR >> NetworkServer >> BackupServer >> SelectRecipeVar;
    for (CString& t : Tags) ar >> t;
    SerializeTail(ar);
}

// ---- the run ---------------------------------------------------------------------------------

void CDrawRecipeWnd::BindLinks() {
    RecipeLink.Bind(*this, RecipeVar);
    SelectRecipeLink.Bind(*this, SelectRecipeVar);
    // Link t serves tag t, so the index that names a tag in kTagKeys also finds its link in a run.
    for (int t = 0; t < tagCount; ++t) TagLinks[t].Bind(*this, Tags[t]);
    EnsurePendingChanges();
}

// Called at the end of a run and again from the destructor, so releasing a link that is already
// released, or was never bound, must do no harm.
void CDrawRecipeWnd::ReleaseLinks() {
    RecipeLink.Release();
    SelectRecipeLink.Release();
    for (CDataWndCommandLink& link : TagLinks) link.Release();
}

BOOL CDrawRecipeWnd::StartRuntime(BOOL firstStart) {
    CreateControls();
    // Without a control the start ends before a link is bound or the base is started, so nothing
    // has to be undone.
    if (!GetControl()) return FALSE;
    CDrawObj::StartRuntime(firstStart);
    for (DataWndButton& b : Bar.Buttons) b.pressed = b.armed = false;
    // Save and Delete start disabled because no recipe is chosen yet: CurrentRecipe is emptied
    // just below, and the writing buttons need one.
    for (int b = 0; b < buttonCount; ++b)
        Bar.Buttons[static_cast<size_t>(b)].enabled = b != buttonSave && b != buttonDelete;
    CurrentRecipe.Empty();
    BindLinks();
    WriteStatusBits(15, 0);
    // A served copy has nobody to type into a pad; a local screen uses one
    // unless the settings say otherwise.
    if (IsClientCopy())
        Pad = false;
    else if (!Pad && GetSettingsProfile().GetProfileInt(u"General", u"ShowPad", 1) != 0)
        Pad = true;
    // Comes after the choice above, so the box follows the value used in this run and not the
    // stored one. With ShowPad missing from the profile the default of 1 turns the pad on.
    if (SelectionBox) SelectionBox->PromptPad = Pad;
    // Set before the data is loaded and left set when that fails: Refresh works only on a running
    // window, and so can load later what could not be loaded here.
    Running = 1;
    if (!LoadData()) return FALSE;
    LoadRecipes();
    ReportWritableCommands();
    // Set last, when the recipes are listed and the commands reported; a start that fails at
    // LoadData does not reach it.
    LiveUpdates = 1;
    return TRUE;
}

void CDrawRecipeWnd::StopRuntime() {
    // The command goes first, while the links and the database it may be using are still there.
    AbandonCommand();
    if (Screen) Screen->UnregisterTimedObject(this);
    LoadRunning = 0;
    // Clears the time of a planned new attempt, so that it does not outlast the run.
    Net.retryAt = 0;
    ReleaseLinks();
    CloseDatabase();
    Bound = false;
    CDrawObj::StopRuntime();
}

void CDrawRecipeWnd::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    // The links are bound only for a run, so before one there is nothing to count. The two recipe
    // links and the tag links get the same value, which keeps their counts in step.
    if (!Running) return;
    RecipeLink.SetInUseCounted(suspend);
    SelectRecipeLink.SetInUseCounted(suspend);
    for (CDataWndCommandLink& link : TagLinks) link.SetInUseCounted(suspend);
}

BOOL CDrawRecipeWnd::SyncChildWindow(BOOL value) {
    // An open drop-down list is closed when the window, or something it sits in, is no longer
    // visible; otherwise the list would stay on the screen alone.
    if (SelectionBox && SelectionBox->DropDown && SelectionBox->DropDown->IsVisible() && !IsVisibleInChain())
        SelectionBox->ShowDropDownList(FALSE);
    return CDrawDLRWnd::SyncChildWindow(value);
}

// The list's window shows (first shown, or its group shown again): a window
// that could not bind while hidden binds now and lists its recipes; a bound
// one keeps its rows, with the operator's edits not saved yet.
void CDrawRecipeWnd::Refresh() {
    // Does nothing for a window that is not running, is bound already, has a Job or is still
    // hidden, so it can be called repeatedly.
    if (!Running || Bound || Job || !IsVisibleInChain()) return;
    // A failed attempt returns with LiveUpdates untouched, and the next showing tries again.
    if (!LoadData()) return;
    LoadRecipes();
    ReportWritableCommands();
    LiveUpdates = 1;
}

void CDrawRecipeWnd::SetVisible(BOOL show) {
    // The list is closed before the base hides the window it belongs to.
    if (!show && SelectionBox && SelectionBox->DropDown && SelectionBox->DropDown->IsVisible())
        SelectionBox->ShowDropDownList(FALSE);
    CDrawDLRWnd::SetVisible(show);
}

// The writing buttons are renewed only for a bound window without a network server, and are
// enabled only if a recipe is chosen and the writing commands may be used. With no recipe chosen
// they stay disabled whatever the user's rights.
void CDrawRecipeWnd::RefreshVisibilityAndStyle() {
    CDrawObj::RefreshVisibilityAndStyle();
    // Asked of every object at a log-on or a change of language: the log-on
    // a Save asked for comes between the operator's edits and the Save, so
    // the shown name and values stay (reloading them would lose a recipe
    // not saved yet); only the writing buttons follow the new user.
    if (Bound && NetworkServer.IsEmpty()) SetWritableButtons(!CurrentRecipe.IsEmpty() && CanUseWritableCommands());
}
