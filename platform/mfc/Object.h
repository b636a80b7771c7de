// CObject and run-time class information: IsKindOf, create by class name,
// and the schema numbers that serialized objects carry.
#pragma once

#include "platform/win32/Types.h"

class CArchive;
class CObject;

// Describes one class. The descriptors are filled by position, in CObject::classCObject and in
// SHMI_IMPLEMENT_RUNTIMECLASS, so a change to the order of the fields must be made in both places
// too.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;  // 0xFFFF for classes that are not serializable
    // Null when the class cannot be created by name; CreateObject then returns null.
    CObject* (*m_pfnCreateObject)();
    // Null only for CObject, which is where the walk in IsDerivedFrom ends.
    CRuntimeClass* m_pBaseClass;
    // Starts as null and is linked by AFX_CLASSINIT.
    CRuntimeClass* m_pNextClass;  // registry chain

    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    bool IsSerializable() const { return m_wSchema != 0xFFFF; }

    // Class lookup by name among every class declared with the macros below.
    static CRuntimeClass* FromName(const char* className);
    static CRuntimeClass* FromName(const char16_t* className);
    static CObject* CreateObject(const char* className);
    static CObject* CreateObject(const char16_t* className);
};

// Enters a class into the by-name registry; one static instance per class.
struct AFX_CLASSINIT {
    // Keeps the pointer itself in the registry, so the descriptor must live as long as lookups can
    // happen; the macros pass static members.
    explicit AFX_CLASSINIT(CRuntimeClass* newClass);
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}
    bool IsKindOf(const CRuntimeClass* cls) const;
    bool IsSerializable() const { return GetRuntimeClass()->IsSerializable(); }

    static CRuntimeClass classCObject;

protected:
    // Construction and copying are protected, so a CObject exists only as the base of another
    // class.
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// Pastes the name into a member name: RUNTIME_CLASS(CFile) becomes &CFile::classCFile. The
// argument must therefore be a plain class name without a namespace.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// Leaves the access level at public, so members that follow the macro need their own access label
// if they are to be private.
#define DECLARE_DYNAMIC(class_name)                                                                                    \
public:                                                                                                                \
    static CRuntimeClass class##class_name;                                                                            \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                                  \
    DECLARE_DYNAMIC(class_name)                                                                                        \
    static CObject* CreateObject();

// The class also needs IMPLEMENT_SERIAL in one source file, which defines the factory and the
// operator declared here.
#define DECLARE_SERIAL(class_name)                                                                                     \
    DECLARE_DYNCREATE(class_name)                                                                                      \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

// Defines the descriptor, registers it during static initialisation and overrides GetRuntimeClass.
// Use it in one source file per class, or the static member is defined twice. The base must be
// CObject or have its own DECLARE macro. Only the address of the base's descriptor is taken, so
// the order in which files are initialised does not matter.
#define SHMI_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, pfnNew)                                       \
    CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), schema,          \
                                                   pfnNew,      RUNTIME_CLASS(base_class_name),       nullptr};        \
    static AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));                                                \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

// Gives type checks and lookup by name, but no factory and no schema.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                                 \
    SHMI_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

// The class needs a default constructor, because the factory calls new without arguments. The
// caller owns the object it gets.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                               \
    CObject* class_name::CreateObject() { return new class_name; }                                                     \
    SHMI_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

// The archive's ReadObject checks the class read against class_name.
#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                                         \
    CObject* class_name::CreateObject() { return new class_name; }                                                     \
    SHMI_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject)                        \
    [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& pOb) {                                            \
        pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));                                      \
        return ar;                                                                                                     \
    }

// Yields null for a null object or one of another class. The object expression can be evaluated
// three times, so it must have no side effects.
#define DYNAMIC_DOWNCAST(class_name, object)                                                                           \
    ((object) && (object)->IsKindOf(RUNTIME_CLASS(class_name)) ? static_cast<class_name*>(object) : nullptr)
// Does no check at run time; the caller must already know the object's class.
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))
