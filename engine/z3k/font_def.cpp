/*
 * Formats a font description as readable text and stores it as one nested block. The writer and
 * the reader have to list the fields in the same order and with the same widths.
 */
#include "z3k/font_def.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"

void font_def_c::GetDescription(string_c& _description) const {
  // The casts give the variable arguments the types that the format names: a double for %g, an int
  // for %d.
  _description = string_c(
      "\"%s\" %g b:%d i:%d u:%d str:%d out:%d shd:%d aa:%d", face.IsEmpty() ? "(Unnamed)" : face.GetData(),
      static_cast<double>(size), static_cast<int>(bold), static_cast<int>(italic), static_cast<int>(underline),
      static_cast<int>(strikeout), static_cast<int>(outline), static_cast<int>(shadow), static_cast<int>(antialias));
}

string_c font_def_c::GetDescription() const {
  string_c description;
  GetDescription(description);
  return description;
}

ofs_file_c& operator<<(ofs_file_c& _file, const font_def_c& _font) {
  ofs_file_c block;
  // Shadow and antialias are stored as one byte each; larger values do not survive.
  block << _font.face << _font.size;
  block << _font.bold << _font.italic << _font.underline << _font.strikeout << _font.outline
        << static_cast<uint8_t>(_font.shadow) << static_cast<uint8_t>(_font.antialias);
  return _file << block;
}

ifs_file_c& operator>>(ifs_file_c& _file, font_def_c& _font) {
  ifs_file_c block;
  _file >> block;
  // One byte is read for each of the two and widened afterwards, matching the writer: a shadow of
  // 300 is stored as 44 and comes back as 44.
  uint8_t shadow = static_cast<uint8_t>(_font.shadow);
  uint8_t antialias = static_cast<uint8_t>(_font.antialias);
  block >> _font.face >> _font.size >> _font.bold >> _font.italic >> _font.underline >> _font.strikeout >>
      _font.outline >> shadow >> antialias;
  _font.shadow = shadow;
  _font.antialias = antialias;
  return _file;
}
