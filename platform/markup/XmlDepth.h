// How deep the elements of an XML text nest, found without recursing, so a
// reader can refuse a hostile file before a recursive parser overflows its
// stack on it.
#pragma once

#include <cstddef>
#include <string_view>

namespace markup {

// The deepest nesting every XML reader of the system accepts (the root element
// is level 1). It is the most the tree parser under the project files takes
// (its limit of 100 counts the document and stops one short), so every reader
// gives way at the same depth; real files stay far below.
constexpr int kMaxXmlDepth = 98;

// The deepest element level of the text, or stops early and answers a value
// above `limit` once that is exceeded. Comments, CDATA sections, processing
// instructions, declarations and quoted attribute values are skipped; the text
// need not be well formed (the parser reports that).
int XmlNestingDepth(std::string_view text, int limit = kMaxXmlDepth);
int XmlNestingDepth(std::u16string_view text, int limit = kMaxXmlDepth);

inline bool XmlNestingWithin(std::string_view text, int limit = kMaxXmlDepth) {
    return XmlNestingDepth(text, limit) <= limit;
}
inline bool XmlNestingWithin(std::u16string_view text, int limit = kMaxXmlDepth) {
    return XmlNestingDepth(text, limit) <= limit;
}

}  // namespace markup
