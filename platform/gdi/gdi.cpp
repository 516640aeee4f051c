/*
 * Emulates the part of GDI that draws text into memory bitmaps, with fontconfig choosing the font
 * file and FreeType measuring and rasterising. A caller creates a DC, selects a bitmap and a font,
 * draws with TextOutW and copies the pixels out with GetDIBits. The state sits in one gdi_t behind
 * a mutex; handles are object addresses, looked up there before they are read. A new DC starts
 * with stock objects, and selection counts on the others decide what may be deleted. The seam
 * functions add scripted faces, refuse bitmaps and count live objects.
 */
#include "gdi/gdi.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

enum object_kind_e { object_font, object_bitmap, object_brush };

// Common head of fonts, bitmaps and brushes. There is no virtual destructor, so deletion must go
// through the type that kind names. selections counts the DCs holding the object, but a DC's
// initial stock objects go uncounted, so a stock count does not rise above zero.
struct gdi_object_t {
  object_kind_e kind;
  bool stock = false;
  int selections = 0;
};

namespace {

// Drawn either from a FreeType face or, when fake is set, from the widths and metrics in
// fake_face. The struct does not free face; whoever deletes the font calls FT_Done_Face first.
struct font_t : gdi_object_t {
  FT_Face face = nullptr;
  bool fake = false;
  gdi_seam::fake_face_t fake_face;
  bool mono = false;
  bool underline = false;
  bool strikeout = false;
  TEXTMETRICA metrics = {};
  LONG underline_top = 0, underline_size = 0, strikeout_top = 0, strikeout_size = 0;
};

struct bitmap_t : gdi_object_t {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

struct memory_dc_t {
  font_t* font = nullptr;
  bitmap_t* bitmap = nullptr;
  COLORREF text_color = 0;
  COLORREF back_color = 0xFFFFFF;
  int back_mode = OPAQUE;
};

constexpr int k_max_bitmap_side = 16384;

struct gdi_t {
  std::recursive_mutex mutex;
  FT_Library library = nullptr;
  std::set<memory_dc_t*> dcs;
  std::set<gdi_object_t*> objects;
  std::map<std::string, gdi_seam::fake_face_t> fakes;
  LOGFONTA last_font = {};
  bool refuse_bitmaps = false;
  font_t stock_font;
  bitmap_t stock_bitmap;
  gdi_object_t black_brush{object_brush, true};

