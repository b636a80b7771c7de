// CMarkupWriter: the text CMarkup::GetDoc gives for a document of elements,
// attributes and texts, written in document order without building the
// tree. For small records made many times a second (a variable's state for
// every network read), where the tree and its second pass cost more than
// the text itself.
#pragma once

#include "platform/mfc/String.h"

#include <string>
#include <vector>

class CMarkupWriter {
public:
    explicit CMarkupWriter(size_t reserve = 256) { m_out.reserve(reserve); }

    // A new element after the open element's last child (or at the top).
    // The name must be a valid XML name and live until Close.
    void Open(const char16_t* name);
    // An attribute of the element just opened, before its text or children;
    // each name once. A null value is empty.
    void Attrib(const char16_t* name, const char16_t* value);
    void Attrib(const char16_t* name, unsigned value);
    // The text of the element just opened, which then holds no elements.
    void Text(const char16_t* data);
    void Close();
    // Closes what is still open and hands over the text.
    CString Finish();

private:
    struct Level {
        const char16_t* name;
        bool tagOpen;
    };
    void EndStartTag();

    std::u16string m_out;
    std::vector<Level> m_open;
};
