#include "platform/platform.h"

#include "runtime/drawing/core/CodeBlocks.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"

#include <atomic>

namespace {

std::atomic<ICodeBlockHost*> g_host{nullptr};

// The blocks of code objects that hold nothing, as the code objects write
// them: the Basic code's text, selection, three output switches and event
// variable count; the IL program's text, selection, and the counts of its
// variable and label tables and of its records.
void EmptyScriptBlock(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << CString() << int32_t(0) << int32_t(0) << BYTE(1) << BYTE(1) << BYTE(1);
        ar.WriteCount(0);
        return;
    }
    CString text;
    int32_t start = 0, length = 0;
    BYTE a = 0, b = 0, c = 0;
    ar >> text >> start >> length >> a >> b >> c;
    if (!text.IsEmpty() || ar.ReadCount() != 0)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName.GetString());
}

void EmptyILBlock(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << CString() << uint32_t(0) << uint32_t(0) << uint32_t(0) << uint32_t(0) << uint32_t(0);
        return;
    }
    CString text;
    uint32_t start = 0, length = 0, variables = 0, labels = 0, records = 0;
    ar >> text >> start >> length >> variables >> labels >> records;
    if (!text.IsEmpty() || variables || labels || records)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName.GetString());
}

}  // namespace

void SetCodeBlockHost(ICodeBlockHost* host) { g_host = host; }
ICodeBlockHost* GetCodeBlockHost() { return g_host.load(); }

CScriptCode* SerializeScriptBlock(CPropertyBaseUpdater& owner, CScriptCode* code, CArchive& ar) {
    if (ICodeBlockHost* host = GetCodeBlockHost()) return host->SerializeScript(owner, code, ar);
    EmptyScriptBlock(ar);
    return code;
}

CILCode* SerializeILBlock(CPropertyBaseUpdater& owner, CILCode* code, CArchive& ar) {
    if (ICodeBlockHost* host = GetCodeBlockHost()) return host->SerializeIL(owner, code, ar);
    EmptyILBlock(ar);
    return code;
}
