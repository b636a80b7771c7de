// Scope guards: CTemp changes a variable for the length of a scope and puts
// the old value back at its end, also when the scope is left by an
// exception; CResourceLoaderT keeps a project resource loaded while code uses
// it. With them the two text predicates of the command interpreter.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win32/Types.h"

#include <utility>

class CTemp {
public:
    class SaverBase {
    public:
        virtual ~SaverBase() = default;
        virtual void Restore() = 0;
    };

    // Copies the target's value now and writes it back when destroyed.
    template <class T>
    class Saver : public SaverBase {
    public:
        explicit Saver(T* target) : m_pTarget(target), m_saved(*target) {}
        ~Saver() override { Restore(); }
        Saver(const Saver&) = delete;
        Saver& operator=(const Saver&) = delete;
        void Restore() override { *m_pTarget = m_saved; }

    private:
        T* m_pTarget;
        T m_saved;
    };

    CTemp() = default;
    template <class T>
    explicit CTemp(T& target) : m_pSaver(new Saver<T>(&target)) {}
    ~CTemp() { Reset(); }
    CTemp(const CTemp&) = delete;
    CTemp& operator=(const CTemp&) = delete;
    CTemp(CTemp&& other) noexcept : m_pSaver(std::exchange(other.m_pSaver, nullptr)) {}

    // The saver is stored in temp; a saver it held before restores first.
    static void CreateStringSaver(CTemp& temp, CString& target) { temp.Adopt(new Saver<CString>(&target)); }
    static void MakeRectSaver(CTemp& temp, RECT& target) { temp.Adopt(new Saver<RECT>(&target)); }

private:
    void Reset() {
        if (m_pSaver) {
            m_pSaver->Restore();
            delete m_pSaver;  // restores once more: the same value
            m_pSaver = nullptr;
        }
    }
    void Adopt(SaverBase* saver) {
        Reset();
        m_pSaver = saver;
    }

    SaverBase* m_pSaver = nullptr;
};

// Keeps a resource loaded for the guard's lifetime. R provides
// IsStayLoaded(), Acquire(path, flag) returning a non-zero token when it
// loaded the resource, and Release(). A resource marked to stay loaded is
// left alone at both ends.
template <class R>
class CResourceLoaderT {
public:
    explicit CResourceLoaderT(R* resource) : m_pResource(resource) {
        if (m_pResource && !m_pResource->IsStayLoaded()) m_nToken = m_pResource->Acquire(nullptr, TRUE);
    }
    virtual ~CResourceLoaderT() {
        if (m_nToken) m_pResource->Release();
    }
    CResourceLoaderT(const CResourceLoaderT&) = delete;
    CResourceLoaderT& operator=(const CResourceLoaderT&) = delete;

private:
    R* m_pResource;
    DWORD m_nToken = 0;
};

// Case-sensitive equality.
inline BOOL IsSameString(const CString& a, const CString& b) { return a.Str() == b.Str(); }
inline BOOL IsTextNotEmpty(const CString& text) { return !text.IsEmpty(); }
