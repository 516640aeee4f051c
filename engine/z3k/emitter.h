// A particle effect: one mesh of camera-facing quads, one per particle. The node never moves a particle; it draws
// each particle's start position, start velocity, birth time, life time, repeat period and spin rate from its
// ranges and writes them into the quad's vertices, and the renderer works out where the particle is now. Local
// emitters write the mesh once and their particles repeat for ever in the emitter's space; world emitters emit into
// world space and rewrite the particles whose life is over (eruption) or all of them at once (explosion).
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "z3k/bounding_box.h"
#include "z3k/null_object.h"
#include "z3k/record.h"

class map_c;
class mesh_c;
class mesh_data_c;

// Render flag bits of emitters. Exactly one mode, one shape and one coordinate system are set at any time.
enum emitter_flag_e : uint32_t {
  k_emitter_additive = 0x1000,
  k_emitter_eruption = 0x2000,   // mode: continuous emission
  k_emitter_explosion = 0x4000,  // mode: bursts
  k_emitter_disc = 0x8000,       // shape: points spread over the disc
  k_emitter_circle = 0x10000,    // shape: points on the circle
  k_emitter_sphere = 0x20000,    // shape: points over the sphere
  k_emitter_face_camera = 0x100000,
  k_emitter_align_to_path = 0x200000,
  k_emitter_world = 0x400000,
  k_emitter_local = 0x800000,
  k_emitter_rebuild = 0x8000000,  // the particle mesh must be rebuilt before use
  k_emitter_mode_bits = 0x6000,
  k_emitter_shape_bits = 0x38000,
  k_emitter_coordinate_bits = 0xC00000,
  // Changes of these make the particle mesh invalid.
  k_emitter_structural_bits = 0xC3E000,
  // Drawn, depth test, fog, eruption, disc, face camera, world.
  k_emitter_default_flags = 0x50A015,
};

