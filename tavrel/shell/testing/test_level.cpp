/*
 * Stands in for the playing state by recording calls instead of running a mission. Each operation
 * goes through Log, which appends one line to calls, and the queries then return an inherited
 * field or a fixed value. Enter, Leave and Tick also run the base state's bookkeeping, so the
 * application can switch to this level like to a real one. The constructor and the destructor keep
 * the world's level pointer in step with the object's life.
 */
#include "shell/testing/test_level.h"

#include "z3k/bounding_box.h"

// The world's pointer is set after the base class is built, and replaces whatever level was set
// before.
test_level_c::test_level_c(uint32_t _id) : state_game_c(_id) { SetWorldLevel(this); }

test_level_c::~test_level_c() {
  // Unregistering may leave the state if it is current. Done here, a virtual Leave still reaches
  // this class; from a base destructor it no longer would.
  Unregister();
  // Cleared only if it still points here, so that a level created later keeps its place.
  if (GetWorldLevel() == this) SetWorldLevel(nullptr);
}

void test_level_c::Log(const char* _operation, const char* _text) {
  // With a text the line is the name, a space and the text, as in "LoadHud a.txt"; with a null
  // text it is the name alone.
  calls.push_back(_text ? std::string(_operation) + " " + _text : std::string(_operation));
}

void test_level_c::Enter(const char* _mission_file) {
  // Calls app_state_c directly, passing over the playing state's own Enter, so that no mission is
  // loaded. The frame count still starts.
  app_state_c::Enter(_mission_file);
  // A null argument is spelled out here, so it can be told from an empty one.
  Log("Enter", _mission_file ? _mission_file : "(null)");
}
void test_level_c::Leave() {
  // Logged before the base state is left, whereas Enter and Tick log after their base call.
  Log("Leave");
  app_state_c::Leave();
}
void test_level_c::Tick(float _time) {
  app_state_c::Tick(_time);
  Log("Tick");
}
// Logs "Pause 1" or "Pause 0" and does not call the base class.
void test_level_c::Pause(bool _lost_focus) { Log("Pause", _lost_focus ? "1" : "0"); }

void test_level_c::GameArea(const vector3_c&, const vector3_c&) { Log("GameArea"); }
bounding_box_c test_level_c::GetGameArea() {
  Log("GetGameArea");
  // A default-built box; the bounds passed to GameArea are not kept.
  return bounding_box_c();
}
void test_level_c::ShowIngameMenu(bool) { Log("ShowIngameMenu"); }
bool test_level_c::ProcessIngameMenus(float) {
  Log("ProcessIngameMenus");
  // Answers true whatever the time passed in.
  return true;
}
void test_level_c::RenderIngameMenus() { Log("RenderIngameMenus"); }
void test_level_c::BackToMenu() { Log("BackToMenu"); }
void test_level_c::ExitGame() { Log("ExitGame"); }
void test_level_c::SetPaused(bool) { Log("SetPaused"); }
void test_level_c::SetUserGameArea(const vector3_c&, const vector3_c&) { Log("SetUserGameArea"); }
void test_level_c::SetCameraParams(float, float, float) { Log("SetCameraParams"); }
void test_level_c::CorrectFog(bool, const vector3_c&, float, float) { Log("CorrectFog"); }
void test_level_c::SetFog(float, float, const vector3_c&, const vector3_c&, const vector2_c&, const vector2_c&) {
  Log("SetFog");
}
void test_level_c::SetDynamicFog(bool) { Log("SetDynamicFog"); }
// The file name is logged and the distance dropped; a null file leaves just the operation's name.
void test_level_c::SetStarsEffect(const char* _file, float) { Log("SetStarsEffect", _file); }
void test_level_c::SetCameraTarget(game_object_c*) { Log("SetCameraTarget"); }
void test_level_c::ResetCamera() { Log("ResetCamera"); }
void test_level_c::DetachCameraTarget() { Log("DetachCameraTarget"); }
void test_level_c::SetSecondaryCameraTarget(game_object_c*, bool) { Log("SetSecondaryCameraTarget"); }
void test_level_c::ShowCutSceneCurtains(bool) { Log("ShowCutSceneCurtains"); }
void test_level_c::StartHalu() { Log("StartHalu"); }
void test_level_c::StopHalu() { Log("StopHalu"); }
void test_level_c::FadeScreen(float) { Log("FadeScreen"); }
void test_level_c::PlayCutScene(const char* _name) { Log("PlayCutScene", _name); }
void test_level_c::LoadHud(const char* _file) { Log("LoadHud", _file); }
void test_level_c::SetAmbientScene(const char* _file) { Log("SetAmbientScene", _file); }
void test_level_c::CreateMergedVisual(flare_c*) { Log("CreateMergedVisual"); }
void test_level_c::LoadPlanet(const char* _file, bool) { Log("LoadPlanet", _file); }
void test_level_c::BuildTerrainPhysicsMesh(terrain_object_c*) { Log("BuildTerrainPhysicsMesh"); }
void test_level_c::DisableSteering(int _disabled) {
  // Keeps the last value as well as logging it, so DisableSteering(2) leaves 2 in the field and
  // "DisableSteering 2" in the list.
  steering_disabled = _disabled;
  Log("DisableSteering", std::to_string(_disabled).c_str());
}
void test_level_c::SendScriptEvent(const event_t&) { Log("SendScriptEvent"); }
// The temporary string lives until Log returns, and Log makes its own copy. The delay is not
// logged.
void test_level_c::SetMissionResult(int _result, float) { Log("SetMissionResult", std::to_string(_result).c_str()); }
game_camera_controller_c* test_level_c::GetCameraController() {
  // Queries are logged like operations, so a test that compares the whole list must expect them
  // too.
  Log("GetCameraController");
  return camera_controller;
}
void test_level_c::SetDustEffect(const char* _name, float, float, float, float) { Log("SetDustEffect", _name); }
bool test_level_c::IsAiDebugOn() {
  Log("IsAiDebugOn");
  return ai_debug;
}

