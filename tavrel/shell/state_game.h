// The playing state as the libraries above the shell see it: every member the game reads directly, and every
// operation, pure virtual; the bodies live with the game. Exactly one exists, reached through g_current_level from
// its construction to its destruction.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/random.h"
#include "core/string.h"
#include "core/vector.h"
#include "shell/app_state.h"
#include "world/world_level.h"

class bounding_box_c;
class camera_c;
class collision_system_c;
class cut_scene_c;
class effect_instance_c;
class effect_spawner_c;
class event_scheduler_c;
class flare_c;
class font_c;
class game_camera_controller_c;
class game_object_c;
class game_systems_c;
class gom_c;
class grass_c;
class hud_c;
class menu_manager_c;
class mission_script_c;
class neSimulator;
class null_object_c;
class profiler_c;
class resource_registry_tmpl_c;
class scene_c;
class terrain_object_c;
struct event_t;

// The tuning values of "data\\common\\common_params.txt", at the values the constructor gives them.
struct level_params_t {
  float min_dispersion = 1.0f;
  float max_dispersion = 1.5f;
  float global_force_easy = 0.9f;
  float global_force_normal = 0.7f;
  float global_force_hard = 0.5f;
  float unfailing_distance = 10.0f;
  float failing_distance = 60.0f;
  float restitution_coeff = 1.0f;
  float max_angle_delta = 1.7278f;
  float destruction_coeff = 1.0f;
  float max_destruction = 30.0f;
  float player_destruction_coeff = 5.0f;
  float player_max_destruction = 60.0f;
  float blur_min_speed = 100.0f;
  float blur_intensity_factor = 0.0012f;
  float blur_min_intensity = 0.0001f;
  float glow_blend = 0.75f;
  float glow_intensity = 0.5f;
};

class state_game_c : public app_state_c, public world_level_c {
 public:
  explicit state_game_c(uint32_t _id);
  // Clears g_current_level. The most-derived destructor calls Unregister first, so leaving comes before clean-up.
  ~state_game_c() override;

  // Loads and starts the mission of the script file; an empty name builds the level without one.
  void Enter(const char* _mission_file) override = 0;
  // Destroys everything the level made.
  void Leave() override = 0;
  // One frame of the level.
  void Tick(float _time) override = 0;
  // Focus changes from the application.
  void Pause(bool _lost_focus) override = 0;

  // The playfield, once per level; "state_game_c::GameArea() called 2nd time" after that.
  virtual void GameArea(const vector3_c& _min, const vector3_c& _max) = 0;
  // The box of the object manager's octree; an error before GameArea.
  virtual bounding_box_c GetGameArea() = 0;

  // In-game menus.
  virtual void ShowIngameMenu(bool _open) = 0;
  // False when the player left the level through a menu.
  virtual bool ProcessIngameMenus(float _time) = 0;
  virtual void RenderIngameMenus() = 0;
  virtual void BackToMenu() = 0;
  virtual void ExitGame() = 0;

  // Services for mission commands and game objects.
  virtual void SetPaused(bool _paused) = 0;
  virtual void SetUserGameArea(const vector3_c& _min, const vector3_c& _max) = 0;
  virtual void SetCameraParams(float _zoom, float _near, float _far) = 0;
  virtual void CorrectFog(bool _on, const vector3_c& _colour, float _start, float _end) = 0;
  virtual void SetFog(float _low, float _high, const vector3_c& _low_colour, const vector3_c& _high_colour,
                      const vector2_c& _low_range, const vector2_c& _high_range) = 0;
  virtual void SetDynamicFog(bool _on) = 0;
  virtual void SetStarsEffect(const char* _file, float _distance) = 0;
  virtual void SetCameraTarget(game_object_c* _target) = 0;
  virtual void ResetCamera() = 0;
  virtual void DetachCameraTarget() = 0;
  virtual void SetSecondaryCameraTarget(game_object_c* _target, bool _force) = 0;
  virtual void ShowCutSceneCurtains(bool _show) = 0;
  virtual void StartHalu() = 0;
  virtual void StopHalu() = 0;
  virtual void FadeScreen(float _duration) = 0;
  virtual void PlayCutScene(const char* _name) = 0;
  virtual void LoadHud(const char* _file) = 0;
  virtual void SetAmbientScene(const char* _file) = 0;
  virtual void CreateMergedVisual(flare_c* _flare) = 0;
  virtual void LoadPlanet(const char* _file, bool _flag) = 0;
  virtual void BuildTerrainPhysicsMesh(terrain_object_c* _terrain) = 0;
  virtual void DisableSteering(int _disabled) = 0;
  virtual void SendScriptEvent(const event_t& _event) = 0;
  virtual void SetMissionResult(int _result, float _delay) = 0;
  virtual game_camera_controller_c* GetCameraController() = 0;
  virtual void SetDustEffect(const char* _name, float _a, float _b, float _c, float _d) = 0;
  virtual bool IsAiDebugOn() = 0;