class emitter_c : public null_object_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("EMIT");
  static constexpr uint32_t k_version = 11;
  // Four vertices a particle: beyond this the mesh would not be addressable by 16-bit indices.
  static constexpr uint32_t k_max_particle_count = 16384;

  emitter_c(const string_c& _name, renderer_c* _renderer);
  // The colour map is cloned and the emission clock starts over; the mesh is built at once (new samples) when the
  // source's was.
  emitter_c(const emitter_c& _other);
  emitter_c& operator=(const emitter_c&) = delete;
  ~emitter_c() override;

  const char* GetClassName() const override { return "emitter_c"; }

  // Advances the emitter's own time by the forward steps of the animation time; a backward step takes the new
  // animation time and forgets the last emission. Returns the emitter's time.
  float Animate(float _time) override;

  emitter_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  void Prepare() override;
  void SetRenderer(renderer_c* _renderer) override;
  // Both apply the exclusivity rules afterwards and invalidate the mesh when a mode, shape or coordinate system
  // bit changed.
  void SetFlags(uint32_t _mask) override;
  void ClearFlags(uint32_t _mask) override;
  const bounding_box_c& GetBoundingBox() const override { return bounding_box; }
  // Listed in render list 2 once the mesh exists and the box is in view; world emitters emit here.
  bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) override;
  void Render(int _pass) override;

  // Counts above k_max_particle_count are stored as the limit.
  void SetParticleCount(uint32_t _count);
  void SetParticleRotation(const vector3_c& _rotation) { particle_rotation = _rotation; }
  void SetParticleSize(float _start, float _end);
  void SetParticleColor(const vector3_c& _start, const vector3_c& _end);
  void SetParticleTransparency(float _start, float _end);
  void SetVelocity(float _a, float _b);
  void SetSpin(const vector3_c& _a, const vector3_c& _b);
  void SetAngle(float _a, float _b);
  void SetLifetime(float _a, float _b);
  void SetGravity(const vector3_c& _gravity);
  void SetEmissionRadius(float _radius);
  void SetEruptionFrequency(float _frequency);
  // Each replaces its group of bits by _bits' share of it, then applies the rules.
  void SetMode(uint32_t _bits);
  void SetType(uint32_t _bits);
  void SetCoordinateSystem(uint32_t _bits);
  // A still map of the image file, not wrapped; a null or empty name removes the map.
  void SetColorMap(const char* _file_name);
  // A sequence map of the image files, not wrapped; no names removes the map.
  void MakeSequenceMap(const std::vector<string_c>& _file_names, int32_t _first_frame, float _frame_rate, bool _loop,
                       bool _ping_pong);

  uint32_t GetParticleCount() const { return particle_count; }
  const vector3_c& GetParticleRotation() const { return particle_rotation; }
  // Pairs: start and end, or min and max.
  const float* GetParticleSize() const { return particle_size; }
  const vector3_c* GetParticleColor() const { return particle_color; }
  const float* GetParticleTransparency() const { return particle_transparency; }
  const float* GetVelocity() const { return velocity; }
  const vector3_c* GetSpin() const { return spin; }
  const float* GetAngle() const { return angle; }
  const float* GetLifetime() const { return lifetime; }
  const vector3_c& GetGravity() const { return gravity; }
  float GetEmissionRadius() const { return emission_radius; }
  float GetEruptionPeriod() const { return eruption_period; }
  map_c* GetColorMap() const { return color_map; }
  renderer_c* GetRenderer() const { return renderer; }
  mesh_c* GetMesh() const { return mesh; }
  float GetTime() const { return time; }
  float GetLastEmission() const { return last_emission; }

  bool IsAdditive() const { return (render_flags & k_emitter_additive) != 0; }
  bool IsEruption() const { return (render_flags & k_emitter_eruption) != 0; }
  bool IsExplosion() const { return (render_flags & k_emitter_explosion) != 0; }
  bool IsDisc() const { return (render_flags & k_emitter_disc) != 0; }
  bool IsCircle() const { return (render_flags & k_emitter_circle) != 0; }
  bool IsSphere() const { return (render_flags & k_emitter_sphere) != 0; }
  bool IsWorld() const { return (render_flags & k_emitter_world) != 0; }
  bool IsLocal() const { return (render_flags & k_emitter_local) != 0; }

  // One particle's emission point, start velocity and life time (and spin rate when _spin is given), drawn from the
  // global generator in that order.
  void EmitSample(vector3_c& _point, vector3_c& _velocity, float& _life, vector3_c* _spin) const;
  // The mesh of the current count when the rebuild mark is set; local particles get their values at once.
  void BuildMesh();
  // "[Emitter] p:... cs:(world)": the name of the particle mesh and its description.
  string_c GetDescription() const;

  // The EMIT record when it is next in _file; none for another tag (nothing read) or another version (logged, the
  // body skipped).
  static emitter_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  // Resets the derived state, then reads the EMIT body.
  void ReadBody(ifs_file_c& _body);

 private:
  void InvalidateMesh();
  void UpdateBoundingBox();
  // The exclusivity rules of SetFlags and the defaults of ClearFlags.
  void ApplySetRules();
  void ApplyClearRules();
  // Invalidates the mesh when a structural bit differs from _before.
  void CheckStructure(uint32_t _before);
  void SetGroup(uint32_t _group, uint32_t _bits);
  bool WantsSpin() const;
  // World space, from Collect.
  void Erupt();
  void Explode();
  mesh_data_c* Particles() const;

  bounding_box_c bounding_box;
  mesh_c* mesh = nullptr;
  uint32_t particle_count = 0;
  vector3_c particle_rotation;
  float particle_size[2] = {1.0f, 1.0f};
  vector3_c particle_color[2] = {vector3_c(1.0f, 1.0f, 1.0f), vector3_c(1.0f, 1.0f, 1.0f)};
  float particle_transparency[2] = {0.0f, 1.0f};
  float velocity[2] = {0.0f, 0.0f};
  vector3_c spin[2];
  float angle[2] = {0.0f, 0.0f};
  float lifetime[2] = {0.0f, 0.0f};
  vector3_c gravity;
  float emission_radius = 0.0f;
  map_c* color_map = nullptr;
  renderer_c* renderer = nullptr;
  float time = 0.0f;
  float last_time = 0.0f;
  float eruption_period = 0.1f;
  float last_emission = -FLT_MAX;
};