  gdi_t() {
    FT_Init_FreeType(&library);
    stock_font.kind = object_font;
    stock_font.stock = true;
    stock_bitmap.kind = object_bitmap;
    stock_bitmap.stock = true;
    stock_bitmap.width = stock_bitmap.height = 1;
    stock_bitmap.pixels.assign(1, 0);
  }
  // fontconfig keeps its configuration until told to free it.
  ~gdi_t() {
    FT_Done_FreeType(library);
    FcFini();
  }
};

gdi_t& Gdi() {
  static gdi_t gdi;
  return gdi;
}

memory_dc_t* FindDc(gdi_t& _gdi, HDC _dc) {
  auto* dc = reinterpret_cast<memory_dc_t*>(_dc);
  return _gdi.dcs.count(dc) ? dc : nullptr;
}

// Known by address alone, so a stale handle is never read.
bool IsObject(gdi_t& _gdi, const void* _handle) {
  auto* _object = static_cast<gdi_object_t*>(const_cast<void*>(_handle));
  return _object == &_gdi.stock_font || _object == &_gdi.stock_bitmap || _object == &_gdi.black_brush ||
         _gdi.objects.count(_object) != 0;
}

// Font units to pixels, rounded to nearest: 900 units at em 20 with 1000 units per em give 18.
LONG Scale(long _units, FT_Face _face, int _em) {
  return LONG(std::lround(double(_units) * _em / _face->units_per_EM));
}

// Windows' metrics: the cell from the OS/2 table's Windows ascent and descent, the external leading what the
// typographic line gap adds beyond that cell.
void MeasureFace(font_t& _font, int _em) {
  FT_Face face = _font.face;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // With 1000 units per em and em 20, a Windows ascent of 900 and descent of 300 give 18 + 6 = 24
  // pixels, 4 of them internal leading. If hhea has ascender 800, descender -200 and line gap 250,
  // its line of 1250 units exceeds the 1200 of the cell by 50, which is 1 pixel of external
  // leading. The face's own descender is negative, hence the minus in the fallback.
  long ascent = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
  long descent = os2 && os2->usWinAscent ? os2->usWinDescent : -face->descender;
  long gap = hhea ? hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender)) : 0;
  TEXTMETRICA& m = _font.metrics;
  m.tmAscent = Scale(ascent, face, _em);
  m.tmDescent = Scale(descent, face, _em);
  m.tmHeight = m.tmAscent + m.tmDescent;
  m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - _em);
  m.tmExternalLeading = std::max<LONG>(0, Scale(gap, face, _em));
  _font.underline_size = std::max<LONG>(1, Scale(face->underline_thickness, face, _em));
  // The position counts upwards from the baseline, so a negative one lands below it: ascent 18 and
  // -2 pixels give row 20.
  _font.underline_top = m.tmAscent - Scale(face->underline_position, face, _em);
  _font.strikeout_size = os2 ? std::max<LONG>(1, Scale(os2->yStrikeoutSize, face, _em)) : _font.underline_size;
  _font.strikeout_top = m.tmAscent - (os2 ? Scale(os2->yStrikeoutPosition, face, _em) : m.tmAscent / 3);
}

bool OpenFace(gdi_t& _gdi, font_t& _font, const LOGFONTA& _log) {
  // One byte more than is copied, so a name filling all 32 bytes still ends in a zero.
  char name[33] = {};
  std::memcpy(name, _log.lfFaceName, 32);
  FcPattern* pattern = FcPatternCreate();
  if (name[0]) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
  FcPatternAddInteger(pattern, FC_WEIGHT, _log.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, _log.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Substitution must come before the match: it applies the configuration's rules and fills in
  // defaults. The match is the closest font, so an unknown family name can still open a face.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  // file points into match, so the pattern is destroyed after FT_New_Face has used it. A missing
  // index leaves 0.
  FcChar8* file = nullptr;
  int index = 0;
  bool opened = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultTypeMismatch &&
                FT_New_Face(_gdi.library, reinterpret_cast<const char*>(file), index, &_font.face) == 0;
  FcPatternDestroy(match);
  if (!opened) return false;
  int em = 16;
  // A negative height is the em itself, a positive one the whole cell: 24 with 1000 units per em
  // and a cell of 1200 gives an em of 20. Height 0, or a positive height on an unscalable face,
  // keeps 16.
  if (_log.lfHeight < 0) {
    em = -_log.lfHeight;
  } else if (_log.lfHeight > 0 && FT_IS_SCALABLE(_font.face)) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(_font.face, FT_SFNT_OS2));
    long cell =
        os2 && os2->usWinAscent ? os2->usWinAscent + os2->usWinDescent : _font.face->ascender - _font.face->descender;
    em = std::max(1, int(std::lround(double(_log.lfHeight) * _font.face->units_per_EM / std::max(1L, cell))));
  }
  em = std::min(em, 4096);
  // Failing here leaves the face open; the caller closes it.
  if (FT_Set_Pixel_Sizes(_font.face, 0, FT_UInt(em)) != 0) return false;
  if (FT_IS_SCALABLE(_font.face)) MeasureFace(_font, em);
  return true;
}

FT_Int32 LoadFlags(const font_t& _font) { return _font.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL; }

bool IsSurrogate(UINT _unit) { return _unit >= 0xD800 && _unit <= 0xDFFF; }

