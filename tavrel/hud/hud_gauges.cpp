// Gauges: layers scrubbed to the values the player's aircraft and gun write, the compass, weapon layers and sounds.
#include <cfloat>
#include <stdexcept>

#include "hud/hud.h"
#include "hud/hud_systems.h"
#include "world/effect_spawner.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

void hud_c::UpdateAnimLayers(const std::vector<hud_anim_layer_t>& _list, float _value, float _time) {
  for (const hud_anim_layer_t& record : _list)
    record.layer->SetTimeOffset(_time - (record.from + (record.to - record.from) * _value));
}

void hud_c::UpdateCompass() {
  if (compass_layers.empty()) return;
  // Only the first compass layer is used. Heading is negated so that the dial turns against the
  // aircraft, while pitch and bank go into the pivot rotation.
  null_object_c* layer = compass_layers.front().layer;
  layer->SetRotation(euler_c(-flight_orientation_.heading, 0.0f, 0.0f));
  layer->SetPivotRotation(euler_c(0.0f, flight_orientation_.pitch, flight_orientation_.bank));
}

// An index outside the weapon layers leaves every gauge, sound and layer as it was.
void hud_c::SetWeaponState(float _time, float _ammunition, float _charge, int32_t _layer) {
  if (weapon_layers_.empty() || _layer < 0 || size_t(_layer) >= weapon_layers_.size()) return;
  // Ammunition is inverted, so a full gun rests at the layer's first time and an empty one at its
  // second.
  UpdateAnimLayers(ammo_layers, 1.0f - _ammunition, _time);
  UpdateAnimLayers(charging_layers, _charge, _time);
  UpdateAnimLayers(weapon_charging_layers_, _charge, _time);
  if (size_t(_layer) < weapon_sounds_.size()) {
    hud_weapon_sounds_t& record = weapon_sounds_[size_t(_layer)];
    const int32_t entry = FindWeaponSound(_layer, _charge);
    // The sound plays only when the level changes, not on every call. A charge below every
    // threshold keeps the last level, so coming back to that same level plays nothing.
    if (entry != -1 && entry != record.current) {
      state_game_c* level = hud_systems::Level();
      effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
      camera_c* camera = level ? level->GetCamera() : nullptr;
      if (spawner)
        spawner->PlaySound(*record.entries[size_t(entry)].sounds.Find(nullptr),
                           camera ? camera->GetPosition() : vector3_c(0.0f, 0.0f, 0.0f), vector3_c(0.0f, 0.0f, 0.0f));
      record.current = entry;
    }
  }
  for (size_t i = 0; i < weapon_layers_.size(); ++i) {
    const bool shown = i == size_t(_layer);
    weapon_layers_[i]->SetVisible(shown, false);
    weapon_charging_layers_[i].layer->SetVisible(shown, false);
  }
}

void hud_c::ClearWeaponState(float _time) {
  UpdateAnimLayers(charging_layers, 0.0f, _time);
  for (null_object_c* layer : weapon_layers_) layer->SetVisible(false, false);
  for (const hud_anim_layer_t& record : weapon_charging_layers_) record.layer->SetVisible(false, false);
}

// Sets the current level without playing anything, so that the next SetWeaponState does not
// announce a level the weapon already has.
void hud_c::SetWeaponSoundLevel(int32_t _layer, float _charge) {
  if (_layer < 0 || size_t(_layer) >= weapon_sounds_.size()) return;
  weapon_sounds_[size_t(_layer)].current = FindWeaponSound(_layer, _charge);
}

int32_t hud_c::FindWeaponSound(int32_t _layer, float _value) const {
  if (_layer < 0 || size_t(_layer) >= weapon_sounds_.size()) return -1;
  const std::vector<hud_weapon_sound_t>& entries = weapon_sounds_[size_t(_layer)].entries;
  // Searching from the end finds the highest level reached, provided that thresholds ascend. With
  // 0, 0.5 and 1, a value of 0.6 gives entry 1. The epsilon accepts a value that rounding left
  // just short of its threshold.
  for (size_t i = entries.size(); i-- > 0;)
    if (entries[i].threshold <= _value + FLT_EPSILON) return int32_t(i);
  return -1;
}

// Both layers are looked up before either list grows, so a throw cannot leave the two lists with
// different lengths.
void hud_c::AddWeaponLayer(const char* _layer, const char* _charging_layer, float _from, float _to) {
  null_object_c* layer = FindLayer(scene_, _layer);
  if (!layer)
    throw std::runtime_error(string_c("Cannot find weapon layer with name %s on a HUD scene", _layer).GetData());
  null_object_c* charging = FindLayer(scene_, _charging_layer);
  if (!charging)
    throw std::runtime_error(
        string_c("Cannot find weapon charging layer [%s] on a HUD scene.", _charging_layer).GetData());
  layer->SetVisible(false, false);
  charging->SetVisible(false, false);
  weapon_layers_.push_back(layer);
  weapon_charging_layers_.push_back({charging, _from, _to});
}

void hud_c::AddWeaponSound(int32_t _index, float, int32_t, const char*) {
  // The index comes from a file: a negative or huge one would have the table take all memory.
  if (_index < 0 || _index >= k_weapon_sound_records)
    throw std::runtime_error(string_c("add_weapon_sound: bad weapon layer index %d", _index).GetData());
  // The table only grows: index 3 on an empty table makes four records, and a smaller index later
  // changes nothing.
  if (size_t(_index) >= weapon_sounds_.size()) weapon_sounds_.resize(size_t(_index) + 1);
}
