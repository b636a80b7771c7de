// The screen navigation bar: its settings' XML, the link map read from the
// diagram screen's tied connectors, and the buttons a starting screen gets
// (its targets with function-key shortcuts, then back and back-to-start).
#include "platform/platform.h"

#include "runtime/app/ProjectNavBar.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/KindSupport.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/screens/DrawWholeSynObj.h"
#include "runtime/screens/ResourceSynoptic.h"
#include "runtime/screens/ScreenStrings.h"

namespace {

// Ids 1301 and 1302 are the titles Translate falls back to when a button title setting is empty;
// 10069 is put between asterisks as the name of the diagram screen.
const StringResource kNavStrings[] = {
    {1301, u"Back (<-)"},
    {1302, u"Up (Esc)"},
    {10069, u"Screen Navigation Editor"},
};

// Has to run before any LoadStringResource call for the ids above, so GetDiagramScreen and
// Translate both call it first. The once flag makes repeated calls, also from several threads,
// register the table a single time.
void RegisterNavStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kNavStrings); });
}

CString Lower(CString text) {
    text.MakeLower();
    return text;
}

// Lower-cased file name without folder and extension.
CString BaseName(const CString& path) {
    // Stays -1 when the path has no separator, so Mid(cut + 1) then takes the whole text. For
    // example, "A\B.C.x" is cut to "B.C.x", loses what follows its last dot and comes back as
    // "b.c".
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == u'\\' || path[i] == u'/') cut = i;
    CString name = path.Mid(cut + 1);
    const int dot = name.ReverseFind(u'.');
    return Lower(dot >= 0 ? name.Left(dot) : name);
}

// Tells an attribute that is missing from one that is present but empty, which the value alone
// would not show. The scan ends at the first empty attribute name, taken as the end of the list.
bool HasAttrib(const markup::CMarkupArchive& ar, const char16_t* name) {
    for (int i = 0;; ++i) {
        const CString n = ar.GetAttribName(i);
        if (n.IsEmpty()) return false;
        if (n == name) return true;
    }
}

// Builds the command text a bar button carries. The bar passes mode 0 together with a screen name
// for the targets and the start-up screen, and mode 5 with an empty name for the back button.
CString ScreenCommand(const CString& screen, LONG mode) {
    CCommandInterpreter command;
    command.SetCommandType(enum_ct_synoptic);
    SynopticCommandArgs args;
    args.synoptic = screen;
    args.action = mode;
    args.caption = true;
    args.border = true;
    command.SetSynopticCommand(args);
    return command.GetXML();
}

// The screen a diagram object stands for: an embedded screen's name, else
// the object's title text.
CString DiagramName(CDrawObj* object) {
    if (auto* embedded = dynamic_cast<CDrawWholeSynObj*>(object))
        if (!embedded->SynopticName.IsEmpty()) return embedded->SynopticName;
    return object->GetText();
}

std::vector<CDrawObj*> DiagramObjects(CResourceSynoptic& diagram) {
    std::vector<CDrawObj*> objects;
    diagram.CollectObjects(objects, true, nullptr);
    return objects;
}

}  // namespace

CScreenNavigationEditor::~CScreenNavigationEditor() {
    // The history lives in the root project's screen state and goes with it.
    delete m_diagram;
    ClearLinkMap();
}

// Creates the diagram on first use and keeps ownership: the destructor deletes it, so callers must
// not. Methods here that already hold m_diagramLock call this and lock it again on the same
// thread, so that mutex has to stay recursive. Without a project the size is left as the
// constructor set it.
CResourceSynoptic* CScreenNavigationEditor::GetDiagramScreen() {
    std::lock_guard guard(m_diagramLock);
    if (!m_diagram) {
        RegisterNavStrings();
        m_diagram = new CResourceSynoptic(m_project, u"* " + LoadStringResource(10069) + u" *");
        m_diagram->SetBuiltInMemory(true);
        m_diagram->SetExcludedFromLoadedList(true);
        m_diagram->FitInWindow = false;
        m_diagram->ShowSynopticBorder = true;
        m_diagram->EnableScrollBars = true;
        if (m_project) {
            m_diagram->SizeX = 2 * m_project->DefScreenSizeX;
            m_diagram->SizeY = 2 * m_project->DefScreenSizeY;
        }
    }
    return m_diagram;
}

BOOL CScreenNavigationEditor::OpenNavigationScreen() { return GetDiagramScreen()->OpenInMainFrame(); }

CString CScreenNavigationEditor::GetFirstDiagramScreen() {
    std::lock_guard guard(m_diagramLock);
    ClearLinkMap();
    // Any object stands for a screen, with anchors or without; the lines
    // that join them stand for none.
    for (CDrawObj* object : GetDiagramScreen()->GetObjects())
        if (object && !object->GetSnapTies()) return DiagramName(object);
    return CString();
}

