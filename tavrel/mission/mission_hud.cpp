#include "mission/mission_hud.h"

#include "shell/state_game.h"

bool MissionHudShowsMessage(state_game_c* _level, int32_t) { return _level && _level->hud && false; }

int32_t MissionHudShowMessage(state_game_c*, const std::u16string&, int32_t, int32_t, const vector3_c&, int32_t,
                              const char*, float, bool) {
  return 0;
}

void MissionCameraRotate(state_game_c*, const vector3_c&, const vector3_c&, float) {}
void MissionCameraMove(state_game_c*, const vector3_c&, const vector3_c&, float) {}
void MissionCreateGrass(state_game_c*, const vector3_c&, const vector3_c&, const grass_args_t&) {}

int32_t MissionHudAddTargetIcon(state_game_c*, int32_t, const char*, int32_t, const std::vector<game_object_c*>&,
                                int32_t) {
  return -1;
}
void MissionHudRemoveTargetIcon(state_game_c*, int32_t) {}
void MissionHudChangeTargetIcon(state_game_c*, int32_t, const char*) {}
