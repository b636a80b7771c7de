// The scan behind XmlNestingDepth: one pass over the text that counts open
// elements and steps over what cannot hold any.
#include "platform/platform.h"

#include "platform/markup/XmlDepth.h"

namespace markup {
namespace {

template <typename Char>
bool StartsAt(std::basic_string_view<Char> text, size_t at, const char* token) {
    for (size_t i = 0; token[i]; ++i)
        if (at + i >= text.size() || text[at + i] != Char(token[i])) return false;
    return true;
}

// The position just past `token` from `at`, or the end of the text.
template <typename Char>
size_t SkipPast(std::basic_string_view<Char> text, size_t at, const char* token) {
    for (; at < text.size(); ++at)
        if (StartsAt(text, at, token)) {
            size_t n = 0;
            while (token[n]) ++n;
            return at + n;
        }
    return text.size();
}

// Past the '>' that closes a tag, with quoted values skipped. With `subset`
// (a declaration) an internal subset in brackets is skipped too: its '>'s do
// not close it. `selfClosing`, when given, tells whether the tag
// ended with "/>"; an unclosed tag counts as one: it opens nothing.
template <typename Char>
size_t SkipMarkup(std::basic_string_view<Char> text, size_t at, bool subset, bool* selfClosing) {
    int brackets = 0;
    Char quote = 0;
    Char last = 0;
    for (; at < text.size(); ++at) {
        const Char c = text[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == Char('"') || c == Char('\'')) {
            quote = c;
        } else if (subset && c == Char('[')) {
            ++brackets;
        } else if (subset && c == Char(']')) {
            if (brackets) --brackets;
        } else if (c == Char('>') && brackets == 0) {
            if (selfClosing) *selfClosing = last == Char('/');
            return at + 1;
        }
        last = c;
    }
    if (selfClosing) *selfClosing = true;
    return text.size();
}

template <typename Char>
int Depth(std::basic_string_view<Char> text, int limit) {
    int depth = 0;
    int deepest = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != Char('<')) {
            ++at;
            continue;
        }
        if (StartsAt(text, at, "<!--")) {
            at = SkipPast(text, at + 4, "-->");
        } else if (StartsAt(text, at, "<![CDATA[")) {
            at = SkipPast(text, at + 9, "]]>");
        } else if (StartsAt(text, at, "<?")) {
            at = SkipPast(text, at + 2, "?>");
        } else if (StartsAt(text, at, "<!")) {
            at = SkipMarkup(text, at + 2, true, nullptr);
        } else if (StartsAt(text, at, "</")) {
            at = SkipMarkup(text, at + 2, false, nullptr);
            if (depth) --depth;
        } else {
            bool selfClosing = false;
            at = SkipMarkup(text, at + 1, false, &selfClosing);
            const int level = depth + 1;
            if (level > deepest) {
                deepest = level;
                if (deepest > limit) return deepest;
            }
            if (!selfClosing) depth = level;
        }
    }
    return deepest;
}

}  // namespace

int XmlNestingDepth(std::string_view text, int limit) { return Depth(text, limit); }
int XmlNestingDepth(std::u16string_view text, int limit) { return Depth(text, limit); }

}  // namespace markup
