// Rectangles of control lines: "x", "y", "w", "h" (a place and a size) or the corners "x1", "x2", "y1", "y2".
// A form counts only when all four of its values are present.
#pragma once

#include "core/vector.h"

class script_command_c;

struct menu_rect_t {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// The place-and-size form into _rect and _size; false, nothing changed, when one of the four is missing.
bool ReadPlaceAndSize(const script_command_c& _command, menu_rect_t& _rect, vector2_c& _size);
// The corner form into _rect; false, nothing changed, when one of the four is missing.
bool ReadCorners(const script_command_c& _command, menu_rect_t& _rect);

// Any control with left, top, right and bottom fields.
template <typename control_t>
void SetRect(control_t& _control, const menu_rect_t& _rect) {
  _control.left = _rect.left;
  _control.top = _rect.top;
  _control.right = _rect.right;
  _control.bottom = _rect.bottom;
}
