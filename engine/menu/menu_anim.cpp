/*
 * Starts a clip and notes its start time, even without a scene.
 */
#include "menu/menu_anim.h"

#include "z3k/scene.h"

void menu_anim_t::Play(scene_c* _scene, float _time) {
  if (_scene) _scene->SetTimeRange(_time, start, end, loop != 0);
  started = _time;
}
