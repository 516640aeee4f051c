/*
 * Compares a flare's settings and moves them to and from binary files and text. ForEachField
 * visits the fields in one fixed order, handing over a pointer to either a float or an integer,
 * and the readers, the writers and operator== are built on that walk. Its order is therefore the
 * layout of both formats, and changing it changes them together.
 */
#include "level/flare_def.h"

#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"

namespace {

// Channels may differ by less than FLT_EPSILON, about 1.2e-7. The negated test makes a NaN channel
// count as different.
bool SameColor(const float* _a, const float* _b) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(_a[i] - _b[i]) < FLT_EPSILON)) return false;
  return true;
}

}  // namespace

template <class F>
void flare_def_c::ForEachField(F _visit) const {
  // The cast lets one walk serve Read, which stores through the pointers, and the const methods,
  // which just look.
  flare_def_c& d = const_cast<flare_def_c&>(*this);
  float* const colors[5] = {d.color, d.glow_color, d.dot_color, d.ring_color, d.disc_color};
  float* const after[5][2] = {{&d.brightness, &d.size},
                              {&d.glow_size, &d.glow_power},
                              {&d.dot_size, &d.dot_power},
                              {&d.ring_size, &d.ring_thickness},
                              {&d.disc_size, &d.disc_rim}};
  // Yields 25 floats, five per colour group; the rotation is field 25, and three groups of a count
  // and three floats bring the total to 38.
  for (int c = 0; c < 5; ++c) {
    for (int i = 0; i < 3; ++i) _visit(field_t{&colors[c][i], nullptr});
    for (float* f : after[c]) _visit(field_t{f, nullptr});
  }
  _visit(field_t{&d.rotation, nullptr});
  int32_t* const counts[3] = {&d.primary_rays, &d.secondary_rays, &d.streaks};
  float* const rays[3][3] = {{&d.primary_ray_size, &d.primary_ray_thickness, &d.primary_ray_brightness},
                             {&d.secondary_ray_size, &d.secondary_ray_thickness, &d.secondary_ray_brightness},
                             {&d.streak_size, &d.streak_thickness, &d.streak_brightness}};
  for (int r = 0; r < 3; ++r) {
    _visit(field_t{nullptr, counts[r]});
    for (float* f : rays[r]) _visit(field_t{f, nullptr});
  }
}

bool flare_def_c::operator==(const flare_def_c& _other) const {
  if (!SameColor(color, _other.color) || !SameColor(glow_color, _other.glow_color) ||
      !SameColor(dot_color, _other.dot_color) || !SameColor(ring_color, _other.ring_color) ||
      !SameColor(disc_color, _other.disc_color))
    return false;
  field_t mine[k_field_count], theirs[k_field_count];
  int n = 0;
  ForEachField([&](field_t _f) { mine[n++] = _f; });
  n = 0;
  _other.ForEachField([&](field_t _f) { theirs[n++] = _f; });
  for (int i = 0; i < k_field_count; ++i) {
    // The colours, compared above, sit at 0-2, 5-7, 10-12, 15-17 and 20-22.
    if (i < 25 && i % 5 < 3) continue;
    // Both walks run in the same order, so entry i is of the same kind on both sides. These values
    // must match exactly, without the tolerance the colours get.
    if (mine[i].real ? *mine[i].real != *theirs[i].real : *mine[i].count != *theirs[i].count) return false;
  }
  return true;
}

void flare_def_c::Read(ifs_file_c& _file) {
  ForEachField([&](field_t _f) {
    if (_f.real)
      _file >> *_f.real;
    else
      _file >> *_f.count;
  });
}

void flare_def_c::Write(ofs_file_c& _file) const {
  ForEachField([&](field_t _f) {
    if (_f.real)
      _file << *_f.real;
    else
      _file << *_f.count;
  });
}

// Puts a space between values and none at either end. The stream's own precision decides how many
// digits survive.
void flare_def_c::WriteText(std::ostream& _out) const {
  bool first = true;
  ForEachField([&](field_t _f) {
    if (!first) _out << ' ';
    first = false;
    if (_f.real)
      _out << *_f.real;
    else
      _out << *_f.count;
  });
}

// A text that ends early leaves the remaining fields as they were. A word that is not a number
// sets its field to 0 and stops the reading there.
void flare_def_c::ReadText(std::istream& _in) {
  ForEachField([&](field_t _f) {
    if (!_in) return;
    if (_f.real)
      _in >> *_f.real;
    else
      _in >> *_f.count;
  });
}

void flare_def_c::WriteColorText(std::ostream& _out, const float* _rgb) {
  _out << _rgb[0] << ' ' << _rgb[1] << ' ' << _rgb[2];
}
