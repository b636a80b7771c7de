// Fonts and text of the GDI interface: logical fonts (height in logical
// units, weight, italic, underline, strike-out, escapement) realised through
// FreeType with faces matched by fontconfig, TextOut, ExtTextOut, DrawText,
// text metrics, extents and ABC widths, and text alignment. Glyphs are drawn
// without antialiasing so that text gives the same pixels on every run.
#pragma once

#include "platform/gdi/GdiTypes.h"

#include <string>
#include <string_view>

HFONT CreateFontIndirectW(const LOGFONTW* lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW

UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// dx: the advance of every character (NULL for the font's own advances).
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
// count -1: a zero-terminated text. Returns the height of the text, or with
// DT_VCENTER/DT_BOTTOM the distance from the rectangle's top to its bottom.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define DrawText DrawTextW

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextExtentPointW(HDC dc, LPCWSTR text, int count, LPSIZE size);
// fit: how many characters fit in maxExtent; dx: the extent after each character.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW tm);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC abc);
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths);
int GetTextFaceW(HDC dc, int count, LPWSTR face);
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentPoint GetTextExtentPointW
#define GetTextExtentExPoint GetTextExtentExPointW
#define GetTextMetrics GetTextMetricsW
#define GetCharABCWidths GetCharABCWidthsW
#define GetCharWidth32 GetCharWidth32W
#define GetTextFace GetTextFaceW

namespace plat {

// Makes a font file stand for a face name (case-insensitive); an empty name
// stands for every face not registered by name, in place of fontconfig's
// match (tests use this for machine-independent pictures). Returns false
// when FreeType cannot open the file.
bool RegisterFontFile(std::u16string_view face, const std::string& hostPath);
// Forgets the registered files; fonts realised before keep their faces,
// except the stock fonts, which match theirs again on their next use.
void ClearFontFiles();

}  // namespace plat
