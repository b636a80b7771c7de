// The drawing object's IL program: its XML element, copies, the text for
// the automation and the run on the project's logic thread of screens and
// objects. The program itself belongs to the logic layer (CodeBlocks.h).
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"

#include "runtime/drawing/core/CodeBlocks.h"

const CString* CDrawObj::GetILCode(int* first, int* second) {
    if (first) *first = 0;
    if (second) *second = 0;
    ICodeBlockHost* host = GetCodeBlockHost();
    return ILCode && host ? &host->GetILText(*ILCode, first, second) : nullptr;
}

BOOL CDrawObj::SetILCode(const CString& code, int first, int second) {
    ICodeBlockHost* host = GetCodeBlockHost();
    if (!host) return FALSE;
    ILCode = host->SetILText(*this, ILCode, code, first, second);
    return TRUE;
}

CILCode* CDrawObj::GetILCodeObject() { return ILCode; }

void CDrawObj::StartILCode() {
    ICodeBlockHost* host = GetCodeBlockHost();
    if (!ILCode || !host) return;
    host->StartIL(*this, *ILCode, [this](const CString& name, BYTE& bit) { return GetVariable(name, bit); });
}

void CDrawObj::StopILCode() {
    if (ICodeBlockHost* host = GetCodeBlockHost(); ILCode && host) host->StopIL(*ILCode);
}

void CDrawObj::SuspendILCode(BOOL suspend) {
    if (ICodeBlockHost* host = GetCodeBlockHost(); ILCode && host) host->SuspendIL(*ILCode, suspend != FALSE);
}

void CDrawObj::CopyILFrom(const CDrawObj& source) {
    if (ICodeBlockHost* host = GetCodeBlockHost()) ILCode = host->CopyIL(*this, ILCode, source.ILCode);
}

void CDrawObj::SerializeILXML(markup::CMarkupArchive& ar, bool loading) {
    ICodeBlockHost* host = GetCodeBlockHost();
    if (!host) return;
    if (!loading) {
        if (ILCode && !host->GetILText(*ILCode, nullptr, nullptr).IsEmpty())
            host->WriteILXML(*this, *ILCode, ar, Screen != nullptr);
        return;
    }
    // A load of the external settings keeps the program the object runs.
    if (KeepCode) return;
    ILCode = host->ReadILXML(*this, ILCode, ar);
}

void CDrawObj::DeleteILCode() {
    if (ICodeBlockHost* host = GetCodeBlockHost(); ILCode && host) host->DeleteIL(ILCode);
    ILCode = nullptr;
}
