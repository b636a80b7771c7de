// CResourceBase: what every project resource (screen, script, menu ...) has:
// its name, a screen's alternative name, and the stay-loaded mark that keeps a
// resource out of the acquire and release counting.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

class CResourceBase : public CObject {
public:
    CResourceBase() = default;
    ~CResourceBase() override;

    const CString& GetName() const { return m_strName; }
    void SetName(const CString& name) { m_strName = name; }
    const CString& GetAlternativeName() const { return m_strAlternativeName; }
    void SetAlternativeName(const CString& name) { m_strAlternativeName = name; }

    // A resource marked so is loaded once and never acquired or released.
    bool IsStayLoaded() const { return m_bStayLoaded; }
    void SetStayLoaded(bool on) { m_bStayLoaded = on; }

private:
    CString m_strName;
    CString m_strAlternativeName;
    bool m_bStayLoaded = false;
};
