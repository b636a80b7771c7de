// Bits, dates, paths and string lists of the driver framework.
#include "platform/platform.h"

#include "driver/app/FrameworkHelpers.h"

#include "platform/com/OleDate.h"
#include "platform/win32/File.h"

#include <cmath>

namespace tarkon {

BYTE* SetBit(BYTE* buffer, WORD bit) {
    buffer[bit / 8] |= BYTE(1u << (bit % 8));
    return buffer;
}

BYTE* ClearBit(BYTE* buffer, WORD bit) {
    buffer[bit / 8] &= BYTE(~(1u << (bit % 8)));
    return buffer;
}

int TestBit(const BYTE* buffer, WORD bit) { return (buffer[bit / 8] >> (bit % 8)) & 1; }

BYTE* ToggleBit(BYTE* value, WORD bit) {
    *value ^= BYTE(1u << (bit % 8));
    return value;
}

DATE GetCurrentDate() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    WORD ms = st.wMilliseconds;
    st.wMilliseconds = 0;
    DOUBLE d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d + ms / 86400000.0;
}

DWORD GetElapsedMs(DATE since) {
    double ms = (GetCurrentDate() - since) * 86400000.0;
    return ms <= 0 ? 0 : DWORD(std::llround(ms));
}

bool FileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

DWORD SplitPath(const char16_t* path, DWORD capacity, char16_t* out, char16_t** filePart) {
    if (!path || !capacity || !out || !filePart) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text(path);
    if (text.size() + 1 > capacity) return DWORD(text.size() + 1);
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    size_t slash = text.find_last_of(u"\\/");
    *filePart = out + (slash == std::u16string::npos ? 0 : slash + 1);
    return DWORD(text.size());
}

void WriteStringList(markup::CMarkupArchive& ar, const char16_t* element, const std::vector<std::u16string>& list) {
    ar.AddElem(element);
    for (size_t i = 0; i < list.size(); ++i) {
        std::u16string name = u"V" + plat::FromLatin1(std::to_string(i));
        ar.SetAttrib(name.c_str(), list[i].c_str());
    }
}

void ReadStringList(markup::CMarkupArchive& ar, const char16_t* element, std::vector<std::u16string>& list) {
    list.clear();
    if (!ar.FindElem(element)) return;
    for (size_t i = 0;; ++i) {
        std::u16string index = plat::FromLatin1(std::to_string(i));
        std::u16string value = ReadText(ar, (u"V" + index).c_str());
        if (value.empty()) value = ReadText(ar, index.c_str());
        if (value.empty()) return;
        list.push_back(value);
    }
}

std::u16string ReadText(const markup::CMarkupArchive& ar, const char16_t* name) { return ar.GetAttrib(name).Str(); }

void ReadFlag(const markup::CMarkupArchive& ar, const char16_t* name, BYTE& flag) {
    std::u16string text = ReadText(ar, name);
    if (!text.empty()) flag = text == u"true" ? 1 : 0;
}

void WriteFlag(markup::CMarkupArchive& ar, const char16_t* name, bool flag) {
    ar.SetAttrib(name, flag ? u"true" : u"false");
}

}  // namespace tarkon
