// The commands that set up the level around its objects: areas, planet, sky, fog, camera, ground and grass.
#include <iostream>

#include "mission/mission_commands.h"
#include "mission/mission_hud.h"
#include "mission/mission_script.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "z3k/scene.h"
#include "z3k/terrain.h"

namespace {

// "lod_quality"; a level without engine systems counts as the lowest quality.
int32_t LodQuality(state_game_c* _level) { return _level->systems ? _level->systems->GetSettings().detail_quality : 0; }

}  // namespace

Z_MISSION_COMMAND(GameArea) {
  CommandLevel(_state)->GameArea(ReadVector3(_state, 1), ReadVector3(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(UserGameArea) {
  CommandLevel(_state)->SetUserGameArea(ReadVector3(_state, 1), ReadVector3(_state, 2));
  return 0;
}

// At the lowest detail quality a positive quality fog distance takes the place of the script's far
// value. With a quality distance of 400 and a third argument of 1000, quality 0 gets 400 and
// quality 1 gets 1000; a distance of 0 leaves the script's value in force.
Z_MISSION_COMMAND(CameraParams) {
  state_game_c* level = CommandLevel(_state);
  const float zoom = ReadFloat(_state, 1);
  level->default_zoom = zoom;
  const float q = GetQualityFogDistance();
  const float far = LodQuality(level) == 0 && q > 0.0f ? q : ReadFloat(_state, 3);
  level->SetCameraParams(zoom, ReadFloat(_state, 2), far);
  return 0;
}

Z_MISSION_COMMAND(QualityParams) {
  // CameraParams and CorrectFog read this distance when they run and do not look again, so a
  // mission has to call this before them.
  SetQualityFogDistance(ReadFloat(_state, 1));
  return 0;
}

Z_MISSION_COMMAND(CorrectFog) {
  state_game_c* level = CommandLevel(_state);
  const float q = GetQualityFogDistance();
  // The same condition as in CameraParams, so the fog closes at the far distance that command
  // chose: 400 gives fog from 375 to 400.
  if (LodQuality(level) != 0 || q <= 0.0f) return 0;
  vector3_c colour;
  // The scene's present fog colour is handed back with the new distances, so this step moves the
  // fog without recolouring it.
  if (scene_c* scene = level->GetMainScene()) {
    const fog_t& fog = scene->GetFog();
    colour = vector3_c(fog.red, fog.green, fog.blue);
  }
  level->CorrectFog(true, colour, q - 25.0f, q);
  return 0;
}

Z_MISSION_COMMAND(DynamicFog) {
  state_game_c* level = CommandLevel(_state);
  level->SetFog(ReadFloat(_state, 2), ReadFloat(_state, 3), ReadColor255(_state, 4), ReadColor255(_state, 5),
                ReadVector2(_state, 6), ReadVector2(_state, 7));
  level->SetDynamicFog(true);
  return 0;
}

Z_MISSION_COMMAND(Planet) {
  // The flag has to be a non-zero number: Lua's own true reads as 0 here and counts as off.
  CommandLevel(_state)->LoadPlanet(ReadName(_state, 1, "Planet"), ReadNumberFlag(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(AmbientScene) {
  CommandLevel(_state)->SetAmbientScene(ReadName(_state, 1, "AmbientScene"));
  return 0;
}

Z_MISSION_COMMAND(StarsEffect) {
  CommandLevel(_state)->SetStarsEffect(ReadName(_state, 1, "StarsEffect"), ReadFloat(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(DustEffect) {
  // Unlike the name in StarsEffect this one may be absent: lua_tostring then gives null, which is
  // passed on without an error.
  CommandLevel(_state)->SetDustEffect(lua_tostring(_state, 1), ReadFloat(_state, 2), ReadFloat(_state, 3),
                                      ReadFloat(_state, 4), ReadFloat(_state, 5));
  return 0;
}

Z_MISSION_COMMAND(CameraTarget) {
  if (game_object_c* target = GetGameObjectAsGameObject(CommandObjects(_state), ReadInt(_state, 1)))
    CommandLevel(_state)->SetCameraTarget(target);
  return 0;
}

Z_MISSION_COMMAND(CameraReset) {
  CommandLevel(_state)->ResetCamera();
  return 0;
}

namespace {

// A scripted camera move: the target is let go first, then the controller runs from one pose to the other.
int ScriptCamera(lua_State* _state, vector3_c (*_read)(lua_State*, int),
                 void (*_run)(state_game_c*, const vector3_c&, const vector3_c&, float)) {
  state_game_c* level = CommandLevel(_state);
  const vector3_c from = _read(_state, 1);
  const vector3_c to = _read(_state, 2);
  level->DetachCameraTarget();
  _run(level, from, to, ReadFloat(_state, 3));
  return 0;
}

}  // namespace

// Without a camera controller the move itself does nothing, but ScriptCamera has still let the
// target go.
Z_MISSION_COMMAND(CameraRotate) { return ScriptCamera(_state, ReadAnglesDegrees, MissionCameraRotate); }

Z_MISSION_COMMAND(CameraMove) { return ScriptCamera(_state, ReadVector3, MissionCameraMove); }

Z_MISSION_COMMAND(SetFramesRange) {
  CommandLevel(_state)->frames_range = ReadFloat(_state, 1);
  return 0;
}

Z_MISSION_COMMAND(SetShadowIntensity) {
  CommandLevel(_state)->shadow_intensity = ReadFloat(_state, 1);
  return 0;
}

Z_MISSION_COMMAND(SetGroundLevel) {
  SetGlobalGroundLevel(ReadFloat(_state, 1));
  return 0;
}

Z_MISSION_COMMAND(CreateGrass) {
  state_game_c* level = CommandLevel(_state);
  // This comes before the names are read, so at the lowest quality even a call with missing names
  // passes quietly.
  if (LodQuality(level) < 1) return 0;
  // The cast also gives null for a level with no planet, so the terrain has to be in place before
  // the grass is asked for.
  auto* terrain = dynamic_cast<terrain_c*>(level->planet);
  if (!terrain) {
    std::clog << "CreateGrass(): the planet is no terrain" << std::endl;
    return 0;
  }
  grass_args_t args;
  args.density = ReadFloat(_state, 1);
  args.density_map = ReadName(_state, 2, "CreateGrass");
  args.height_map = ReadName(_state, 3, "CreateGrass");
  args.view_radius = ReadFloat(_state, 4);
  args.blade_width = ReadFloat(_state, 5);
  args.blade_height = ReadFloat(_state, 6);
  args.effect = ReadName(_state, 7, "CreateGrass");
  const bounding_box_c& box = terrain->GetBoundingBox();
  MissionCreateGrass(level, box.GetMin(), box.GetMax(), args);
  return 0;
}
