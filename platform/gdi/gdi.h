// The GDI calls that draw glyphs into memory bitmaps, on FreeType with faces found by fontconfig (so "Arial" is
// Liberation Sans). Text is UTF-16 code units. Handles are checked: a stale or foreign handle makes a call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "win32/display_api.h"
#include "win32/window_api.h"
#include "win32/windows_types.h"

using COLORREF = DWORD;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;

constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int BLACK_BRUSH = 4;
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[32];
};
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is 60 bytes");

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
};

struct ABC {
  int32_t abcA;
  UINT abcB;
  int32_t abcC;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Bytes of one row of a DIB: GDI pads every row to 4 bytes.
constexpr size_t DibRowBytes(LONG _width, WORD _bits) { return ((size_t(_width) * _bits + 31) / 32) * 4; }

HDC CreateCompatibleDC(HDC _dc);
BOOL DeleteDC(HDC _dc);
// A negative height is the em in pixels, a positive one the cell height (ascent + descent).
HFONT CreateFontIndirectA(const LOGFONTA* _font);
// A 32-bit bitmap cleared to black; null for an empty or huge size.
HBITMAP CreateCompatibleBitmap(HDC _dc, int _width, int _height);
HGDIOBJ GetStockObject(int _object);
// Returns the object of the same kind selected before, or null when either handle is unknown.
HGDIOBJ SelectObject(HDC _dc, HGDIOBJ _object);
// Fails for objects still selected into a DC; stock objects stay.
BOOL DeleteObject(HGDIOBJ _object);
COLORREF SetTextColor(HDC _dc, COLORREF _color);
COLORREF SetBkColor(HDC _dc, COLORREF _color);
int SetBkMode(HDC _dc, int _mode);
// Brushes come from GetStockObject, cast as on Windows.
int FillRect(HDC _dc, const RECT* _rect, HBRUSH _brush);
BOOL GetTextMetricsA(HDC _dc, TEXTMETRICA* _metrics);
// a = left bearing, b = ink width, c = advance - a - b. Fails for faces that are not scalable and for a unit of a
// surrogate pair, which has no widths of its own.
BOOL GetCharABCWidthsW(HDC _dc, UINT _first, UINT _last, ABC* _widths);
// Draws with the top of the cell at _y, the text colour, and the background colour unless the mode is transparent.
BOOL TextOutW(HDC _dc, int _x, int _y, const char16_t* _text, int _count);
// Rows of the bitmap as a 24- or 32-bit DIB, top-down when the height is negative; rows padded to 4 bytes.
int GetDIBits(HDC _dc, HBITMAP _bitmap, UINT _start, UINT _lines, void* _bits, BITMAPINFO* _info, UINT _usage);
// Windows XP: major version 5 in the low byte, minor 1 in the next.
DWORD GetVersion();

namespace gdi_seam {
struct fake_face_t {
  TEXTMETRICA metrics;
  // Characters without an entry have no widths; an empty table makes the face not scalable.
  std::map<char16_t, ABC> widths;
};
// Fonts created with this face name from now on use the fake face; TextOutW fills each glyph's ink box.
void InstallFakeFace(const std::string& _name, const fake_face_t& _face);
// Drops fake faces, the recorded font and the injected failures.
void Restore();
// The last LOGFONTA given to CreateFontIndirectA.
LOGFONTA LastLogFont();
// Makes CreateCompatibleBitmap return null.
void RefuseBitmaps(bool _refuse);
// DCs and non-stock objects alive.
int LiveObjects();
}  // namespace gdi_seam
