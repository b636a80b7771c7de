// CResourceSynoptic: the screen resource document.
#include "platform/platform.h"

#include "runtime/screens/ResourceSynoptic.h"

// Two CObject bases (document and resource): the run-time class creates
// through the document's.
CObject* CResourceSynoptic::CreateObject() { return static_cast<CDocument*>(new CResourceSynoptic); }
SHMI_IMPLEMENT_RUNTIMECLASS(CResourceSynoptic, CDocument, 0xFFFF, CResourceSynoptic::CreateObject)

CResourceSynoptic::CResourceSynoptic() {
    // The project's resource maps own screens; frames come and go.
    m_bAutoDelete = FALSE;
}

CResourceSynoptic::~CResourceSynoptic() = default;