// Rebuilds the map from nothing: each anchored object is compared with each connector, and the
// object at a connector's other end becomes a link target. Links therefore run both ways: one
// connector between A and B files B under A and A under B. Two connectors between the same pair
// give the target twice, and so two buttons.
void CScreenNavigationEditor::BuildLinkMap() {
    std::lock_guard guard(m_diagramLock);
    ClearLinkMap();
    CResourceSynoptic& diagram = *GetDiagramScreen();
    diagram.RebuildSnapTies();
    const std::vector<CDrawObj*> objects = DiagramObjects(diagram);
    // The objects list holds only those with anchors; connectors carry the ties.
    std::vector<CDrawObj*> connectors;
    {
        CPtrList tied;
        diagram.CollectTiedObjects(tied);
        for (POSITION pos = tied.GetHeadPosition(); pos;)
            connectors.push_back(static_cast<CDrawObj*>(tied.GetNext(pos)));
    }
    for (CDrawObj* object : objects) {
        CAnchorAsst* anchors = object->GetAnchorAsst();
        if (!anchors) continue;
        std::vector<CString> targets;
        CAnchorFmt& list = anchors->GetAnchorFmt();
        for (int i = 0; i < list.GetCount(); ++i) {
            const CAnchorOb* anchor = list.GetAt(i);
            if (anchor->type != 1 || (!anchor->C0 && !anchor->C1)) continue;
            for (CDrawObj* connector : connectors) {
                CConnectSnapTiesAsst* ties = connector->GetSnapTies();
                if (!ties) continue;
                LONG startAnchor = -1, endAnchor = -1;
                CDrawObj* start = ties->GetStartTieObject(startAnchor);
                CDrawObj* end = ties->GetEndTieObject(endAnchor);
                // The tie has to match both the object and the anchor being looked at, otherwise a
                // connector would be counted again for each further anchor of the object. A
                // connector with a free far end yields null here and adds no target.
                CDrawObj* other = start == object && startAnchor == anchor->id ? end
                                  : end == object && endAnchor == anchor->id   ? start
                                                                               : nullptr;
                if (other) targets.push_back(DiagramName(other));
            }
        }
        FileTargets(DiagramName(object), targets);
    }
}

// Storing writes just the Style element and returns before the diagram is touched. Loading takes
// the settings when a Style element is found, then loads the diagram from the same archive in
// either case. A new setting needs a line in both branches and one in CopySettings.
void CScreenNavigationEditor::SerializeXml(markup::CMarkupArchive& ar, bool storing) {
    if (storing) {
        ar.AddElem(u"Style");
        CString n;
        n.Format(u"%d", int(ButtonPos));
        ar.SetAttrib(u"ButtonPos", n.GetString());
        n.Format(u"%d", int(ButtonSize));
        ar.SetAttrib(u"ButtonSize", n.GetString());
        ar.SetAttrib(u"AddBackButton", AddBackButton ? u"1" : u"0");
        ar.SetAttrib(u"AddBackToStartupButton", AddBackToStartupButton ? u"1" : u"0");
        ar.SetAttrib(u"AssignShortcuts", AssignShortcuts ? u"1" : u"0");
        ar.SetAttrib(u"BackButtonTitle", BackButtonTitle.GetString());
        ar.SetAttrib(u"BackToStartupButtonTitle", BackToStartupButtonTitle.GetString());
        n.Format(u"%u", BackButtonMaxHistory);
        ar.SetAttrib(u"BackButtonMaxHistory", n.GetString());
        return;
    }
    if (ar.FindElem(u"Style")) {
        ar.ReadLongAttrib(u"ButtonPos", ButtonPos);
        ar.ReadLongAttrib(u"ButtonSize", ButtonSize);
        ar.ReadBoolAttrib(u"AddBackButton", AddBackButton);
        ar.ReadBoolAttrib(u"AddBackToStartupButton", AddBackToStartupButton);
        ar.ReadBoolAttrib(u"AssignShortcuts", AssignShortcuts);
        // A missing attribute keeps the present title, while an empty one replaces it. The empty
        // title then makes Translate use the built-in text.
        if (HasAttrib(ar, u"BackButtonTitle")) BackButtonTitle = ar.GetAttrib(u"BackButtonTitle");
        if (HasAttrib(ar, u"BackToStartupButtonTitle"))
            BackToStartupButtonTitle = ar.GetAttrib(u"BackToStartupButtonTitle");
        ar.ReadIntAttrib(u"BackButtonMaxHistory", BackButtonMaxHistory);
    }
    // The diagram is the bar's design, no screen of the plant: its objects
    // take no place in the pools the plant's screens are sized for, and none
    // is refused, so that the bar keeps every link.
    drawkind::OrdinaryHeapScope ordinary;
    GetDiagramScreen()->LoadXmlSettings(ar);
}

