// An object through its two stored forms: the screen's XML (inside an "obj"
// element, with the kind the loader creates it by when one is given) and the
// compiled binary archive.
#pragma once

#include "platform/platform.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testutil {

template <class T>
CString SaveXML(T& object, const char16_t* kind = nullptr) {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"obj");
    if (kind) ar.SetAttrib(u"kind", kind);
    ar.IntoElem();
    object.SerializeXML(ar);
    ar.OutOfElem();
    return ar.GetDoc();
}

template <class T>
void LoadXML(T& object, const CString& doc) {
    markup::CMarkupArchive ar(0);
    ASSERT_TRUE(ar.SetDoc(doc.GetString()));
    ASSERT_TRUE(ar.FindElem(u"obj"));
    ar.IntoElem();
    object.SerializeXML(ar);
}

template <class T>
std::unique_ptr<T> LoadXMLAs(const CString& doc) {
    auto object = std::make_unique<T>();
    LoadXML(*object, doc);
    return object;
}

template <class T>
std::vector<BYTE> SaveBinary(T& object) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Throws the archive's exception (by pointer) where the bytes are refused.
template <class T>
void LoadBinary(T& object, std::vector<BYTE> bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    object.Serialize(ar);
}

// False where the bytes are refused.
template <class T>
bool TryLoadBinary(T& object, std::vector<BYTE> bytes) {
    try {
        LoadBinary(object, std::move(bytes));
    } catch (CArchiveException* e) {
        e->Delete();
        return false;
    }
    return true;
}

}  // namespace testutil