// The three parts sum to the rounded advance: with advance 11, left bearing 1 and ink 8 wide, abcC
// is 2. Ink is measured on the rendered bitmap, so mono and smooth fonts can differ. A fake face
// knows just the characters in its table, and a surrogate half has no width.
bool Widths(const font_t& _font, UINT _unit, ABC& _abc) {
  if (IsSurrogate(_unit)) return false;
  if (_font.fake) {
    auto it = _font.fake_face.widths.find(char16_t(_unit));
    if (it == _font.fake_face.widths.end()) return false;
    _abc = it->second;
    return true;
  }
  if (!_font.face || !FT_IS_SCALABLE(_font.face)) return false;
  if (FT_Load_Char(_font.face, _unit, LoadFlags(_font)) != 0) return false;
  FT_GlyphSlot slot = _font.face->glyph;
  if (FT_Render_Glyph(slot, _font.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
  // The advance is in 1/64 pixel: 680 + 32 shifted right by 6 gives 11.
  int advance = int((slot->advance.x + 32) >> 6);
  _abc.abcA = slot->bitmap.width ? slot->bitmap_left : 0;
  _abc.abcB = slot->bitmap.width;
  _abc.abcC = advance - _abc.abcA - int(_abc.abcB);
  return true;
}

uint32_t Blend(uint32_t _under, COLORREF _color, unsigned _coverage) {
  // COLORREF is 0x00BBGGRR, the bitmap 0x00RRGGBB.
  uint32_t result = 0;
  // Adding 127 rounds to nearest: 255 over 0 at coverage 128 gives 32767 / 255 = 128. The reversed
  // shift swaps red and blue, so COLORREF 0x0000FF ends up as 0xFF0000.
  for (int channel = 0; channel < 3; ++channel) {
    unsigned under = (_under >> (8 * channel)) & 0xFF;
    unsigned over = (_color >> (8 * (2 - channel))) & 0xFF;
    unsigned mixed = (under * (255 - _coverage) + over * _coverage + 127) / 255;
    result |= mixed << (8 * channel);
  }
  return result;
}

// The clipping that glyphs and boxes rely on: pixels outside are dropped, and on an empty bitmap
// that is all of them.
void Paint(bitmap_t& _bitmap, int _x, int _y, COLORREF _color, unsigned _coverage) {
  if (_x < 0 || _y < 0 || _x >= _bitmap.width || _y >= _bitmap.height || !_coverage) return;
  uint32_t& pixel = _bitmap.pixels[size_t(_y) * _bitmap.width + _x];
  pixel = Blend(pixel, _color, _coverage);
}

void FillBox(bitmap_t& _bitmap, int _left, int _top, int _width, int _height, COLORREF _color) {
  for (int y = _top; y < _top + _height; ++y)
    for (int x = _left; x < _left + _width; ++x) Paint(_bitmap, x, y, _color, 255);
}

// One code point at the pen; returns its advance.
int DrawGlyph(const font_t& _font, bitmap_t& _bitmap, int _pen, int _top, uint32_t _code, COLORREF _color) {
  // A fake glyph is a solid box as wide as abcB and as tall as the cell; an unknown character
  // draws nothing and leaves the pen in place.
  if (_font.fake) {
    ABC abc = {};
    if (_code > 0xFFFF || !Widths(_font, _code, abc)) return 0;
    FillBox(_bitmap, _pen + abc.abcA, _top, int(abc.abcB), _font.metrics.tmHeight, _color);
    return abc.abcA + int(abc.abcB) + abc.abcC;
  }
  if (!_font.face || FT_Load_Char(_font.face, _code, LoadFlags(_font)) != 0) return 0;
  FT_GlyphSlot slot = _font.face->glyph;
  if (FT_Render_Glyph(slot, _font.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return 0;
  const FT_Bitmap& ink = slot->bitmap;
  int left = _pen + slot->bitmap_left;
  // bitmap_top counts up from the baseline, which lies tmAscent below _top.
  int top = _top + _font.metrics.tmAscent - slot->bitmap_top;
  for (unsigned row = 0; row < ink.rows; ++row) {
    const unsigned char* line = ink.buffer + ptrdiff_t(row) * ink.pitch;
    for (unsigned column = 0; column < ink.width; ++column) {
      // Mono rows hold eight pixels a byte, highest bit first: column 10 is bit 5 of byte 1. A set
      // bit becomes full coverage.
      unsigned coverage =
          ink.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[column / 8] >> (7 - column % 8)) & 1) * 255 : line[column];
      Paint(_bitmap, left + int(column), top + int(row), _color, coverage);
    }
  }
  return int((slot->advance.x + 32) >> 6);
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  auto* dc = new memory_dc_t;
  dc->font = &gdi.stock_font;
  dc->bitmap = &gdi.stock_bitmap;
  gdi.dcs.insert(dc);
  return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC _dc) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  if (!dc) return FALSE;
  // Frees the selected font and bitmap for DeleteObject, and the bitmap for another DC.
  --dc->font->selections;
  --dc->bitmap->selections;
  gdi.dcs.erase(dc);
  delete dc;
  return TRUE;
}

HFONT CreateFontIndirectA(const LOGFONTA* _font) {
  if (!_font) return nullptr;
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  // Recorded before opening, so LastLogFont shows failed requests too.
  gdi.last_font = *_font;
  auto font = std::make_unique<font_t>();
  font->kind = object_font;
  font->mono = _font->lfQuality == NONANTIALIASED_QUALITY;
  font->underline = _font->lfUnderline != 0;
  font->strikeout = _font->lfStrikeOut != 0;
  char name[33] = {};
  std::memcpy(name, _font->lfFaceName, 32);
  auto fake = gdi.fakes.find(name);
  if (fake != gdi.fakes.end()) {
    font->fake = true;
    // A copy, so fonts already made keep working after Restore clears the table.
    font->fake_face = fake->second;
    font->metrics = fake->second.metrics;
  } else if (!OpenFace(gdi, *font, *_font)) {
    // OpenFace can fail after the face is open, and font_t does not close it.
    if (font->face) FT_Done_Face(font->face);
    return nullptr;
  }
  gdi.objects.insert(font.get());
  return font.release();
}

HBITMAP CreateCompatibleBitmap(HDC, int _width, int _height) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  // The side limit holds a bitmap to 16384 * 16384 pixels, 1 GiB at four bytes each.
  if (gdi.refuse_bitmaps || _width <= 0 || _height <= 0 || _width > k_max_bitmap_side || _height > k_max_bitmap_side)
    return nullptr;
  auto* bitmap = new bitmap_t;
  bitmap->kind = object_bitmap;
  bitmap->width = _width;
  bitmap->height = _height;
  bitmap->pixels.assign(size_t(_width) * size_t(_height), 0);
  gdi.objects.insert(bitmap);
  return bitmap;
}

