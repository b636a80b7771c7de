// CDrawAlarmBanner: the alarm banner, a one-line alarm window. It takes its
// alarms as the alarm window does (the observer intake, the filter, the
// network source) but shows them one at a time: the alarm text, optionally
// after the time of its last transition, in the alarm's colours, blinking
// while it wants the operator. Two spin buttons step through the alarms, or
// the banner rotates through them by itself. It has no report control, no
// columns and no button bar. Stored under the type name "AlarmBanner".
#pragma once

#include "runtime/drawing/viewers/DrawAlarmWnd.h"

#include <cstdint>
#include <map>
#include <unordered_map>

// The ordered list of the banner's alarms: the showing order is insertion
// order, or with severity first the most severe first and the newest first
// among equal severities. An entry is found by its id in constant time and
// placed in logarithmic time, so the banner keeps up with many active alarms.
template <class Entry>
class CBannerAlarmList {
public:
    struct Key {
        int64_t primary;  // minus the severity when ordered by it, else 0
        int64_t order;  // insertion order (newest first among equal severities)
        bool operator<(const Key& o) const { return primary != o.primary ? primary < o.primary : order < o.order; }
    };
    using Map = std::map<Key, std::pair<DWORD, Entry>>;
    using Iterator = typename Map::const_iterator;

    bool IsEmpty() const { return Ordered.empty(); }
    size_t Size() const { return Ordered.size(); }
    bool Contains(DWORD id) const { return ById.count(id) != 0; }
    // Adds an entry, or replaces the one of the same id in place; true when
    // it was added.
    bool Put(DWORD id, DWORD severity, const Entry& entry, bool bySeverity) {
        if (auto it = ById.find(id); it != ById.end()) {
            Ordered.at(it->second).second = entry;
            return false;
        }
        ++Counter;
        const Key key{bySeverity ? -static_cast<int64_t>(severity) : 0, bySeverity ? -Counter : Counter};
        Ordered.emplace(key, std::make_pair(id, entry));
        ById.emplace(id, key);
        return true;
    }
    bool Remove(DWORD id) {
        auto it = ById.find(id);
        if (it == ById.end()) return false;
        Ordered.erase(it->second);
        ById.erase(it);
        return true;
    }
    void Clear() {
        Ordered.clear();
        ById.clear();
    }
    Iterator Begin() const { return Ordered.begin(); }
    Iterator End() const { return Ordered.end(); }
    Iterator Find(DWORD id) const {
        auto it = ById.find(id);
        return it == ById.end() ? Ordered.end() : Ordered.find(it->second);
    }
    // The entries' ids in showing order.
    std::vector<DWORD> Ids() const {
        std::vector<DWORD> ids;
        for (const auto& e : Ordered) ids.push_back(e.second.first);
        return ids;
    }

private:
    Map Ordered;
    std::unordered_map<DWORD, Key> ById;
    int64_t Counter = 0;
};

// One alarm of a network server, as its record told it.
struct BannerServerRecord {
    DWORD id = 0;
    CString text, help, onTime, onMsec, ackTime, ackMsec, offTime, offMsec, duration, resetTime, resetMsec;
    DWORD severity = 0;
    WORD status = 0;  // 0 none, 1 OFF, 2 ACKOFF, 3 ON, 4 ACK
    CString totalTimeOn;
    COLORREF textColour = 0xFFFFFFFF, backColour = 0xFFFFFFFF, blinkText = 0xFFFFFFFF, blinkBack = 0xFFFFFFFF;
    bool blink = false;
    // The first 20 fields of a record; missing ones are empty.
    static BannerServerRecord Parse(const CString& record);
};

class CDrawAlarmBanner : public CDrawAlarmWnd {
    DECLARE_SERIAL(CDrawAlarmBanner)
public:
    // Spin-button state bits.
    enum : BYTE { kFirstPushed = 0x01, kSecondPushed = 0x02, kFirstEnabled = 0x10, kSecondEnabled = 0x20 };

    CDrawAlarmBanner();
    explicit CDrawAlarmBanner(const RECT& rect);
    ~CDrawAlarmBanner() override;
    // Pooled when General/DrawBannerhHeap is not 0.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    static UINT GetLiveCount();

