// Clipboard format numbers by name and the release of a transfer medium.
#include "platform/platform.h"
#include "platform/com/DataObject.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// Folds ASCII a to z only; other letters keep their case, so names differing in an accented
// letter's case get separate numbers.
std::u16string Folded(LPCWSTR name) {
    std::u16string s;
    for (const char16_t* p = name; *p; ++p) s.push_back(*p >= u'a' && *p <= u'z' ? char16_t(*p - 32) : *p);
    return s;
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR lpszFormat) {
    if (!lpszFormat || !*lpszFormat) return 0;
    static std::mutex lock;
    // Held by a pointer that is never deleted, so lookups still work while static objects are
    // being destroyed.
    static auto* formats = new std::map<std::u16string, UINT>;
    std::lock_guard guard(lock);
    // The number comes from the size before insertion: 0xC000 for the first name, 0xC001 for the
    // second. For a known name emplace inserts nothing and returns the stored entry.
    const auto [it, added] = formats->emplace(Folded(lpszFormat), UINT(0xC000 + formats->size()));
    return it->second;
}

void ReleaseStgMedium(STGMEDIUM* pmedium) {
    if (!pmedium) return;
    // A releaser owns the memory, so calling GlobalFree as well would free it twice.
    if (pmedium->pUnkForRelease)
        pmedium->pUnkForRelease->Release();
    else if (pmedium->tymed == TYMED_HGLOBAL && pmedium->hGlobal)
        GlobalFree(pmedium->hGlobal);
    // Emptying the medium makes a second call do nothing.
    pmedium->tymed = TYMED_NULL;
    pmedium->hGlobal = nullptr;
    pmedium->pUnkForRelease = nullptr;
}