float test_level_c::GetLevelTime() {
  Log("GetLevelTime");
  // The inherited field as it stands; nothing in this class advances it, not even Tick.
  return level_time;
}
float test_level_c::GetFrameTime() {
  Log("GetFrameTime");
  return frame_time;
}
camera_c* test_level_c::GetCamera() {
  Log("GetCamera");
  return free_camera;
}
camera_c* test_level_c::GetAlternativeCamera() {
  Log("GetAlternativeCamera");
  // Always null, unlike GetCamera, which returns the inherited free camera.
  return nullptr;
}
scene_c* test_level_c::GetMainScene() {
  Log("GetMainScene");
  return main_scene;
}
// Only logged: the object is not added to main_scene, even if there is one.
void test_level_c::AddToMainScene(null_object_c*) { Log("AddToMainScene"); }
void test_level_c::RemoveFromMainScene(null_object_c*) { Log("RemoveFromMainScene"); }
game_object_c* test_level_c::GetPlayerObject() {
  Log("GetPlayerObject");
  return player_object;
}
gom_c* test_level_c::GetObjectManager() {
  Log("GetObjectManager");
  return object_manager;
}
event_scheduler_c* test_level_c::GetScheduler() {
  Log("GetScheduler");
  return scheduler;
}
effect_spawner_c* test_level_c::GetEffectSpawner() {
  Log("GetEffectSpawner");
  return effect_spawner;
}
collision_system_c* test_level_c::GetCollisionSystem() {
  Log("GetCollisionSystem");
  return collision_system;
}
neSimulator* test_level_c::GetPhysicsSimulator() {
  Log("GetPhysicsSimulator");
  return physics_simulator;
}
bool test_level_c::IsCollisionDebugOn() {
  Log("IsCollisionDebugOn");
  return collision_debug;
}
float test_level_c::GetShotDispersion(float) {
  Log("GetShotDispersion");
  // No dispersion at any distance, which keeps shots in tests repeatable.
  return 0.0f;
}
float test_level_c::GetRestitutionCoeff() {
  Log("GetRestitutionCoeff");
  // This and the following collision values come from the inherited params, so changing those
  // changes the answers.
  return params.restitution_coeff;
}
float test_level_c::GetMaxAngleDelta() {
  Log("GetMaxAngleDelta");
  return params.max_angle_delta;
}
float test_level_c::GetDestructionCoeff() {
  Log("GetDestructionCoeff");
  return params.destruction_coeff;
}
float test_level_c::GetMaxDestruction() {
  Log("GetMaxDestruction");
  return params.max_destruction;
}
float test_level_c::GetPlayerDestructionCoeff() {
  Log("GetPlayerDestructionCoeff");
  return params.player_destruction_coeff;
}
float test_level_c::GetPlayerMaxDestruction() {
  Log("GetPlayerMaxDestruction");
  return params.player_max_destruction;
}
