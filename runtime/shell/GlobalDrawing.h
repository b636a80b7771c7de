// CGlobalDrawing: the process-wide drawing services: the system-colour
// tables through which colour words are resolved, the cached system colours
// and the pool of memory device contexts that off-screen drawing borrows.
#pragma once

#include "runtime/foundation/RuntimeServices.h"
#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

// A colour word with bit 31 set (and not 0xFFFFFFFF) refers to a system
// colour; references are written 0xC0000000 plus the number.
constexpr DWORD kSysColorRefBase = 0xC0000000u;

class CGlobalDrawing : public ISystemColors {
public:
    CGlobalDrawing() = default;
    virtual ~CGlobalDrawing();
    CGlobalDrawing(const CGlobalDrawing&) = delete;
    CGlobalDrawing& operator=(const CGlobalDrawing&) = delete;

    // Fills the tables and the cached colours from the platform's system
    // colours; once at start-up, before the main frame exists.
    void LoadSystemColors();

    // A memory DC from the pool of eight, or a new screen-compatible one.
    HDC AcquireMemoryDC();
    // Back to the pool; deleted when the pool is full.
    void ReturnMemoryDC(HDC dc);

    // The colour of a flagged index (0x40000000 | number); a missing key is
    // added with the value 0, which is returned.
    COLORREF SysColorByIndex(DWORD flaggedIndex) override;
    // The name the drawing objects' XML uses for a reference, and back.
    CString SysColorName(DWORD reference) const;
    DWORD SysColorRef(const CString& name) const;

    COLORREF m_clrWindow = 0;
    COLORREF m_clrWindowFrame = 0;
    COLORREF m_clrButtonHighlight = 0;
    COLORREF m_clrGrayText = 0;
    COLORREF m_clrButtonShadow = 0;
    COLORREF m_clrButtonFace = 0;
    COLORREF m_clrButtonShadow2 = 0;
    BOOL m_bIsMonochrome = FALSE;

private:
    mutable std::mutex m_lock;  // guards the three tables
    std::unordered_map<DWORD, COLORREF> m_sysColorByIndex;
    std::unordered_map<DWORD, CString> m_sysColorNameByRef;
    std::unordered_map<std::u16string, DWORD> m_sysColorRefByName;
    std::atomic<HDC> m_memoryDCPool[8] = {};
};

CGlobalDrawing& GetGlobalDrawing();

// The default font of drawing objects: "Tahoma", 8 points at the screen's
// vertical resolution; returns the height written.
LONG InitDefaultLogFont(LOGFONTW& lf);
