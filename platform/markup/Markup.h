// CMarkup: an XML document with a parent, a main and a child position, over
// a tinyxml2 tree. Settings, section files and screen settings are read and
// written through it.
#pragma once

#include "platform/mfc/String.h"

#include <functional>
#include <memory>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
class XMLNode;
}  // namespace tinyxml2

class CMarkup {
public:
    // Flags of the data setters and adders.
    enum { MNF_WITHCDATA = 0x01 };
    // Flag of EscapeText: escape quotes as well, as in an attribute value.
    enum { MNF_ESCAPEQUOTES = 0x100 };

    CMarkup();
    explicit CMarkup(const char16_t* doc);
    ~CMarkup();
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    // Parses the text; null or empty starts an empty document. On failure the
    // document is empty and GetError tells why.
    bool SetDoc(const char16_t* doc);
    // Each element that holds elements, and each element at the top, on a
    // line of its own (CR LF); no indentation.
    CString GetDoc() const;
    bool IsWellFormed() const;
    CString GetError() const { return m_error; }

    void ResetPos();
    void ResetMainPos();
    void ResetChildPos();

    // Forward search among the siblings after the current one; a null or
    // empty name matches any element. The position is kept when not found.
    bool FindElem(const char16_t* name = nullptr);
    bool FindChildElem(const char16_t* name = nullptr);
    bool IntoElem();
    bool OutOfElem();

    bool AddElem(const char16_t* name, const char16_t* data = nullptr, int flags = 0);
    bool AddElem(const char16_t* name, int value, int flags = 0);
    bool InsertElem(const char16_t* name, const char16_t* data = nullptr, int flags = 0);
    bool InsertElem(const char16_t* name, int value, int flags = 0);
    bool AddChildElem(const char16_t* name, const char16_t* data = nullptr, int flags = 0);
    bool AddChildElem(const char16_t* name, int value, int flags = 0);
    bool InsertChildElem(const char16_t* name, const char16_t* data = nullptr, int flags = 0);
    bool InsertChildElem(const char16_t* name, int value, int flags = 0);
    bool RemoveElem();
    bool RemoveChildElem();

    CString GetTagName() const;
    CString GetChildTagName() const;
    // Text of the element (CDATA included); empty when it holds elements.
    CString GetData() const;
    CString GetChildData() const;
    // Replaces the text; false when the element holds elements.
    bool SetData(const char16_t* data, int flags = 0);
    bool SetData(int value);
    bool SetChildData(const char16_t* data, int flags = 0);
    bool SetChildData(int value);

    // Empty text when the attribute is missing.
    CString GetAttrib(const char16_t* name) const;
    CString GetChildAttrib(const char16_t* name) const;
    CString GetAttribName(int n) const;
    // Each attribute of the element in document order: its name as
    // GetAttrib takes it (UTF-8) and its value as GetAttrib answers it. One
    // pass reads an element of many attributes in place of one search each.
    void ForEachAttrib(const std::function<void(const char* name, const CString& value)>& visit) const;
    bool SetAttrib(const char16_t* name, const char16_t* value);
    bool SetAttrib(const char16_t* name, int value);
    bool SetAttrib(const char16_t* name, unsigned value);
    bool SetChildAttrib(const char16_t* name, const char16_t* value);
    bool SetChildAttrib(const char16_t* name, int value);
    bool SetChildAttrib(const char16_t* name, unsigned value);

    static CString EscapeText(const char16_t* text, int flags = 0);
    static CString UnescapeText(const char16_t* text);

private:
    tinyxml2::XMLNode* Level() const;
    bool Add(bool child, bool insert, const char16_t* name, const char16_t* data, int flags);
    bool SetElemAttrib(tinyxml2::XMLElement* elem, const char16_t* name, const char16_t* value);
    static CString ReadAttrib(const tinyxml2::XMLElement* elem, const char16_t* name);

    std::unique_ptr<tinyxml2::XMLDocument> m_doc;
    tinyxml2::XMLElement* m_parent = nullptr;  // null: the top of the document
    tinyxml2::XMLElement* m_pos = nullptr;
    tinyxml2::XMLElement* m_child = nullptr;
    CString m_error;
};
