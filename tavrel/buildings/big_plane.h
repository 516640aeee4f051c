// A large scripted aircraft made of separate game objects: its parts (mostly buildings with guns and the engine) are
// created with it, move and turn with it and are destroyed one by one, and its energy follows theirs. It flies along
// a walk path at a fixed speed and tells the mission script when it reaches the end.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/euler.h"
#include "core/local_space.h"
#include "core/vector.h"
#include "world/game_object.h"

class walk_path_c;

struct subobject_desc_t {
  uint32_t class_id = 0;
  uint32_t params_id = 0;
  uint32_t subobject_id = 0;
};

class big_plane_c : public game_object_c {
 public:
  using subobject_map_t = std::map<uint32_t, game_object_c*>;

  big_plane_c() = default;
  ~big_plane_c() override = default;

  float Process(float _time) override;
  void SetName(const char* _name) override;
  void SetScriptState(lua_State* _state) override;
  void SetPosition(const vector3_c& _position) override;
  void SetOrientation(const euler_c& _orientation) override;
  // The damage given is not used: the plane's energy follows the sum of its parts'.
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override;
  void ReadParam(const script_command_c& _command, const string_c& _word) override;

  const subobject_map_t* GetSubObjects() const { return &subobjects_; }
  void SetWalkPath(walk_path_c* _path, uint32_t _mode);
  void SetOrientationWithSubObjects(const euler_c& _orientation);
  void EnableSubObjectWeapon(uint32_t _class_id, uint32_t _params_id, bool _enable);
  void EnableAllSubObjectWeapons(bool _enable);
  vector3_c GetPathPosition(float _fraction) const;

  const std::vector<subobject_desc_t>& GetRecords() const { return records_; }
  float GetPathTime() const { return path_time_; }
  float GetPathSpeed() const { return path_speed_; }
  const local_space_c& GetLocalSpace() const { return local_space_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

 private:
  void CreateParts(const object_init_t* _init);
  void FirstFrame();
  // The running "add_subobject" counter text.
  void AdvanceCounter();

  float last_process_time_ = 0.0f;
  std::vector<subobject_desc_t> records_;
  subobject_map_t subobjects_;
  // Parts in record order, for naming.
  std::vector<game_object_c*> parts_in_order_;
  walk_path_c* walk_path_ = nullptr;
  float path_speed_ = 0.5f;
  local_space_c local_space_;
  bool first_frame_ = true;
  float path_time_ = 0.0f;
  bool end_reported_ = false;
  char counter_[5] = {'0', '0', '0', '1', 0};
};

// The create function registered for "bigp".
basic_game_object_c* CreateBigPlane(const object_init_t* _init);