    // The banner's clock of blinking and rotation (milliseconds); tests set
    // a fixed one. Null: GetTickCount.
    using TickSource = DWORD (*)();
    static void SetTickSource(TickSource source);
    static DWORD Now();

    // ---- CPropertyBaseUpdater / CDrawObj.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 138; }
    // One line and its spin buttons: no window of its own.
    BOOL HasChildWindow() override { return FALSE; }
    // Only a banner's settings are taken.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetName(CString& name) override;
    BOOL WantsGestures() override { return FALSE; }
    RECT GetInsideRect() override { return TitleRect; }
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    BOOL StartRuntime(BOOL firstStart) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    void OnCancelMode() override;

    // ---- The alarm window's hooks.
    BOOL InsertOrUpdateAlarm(CAlarmThresholdObject* threshold) override;
    void OnThresholdGone(DWORD handle) override;
    void ApplyServerRecord(const CString& record) override;
    void DisconnectNetworkServer() override;
    void Refresh() override;
    void SetStatusText(const CString& text) override;
    void ClearStatusText() override;

    // ---- The banner's own operations.
    // The line of a local alarm: "<time> <text>", or the text alone.
    CString BuildLineText(CAlarmThresholdObject* threshold);
    CString BuildServerLineText(const BannerServerRecord& record) const;
    void ShowPreviousAlarm();
    void ShowNextAlarm();
    void UpdateSpinButtons();
    // A settings change of the spin buttons or the order: layout, lists
    // and picture follow.
    void OnBannerSettingsChanged();

    bool IsServerSource() const { return IsNetworkSource(); }
    size_t ActiveCount() const { return IsServerSource() ? ServerList.Size() : LocalList.Size(); }
    // The shown entry's id: a threshold handle or a server alarm id; 0 none.
    DWORD ShownId() const { return IsServerSource() ? ShownRecord.id : ShownHandle; }
    // The ids of the active list in showing order.
    std::vector<DWORD> ActiveIds() const { return IsServerSource() ? ServerList.Ids() : LocalList.Ids(); }

    // ---- Settings.
    DWORD ScrollTime = 3000;
    BYTE SpinSize = 0;  // 0 a tenth, 1 a sixth, 2 a quarter of the width
    bool UseScroll = false;
    bool ShowHigherSeverity = false;
    bool ShowDateTime = true;
    bool HasSpinButton = true;
    bool SpinButtonHor = true;
    BYTE Pos = 3;  // kept and stored; no effect

    // ---- Run-time state.
    CBannerAlarmList<int> LocalList;  // threshold handles
    CBannerAlarmList<BannerServerRecord> ServerList;
    DWORD ShownHandle = 0;
    BannerServerRecord ShownRecord;
    CString LineText;
    COLORREF CurrentBack = 0, CurrentText = 0;
    DWORD LastRotation = 0;
    RECT LineRect{}, FirstButtonRect{}, SecondButtonRect{};
    BYTE ButtonState = 0;

protected:
    void SetBannerDefaults();
    void CopyBannerFrom(const CDrawAlarmBanner& source);
    void OwnColours();
    // The colours of the shown entry, each falling back to the object's own.
    struct EntryColours {
        bool valid = false;
        int status = 0;
        bool blinkOption = false;
        COLORREF text = 0, back = 0, blinkText = 0, blinkBack = 0;
    };
    EntryColours ShownColours();
    void SetEntryColours(const EntryColours& c, bool blinkPhase);
    // Shows the entry of the active list with that id; false when there is none.
    bool ShowEntry(DWORD id);
    void ShowNothing();
    void ClearActiveList();
    // After an entry left the list: the first one is shown, or nothing.
    void AfterRemoval();
    // A local alarm left the list (filtered out, unreadable or gone).
    void RemoveLocal(DWORD handle);
    void Tick();
    void Rotate();
    // Steps one entry back or forward.
    void Step(bool forward);
    // The shown entry's place in the active list: -1 none, else 0 first,
    // 1 inside, 2 last (a single entry counts as first).
    int ShownPlace() const;
    DWORD EntrySeverity(DWORD id) const;
    void DrawBannerLine(HDC dc);
    void DrawTitleEdge(HDC dc, int border);
    void DrawSpinButton(HDC dc, const RECT& r, bool first);
    void InvalidateSpinButtons();
};

// Enters "AlarmBanner" into the drawing-object type registry (once).
void RegisterAlarmBannerKind();
