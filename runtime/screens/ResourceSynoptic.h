// CResourceSynoptic: the screen resource, a project resource and the
// document its views show. For now what the document templates need: its
// run-time class, so templates and screen threads create it, and a document
// that the project owns (closing its last view does not delete it).
#pragma once

#include "platform/ui/Document.h"
#include "runtime/screens/ResourceBasicScript.h"

class CResourceSynoptic : public CDocument, public CResourceBasicScript {
    DECLARE_DYNCREATE(CResourceSynoptic)
public:
    CResourceSynoptic();
    ~CResourceSynoptic() override;
};
