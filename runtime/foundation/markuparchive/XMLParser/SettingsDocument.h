// The settings text that scripts read of an object: an "XMLSettings"
// document holding what the object stores of itself.
#pragma once

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

namespace markup {

// The document, with `write(ar)` storing the object inside the element.
template <class Write>
CString SettingsDocument(Write&& write) {
    CMarkupArchive ar(CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"XMLSettings");
    ar.IntoElem();
    write(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

}  // namespace markup
