// The scene's light source: an entity with a colour and intensity, a type (distant, point or spot), the lighting
// terms it affects, an optional fall-off with distance, spot cone angles and shadow settings. The renderer
// evaluates it; the scene keeps the lights that can contribute each frame.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"
#include "z3k/entity.h"
#include "z3k/record.h"

class ifs_file_c;
class ofs_file_c;

// Light flag bits.
enum light_flag_e : uint32_t {
  k_light_distant = 0x01,
  k_light_point = 0x02,
  k_light_spot = 0x04,
  k_light_type_mask = 0x07,
  k_light_diffuse = 0x08,
  k_light_specular = 0x10,
  k_light_linear_falloff = 0x20,
  k_light_squared_falloff = 0x40,
  k_light_shadows = 0x80,
  // A distant light that affects diffuse and specular lighting.
  k_light_default_flags = 0x19,
};

// Channel ids of the colour (red, green, blue) and the intensity.
constexpr uint32_t k_channel_light_red = 28;
constexpr uint32_t k_channel_light_intensity = 31;

class light_c : public entity_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("LGHT");
  static constexpr uint32_t k_version = 7;

  explicit light_c(const string_c& _name);
  light_c(const light_c& _other);
  // A light of an aggregate leaves its light list first.
  ~light_c() override;

  const char* GetClassName() const override { return "light_c"; }

  // The flag operations keep exactly one type bit and at most one fall-off bit.
  void AddFlags(uint32_t _mask);
  void ClearFlags(uint32_t _mask);
  void ClearAllFlags() { ClearFlags(0xFFFFFFFFu); }
  void SetFlag(uint32_t _mask, bool _on);
  uint32_t GetFlags() const { return light_flags; }
  uint32_t GetFlags(uint32_t _mask) const { return light_flags & _mask; }
  // The first of distant, point and spot set in _type wins; none gives distant.
  void SetType(uint32_t _type);
  uint32_t GetType() const { return light_flags & k_light_type_mask; }
  // A distant light never falls off.
  void SetFalloff(bool _falloff, bool _squared);
  bool HasFalloff() const;
  bool HasLinearFalloff() const;
  bool HasSquaredFalloff() const;
  // How far the light reaches: unbounded (sqrt(FLT_MAX)) without fall-off.
  float GetRange() const;

  // Colour times intensity.
  vector3_c GetColor() const { return color * intensity; }
  const vector3_c& GetBaseColor() const { return color; }
  void SetColor(const vector3_c& _color) { color = _color; }
  float GetIntensity() const { return intensity; }
  void SetIntensity(float _intensity) { intensity = _intensity; }
  float GetFalloffDistance() const { return falloff_distance; }
  // Values at or below 0 are stored as 0.
  void SetFalloffDistance(float _distance);
  float GetInnerConeAngle() const { return inner_cone; }
  float GetOuterConeAngle() const { return outer_cone; }
  // Keeps 0 <= inner <= outer <= pi.
  void SetConeAngles(float _inner, float _outer);
  const vector3_c& GetShadowColor() const { return shadow_color; }
  void SetShadowColor(const vector3_c& _color) { shadow_color = _color; }
  float GetShadowIntensity() const { return shadow_intensity; }
  void SetShadowIntensity(float _intensity) { shadow_intensity = _intensity; }

  // View matrix = GetMatrix x the camera's inverse matrix.
  void UpdateViewMatrix(const entity_c* _camera);
  const matrix4x3_c& GetViewMatrix() const { return view_matrix; }

  // The animatable colour (three floats) and intensity, for the channel table.
  float* ColorAddress() { return &color.x; }
  float* IntensityAddress() { return &intensity; }
  // The channel table's resolver for this class's range, registered by Z3kStartup; null for objects of another class.
  static float* ChannelFieldOf(channel_animation_c& _object, uint32_t _index);

  // The LGHT record.
  void Save(ofs_file_c& _file) const;
  // The LGHT record when it is next in _file; stored values are taken as they are.
  static light_c* Load(ifs_file_c& _file);

 private:
  // The LGHT body: the entity body, then the light's fields in the order Save writes them.
  void ReadBody(ifs_file_c& _body);

  vector3_c color{0.0f, 0.0f, 0.0f};
  float intensity = 1.0f;
  float falloff_distance = 0.0f;
  float inner_cone = 0.0f;
  float outer_cone = 0.0f;
  vector3_c shadow_color{0.0f, 0.0f, 0.0f};
  float shadow_intensity = 1.0f;
  matrix4x3_c view_matrix;
  uint32_t light_flags = k_light_default_flags;
};
