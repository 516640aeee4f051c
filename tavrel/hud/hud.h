// The head-up display of a level: its own scene "hud_scene" drawn over the level, the gauges the player's aircraft
// and gun write into it, the sight, target markers and the lock-on frame, mission target icons, messages with
// talking heads and speech, and the view model. The playing state creates it, drives it each frame and draws it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/string.h"
#include "core/vector.h"
#include "world/sound_params.h"

class aggregate_c;
class camera_c;
class font_c;
class game_object_c;
class geom_object_c;
class light_c;
class null_object_c;
class scene_c;
class sound_source_c;

// A layer whose animation stands at the time between from and to that its value picks.
struct hud_anim_layer_t {
  null_object_c* layer = nullptr;
  float from = 0.0f;
  float to = 0.0f;
};

// A sight or a target frame and the clones made of it, one per marked object (kept by object id, so that a pooled
// object reused under another id gets a fresh marker).
struct hud_frame_t {
  struct instance_t {
    null_object_c* clone = nullptr;
    bool in_main_scene = false;
    // The clone's "shield" and "energy" children, found once.
    null_object_c* shield_bar = nullptr;
    null_object_c* energy_bar = nullptr;
  };
  null_object_c* prototype = nullptr;
  bool in_main_scene = false;  // otherwise in the HUD scene, which owns it
  std::map<int32_t, instance_t> instances;
};

struct hud_panel_t {
  vector2_c position;
  vector2_c extent;
};

struct hud_message_t {
  std::u16string text;  // with the line breaks WrapText made
  int32_t panel = 0;
  int32_t font = 0;
  vector3_c colour;
  float duration = 0.0f;
  float start = 0.0f;
  int32_t id = 0;
};

struct hud_weapon_sound_t {
  float threshold = 0.0f;
  sound_params_c sounds;
};

struct hud_weapon_sounds_t {
  std::vector<hud_weapon_sound_t> entries;
  int32_t current = -1;
};

struct mission_target_icon_t {
  null_object_c* icon = nullptr;    // in the HUD scene while the icon lives, then pooled
  null_object_c* border = nullptr;  // the same, or none
  geom_object_c* layer = nullptr;   // "icon_proto:Layer1" inside the icon object
  int32_t kind = 0;
  int32_t id = 0;
  float width = 0.0f;
  float height = 0.0f;
  int32_t flags = 0;
  std::vector<int32_t> objects;  // object ids
  // Objects that left the game: they count as destroyed, and their ids, never given again, are let go.
  int32_t gone = 0;
  int32_t number = -1;
  float blink = 0.0f;
};

class hud_c {
 public:
  static constexpr int32_t k_first_message_id = 5;
  static constexpr int32_t k_icon_border = 1, k_icon_count = 2, k_icon_remove = 4;
  // Kept below this many records: a definition file cannot make the table take all memory.
  static constexpr int32_t k_weapon_sound_records = 256;

  hud_c();
  ~hud_c();
  hud_c(const hud_c&) = delete;
  hud_c& operator=(const hud_c&) = delete;

  // The definition file: file_error_c, command_error_c and the weapon-layer errors leave with what was applied so far
  // kept.
  void LoadDefinition(const char* _path);
  void Reset();
  void Process(float _time, bool _sight_allowed);
  void SelectSight(int32_t _key);
  void Show(bool _show) { hidden_ = !_show; }
  bool IsHidden() const { return hidden_; }
  void Shock(float _duration, float _strength);
  void SetViewModel(const char* _name, const vector3_c& _rotation_a, const vector3_c& _rotation_b,
                    const vector2_c& _rotation_rates, const vector3_c& _position_a, const vector3_c& _position_b,
                    const vector2_c& _position_rates);
  void RenderViewModel();
  void Render(bool _draw_scene);

  // Definition handlers.
  null_object_c* AddLayer(const char* _file);
  static null_object_c* FindLayer(const aggregate_c* _aggregate, const char* _name);
  void AddAnimLayer(std::vector<hud_anim_layer_t>& _list, const char* _name, float _from, float _to);
  void AddTalkingHead(const char* _file, float _x, float _y, float _width, float _height);
  void AddFrame(const char* _file, int32_t _key, aggregate_c* _parent);
  void AddFont(const char* _face, float _size, bool _bold, bool _italic);
  void AddPanel(const vector2_c& _position, const vector2_c& _extent);
  void AddWeaponLayer(const char* _layer, const char* _charging_layer, float _from, float _to);
  void AddWeaponSound(int32_t _index, float _step, int32_t _count, const char* _name);

