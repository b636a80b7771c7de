// The automation objects of commands: CCommandBaseCmdTarget shows a
// command's whole XML text and its type; one typed object per command type
// mirrors the attributes of that type as properties and writes them all back
// into the command at every change. A command keeps the first object made
// for it for its whole life; a command destroyed while a script still holds
// that object is handed over to it (CCommandInterpreter::Destroy).
#pragma once

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <vector>

class CCommandInterpreter;

DEFINE_GUID(IID_ICommandBaseCmdTarget, 0x6F99EDC4, 0x1E2D, 0x4509, 0x9A, 0x71, 0xA2, 0x9A, 0x44, 0x3B, 0x95, 0x62);

class CCommandBaseCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CCommandBaseCmdTarget)
public:
    // One reference, the creator's.
    explicit CCommandBaseCmdTarget(CCommandInterpreter* command);
    ~CCommandBaseCmdTarget() override;

    BOOL IsInvokeAllowed(DISPID dispid) override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"ICommandBaseCmdTarget"; }

    // The command goes away without a hand-over: later calls are refused.
    virtual void Detach() { Command = nullptr; }
    LONG ReferenceCount() const { return m_dwRef.load(); }

    BSTR GetXmlSettings();
    void SetXmlSettings(LPCTSTR text);
    LONG GetType();

    BOOL OwnsCommand = FALSE;
    CCommandInterpreter* Command;

    DECLARE_DISPATCH_MAP()
};

// One mirrored attribute of a typed object.
struct CommandField {
    enum Kind { Text, Long, ULong, Bool, Short, RectX, RectY, RectWidth, RectHeight };
    const char16_t* attribute;
    Kind kind;
    LONG absent = 0;  // numbers and flags
    const char16_t* absentText = u"";  // texts
    bool (*accept)(LONG value) = nullptr;
};

// The common part of the typed objects: the mirrored values (read once at
// creation), their accessors for the dispatch maps and the write-back.
class CCommandTypedCmdTarget : public CCommandBaseCmdTarget {
    DECLARE_DYNAMIC(CCommandTypedCmdTarget)
public:
    CCommandTypedCmdTarget(CCommandInterpreter* command, int type, const CommandField* fields, size_t count,
                           const IID& iid, const char16_t* interfaceName);
    ~CCommandTypedCmdTarget() override;

    void OnFinalRelease() override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return m_interfaceName; }
    void Detach() override;

    LPDISPATCH GetCommandBaseInterface();

    template <int I>
    BSTR GetText() {
        return SysAllocString(m_texts[I].GetString());
    }
    template <int I>
    void SetText(LPCTSTR value) {
        m_texts[I] = value ? value : u"";
        UpdateCommand();
    }
    template <int I>
    LONG GetLong() {
        return m_numbers[I];
    }
    template <int I>
    void SetLong(LONG value) {
        StoreNumber(I, value);
    }
    template <int I>
    ULONG GetULong() {
        return ULONG(m_numbers[I]);
    }
    template <int I>
    void SetULong(ULONG value) {
        StoreNumber(I, LONG(value));
    }
    template <int I>
    SHORT GetShort() {
        return SHORT(m_numbers[I]);
    }
    template <int I>
    void SetShort(SHORT value) {
        StoreNumber(I, value);
    }
    template <int I>
    BOOL GetFlag() {
        return m_numbers[I] ? TRUE : FALSE;
    }
    template <int I>
    void SetFlag(BOOL value) {
        StoreNumber(I, value ? 1 : 0);
    }
    // The rectangle: 0 x, 1 y, 2 width, 3 height.
    template <int I>
    LONG GetRect() {
        return RectPart(I);
    }
    template <int I>
    void SetRect(LONG value) {
        SetRectPart(I, value);
    }

    BSTR ConvertPeriodNumToString(LONG period);

protected:
    void StoreNumber(int index, LONG value);
    LONG RectPart(int part) const;
    void SetRectPart(int part, LONG value);
    void UpdateCommand();

    int m_type;
    const CommandField* m_fields;
    size_t m_count;
    IID m_iid;
    CString m_interfaceName;
    std::vector<CString> m_texts;
    std::vector<LONG> m_numbers;
    RECT m_rect{};
    CCommandBaseCmdTarget* m_baseObject = nullptr;
};

// The automation object of a command for a command-list collection: the
// object it has (with a reference added), else a typed one for types 0-10,
// none for 11 and the base object for 12.
LPDISPATCH GetCommandDispatch(CCommandInterpreter* command);
// The automation error of a value out of range (87, "Invalid Parameter").
[[noreturn]] void ThrowInvalidCommandParameter();