HGDIOBJ GetStockObject(int _object) { return _object == BLACK_BRUSH ? &Gdi().black_brush : nullptr; }

HGDIOBJ SelectObject(HDC _dc, HGDIOBJ _handle) {
  auto* _object = static_cast<gdi_object_t*>(_handle);
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  if (!dc || !IsObject(gdi, _object) || _object->kind == object_brush) return nullptr;
  gdi_object_t* previous = nullptr;
  if (_object->kind == object_font) {
    previous = dc->font;
    dc->font = static_cast<font_t*>(_object);
  } else {
    auto* bitmap = static_cast<bitmap_t*>(_object);
    // A bitmap lives in one DC at a time.
    if (bitmap->selections > 0 && dc->bitmap != bitmap) return nullptr;
    previous = dc->bitmap;
    dc->bitmap = bitmap;
  }
  --previous->selections;
  ++_object->selections;
  return previous;
}

BOOL DeleteObject(HGDIOBJ _handle) {
  auto* _object = static_cast<gdi_object_t*>(_handle);
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  if (!IsObject(gdi, _object)) return FALSE;
  if (_object->stock) return TRUE;
  // A selected object must first be replaced in its DC, or the DC would point at freed memory.
  if (_object->selections > 0) return FALSE;
  gdi.objects.erase(_object);
  if (_object->kind == object_font) {
    auto* font = static_cast<font_t*>(_object);
    if (font->face) FT_Done_Face(font->face);
    delete font;
  } else {
    delete static_cast<bitmap_t*>(_object);
  }
  return TRUE;
}