// Copies the bar's settings alone; the diagram, the link map and the project stay those of this
// object.
void CScreenNavigationEditor::CopySettings(const CScreenNavigationEditor& other) {
    ButtonPos = other.ButtonPos;
    ButtonSize = other.ButtonSize;
    AddBackButton = other.AddBackButton;
    AddBackToStartupButton = other.AddBackToStartupButton;
    AssignShortcuts = other.AssignShortcuts;
    BackButtonTitle = other.BackButtonTitle;
    BackToStartupButtonTitle = other.BackToStartupButtonTitle;
    BackButtonMaxHistory = other.BackButtonMaxHistory;
}

CString CScreenNavigationEditor::GetFileName() const {
    return m_project ? CWdeDoc::GetSectionPath(m_project->GetPathName(), SECTION_SCREENNAVIGATION) : CString();
}

// Turns a screen name into the key of the link map: the lower-cased file path when the project
// finds the screen, so that different spellings of one screen meet in one entry.
// AddNavigationButtons builds its key from the file path in the same way, and the two must stay
// alike. A name that is not found is used as it stands.
CString CScreenNavigationEditor::ScreenKey(const CString& name) const {
    if (m_project)
        if (CResourceSynoptic* screen = m_project->FindScreenResource(name)) return Lower(screen->GetFilePath());
    return name;
}

// Adds targets without reading the diagram. Setting m_linksBuilt first keeps the next starting
// screen from running BuildLinkMap, whose clearing would drop what is added here. The flag is
// guarded by m_diagramLock, which is released again before the targets are filed.
void CScreenNavigationEditor::AddLinkTargets(const CString& objectName, const std::vector<CString>& targets) {
    {
        std::lock_guard guard(m_diagramLock);
        m_linksBuilt = true;
    }
    FileTargets(objectName, targets);
}

// Appends, so objects that stand for the same screen share one list. Empty lists are not filed, so
// an empty map means that there are no links at all. The key is worked out before m_lock is taken,
// which keeps the project's screen lookup outside that lock.
void CScreenNavigationEditor::FileTargets(const CString& objectName, const std::vector<CString>& targets) {
    if (targets.empty()) return;
    const CString key = ScreenKey(objectName);
    std::lock_guard guard(m_lock);
    auto& list = m_links[key];
    list.insert(list.end(), targets.begin(), targets.end());
}

void CScreenNavigationEditor::ClearLinkMap() {
    std::lock_guard guard(m_lock);
    m_links.clear();
}

// Returns a copy, so the caller can go through the targets after m_lock is released, even if the
// map is cleared meanwhile. An unknown key gives an empty list.
std::vector<CString> CScreenNavigationEditor::GetLinkTargets(const CString& key) const {
    std::lock_guard guard(m_lock);
    const auto it = m_links.find(key);
    return it != m_links.end() ? it->second : std::vector<CString>();
}

// Takes the first start-up screen found from this project upwards, with the effective one before
// the configured one, and adds one "..\" for each level climbed. If just the grandparent project
// names "Main", the result is "..\..\Main". It is empty when no level names one.
CString CScreenNavigationEditor::GetStartupScreenName() const {
    CString prefix;
    for (const CWdeDoc* doc = m_project; doc; doc = doc->GetParentDocument()) {
        const CString own = doc->EffectiveStartupScreen.IsEmpty() ? doc->StartupSynoptic : doc->EffectiveStartupScreen;
        if (!own.IsEmpty()) return prefix + own;
        prefix += u"..\\";
    }
    return CString();
}

// An empty title is replaced by the built-in string first, and either text is then looked up in
// the project's string table. Without a project or a matching entry the text is shown
// untranslated.
CString CScreenNavigationEditor::Translate(const CString& text, UINT fallback) const {
    RegisterNavStrings();
    const CString shown = text.IsEmpty() ? LoadStringResource(fallback) : text;
    CString translated;
    if (m_project && m_project->GetStringFromID(shown, translated)) return translated;
    return shown;
}

