// What the game world asks of the playing state while a level runs: its clocks, cameras and main scene, the player
// object, the level's systems and its tuning values. The playing state implements it and makes it current for the
// level's life; outside a level there is none.
#pragma once

class camera_c;
class collision_system_c;
class effect_spawner_c;
class event_scheduler_c;
class game_object_c;
class gom_c;
class null_object_c;
class neSimulator;
class scene_c;

class world_level_c {
 public:
  virtual ~world_level_c();

  // Seconds of level time, and the difference to the previous tick's time.
  virtual float GetLevelTime() = 0;
  virtual float GetFrameTime() = 0;

  // The game camera: the listener of the world's sounds and the reference point of distance culling.
  virtual camera_c* GetCamera() = 0;
  // The alternative camera while it is switched on, else null.
  virtual camera_c* GetAlternativeCamera() = 0;

  // The level's scene "game_main_scene"; removing an object that is not in it changes nothing.
  virtual scene_c* GetMainScene() = 0;
  virtual void AddToMainScene(null_object_c* _object) = 0;
  virtual void RemoveFromMainScene(null_object_c* _object) = 0;

  // The player's object (may be null) and the level's systems; null when the level has none.
  virtual game_object_c* GetPlayerObject() = 0;
  virtual gom_c* GetObjectManager() = 0;
  virtual event_scheduler_c* GetScheduler() = 0;
  virtual effect_spawner_c* GetEffectSpawner() = 0;
  virtual collision_system_c* GetCollisionSystem() = 0;
  virtual neSimulator* GetPhysicsSimulator() = 0;

  virtual bool IsCollisionDebugOn() = 0;
  // A random dispersion for a shot at _distance.
  virtual float GetShotDispersion(float _distance) = 0;

  // Collision tuning values, each already clamped into its range.
  virtual float GetRestitutionCoeff() = 0;
  virtual float GetMaxAngleDelta() = 0;
  virtual float GetDestructionCoeff() = 0;
  virtual float GetMaxDestruction() = 0;
  virtual float GetPlayerDestructionCoeff() = 0;
  virtual float GetPlayerMaxDestruction() = 0;
};

// The current level, or null outside a level.
world_level_c* GetWorldLevel();
void SetWorldLevel(world_level_c* _level);