namespace {
// CLR_INVALID for an unknown DC.
COLORREF ExchangeColor(HDC _dc, COLORREF memory_dc_t::*_field, COLORREF _color) {
  // Swaps the field and returns the old colour. The top byte is masked off, so 0xFF112233 is
  // stored as 0x112233.
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  return dc ? std::exchange(dc->*_field, _color & 0xFFFFFF) : 0xFFFFFFFFu;
}
}  // namespace

COLORREF SetTextColor(HDC _dc, COLORREF _color) { return ExchangeColor(_dc, &memory_dc_t::text_color, _color); }
COLORREF SetBkColor(HDC _dc, COLORREF _color) { return ExchangeColor(_dc, &memory_dc_t::back_color, _color); }

int SetBkMode(HDC _dc, int _mode) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  if (!dc || (_mode != TRANSPARENT && _mode != OPAQUE)) return 0;
  return std::exchange(dc->back_mode, _mode);
}

int FillRect(HDC _dc, const RECT* _rect, HBRUSH _brush) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  if (!dc || !_rect || reinterpret_cast<gdi_object_t*>(_brush) != &gdi.black_brush) return 0;
  bitmap_t& bitmap = *dc->bitmap;
  // Right and bottom are exclusive: a rectangle from 2 to 6 on a bitmap 4 wide clears columns 2
  // and 3.
  int left = std::max<LONG>(0, _rect->left), top = std::max<LONG>(0, _rect->top);
  int right = std::min<LONG>(bitmap.width, _rect->right), bottom = std::min<LONG>(bitmap.height, _rect->bottom);
  for (int y = top; y < bottom; ++y)
    std::fill_n(&bitmap.pixels[size_t(y) * bitmap.width + left], std::max(0, right - left), 0u);
  return 1;
}

BOOL GetTextMetricsA(HDC _dc, TEXTMETRICA* _metrics) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  // The stock font has no measurements, so a created font must be selected first.
  if (!dc || !_metrics || dc->font->stock) return FALSE;
  *_metrics = dc->font->metrics;
  return TRUE;
}

BOOL GetCharABCWidthsW(HDC _dc, UINT _first, UINT _last, ABC* _widths) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  if (!dc || !_widths || _last < _first || _last > 0xFFFF) return FALSE;
  for (UINT unit = _first; unit <= _last; ++unit)
    if (!Widths(*dc->font, unit, _widths[unit - _first])) return FALSE;
  return TRUE;
}

BOOL TextOutW(HDC _dc, int _x, int _y, const char16_t* _text, int _count) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  memory_dc_t* dc = FindDc(gdi, _dc);
  if (!dc || _count < 0 || (_count && !_text)) return FALSE;
  const font_t& font = *dc->font;
  bitmap_t& bitmap = *dc->bitmap;
  int pen = _x;
  for (int i = 0; i < _count; ++i) {
    uint32_t code = _text[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and ++i skips
    // the second unit. A lone half is passed on as it stands.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < _count && _text[i + 1] >= 0xDC00 && _text[i + 1] <= 0xDFFF)
      code = 0x10000 + ((code - 0xD800) << 10) + (_text[++i] - 0xDC00);
    int start = pen;
    if (dc->back_mode == OPAQUE) {
      // The background needs the advance first: measure by drawing into nothing, then fill and draw.
      bitmap_t none;
      int advance = DrawGlyph(font, none, pen, _y, code, dc->text_color);
      FillBox(bitmap, pen, _y, advance, font.metrics.tmHeight, dc->back_color);
    }
    pen += DrawGlyph(font, bitmap, pen, _y, code, dc->text_color);
    if (font.underline)
      FillBox(bitmap, start, _y + font.underline_top, pen - start, font.underline_size, dc->text_color);
    if (font.strikeout)
      FillBox(bitmap, start, _y + font.strikeout_top, pen - start, font.strikeout_size, dc->text_color);
  }
  return TRUE;
}

