// A playing state for tests: every operation is logged by name in calls (with its text argument, if any) and
// answers a neutral value; it is the current level, for the shell and for the game world, while it lives.
#pragma once

#include <string>
#include <vector>

#include "shell/state_game.h"
#include "world/class_id.h"

// Tests create one, let the application or their own code call it, and compare calls with the
// lines they expect. It can also be used with no application, by calling Enter and Tick directly.
// The fields behind the queries are inherited, not declared here.
class test_level_c : public state_game_c {
 public:
  // The default id is the one made from "level", so switching the application to that id finds
  // this object.
  explicit test_level_c(uint32_t _id = MakeClassId("level"));
  // Unregisters the state and withdraws it as the world's level, unless another has taken that
  // place.
  ~test_level_c() override;

  // Logs the argument, with "(null)" for a null pointer.
  void Enter(const char* _mission_file) override;
  void Leave() override;
  // Counts the frame through the base state but does not move the level's time.
  void Tick(float _time) override;
  void Pause(bool _lost_focus) override;

  // The corners are not logged; only the call itself shows.
  void GameArea(const vector3_c& _min, const vector3_c& _max) override;
  bounding_box_c GetGameArea() override;
  void ShowIngameMenu(bool _open) override;
  // Always true.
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
  // The result appears in the log, the delay does not.
  void SetMissionResult(int _result, float _delay) override;
  game_camera_controller_c* GetCameraController() override;
  void SetDustEffect(const char* _name, float _a, float _b, float _c, float _d) override;
  bool IsAiDebugOn() override;

  float GetLevelTime() override;
  float GetFrameTime() override;
  camera_c* GetCamera() override;
  // Always null, so callers under test take their path without a second camera.
  camera_c* GetAlternativeCamera() override;
  scene_c* GetMainScene() override;
  void AddToMainScene(null_object_c* _object) override;
  void RemoveFromMainScene(null_object_c* _object) override;
  game_object_c* GetPlayerObject() override;
  gom_c* GetObjectManager() override;
  event_scheduler_c* GetScheduler() override;
  effect_spawner_c* GetEffectSpawner() override;
  collision_system_c* GetCollisionSystem() override;
  neSimulator* GetPhysicsSimulator() override;
  bool IsCollisionDebugOn() override;
  // Zero for every distance.
  float GetShotDispersion(float _distance) override;
  float GetRestitutionCoeff() override;
  float GetMaxAngleDelta() override;
  float GetDestructionCoeff() override;
  float GetMaxDestruction() override;
  float GetPlayerDestructionCoeff() override;
  float GetPlayerMaxDestruction() override;

  // One line per call, in call order. Nothing here empties it, so a test that wants only later
  // calls clears it first.
  std::vector<std::string> calls;

 private:
  // A null text, the default, logs the name alone.
  void Log(const char* _operation, const char* _text = nullptr);
};
