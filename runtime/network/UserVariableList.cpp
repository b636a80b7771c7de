// The user's variable list for the variable-list requests.
#include "platform/platform.h"

#include "runtime/network/UserVariableList.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>

namespace {
bool Opens(uint32_t variableMask, uint32_t userMask) {
    return variableMask == 0 || variableMask == ACCESS_READ_EVERYONE || (variableMask & userMask) != 0;
}

int AppendCut(CString& text, const std::vector<CString>& items, uint32_t maxLength) {
    uint32_t count = 0;
    for (const CString& item : items) {
        if (maxLength && (uint32_t(text.GetLength() + item.GetLength() + 1) >= maxLength || count >= maxLength))
            return 0;
        text += item + u"\n";
        ++count;
    }
    return 1;
}
}  // namespace

std::vector<CString> CollectUserVariables(CDBVariableDoc* db, const CNetUser& user) {
    std::vector<CString> names;
    if (!db) return names;
    for (POSITION pos = db->Variables.GetStartPosition(); pos;) {
        CString key;
        void* p = nullptr;
        db->Variables.GetNextAssoc(pos, key, p);
        auto* v = static_cast<CDBVariableObj*>(p);
        if (!v || !v->EnableTCPIPServer) continue;
        const bool read = Opens(v->AccessLevelRead, user.AccessMask);
        const bool write = v->AccessLevelWrite != 0 && Opens(v->AccessLevelWrite, user.AccessMask);
        if (read || write) names.push_back(v->GetFullName());
    }
    std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
    return names;
}

int FormatVariableList(CDBVariableDoc* db, const std::vector<CString>& names, CString& text, uint32_t maxLength,
                       int32_t clientType) {
    if (!text.IsEmpty()) {
        CDBVariableObj* v = db ? db->FindVariable(text) : nullptr;
        text.Empty();
        if (!v) return -1;
        std::vector<CString> items;
        if (v->Type == enum_VAR_TYPE_ARRAY) {
            const WORD n = v->Bit;  // the number of elements
            for (WORD i = 0; i < n; ++i) {
                CString item;
                item.Format(u"Item[%u]", unsigned(i));
                items.push_back(item);
            }
        } else if (v->Type == enum_VAR_TYPE_STRUCT && v->Elements) {
            for (POSITION pos = v->Elements->GetHeadPosition(); pos;)
                if (CDBVariableObj* member = v->Elements->GetNext(pos)) items.push_back(member->Name);
        } else {
            return -1;
        }
        return AppendCut(text, items, maxLength);
    }
    if (clientType < ClientTypeMobile1 || clientType > ClientTypeNativeWin32) return 1;
    return AppendCut(text, names, maxLength);
}