int GetDIBits(HDC _dc, HBITMAP _bitmap, UINT _start, UINT _lines, void* _bits, BITMAPINFO* _info, UINT _usage) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  if (!FindDc(gdi, _dc) || !IsObject(gdi, _bitmap) || static_cast<gdi_object_t*>(_bitmap)->kind != object_bitmap ||
      !_info || !_bits || _usage != DIB_RGB_COLORS)
    return 0;
  const auto& bitmap = *static_cast<const bitmap_t*>(_bitmap);
  const BITMAPINFOHEADER& header = _info->bmiHeader;
  // The header must describe this bitmap exactly, since the copy does not scale. The height is
  // widened before abs because the most negative 32-bit value has no positive counterpart.
  if (header.biSize < sizeof header || header.biWidth != bitmap.width || header.biPlanes != 1 ||
      (header.biBitCount != 24 && header.biBitCount != 32) || header.biCompression != BI_RGB ||
      std::abs(int64_t(header.biHeight)) != bitmap.height || _start >= UINT(bitmap.height))
    return 0;
  // Start 8 and 5 lines on a bitmap 10 high copy 2.
  UINT lines = std::min<UINT>(_lines, UINT(bitmap.height) - _start);
  size_t row_bytes = DibRowBytes(bitmap.width, header.biBitCount);
  size_t pixel_bytes = header.biBitCount / 8;
  auto* out = static_cast<uint8_t*>(_bits);
  for (UINT line = 0; line < lines; ++line) {
    // Scan line numbers count from the bottom of a bottom-up DIB.
    UINT dib_line = _start + line;
    int source_row = header.biHeight < 0 ? int(dib_line) : bitmap.height - 1 - int(dib_line);
    uint8_t* row = out + size_t(line) * row_bytes;
    // Clears what the loop below does not write, such as the fourth byte of 32-bit pixels.
    std::memset(row, 0, row_bytes);
    const uint32_t* source = &bitmap.pixels[size_t(source_row) * bitmap.width];
    for (int x = 0; x < bitmap.width; ++x) {
      uint8_t* pixel = row + size_t(x) * pixel_bytes;
      pixel[0] = uint8_t(source[x]);
      pixel[1] = uint8_t(source[x] >> 8);
      pixel[2] = uint8_t(source[x] >> 16);
    }
  }
  return int(lines);
}

DWORD GetVersion() { return 0x0A280105u; }

namespace gdi_seam {

void InstallFakeFace(const std::string& _name, const fake_face_t& _face) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  // Replaces a face of the same name; it takes effect for fonts created from now on.
  gdi.fakes[_name] = _face;
}

// DCs, fonts and bitmaps still alive are kept; the caller has to delete them.
void Restore() {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  gdi.fakes.clear();
  gdi.last_font = {};
  gdi.refuse_bitmaps = false;
}

LOGFONTA LastLogFont() {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  return gdi.last_font;
}

void RefuseBitmaps(bool _refuse) {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  gdi.refuse_bitmaps = _refuse;
}

// DCs count along with fonts and bitmaps while the stock objects do not, so 0 means that
// everything created was deleted.
int LiveObjects() {
  gdi_t& gdi = Gdi();
  std::lock_guard<std::recursive_mutex> lock(gdi.mutex);
  return int(gdi.dcs.size() + gdi.objects.size());
}

}  // namespace gdi_seam
