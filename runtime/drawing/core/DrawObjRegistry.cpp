// The type registry's maps: filled during start-up, before other threads
// exist, and read-only afterwards.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObjRegistry.h"

#include "runtime/drawing/core/DrawObj.h"

#include <map>
#include <string>

namespace {

// Keeps the names of drawing object types and their run-time classes linked in both directions,
// with separate tables for screen and report kinds and two more that pair a report class with its
// screen class. Registration writes a name and its class both ways. A lookup by class gives the
// name to store; a lookup by name creates an object, crossing to the paired class when a definite
// kind has no entry of its own. The functions share one set of maps, so a class must be registered
// before it can be named or created.
struct TypeMaps {
    std::map<std::u16string, CRuntimeClass*> screenTypes;
    std::map<const CRuntimeClass*, CString> screenNames;
    std::map<std::u16string, CRuntimeClass*> reportTypes;
    std::map<const CRuntimeClass*, CString> reportNames;
    std::map<const CRuntimeClass*, CRuntimeClass*> reportToScreen;
    std::map<const CRuntimeClass*, CRuntimeClass*> screenToReport;
};

// Filled during start-up before other threads exist; read-only afterwards.
TypeMaps& Maps() {
    static TypeMaps maps;
    return maps;
}

std::u16string Key(const CString& name) { return std::u16string(name.GetString(), name.GetLength()); }

template <class M, class K>
typename M::mapped_type Find(const M& map, const K& key) {
    // A missing key gives null or an empty string and adds no entry, which operator[] would do;
    // the fallbacks below test for exactly these values.
    auto it = map.find(key);
    return it == map.end() ? typename M::mapped_type{} : it->second;
}

}  // namespace

void RegisterDrawObjectType(const CString& name, CRuntimeClass* screenClass) {
    Maps().screenTypes[Key(name)] = screenClass;
    Maps().screenNames[screenClass] = name;
}

void RegisterReportObjectType(const CString& name, CRuntimeClass* reportClass, CRuntimeClass* screenClass) {
    TypeMaps& m = Maps();
    m.reportTypes[Key(name)] = reportClass;
    m.reportNames[reportClass] = name;
    m.reportToScreen[reportClass] = screenClass;
    m.screenToReport[screenClass] = reportClass;
}

CString GetDrawObjectTypeName(const CRuntimeClass* runtimeClass, int kind) {
    const TypeMaps& m = Maps();
    if (kind == DRAW_KIND_ANY) {
        CString name = Find(m.reportNames, runtimeClass);
        return name.IsEmpty() ? Find(m.screenNames, runtimeClass) : name;
    }
    if (kind == DRAW_KIND_SCREEN) return Find(m.screenNames, runtimeClass);
    return Find(m.reportNames, runtimeClass);
}

CDrawObj* CreateDrawObjectByName(const CString& name, int kind) {
    const TypeMaps& m = Maps();
    const std::u16string key = Key(name);
    CRuntimeClass* cls = nullptr;
    if (kind == DRAW_KIND_ANY) {
        cls = Find(m.reportTypes, key);
        if (!cls) cls = Find(m.screenTypes, key);
    } else if (kind == DRAW_KIND_SCREEN) {
        cls = Find(m.screenTypes, key);
        if (!cls) {
            // A name known only as a report type still loads on a screen: the report class is
            // found first, then its partner in reportToScreen.
            if (CRuntimeClass* report = Find(m.reportTypes, key)) cls = Find(m.reportToScreen, report);
        }
    } else {
        cls = Find(m.reportTypes, key);
        if (!cls) {
            if (CRuntimeClass* screen = Find(m.screenTypes, key)) cls = Find(m.screenToReport, screen);
        }
    }
    if (!cls || !cls->m_pfnCreateObject) return nullptr;
    return DrawObjFromCObject(cls->m_pfnCreateObject());
}

CDrawObj* DrawObjFromCObject(CObject* object) {
    if (!object) return nullptr;
    if (!object->IsKindOf(RUNTIME_CLASS(CDrawObj))) {
        // The new object is owned here until the check passes, so one of a foreign class is
        // deleted and the caller has nothing to free.
        delete object;
        return nullptr;
    }
    return static_cast<CDrawObj*>(object);
}

CObject* CObjectFromDrawObj(CDrawObj* object) { return object; }