  // What the player's aircraft and gun write each frame.
  void SetEnergy(float _value) { energy_ = _value; }
  void SetShield(float _value) { shield_ = _value; }
  void SetSpeed(float _value) { speed_ = _value; }
  void SetBoost(float _value) { boost_ = _value; }
  float GetEnergy() const { return energy_; }
  float GetShield() const { return shield_; }
  float GetSpeed() const { return speed_; }
  float GetBoost() const { return boost_; }
  const vector3_c& GetFlightPosition() const { return flight_position_; }
  const euler_c& GetFlightOrientation() const { return flight_orientation_; }
  void SetFlightData(float _x, float _y, float _z, float _heading, float _pitch, float _bank);
  void SetWeaponState(float _time, float _ammunition, float _charge, int32_t _layer);
  void ClearWeaponState(float _time);
  void SetWeaponSoundLevel(int32_t _layer, float _charge);
  void SetWeaponCursor(const std::vector<game_object_c*>&, int32_t) {}
  int32_t FindWeaponSound(int32_t _layer, float _value) const;
  static void UpdateAnimLayers(const std::vector<hud_anim_layer_t>& _list, float _value, float _time);
  void UpdateCompass();

  // Messages.
  int32_t ShowMessage(const std::u16string& _text, int32_t _panel, int32_t _font, const vector3_c& _colour,
                      int32_t _talking_head, const char* _speech, float _duration, bool _only_when_none_shown);
  bool IsMessageShown(int32_t _id) const;
  void PauseSpeech(bool _pause);
  void ProcessMessages(float _time);
  void RenderMessages();
  std::u16string WrapText(const std::u16string& _text, int32_t _panel, int32_t _font) const;
  float DrawMessage(const hud_message_t& _message, font_c* _font, const vector2_c& _position);

  // Targets and icons.
  void ResetTargetMarkers();
  void UpdateTargets(const std::vector<game_object_c*>& _targets, float _time);
  void PlaceTargetMarker(game_object_c* _target);
  game_object_c* GetLockedTarget() const;
  int32_t AddMissionTargetIcon(int32_t _kind, const char* _image, int32_t _flags,
                               const std::vector<game_object_c*>& _objects, int32_t _id);
  void ChangeMissionTargetIcon(int32_t _id, const char* _image);
  void RemoveMissionTargetIcon(int32_t _id);
  void LayoutMissionTargetIcons();
  void UpdateMissionTargetIcons(float _time);
  void RenderIconNumbers();
  static null_object_c* FindChild(const aggregate_c* _aggregate, const char* _prefix);

  // Draws once, into the frame being drawn, what the HUD shows only later: its hidden layers and frames, the lock-on
  // frame, the talking heads, a mission icon with each of the images (the first with a border), blinking and still,
  // and a line in each font; then leaves the HUD as it was.
  void WarmUpDraws(const std::vector<std::string>& _icon_images);

  // Read access for the game and the tests.
  scene_c* GetScene() const { return scene_; }
  light_c* GetLight() const { return light_; }
  const vector3_c& GetLightDirection() const { return light_direction_; }
  null_object_c* GetSecondaryCameraLayer() const { return secondary_layer_; }
  const std::map<int32_t, hud_frame_t>& GetFrames() const { return frames_; }
  const std::map<string_c, null_object_c*>& GetViews() const { return views_; }
  const std::vector<font_c*>& GetFonts() const { return fonts_; }
  const std::vector<hud_panel_t>& GetPanels() const { return panels_; }
  const std::vector<scene_c*>& GetTalkingHeads() const { return talking_heads_; }
  int32_t GetCurrentTalkingHead() const { return head_index_; }
  const std::vector<hud_message_t>& GetMessages() const { return messages_; }
  sound_source_c* GetSpeech() const { return speech_; }
  sound_source_c* GetPreviousSpeech() const { return previous_speech_; }
  const std::vector<mission_target_icon_t>& GetIcons() const { return icons_; }
  const std::vector<null_object_c*>& GetWeaponLayers() const { return weapon_layers_; }
  const std::vector<hud_anim_layer_t>& GetWeaponChargingLayers() const { return weapon_charging_layers_; }
  std::vector<hud_weapon_sounds_t>& WeaponSounds() { return weapon_sounds_; }
  null_object_c* GetLockOnFrame() const { return lock_frame_; }
  float GetLockTimer() const { return lock_timer_; }
  bool IsLocked() const { return locked_; }
  sound_source_c* GetLockingSound() const { return locking_sound_; }
  sound_source_c* GetLockedSound() const { return locked_sound_; }
  int32_t GetSightKey() const { return sight_key_; }
  scene_c* GetViewModel() const { return view_model_; }
  bool IsCursorShown() const { return cursor_shown_; }
  bool IsCentreCursor() const { return centre_cursor_; }
  bool IsAvengerControl() const { return avenger_control_; }
  bool IsAlwaysLocked() const { return always_locked_; }
  bool AreFramesShown() const { return show_frames_; }

  // The lists the definition fills, by name.
  std::vector<hud_anim_layer_t> energy_layers, compass_layers, altitude_layers, shield_layers, overheat_layers,
      speed_layers, boost_layers, ammo_layers, charging_layers;

