// Out-of-line parts of the collections: the string hash and the errors
// thrown for bad indexes and positions.
#include "platform/platform.h"

#include "platform/mfc/Collections.h"

UINT HashKey(const char16_t* key) {
    UINT hash = 0;
    if (key)
        while (*key) hash = (hash << 5) + hash + *key++;
    return hash;
}

namespace plat {

void ThrowCollectionIndex(const char* what) { throw std::out_of_range(what); }

void ThrowCollectionPosition(const char* what) { throw std::invalid_argument(what); }

}  // namespace plat