// Lays the buttons out along one edge of the starting screen. The result tells whether the screen
// has link targets: a bar with nothing but back and up buttons also returns FALSE. Where both
// locks are needed, m_diagramLock is taken before m_lock, and other methods must keep that order.
BOOL CScreenNavigationEditor::AddNavigationButtons(CResourceSynoptic& screen) {
    std::vector<CString> targets;
    {
        std::lock_guard build(m_diagramLock);
        bool empty;
        {
            // Held for this one test, because BuildLinkMap below takes m_lock itself when it
            // clears and fills the map.
            std::lock_guard guard(m_lock);
            empty = m_links.empty();
        }
        // Built once: the first screen that starts reads the diagram.
        if ((empty || !m_diagram) && !m_linksBuilt) {
            m_linksBuilt = true;
            if (m_project) m_project->ClearScreenHistory();
            BuildLinkMap();
        }
        std::lock_guard guard(m_lock);
        if (m_links.empty() && !AddBackButton && !AddBackToStartupButton) return FALSE;
    }
    const CString screenKey = Lower(screen.GetFilePath());
    const CString startupName = GetStartupScreenName();
    // The start-up screen gets neither a back nor an up button, since it is where both lead in the
    // end. With no start-up name known, no screen counts as the start-up one.
    const bool isStartup = !startupName.IsEmpty() && ScreenKey(startupName) == screenKey;
    targets = GetLinkTargets(screenKey);
    // Second try for links filed under a plain screen name because ScreenKey found no resource for
    // it.
    if (targets.empty()) targets = GetLinkTargets(BaseName(screen.GetFilePath()));

    const bool back = AddBackButton && !isStartup, up = AddBackToStartupButton && !isStartup;
    // Counts slots, not buttons: one empty slot separates the targets from back and up when both
    // groups are present. Three targets with back and up make 3 + 2 + 1 = 6 slots. The return on
    // zero also protects the division by count below.
    LONG count = LONG(targets.size());
    if (!isStartup) count += (back ? 1 : 0) + (up ? 1 : 0) + (!targets.empty() && (back || up) ? 1 : 0);
    if (count == 0) return FALSE;

    // The bar's thickness is this fraction of the screen: 1200 units across give 150 for large,
    // 100 for medium and 80 for any other size.
    const LONG divisor = ButtonSize == enum_navz_medium ? 12 : ButtonSize == enum_navz_large ? 8 : 15;
    const LONG w = screen.SizeX, h = screen.SizeY;
    RECT bar{0, 0, w, h};
    if (ButtonPos == enum_nava_left)
        bar.right = w / divisor;
    else if (ButtonPos == enum_nava_top)
        bar.bottom = h / divisor;
    else if (ButtonPos == enum_nava_right)
        bar.left = w - w / divisor;
    else
        bar.top = h - h / divisor;
    const bool vertical = ButtonPos == enum_nava_left || ButtonPos == enum_nava_right;
    // Whole-number division, so a remainder stays unused at the far end: 1000 units for 3 slots
    // give 333 each and leave 1 over.
    const LONG length = vertical ? h / count : w / count;
    LONG position = 0;
    // Fills the next slot and moves position on before the button is created, so a failure leaves
    // a gap and does not shift later buttons. It returns null in that case, which is why callers
    // test the pointer before they set a shortcut.
    auto place = [&](const CString& text, const CString& command) -> CDrawButton* {
        RECT r = bar;
        if (vertical) {
            r.top = position;
            r.bottom = position + length;
        } else {
            r.left = position;
            r.right = position + length;
        }
        position += length;
        CDrawButton* button = nullptr;
        try {
            button = new CDrawButton(r);
        } catch (CMemoryException* e) {
            // The buttons' pool is full (the pool has told the operator): the
            // bar keeps its other buttons, each in its own place.
            e->Delete();
            screen.ReportMessage(IDS_SCREEN_NAV_BUTTON_NOT_MADE, LOG_COLOUR_ALARM, text);
            return nullptr;
        }
        button->PushStyle = 5;
        button->PushStyleEx = 0;
        button->PushStyleEx2 = 0;
        button->Text = text;
        button->Commands.AddTail(command);
        screen.AddDrawObject(button);
        return button;
    };

    for (size_t i = 0; i < targets.size(); ++i) {
        CDrawButton* button = place(targets[i], ScreenCommand(targets[i], 0));
        // Key codes start at 0x70, which is F1: target 0 gets F1 and target 23 gets 0x87, F24.
        // Further targets still get a button, but no shortcut.
        if (button && AssignShortcuts && i < 24) {
            button->KeyCode = BYTE(0x70 + i);
            button->VirtualKey = i <= 12 ? 0 : 0x10;
            button->EnableShortcut = true;
        }
    }
    // Skips the separating slot counted above. With neither back nor up to follow, the step has no
    // effect.
    if (!targets.empty()) position += length;
    if (back) {
        CDrawButton* button = place(Translate(BackButtonTitle, 1301), ScreenCommand(CString(), 5));
        if (button && AssignShortcuts) {
            // Key code 8 is Backspace, the arrow shown in the built-in title.
            button->KeyCode = 8;
            button->EnableShortcut = true;
        }
    }
    if (up) {
        CDrawButton* button = place(Translate(BackToStartupButtonTitle, 1302), ScreenCommand(startupName, 0));
        if (button && AssignShortcuts) {
            // 0x1B is Escape, as the built-in title says.
            button->KeyCode = 0x1B;
            button->EnableShortcut = true;
        }
    }
    return targets.empty() ? FALSE : TRUE;
}
