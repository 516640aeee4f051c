// The game's playing state: Enter builds a level (physics, parameters, scenes, cameras, HUD, effects, scheduler,
// menus, the mission and its objects) and Leave takes all of it down again, so that one object serves every
// mission of the program's life. The services missions and game objects call live here too.
#pragma once

#include <cstdint>
#include <string>

#include "game/level_params.h"
#include "mission/mission_script.h"
#include "physics/tokamak.h"
#include "shell/profiler.h"
#include "shell/state_game.h"
#include "world/class_id.h"

class state_game_impl_c : public state_game_c {
 public:
  explicit state_game_impl_c(uint32_t _id = MakeClassId("level"));
  ~state_game_impl_c() override;

  // A throw leaves nothing of the level behind.
  void Enter(const char* _mission_file) override;
  // Also takes down a level half built.
  void Leave() override;
  void Tick(float _time) override;
  void Pause(bool _lost_focus) override;

  void GameArea(const vector3_c& _min, const vector3_c& _max) override;
  bounding_box_c GetGameArea() override;

  void ShowIngameMenu(bool _open) override;
  bool ProcessIngameMenus(float _time) override;
  void RenderIngameMenus() override;
  void BackToMenu() override;
  void ExitGame() override;

  void SetPaused(bool _paused) override;
  void SetUserGameArea(const vector3_c& _min, const vector3_c& _max) override;
  void SetCameraParams(float _zoom, float _near, float _far) override;
  void CorrectFog(bool _on, const vector3_c& _colour, float _start, float _end) override;
  void SetFog(float _low, float _high, const vector3_c& _low_colour, const vector3_c& _high_colour,
              const vector2_c& _low_range, const vector2_c& _high_range) override;
  void SetDynamicFog(bool _on) override;
  void SetStarsEffect(const char* _file, float _distance) override;
  void SetCameraTarget(game_object_c* _target) override;
  void ResetCamera() override;
  void DetachCameraTarget() override;
  void SetSecondaryCameraTarget(game_object_c* _target, bool _force) override;
  void ShowCutSceneCurtains(bool _show) override;
  void StartHalu() override;
  void StopHalu() override;
  void FadeScreen(float _duration) override;
  void PlayCutScene(const char* _name) override;
  void LoadHud(const char* _file) override;
  void SetAmbientScene(const char* _file) override;
  void CreateMergedVisual(flare_c* _flare) override;
  void LoadPlanet(const char* _file, bool _flag) override;
  void BuildTerrainPhysicsMesh(terrain_object_c* _terrain) override;
  void DisableSteering(int _disabled) override;
  void SendScriptEvent(const event_t& _event) override;
  void SetMissionResult(int _result, float _delay) override;
  game_camera_controller_c* GetCameraController() override { return camera_controller; }
  void SetDustEffect(const char* _name, float _a, float _b, float _c, float _d) override;
  bool IsAiDebugOn() override { return ai_debug; }

  float GetLevelTime() override { return level_time; }
  float GetFrameTime() override { return frame_time; }
  camera_c* GetCamera() override;
  camera_c* GetAlternativeCamera() override;
  scene_c* GetMainScene() override { return main_scene; }
  void AddToMainScene(null_object_c* _object) override;
  void RemoveFromMainScene(null_object_c* _object) override;
  game_object_c* GetPlayerObject() override { return player_object; }
  gom_c* GetObjectManager() override { return object_manager; }
  event_scheduler_c* GetScheduler() override { return scheduler; }
  effect_spawner_c* GetEffectSpawner() override { return effect_spawner; }
  collision_system_c* GetCollisionSystem() override { return collision_system; }
  neSimulator* GetPhysicsSimulator() override { return physics_simulator; }
  bool IsCollisionDebugOn() override { return collision_debug; }
  float GetShotDispersion(float _distance) override;
  float GetRestitutionCoeff() override { return params.restitution_coeff; }
  float GetMaxAngleDelta() override { return params.max_angle_delta; }
  float GetDestructionCoeff() override { return params.destruction_coeff; }
  float GetMaxDestruction() override { return params.max_destruction; }
  float GetPlayerDestructionCoeff() override { return params.player_destruction_coeff; }
  float GetPlayerMaxDestruction() override { return params.player_max_destruction; }

  mission_script_holder_c& GetMissionHost() { return mission_host_; }

  // The physics kit's sizes for a level.
  static neSimulatorSizeInfo PhysicsSizes();

  // What the last frame chose and did, for the tests and the profiler's readers.
  bool LastFrameBlurred() const { return last_blur_; }
  bool LastFrameGlowed() const { return last_glow_; }
  bool SecondaryShown() const { return secondary_shown_; }
  int64_t SimulatedSteps() const { return simulated_steps; }
  // The debug keys' values for the player objects.
  bool DebugInvulnerable() const { return debug_invulnerable_; }
  int32_t DebugMode() const { return debug_mode_; }
  float DebugFactor() const { return debug_factor_; }

 private:
  void Init(const char* _mission_file);
  void Teardown();
  void FindActions();
  void FindPlayer();
  void DeleteScenes();
  void DestroyPhysics();
  void LoadIngameMenus();
  // In the first frame, before it draws: draws every model the level's types name, and what the HUD shows only
  // later, once, unseen.
  void WarmUpDraws();
  int32_t StepPhysics();
  void ProcessCameras();
  void UpdateFreeCamera();
  void FreeCameraFromGameCamera();
  void ProcessDebugKeys(const struct app_input_t& _input);
  bool HasMissionResult() const;
  void MenuMouseInput();
  bool ProcessMainPage();
  void ProcessOptionsPage();
  void ProcessControlsDialog();
  bool ProcessExitPage();
  bool Activated(const char* _page, const char* _control) const;
  void FillControlsList();

  mission_script_holder_c mission_host_{this};
  std::string mission_file_;  // for the warm-up, which reads the files it names
  float up_value_ = 0.0f, left_value_ = 0.0f, up_delta_ = 0.0f, left_delta_ = 0.0f;
  bool steer_ = false, secondary_shown_ = false, last_blur_ = false, last_glow_ = false;
  int64_t simulated_steps = 0;
  bool debug_invulnerable_ = false;
  int32_t debug_mode_ = 0;
  float debug_factor_ = 1.0f;
  std::vector<profile_block_t> frame_statistics_;
};
