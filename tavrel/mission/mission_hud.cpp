/*
 * Passes the requests of mission commands on to the level's HUD, camera controller and grass
 * field. The HUD and the camera controller are optional, so both are tested at each call: without
 * them queries and additions return a neutral value and the rest does nothing. The grass field is
 * different, since it is built here and owned by the level through a raw pointer until the next
 * one replaces it.
 */
#include "mission/mission_hud.h"

#include "hud/game_camera_controller.h"
#include "hud/grass.h"
#include "hud/hud.h"
#include "shell/state_game.h"
#include "z3k/geom_object.h"

bool MissionHudShowsMessage(state_game_c* _level, int32_t _message_id) {
  return _level->hud && _level->hud->IsMessageShown(_message_id);
}

int32_t MissionHudShowMessage(state_game_c* _level, const std::u16string& _text, int32_t _panel, int32_t _font,
                              const vector3_c& _colour, int32_t _talking_head, const char* _speech, float _duration,
                              bool _only_when_none_shown) {
  if (!_level->hud) return 0;
  return _level->hud->ShowMessage(_text, _panel, _font, _colour, _talking_head, _speech, _duration,
                                  _only_when_none_shown);
}

void MissionCameraRotate(state_game_c* _level, const vector3_c& _from, const vector3_c& _to, float _duration) {
  // The components go to euler_c in x, y, z order, already in radians because CameraRotate reads
  // them through ReadAnglesDegrees.
  if (game_camera_controller_c* camera = _level->GetCameraController())
    camera->RotateTo(euler_c(_from.x, _from.y, _from.z), euler_c(_to.x, _to.y, _to.z), _duration);
}

void MissionCameraMove(state_game_c* _level, const vector3_c& _from, const vector3_c& _to, float _duration) {
  if (game_camera_controller_c* camera = _level->GetCameraController()) camera->MoveTo(_from, _to, _duration);
}

void MissionCreateGrass(state_game_c* _level, const vector3_c& _min, const vector3_c& _max, const grass_args_t& _args) {
  // Built before the old field is touched, so if the constructor throws, the level keeps the grass
  // it had.
  auto* grass = new grass_c(_args.density, _args.density_map, _args.height_map, bounding_box_c(_min, _max),
                            _args.view_radius, _args.blade_width, _args.blade_height, _args.effect);
  // A new field replaces the old one, and its object leaves the scene with it.
  if (grass_c* old = _level->grass) {
    // The object is reached through the old field, so it has to be deleted before the field is.
    delete old->GetObject();
    delete old;
  }
  _level->grass = grass;
}

int32_t MissionHudAddTargetIcon(state_game_c* _level, int32_t _kind, const char* _icon, int32_t _number,
                                const std::vector<game_object_c*>& _objects, int32_t _id) {
  return _level->hud ? _level->hud->AddMissionTargetIcon(_kind, _icon, _number, _objects, _id) : -1;
}

void MissionHudRemoveTargetIcon(state_game_c* _level, int32_t _id) {
  if (_level->hud) _level->hud->RemoveMissionTargetIcon(_id);
}

void MissionHudChangeTargetIcon(state_game_c* _level, int32_t _id, const char* _icon) {
  if (_level->hud) _level->hud->ChangeMissionTargetIcon(_id, _icon);
}
