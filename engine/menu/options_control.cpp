/*
 * Rebuilds the group's caption from prefix and selection each frame, before the button's own
 * Process.
 */
#include "menu/options_control.h"

options_control_c::~options_control_c() = default;

void options_control_c::Process(float _time) {
  caption = prefix;
  caption += " > ";
  if (selection) caption += selection->caption;
  button_control_c::Process(_time);
}
