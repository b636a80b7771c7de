// CDynamicDrawObj: the animation settings of one drawing object and their
// links to variables. Only the filling kind (the object's extended-fill
// level following a variable) runs so far; the stored forms keep the place
// of every kind so that files stay readable as the others arrive.
#pragma once

#include "platform/mfc/String.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

class CArchive;
class CDrawObj;
class CDBVariableObj;
namespace markup {
class CMarkupArchive;
}

class CDynamicDrawObj {
public:
    explicit CDynamicDrawObj(CDrawObj* owner = nullptr) : m_pOwner(owner) {}
    CDynamicDrawObj(const CDynamicDrawObj&) = delete;
    CDynamicDrawObj& operator=(const CDynamicDrawObj& source);

    void SetOwner(CDrawObj* owner) { m_pOwner = owner; }

    // Looked up from "Visible" on; writes the kinds' elements in their order.
    void SerializeXML(markup::CMarkupArchive& ar, bool saveAll);
    // The whole binary block of every kind; nothing while the runtime does
    // not run. A list the kinds cannot hold yet is refused.
    void Serialize(CArchive& ar);

    BOOL IsEmpty() const;
    BOOL HasAnimationKinds(DWORD mask) const;
    void GetVariableNames(CMapStringToString& map) const;
    void ReplaceVariableNames(const CMapStringToString& map);

    // Run time, on the object's thread. Attach answers whether a link was made.
    bool Attach();
    void Detach();
    void SetLinksSuspended(BOOL suspend);
    // Re-applies the kinds that follow the variable (-1: all of them).
    void OnVariableChanged(CDBVariableObj* variable);

    // The filling kind ("FC").
    struct Filling {
        bool enabled = false;
        CString var;          // selects the filling colour (not followed yet)
        bool interpolate = false;
        CString level, levelMin, levelMax;
        BYTE type = 3;        // the object's ExtFill kind while linked
        int low = 0, high = 100, lowO = 0, highO = 0;
    } FC;

private:
    void ApplyFilling();

    CDrawObj* m_pOwner;
    CDBVariablePlusBit m_level, m_levelMin, m_levelMax;
};
