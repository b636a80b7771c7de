// A project screen run modally as a private instance for one question to
// the operator (the log-on and password screens, the project's entry and
// comment screens): its inputs and outputs travel as named screen
// parameters, which the screen binds to local variables of those names.
#pragma once

#include "platform/platform.h"

#include "platform/com/ComPtr.h"

#include <memory>

class CWdeDoc;
class CResourceSynoptic;

class CPromptScreen {
public:
    CPromptScreen(CWdeDoc* project, CResourceSynoptic* resource);
    ~CPromptScreen();
    CPromptScreen(const CPromptScreen&) = delete;
    CPromptScreen& operator=(const CPromptScreen&) = delete;

    void Set(const CString& name, const CComVariant& value);
    // The display mask of a parameter.
    void SetFormat(const CString& name, const CString& mask);
    // The parameter as the screen left it; false when it has none.
    bool Get(const CString& name, CComVariant& value);
    // The value converted to the type; false when it cannot be.
    bool Get(const CString& name, VARTYPE type, CComVariant& value);
    bool GetText(const CString& name, CString& text);
    bool GetBool(const CString& name);

    // Centred on the work area of the monitor under the last input, the
    // screen's own size; false when the window was cancelled. tellEmpty:
    // the modal lock is told when that rectangle is empty.
    bool Run(const CWdeDoc& project, bool tellEmpty = false);

private:
    CResourceSynoptic* m_resource;
    std::unique_ptr<CResourceSynoptic> m_copy;
    bool m_loaded = false, m_copyLoaded = false;
};
