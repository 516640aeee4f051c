// The lens flare: a camera-facing sprite that keeps a size of its own on screen, fades toward the screen edges and
// with occlusion, and carries secondary flares, the ghost images lined up through the centre of the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.h"
#include "z3k/record.h"
#include "z3k/sprite.h"

class aggregate_c;
class camera_c;

// Render flag bits of flares (on top of the sprite's).
enum flare_flag_e : uint32_t {
  k_flare_fade_off_screen = 0x10000,     // fades out beyond the screen edges
  k_flare_fade_with_distance = 0x20000,  // shrinks on screen with depth
};

// Channel id of the intensity.
constexpr uint32_t k_channel_flare_intensity = 47;

class flare_c : public sprite_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("FLRE");
  static constexpr uint32_t k_version = 7;

  // The sprite part, additive, without depth test.
  flare_c(const string_c& _name, renderer_c* _renderer);
  // The map is cloned and the secondaries are copied whole.
  flare_c(const flare_c& _other);
  ~flare_c() override;

  const char* GetClassName() const override { return "flare_c"; }

  // Keeps the local time, which the secondaries are animated with.
  float Animate(float _time) override;
  flare_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  void SetRenderer(renderer_c* _renderer) override;
  const bounding_box_c& GetBoundingBox() const override { return Cube(); }
  // Always faces the camera, stretched by the distortion factor and sized by the screen scale.
  void UpdateViewMatrix(const entity_c* _camera) override;
  // Refused behind the near plane, beyond the far plane and when invisible; places and collects the secondaries.
  bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) override;
  void Render(int _pass) override;
  map_c* GetColorMap() const override { return flare_map; }

  // 1 inside the screen, falling to 0 over the fifth of a screen half beyond each edge, for a view-space point.
  static float EdgeFade(const camera_c& _camera, const vector3_c& _p);
  float GetVisibility(const camera_c& _camera, const vector3_c& _p) const;
  float GetScreenScale(const camera_c& _camera, const vector3_c& _p, float _visibility) const;

  // Moves the intensity by _step toward 0 when one of _occluders hides the flare from the camera, else toward 1.
  void UpdateOcclusion(const std::vector<null_object_c*>& _occluders, const camera_c& _camera, float _step);

  // A still map of the image file (never compressed), clamped at the edges; a null or empty name removes it.
  void SetColorMap(const char* _file_name);
  // The flare, or none when it already belongs to an aggregate.
  flare_c* AddSecondary(flare_c* _flare);
  null_object_c* RemoveSecondary(null_object_c* _object);
  uint32_t GetSecondaryCount() const;
  object_list_t::const_iterator GetFirstSecondary() const;
  object_list_t::const_iterator GetSecondaryEnd() const;
  aggregate_c* GetSecondaries() const { return secondaries.get(); }

  float GetIntensity() const { return intensity; }
  void SetIntensity(float _intensity) { intensity = _intensity; }
  float* IntensityAddress() { return &intensity; }
  // The channel table's resolver for this class's range, registered by Z3kStartup; null for objects of another class.
  static float* ChannelFieldOf(channel_animation_c& _object, uint32_t _index);
  float GetNominalDistance() const { return nominal_distance; }
  void SetNominalDistance(float _distance) { nominal_distance = _distance; }
  float GetDistortionFactor() const { return distortion_factor; }
  void SetDistortionFactor(float _factor) { distortion_factor = _factor; }
  float GetOffset() const { return offset; }
  void SetOffset(float _offset) { offset = _offset; }
  float GetScreenScaleValue() const { return screen_scale; }
  float GetTime() const { return time; }

  static flare_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  // The FLRE body: the sprite body as a block, the four values, then "colr" chunks and secondary records in any
  // order. Reading drops the map and the secondaries first.
  void ReadBody(ifs_file_c& _body) { ReadBody(_body, 0); }

 private:
  // _depth: how many flares hold this one.
  void ReadBody(ifs_file_c& _body, int _depth);
  void PlaceSecondaries(object_list_t _lists[4], scene_c* _scene, const camera_c& _camera, const vector3_c& _p,
                        float _visibility);

  map_c* flare_map = nullptr;
  float intensity = 1.0f;
  float nominal_distance = 1.0f;
  float distortion_factor = 1.0f;
  std::unique_ptr<aggregate_c> secondaries;
  float offset = 0.0f;
  float screen_scale = 1.0f;
  float time = 0.0f;
};