  // What the game world asks of the level.
  float GetLevelTime() override = 0;
  float GetFrameTime() override = 0;
  camera_c* GetCamera() override = 0;
  camera_c* GetAlternativeCamera() override = 0;
  scene_c* GetMainScene() override = 0;
  void AddToMainScene(null_object_c* _object) override = 0;
  void RemoveFromMainScene(null_object_c* _object) override = 0;
  game_object_c* GetPlayerObject() override = 0;
  gom_c* GetObjectManager() override = 0;
  event_scheduler_c* GetScheduler() override = 0;
  effect_spawner_c* GetEffectSpawner() override = 0;
  collision_system_c* GetCollisionSystem() override = 0;
  neSimulator* GetPhysicsSimulator() override = 0;
  bool IsCollisionDebugOn() override = 0;
  float GetShotDispersion(float _distance) override = 0;
  float GetRestitutionCoeff() override = 0;
  float GetMaxAngleDelta() override = 0;
  float GetDestructionCoeff() override = 0;
  float GetMaxDestruction() override = 0;
  float GetPlayerDestructionCoeff() override = 0;
  float GetPlayerMaxDestruction() override = 0;

  int32_t info_level = 0;  // debug text drawn each frame, 0 to 3
  float frames_range = 750.0f;
  float nearby_query_range = 750.0f;  // half the box in which the player's aircraft and gun look for objects
  bool free_camera_on = false, free_camera_walk = false;
  camera_c* free_camera = nullptr;  // owned by the main scene
  game_object_c* free_camera_orbit_target = nullptr;
  float free_camera_heading = 0.0f, free_camera_pitch = 0.0f, free_camera_bank = 0.0f;
  float orbit_distance = 15.0f, orbit_distance_speed = 0.0f;
  float near_clip = 0.1f, far_clip = 1000.0f;
  float physics_accumulator = 0.0f;  // -1 after Enter
  neSimulator* physics_simulator = nullptr;
  std::unordered_set<void*> physics_blocks;  // every block the physics kit holds
  effect_instance_c* camera_effect = nullptr;
  std::vector<null_object_c*> debug_items;
  mission_script_c* mission_script = nullptr;  // owned
  grass_c* grass = nullptr;                    // owned
  vector3_c user_game_area_min, user_game_area_max, user_game_area_centre;
  scene_c* sky_scene = nullptr;  // owned
  camera_c* sky_camera = nullptr;
  camera_c* secondary_sky_camera = nullptr;
  scene_c* main_scene = nullptr;                          // "game_main_scene", owned
  game_camera_controller_c* camera_controller = nullptr;  // owned
  scene_c* debug_scene = nullptr;                         // owned
  camera_c* debug_camera = nullptr;
  game_object_c* player_aircraft = nullptr;
  game_object_c* player_object = nullptr;
  float default_zoom = 3.2f;  // for a negative zoom; the level's cameras start at 3.2
  null_object_c* planet_root = nullptr;
  null_object_c* planet = nullptr;
  game_object_c* camera_target = nullptr;
  effect_spawner_c* effect_spawner = nullptr;  // owned
  int32_t steering_disabled = 0;
  bool dynamic_fog_on = false;
  vector3_c dynamic_fog_low_colour, dynamic_fog_high_colour;
  vector2_c dynamic_fog_low_range, dynamic_fog_high_range;
  float dynamic_fog_low_height = 0.0f, dynamic_fog_high_height = 0.0f;
  null_object_c* stars_object = nullptr;
  float stars_distance = 0.0f;
  std::vector<flare_c*> level_flares;
  scene_c* hallucination_scene = nullptr;
  float hallucination_end = 0.0f;
  scene_c* curtains_scene = nullptr;
  bool curtains_on = false;
  int32_t up_action = -1, left_action = -1, pause_action = -1;
  bool pause_key_held = false;
  bool camera_steering_on = false;
  float camera_steering_factors[3] = {7.0f, 12.0f, 6.0f};
  gom_c* object_manager = nullptr;                 // owned
  collision_system_c* collision_system = nullptr;  // owned
  hud_c* hud = nullptr;                            // owned
  event_scheduler_c* scheduler = nullptr;          // owned
  font_c* debug_font = nullptr;                    // "Arial", size 7; owned
  float level_start_time = 0.0f;
  float level_time = 0.0f;
  float frame_time = 0.0f;  // 0 while paused
  bool paused = false;
  float lost_time = 0.0f;
  bool paused_before_focus_loss = false;
  game_systems_c* systems;
  float camera_doppler_factor = 0.0f;
  profiler_c* profiler;
  resource_registry_tmpl_c* resources;
  float difficulty_force = 0.5f;
  level_params_t params;
  bool aimed_fire = false;
  float fade_start = 0.0f, fade_duration = 0.0f;
  bool fade_on = false;
  float shadow_intensity = 0.5f;
  random_c random;
  game_camera_controller_c* secondary_camera_controller = nullptr;  // owned
  game_object_c* secondary_target = nullptr;
  float secondary_view_end = 0.0f;
  int32_t ingame_page = 0;  // 0 main, 1 options, 2 controls dialog, 3 exit
  bool escape_pressed = false;
  float press_x = 0.0f, press_y = 0.0f;
  std::vector<string_c> action_names;
  menu_manager_c* ingame_menus = nullptr;  // owned
  bool menus_open = false;
  cut_scene_c* cut_scene = nullptr;  // owned
  bool collision_debug = false, ai_debug = false;
};

// The one playing state while it exists.
extern state_game_c* g_current_level;
