// CResourceEmbReport: the embedded report document.
#include "platform/platform.h"

#include "runtime/reports/ResourceEmbReport.h"

CObject* CResourceEmbReport::CreateObject() { return static_cast<CDocument*>(new CResourceEmbReport); }
SHMI_IMPLEMENT_RUNTIMECLASS(CResourceEmbReport, CResourceSynoptic, 0xFFFF, CResourceEmbReport::CreateObject)

CResourceEmbReport::CResourceEmbReport() = default;
CResourceEmbReport::~CResourceEmbReport() = default;
