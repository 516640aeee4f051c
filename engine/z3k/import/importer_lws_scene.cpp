// The keyword loop of a LightWave scene file and the keywords of the scene itself.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/file_path.h"
#include "core/lua_state.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/import/import_path.h"
#include "z3k/import/importer_lws.h"
#include "z3k/light.h"
#include "z3k/scene.h"

namespace {

enum lws_keyword_e {
  k_lws_first_frame,
  k_lws_last_frame,
  k_lws_frame_step,
  k_lws_preview_first_frame,
  k_lws_preview_last_frame,
  k_lws_preview_frame_step,
  k_lws_frames_per_second,
  k_lws_ambient_color,
  k_lws_ambient_intensity,
  k_lws_backdrop_color,
  k_lws_fog_type,
  k_lws_fog_min_distance,
  k_lws_fog_max_distance,
  k_lws_fog_color,
  k_lws_backdrop_fog,
  k_lws_bg_image,
  k_lws_fg_image,
  k_lws_fg_dissolve,
  k_lws_current_camera,
};

// Keywords are matched byte for byte: another letter case is no keyword.
const std::unordered_map<std::string_view, lws_keyword_e>& SceneKeywords() {
  static const std::unordered_map<std::string_view, lws_keyword_e> keywords = {
      {"FirstFrame", k_lws_first_frame},
      {"LastFrame", k_lws_last_frame},
      {"FrameStep", k_lws_frame_step},
      {"PreviewFirstFrame", k_lws_preview_first_frame},
      {"PreviewLastFrame", k_lws_preview_last_frame},
      {"PreviewFrameStep", k_lws_preview_frame_step},
      {"FramesPerSecond", k_lws_frames_per_second},
      {"AmbientColor", k_lws_ambient_color},
      {"AmbientIntensity", k_lws_ambient_intensity},
      {"BackdropColor", k_lws_backdrop_color},
      {"FogType", k_lws_fog_type},
      {"FogMinDistance", k_lws_fog_min_distance},
      {"FogMaxDistance", k_lws_fog_max_distance},
      {"FogColor", k_lws_fog_color},
      {"BackdropFog", k_lws_backdrop_fog},
      {"BGImage", k_lws_bg_image},
      {"FGImage", k_lws_fg_image},
      {"FGDissolve", k_lws_fg_dissolve},
      {"CurrentCamera", k_lws_current_camera},
  };
  return keywords;
}

// Channel ids of the scene fields that take envelopes.
constexpr uint32_t k_ambient_intensity_channel = k_channel_scene_first + 3;
// The fog distances go through channel fields, not through fog_t as SetFogColor does, because an
// envelope in the file may drive them.
constexpr uint32_t k_fog_near_channel = k_channel_scene_first + 7;
constexpr uint32_t k_fog_far_channel = k_channel_scene_first + 8;
constexpr uint32_t k_foreground_dissolve_channel = k_channel_scene_first + 13;

// Reads the fog, replaces its three colour channels and writes it back, so the other fields of
// fog_t keep their values.
void SetFogColor(scene_c& _scene, const vector3_c& _color) {
  fog_t fog = _scene.GetFog();
  fog.red = _color.x;
  fog.green = _color.y;
  fog.blue = _color.z;
  _scene.SetFog(fog);
}

}  // namespace

// Offers a word to the scene keywords first and to the item keywords only if it is none of them.
// Frame numbers, item records and the current item gather in locals; the time range is set and the
// items are resolved only after the last word.
void importer_lws_c::Load(scene_c* _scene, renderer_c* _renderer) {
  const lua_import_scope_c scripts(path.GetData());
  _scene->SetName(GetBaseName(path.GetData()));
  // Loading replaces the scene's items; each deletion takes the item out of the scene.
  while (camera_c* camera = _scene->GetCamera(0)) delete camera;
  while (light_c* light = _scene->GetLight(0)) delete light;
  while (null_object_c* object = _scene->GetObject(0)) delete object;

  frames_t frames;
  lws_lists_t lists;
  current_t current;
  string_c word;
  while (ReadWord(word)) {
    if (ReadSceneKeyword(word, *_scene, frames)) continue;
    if (ReadItemKeyword(word, lists, current, _renderer)) continue;
    if (std::strcmp(word.GetData(), "//") == 0) RunComment(*_scene, current);
    // Every other word is ignored: headers and numbers no keyword took.
  }
  // Waits for the end of the file because the first frame, the last frame and the rate may come in
  // any order.
  SetTimeRange(*_scene, frames);
  if (const char* problem = ResolveItems(*_scene, lists, frames.current_camera, _renderer)) {
    std::printf("[%s] %s\n", path.GetData(), problem);
  }
  // Bones of objects without geometry have nothing to belong to.
  for (const lws_object_t& record : lists.objects) {
    if (record.geometry) continue;
    for (const lws_bone_weight_t& weight : record.bone_weights) delete weight.bone;
  }
}

