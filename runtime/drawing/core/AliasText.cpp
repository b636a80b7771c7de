// The whole-name test and replacement behind alias substitution in texts
// that may be expressions.
#include "platform/platform.h"

#include "runtime/drawing/core/AliasText.h"

// Replaces a name in a text where no name character touches it on either side. The first function
// decides which characters count, the second scans with it and builds the new text.
bool IsNameCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u':' ||
           c == u'.' || c == u'[' || c == u']' || c > 0x7F;
}

int ReplaceWholeName(CString& text, const CString& name, const CString& value) {
    if (name.IsEmpty()) return 0;
    const std::u16string& in = text.Str();
    const std::u16string& key = name.Str();
    std::u16string out;
    out.reserve(in.size());
    int count = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t hit = in.find(key, pos);
        if (hit == std::u16string::npos) break;
        const bool startOk = hit == 0 || !IsNameCharacter(in[hit - 1]);
        const size_t end = hit + key.size();
        const bool endOk = end >= in.size() || !IsNameCharacter(in[end]);
        if (startOk && endOk) {
            out.append(in, pos, hit - pos);
            out += value.Str();
            ++count;
        } else {
            out.append(in, pos, end - pos);
        }
        // Searching resumes behind the hit, taken or not, and inserted values are never searched.
        // For "Tank" in "Tank2+Tank" the hit at 0 fails on '2', the one at 6 is replaced, and the
        // count is 1.
        pos = end;
    }
    if (!count) return 0;
    out.append(in, pos, std::u16string::npos);
    text = CString(out);
    return count;
}
