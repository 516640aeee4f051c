/*
 * Turns the keyed numbers of a control line into a rectangle; all four values of a form are found
 * before one is read, so a caller can try the other form on the same rect.
 */
#include "menu/menu_rect.h"

#include "core/script_loader.h"

namespace {

bool ReadFour(const script_command_c& _command, const char* const _keys[4], float _values[4]) {
  for (int i = 0; i < 4; ++i)
    if (!_command.FindValue(_keys[i])) return false;
  for (int i = 0; i < 4; ++i) _values[i] = _command.GetFloat(_keys[i]);
  return true;
}

}  // namespace

bool ReadPlaceAndSize(const script_command_c& _command, menu_rect_t& _rect, vector2_c& _size) {
  static const char* const k_keys[4] = {"x", "y", "w", "h"};
  float v[4];
  if (!ReadFour(_command, k_keys, v)) return false;
  _rect = {v[0], v[1], v[0] + v[2], v[1] + v[3]};
  _size = vector2_c(v[2], v[3]);
  return true;
}

bool ReadCorners(const script_command_c& _command, menu_rect_t& _rect) {
  static const char* const k_keys[4] = {"x1", "x2", "y1", "y2"};
  float v[4];
  if (!ReadFour(_command, k_keys, v)) return false;
  // The keys come as x1, x2, y1, y2 but the fields as left, top, right, bottom, hence the swapped
  // middle indices.
  _rect = {v[0], v[2], v[1], v[3]};
  return true;
}