// Reads the keyword's values from the same stream as ReadWord. The result is true for a scene
// keyword even if its value was cut short and not stored; false means nothing beyond the word was
// read, so the item keywords can still take it.
bool importer_lws_c::ReadSceneKeyword(const string_c& _word, scene_c& _scene, frames_t& _frames) {
  const auto& keywords = SceneKeywords();
  const auto found = keywords.find(std::string_view(_word.GetData(), _word.GetLength()));
  if (found == keywords.end()) return false;

  // A value cut short by the end of the file is not taken.
  const auto take_frame = [this](float& _target) {
    const int value = GetInt();
    if (!Exhausted()) _target = static_cast<float>(value);
  };
  // Drops the directory stored in the scene file: the separators are made alike, the bare file
  // name is cut out and GetFullPath turns it into a path. Exhausted is tested by the caller, after
  // this read.
  const auto take_image = [this]() {
    string_c clip = GetClip();
    ToBackslashes(clip);
    return GetFullPath(GetFileNamePart(clip.GetData()));
  };
  switch (found->second) {
    case k_lws_first_frame:
    // The preview keywords write the same fields as the plain ones, so whichever comes later in
    // the file wins.
    case k_lws_preview_first_frame:
      take_frame(_frames.first);
      break;
    case k_lws_last_frame:
    case k_lws_preview_last_frame:
      take_frame(_frames.last);
      break;
    case k_lws_frame_step:
    case k_lws_preview_frame_step:
      take_frame(_frames.step);
      break;
    case k_lws_frames_per_second: {
      const float rate = GetFloat();
      // Uses the step read so far, so a FrameStep after this keyword no longer changes the rate. A
      // step of 2 and then 30 frames per second give a rate of 60, and frame 120 falls at 2
      // seconds.
      if (!Exhausted()) _frames.rate = rate * _frames.step;
      break;
    }
    case k_lws_ambient_color: {
      const vector3_c color = GetColor();
      if (!Exhausted()) _scene.SetAmbientColor(color);
      break;
    }
    case k_lws_ambient_intensity:
      ReadFloatChannel(*_scene.GetSceneChannelField(k_ambient_intensity_channel), _scene, 1.0f);
      break;
    case k_lws_backdrop_color: {
      const vector3_c color = GetColor();
      if (!Exhausted()) _scene.SetBackgroundColor(color);
      break;
    }
    case k_lws_fog_type:
      // Nonzero types all switch fog on alike; 0 leaves the flag as it was.
      if (GetInt() != 0) _scene.SetFlag(k_scene_fog, true);
      break;
    case k_lws_fog_min_distance:
      ReadFloatChannel(*_scene.GetSceneChannelField(k_fog_near_channel), _scene, 1.0f);
      break;
    case k_lws_fog_max_distance:
      ReadFloatChannel(*_scene.GetSceneChannelField(k_fog_far_channel), _scene, 1.0f);
      break;
    case k_lws_fog_color: {
      const vector3_c color = GetColor();
      if (!Exhausted()) SetFogColor(_scene, color);
      break;
    }
    case k_lws_backdrop_fog:
      // Copies the backdrop colour set so far; a BackdropColor further down no longer reaches the
      // fog, and a later FogColor replaces the copy.
      if (GetInt() != 0) SetFogColor(_scene, _scene.GetBackgroundColor());
      break;
    case k_lws_bg_image: {
      const file_path_c image = take_image();
      if (!Exhausted()) _scene.SetBackgroundMap(image.GetData());
      break;
    }
    case k_lws_fg_image: {
      const file_path_c image = take_image();
      if (!Exhausted()) _scene.SetForegroundMap(image.GetData());
      break;
    }
    case k_lws_fg_dissolve:
      ReadFloatChannel(*_scene.GetSceneChannelField(k_foreground_dissolve_channel), _scene, 1.0f);
      break;
    case k_lws_current_camera: {
      const int number = GetInt();
      // Only noted here: ResolveItems gets the number once the whole file is read and the items
      // are known.
      if (!Exhausted()) _frames.current_camera = number;
      break;
    }
  }
  return true;
}

void importer_lws_c::SetTimeRange(scene_c& _scene, const frames_t& _frames) {
  // A rate of 0 or less (also from a frame step of 0 before the rate) gives no time per frame: keep the range.
  const float rate = _frames.rate;
  const float r = rate > 0.0f ? 1.0f / rate : 0.0f;
  // Frames become seconds: at a rate of 30, frames 0 to 60 give 0 to 2 seconds.
  const float start = _frames.first * r;
  const float end = _frames.last * r;
  // The negated comparison also catches a rate that is not a number. An infinite rate needs its
  // own test, because its reciprocal is 0 and would give finite times.
  if (!(rate > 0.0f) || !std::isfinite(rate) || !std::isfinite(start) || !std::isfinite(end)) {
    Warn("Invalid frame rate");
    return;
  }
  _scene.SetTimeRange(_scene.GetTimeOffset(), start, end, _scene.IsLooping());
}
