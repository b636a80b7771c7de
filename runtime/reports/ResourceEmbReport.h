// CResourceEmbReport: the embedded report resource, a screen made of report
// bands. For now what the document templates need: its run-time class.
#pragma once

#include "runtime/screens/ResourceSynoptic.h"

class CResourceEmbReport : public CResourceSynoptic {
    DECLARE_DYNCREATE(CResourceEmbReport)
public:
    CResourceEmbReport();
    ~CResourceEmbReport() override;
};
