/*
 * Destroys the held items from the back; the loop ends because each item's destructor removes it
 * from the list through SetSquare(nullptr).
 */
#include "menu/drag_square_control.h"

#include "menu/drag_item_control.h"

drag_square_control_c::drag_square_control_c(const char* _name, renderer_c* _renderer, sound_system_c* _sound_system)
    : any_menu_control_c(_name, nullptr, _renderer, _sound_system) {}

drag_square_control_c::~drag_square_control_c() {
  // Each item leaves the list as it is deleted.
  while (!items.empty()) delete items.back();
}

bool drag_square_control_c::IsInside(float, float) { return Contains(mouse, left, top, right, bottom); }
