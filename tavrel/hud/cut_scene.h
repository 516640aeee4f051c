// A short scripted sequence inside a level: an animated engine scene joins the main scene, the game camera takes
// over the scene's camera, game objects named like scene objects follow their animation, and timed commands act on
// game objects. The playing state owns at most one, steps it once a frame and deletes it when it has ended.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "world/class_id.h"

class entity_c;
class game_object_c;
class scene_c;
class script_command_c;

// One timed command of a cut-scene file; it runs in every step of its window.
class cut_scene_command_c {
 public:
  virtual ~cut_scene_command_c();
  virtual void Execute(float _time) = 0;
  // Reads the command's own parameters (from the fourth on).
  virtual void Init(const script_command_c& _command) = 0;

  float start_time = 0.0f;
  float end_time = 0.0f;
};

// Hits its victim until it is destroyed.
class die_command_c : public cut_scene_command_c {
 public:
  void Execute(float _time) override;
  void Init(const script_command_c& _command) override;

  // Kept by id: a victim killed and reused from the pool under another id is no longer found.
  int32_t victim_id = 0;
};

// Names a shooter, a weapon and a target or a direction; it fires nothing.
class shoot_command_c : public cut_scene_command_c {
 public:
  void Execute(float _time) override;
  void Init(const script_command_c& _command) override;

  int32_t shooter_id = 0;
  class_id_t weapon_class = 0;
  class_id_t weapon_subtype = 0;
  int32_t target_id = 0;
  vector3_c direction;  // unit length or zero
};

class cut_scene_c {
 public:
  // Reads the file; every error of the file is thrown from here, with nothing left behind.
  explicit cut_scene_c(const char* _file_name);
  // Gives the bound objects their steering back and the scene back to the registry.
  ~cut_scene_c();
  cut_scene_c(const cut_scene_c&) = delete;
  cut_scene_c& operator=(const cut_scene_c&) = delete;

  void Init(const char* _file_name);
  // One "command" line.
  void AddCommand(const script_command_c& _command);
  // One step at the mission time; true once the scene's animation has run to its end.
  bool Process(float _time);

  scene_c* GetScene() const { return scene_; }
  const std::vector<std::pair<entity_c*, int32_t>>& GetBoundObjects() const { return bound_; }
  const std::vector<cut_scene_command_c*>& GetCommands() const { return commands_; }
  float GetStartTime() const { return start_time_; }
  float GetDuration() const { return duration_; }

 private:
  // Takes the scene out of the main scene and back to the registry.
  void ReleaseScene();
  void Release();

  scene_c* scene_ = nullptr;
  // Scene entities and the ids of the game objects that follow them.
  std::vector<std::pair<entity_c*, int32_t>> bound_;
  std::vector<cut_scene_command_c*> commands_;
  float start_time_ = -1.0f;
  float duration_ = 0.0f;
};

// A new command for the name (letter case ignored), or null.
cut_scene_command_c* CreateCutSceneCommand(const char* _name);
// The game object of that name (letter case ignored) among the objects of the class its first four characters
// name, or null.
game_object_c* GetGameObjectForName(const char* _name);
