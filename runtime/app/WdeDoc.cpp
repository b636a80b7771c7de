// The project document's services that the foundation calls; the document
// proper grows these when it is built.
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"

CWdeDoc::~CWdeDoc() = default;

void CWdeDoc::AddSysLogMessage(const CString&, UINT) {}

CString CWdeDoc::GetLogPath() const { return CString(); }
