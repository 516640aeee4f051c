// The HUD operations the host and its commands call, in one place; without a HUD messages are never shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"

class game_object_c;
class state_game_c;

bool MissionHudShowsMessage(state_game_c* _level, int32_t _message_id);
// The id of the new message, or 0 without a HUD.
int32_t MissionHudShowMessage(state_game_c* _level, const std::u16string& _text, int32_t _panel, int32_t _font,
                              const vector3_c& _colour, int32_t _talking_head, const char* _speech, float _duration,
                              bool _only_when_none_shown);

// The game camera's scripted moves; nothing without a camera controller.
void MissionCameraRotate(state_game_c* _level, const vector3_c& _from, const vector3_c& _to, float _duration);
void MissionCameraMove(state_game_c* _level, const vector3_c& _from, const vector3_c& _to, float _duration);
// Replaces the level's grass field (and its "(grass)" object) by a new one over the terrain's box.
struct grass_args_t {
  float density = 0.0f;
  const char* density_map = nullptr;
  const char* height_map = nullptr;
  float view_radius = 0.0f;
  float blade_width = 0.0f;
  float blade_height = 0.0f;
  const char* effect = nullptr;
};
void MissionCreateGrass(state_game_c* _level, const vector3_c& _min, const vector3_c& _max, const grass_args_t& _args);

// Mission target icons; without a HUD adding gives -1.
int32_t MissionHudAddTargetIcon(state_game_c* _level, int32_t _kind, const char* _icon, int32_t _number,
                                const std::vector<game_object_c*>& _objects, int32_t _id);
void MissionHudRemoveTargetIcon(state_game_c* _level, int32_t _id);
void MissionHudChangeTargetIcon(state_game_c* _level, int32_t _id, const char* _icon);
