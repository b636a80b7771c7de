// CSynopticView: the window that shows one open screen. For now what the
// document templates need: its run-time class, so a frame creates it for
// its screen document.
#pragma once

#include "platform/ui/ScrollView.h"

class CResourceSynoptic;

class CSynopticView : public CScrollView {
    DECLARE_DYNCREATE(CSynopticView)
public:
    CSynopticView();
    ~CSynopticView() override;
    // The screen shown, or null when the document is no screen.
    CResourceSynoptic* GetSynoptic() const;
    void OnDraw(CDC* pDC) override;
};
