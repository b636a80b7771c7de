// The process-wide drawing services: system-colour tables, cached colours
// and the lock-free pool of memory DCs.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/GlobalDrawing.h"

#include <cstring>
#include <mutex>

namespace {

// Keeps process-wide lookups between system colours, their references and their names, a few
// cached colours and a pool of reusable memory DCs. LoadSystemColors has to run before the lookups
// give useful answers, and may run again to refresh them. The maps are guarded by m_lock, while
// the DC pool needs no lock because each slot is an atomic handle that is swapped in one step.
struct ListedColor {
    int number;
    UINT nameId;
    const char16_t* name;
};

// The system colours a project can name, in the order they are loaded.
const ListedColor kListed[] = {
    {COLOR_3DDKSHADOW, 62300, u"3DDKSHADOW SysColor"},
    {COLOR_3DFACE, 62301, u"3DFACE SysColor"},
    {COLOR_3DHILIGHT, 62302, u"3DHILIGHT SysColor"},
    {COLOR_3DLIGHT, 62303, u"3DLIGHT SysColor"},
    {COLOR_3DSHADOW, 62304, u"3DSHADOW SysColor"},
    {COLOR_ACTIVEBORDER, 62305, u"ACTIVEBORDER SysColor"},
    {COLOR_ACTIVECAPTION, 62306, u"ACTIVECAPTION SysColor"},
    {COLOR_APPWORKSPACE, 62307, u"APPWORKSPACE SysColor"},
    {COLOR_BACKGROUND, 62308, u"BACKGROUND SysColor"},
    {COLOR_BTNTEXT, 62309, u"BTNTEXT SysColor"},
    {COLOR_CAPTIONTEXT, 62310, u"CAPTIONTEXT SysColor"},
    {COLOR_GRAYTEXT, 62313, u"GRAYTEXT SysColor"},
    {COLOR_HIGHLIGHT, 62314, u"HIGHLIGHT SysColor"},
    {COLOR_HIGHLIGHTTEXT, 62315, u"HIGHLIGHTTEXT SysColor"},
    {COLOR_INACTIVEBORDER, 62317, u"INACTIVEBORDER SysColor"},
    {COLOR_INACTIVECAPTION, 62318, u"INACTIVECAPTION SysColor"},
    {COLOR_INACTIVECAPTIONTEXT, 62319, u"INACTIVECAPTIONTEXT SysColor"},
    {COLOR_INFOBK, 62320, u"INFOBK SysColor"},
    {COLOR_INFOTEXT, 62321, u"INFOTEXT SysColor"},
    {COLOR_MENU, 62322, u"MENU SysColor"},
    {COLOR_MENUTEXT, 62325, u"MENUTEXT SysColor"},
    {COLOR_SCROLLBAR, 62326, u"SCROLLBAR SysColor"},
    {COLOR_WINDOW, 62327, u"WINDOW SysColor"},
    {COLOR_WINDOWFRAME, 62328, u"WINDOWFRAME SysColor"},
    {COLOR_WINDOWTEXT, 62329, u"WINDOWTEXT SysColor"},
};

void RegisterDrawingStrings() {
    static std::once_flag once;
    // LoadSystemColors may be called repeatedly, but the strings are registered once. The table is
    // static, so its entries stay valid after the call.
    std::call_once(once, [] {
        static StringResource table[std::size(kListed)];
        for (size_t i = 0; i < std::size(kListed); ++i) table[i] = {kListed[i].nameId, kListed[i].name};
        RegisterStringResources(table, std::size(kListed));
    });
}

// Adds the index flag that the keys of m_sysColorByIndex carry too, so colours are asked for and
// stored under the same number.
COLORREF Sys(int number) { return GetSysColor(static_cast<int>(kSysColorIndexFlag | DWORD(number))); }

}  // namespace

CGlobalDrawing::~CGlobalDrawing() {
    // Swapping null into a slot takes the handle out of it, so no DC can be deleted here and
    // handed out as well.
    for (auto& slot : m_memoryDCPool)
        if (HDC dc = slot.exchange(nullptr)) DeleteDC(dc);
}