 private:
  static constexpr const char* k_icon_file = "data\\hud\\ikonki\\icon_proto.z3k";
  static constexpr const char* k_border_file = "data\\hud\\ikonki\\border.z3k";
  static constexpr const char* k_icon_layer = "icon_proto:Layer1";

  void ApplyCommand(const char* _keyword, const class script_command_c& _command);
  void AddView(const char* _name, const char* _file);
  void AddLight(const vector3_c& _colour, float _intensity, int32_t _diffuse, int32_t _specular,
                const vector3_c& _direction);
  void SetLockOnFrame(const char* _frame, const char* _locking, const char* _locked);
  // Frames and icons bring no lights or cameras into the HUD scene.
  static void DeleteLightsAndCameras(aggregate_c* _aggregate);
  void DropFrame(hud_frame_t& _frame);
  void DropInstance(const hud_frame_t::instance_t& _instance);
  void ForgetSceneReferences();
  void DeleteSpeech(sound_source_c*& _speech);
  bool SetupTargetProjection();
  static void UpdateMarkerBars(const hud_frame_t::instance_t& _marker, const game_object_c* _target, float _now);
  void ProcessSight();
  void ProcessViewModel(float _time);
  void ProcessLockOn();
  void StopLockSound(sound_source_c* _sound, bool& _started);
  void SetIconImage(mission_target_icon_t& _icon, const char* _image);
  // A new icon's border scale, layer and image.
  void DressIcon(mission_target_icon_t& _icon, const char* _image);
  // Blinks the icon and its border.
  static void SetIconDissolve(const mission_target_icon_t& _icon, float _dissolve);
  null_object_c* TakeIconObject(std::vector<null_object_c*>& _pool, const char* _file);
  void RenderLabels();
  game_object_c* ObjectOfId(int32_t _id) const;

  // Icons.
  float icon_unit_ = 0.05f;
  std::vector<null_object_c*> icon_pool_, border_pool_;  // owned while pooled
  std::vector<mission_target_icon_t> icons_;
  // Locked target, by object id.
  int32_t locked_target_ = 0;
  bool hidden_ = false;
  // Gauges.
  float energy_ = 1.0f, shield_ = 1.0f, speed_ = 0.0f, boost_ = 0.0f;
  bool centre_cursor_ = false;
  scene_c* scene_ = nullptr;
  light_c* light_ = nullptr;
  vector3_c light_direction_{0.0f, 0.0f, 0.0f};
  bool show_frames_ = false;
  null_object_c* secondary_layer_ = nullptr;
  // Lock-on.
  null_object_c* lock_frame_ = nullptr;
  float lock_timer_ = 0.0f;
  bool locked_ = false;
  sound_source_c* locking_sound_ = nullptr;  // owned
  sound_source_c* locked_sound_ = nullptr;   // owned
  bool locked_sound_started_ = false, locking_sound_started_ = false;
  bool always_locked_ = false, avenger_control_ = false, cursor_shown_ = true;
  std::map<string_c, null_object_c*> views_;  // owned
  int32_t sight_key_ = -1;
  int32_t up_action_ = -1, left_action_ = -1;
  vector3_c flight_position_{0.0f, 0.0f, 0.0f};
  euler_c flight_orientation_;
  bool drawn_last_frame_ = false;
  // The view model, from the resource pool.
  scene_c* view_model_ = nullptr;
  vector3_c rotation_a_{0.0f, 0.0f, 0.0f}, rotation_b_{0.0f, 0.0f, 0.0f};
  vector2_c rotation_rates_{0.0f, 0.0f}, rotation_input_{0.0f, 0.0f};
  vector3_c base_position_{0.0f, 0.0f, 0.0f};
  vector3_c position_a_{0.0f, 0.0f, 0.0f}, position_b_{0.0f, 0.0f, 0.0f};
  vector2_c position_rates_{0.0f, 0.0f}, position_input_{0.0f, 0.0f};
  float shock_start_ = 0.0f, shock_duration_ = -1.0f, shock_strength_ = 1.0f;
  // Messages.
  std::vector<hud_message_t> messages_;
  std::vector<font_c*> fonts_;           // owned
  std::vector<scene_c*> talking_heads_;  // owned
  int32_t head_index_ = -1;
  float head_start_ = 0.0f, head_duration_ = 0.0f;
  std::vector<hud_panel_t> panels_;
  sound_source_c* speech_ = nullptr;           // owned
  sound_source_c* previous_speech_ = nullptr;  // owned
  int32_t next_message_id_ = k_first_message_id;
  // Weapons.
  std::vector<null_object_c*> weapon_layers_;
  std::vector<hud_anim_layer_t> weapon_charging_layers_;
  std::vector<hud_weapon_sounds_t> weapon_sounds_;
  std::map<int32_t, hud_frame_t> frames_;
  // The projection of the last UpdateTargets.
  matrix4x4_c marker_projection_;
  euler_c facing_;
  vector3_c camera_position_{0.0f, 0.0f, 0.0f};
};