void CGlobalDrawing::LoadSystemColors() {
    // Comes first because the loop below loads each name by its string id.
    RegisterDrawingStrings();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The name maps are overwritten entry by entry, not emptied.
        m_sysColorByIndex.clear();
        for (const ListedColor& c : kListed) {
            // One colour number gets two keys: with the index flag it finds the colour value, with
            // the reference base it finds the name and is found by it.
            const DWORD flagged = kSysColorIndexFlag | DWORD(c.number);
            m_sysColorByIndex[flagged] = Sys(c.number);
            const DWORD ref = kSysColorRefBase | DWORD(c.number);
            const CString name = LoadStringResource(c.nameId);
            m_sysColorNameByRef[ref] = name;
            m_sysColorRefByName[name.Str()] = ref;
        }
    }
    m_clrWindow = Sys(COLOR_WINDOW);
    m_clrWindowFrame = Sys(COLOR_WINDOWFRAME);
    m_clrButtonHighlight = Sys(COLOR_BTNHIGHLIGHT);
    m_clrGrayText = Sys(COLOR_GRAYTEXT);
    m_clrButtonShadow = Sys(COLOR_BTNSHADOW);
    m_clrButtonFace = Sys(COLOR_BTNFACE);
    m_clrButtonShadow2 = Sys(COLOR_BTNSHADOW);
    // Both tests must hold: a white light edge together with a black button face.
    m_bIsMonochrome = Sys(COLOR_3DLIGHT) == 0xFFFFFF && Sys(COLOR_BTNFACE) == 0;
}

COLORREF CGlobalDrawing::SysColorByIndex(DWORD flaggedIndex) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The index must carry the flag, as in LoadSystemColors. An unknown one returns 0, the same
    // value as black, and stays in the map as 0, which is why this method is not const.
    return m_sysColorByIndex.try_emplace(flaggedIndex, 0).first->second;
}

CString CGlobalDrawing::SysColorName(DWORD reference) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_sysColorNameByRef.find(reference);
    // Unknown references give an empty string; the name is copied while the lock is still held.
    return it == m_sysColorNameByRef.end() ? CString() : it->second;
}

DWORD CGlobalDrawing::SysColorRef(const CString& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_sysColorRefByName.find(name.Str());
    // 0 stands for an unknown name. The comparison is exact, so case and blanks count.
    return it == m_sysColorRefByName.end() ? 0 : it->second;
}

// The exchange gives a pooled DC to one caller only, who owns it until ReturnMemoryDC. The pool
// resets nothing: whatever the previous user left selected is still there, so users should restore
// a DC before returning it. With an empty pool a new DC is created, which can fail and give null.
HDC CGlobalDrawing::AcquireMemoryDC() {
    for (auto& slot : m_memoryDCPool)
        if (HDC dc = slot.exchange(nullptr)) return dc;
    return CreateCompatibleDC(nullptr);
}

void CGlobalDrawing::ReturnMemoryDC(HDC dc) {
    // Each returned DC pushes the ones before it along; what falls off the
    // end is deleted, so the pool never loses a DC it did not delete.
    HDC carry = dc;
    for (auto& slot : m_memoryDCPool) {
        // With A and B in the first two slots and the third empty, returning D leaves D, A, B and
        // stops there. The latest DC is thus the first to be reused.
        carry = slot.exchange(carry);
        if (!carry) return;
    }
    DeleteDC(carry);
}

CGlobalDrawing& GetGlobalDrawing() {
    // Because the object is never deleted, its destructor does not run at exit and code running
    // that late can still use it.
    static CGlobalDrawing* drawing = new CGlobalDrawing;  // lives to the process end
    return *drawing;
}

LONG InitDefaultLogFont(LOGFONTW& lf) {
    // Must precede the copy of the face name, which writes six characters and no terminator; the
    // zeros behind them end the string.
    std::memset(&lf, 0, sizeof lf);
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    const int64_t pixels = GetGlobalData().m_nLogPixelsY;
    // Height of 8 points in pixels, cut toward zero: at 96 pixels per inch, -768 / 72 gives -10.
    // The minus sign asks GDI for character height instead of cell height.
    lf.lfHeight = static_cast<LONG>(-(pixels * 8) / 72);
    return lf.lfHeight;
}
