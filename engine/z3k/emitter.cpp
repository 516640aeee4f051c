/*
 * Emits particles as one mesh with four vertices per particle, whose normals and uv sets carry
 * velocity, birth time, life and spin instead of positions updated every frame. Setters that
 * change baked values drop the mesh and raise k_emitter_rebuild, and Collect or Prepare then
 * builds it again. A local emitter's particles are written once, in BuildMesh; a world emitter's
 * are written during Collect by Erupt or Explode. Both read the clock that Animate advances, so
 * Animate has to run before Collect for a frame to see the current time.
 */
#include "z3k/emitter.h"

#include <algorithm>
#include <cmath>

#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "core/random.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/geometry_def.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/sequent_map.h"
#include "z3k/still_map.h"

namespace {

constexpr float k_two_pi = 6.28318530717958647692f;
constexpr double k_degrees_per_radian = 180.0 / 3.14159265358979323846;

float Clamp01(float _v) { return _v < 0.0f ? 0.0f : (_v > 1.0f ? 1.0f : _v); }

// The values a particle's four vertices share; only the corner (uv set 0) differs.
struct particle_t {
  vector3_c point;
  vector3_c velocity;
  float birth = 0.0f;
  float life = 0.0f;
  // A lifetime for local emitters; -1 for world emitters, whose particles are written again from
  // Collect.
  float repeat = 0.0f;
  vector3_c spin;
};

// Particle 2, for example, fills vertices 8 to 11. The velocity travels in the normals and the
// rest is packed into uv sets 1 to 3. Erupt reads birth and life back from uv set 1, so a change
// to this layout has to be made there too.
void WriteParticle(mesh_data_c& _data, size_t _index, const particle_t& _p) {
  for (size_t k = 4 * _index; k < 4 * _index + 4; ++k) {
    _data.points[k] = _p.point;
    _data.normals[k] = _p.velocity;
    _data.uv_sets[1][k] = vector2_c(_p.birth, _p.life);
    _data.uv_sets[2][k] = vector2_c(_p.repeat, _p.spin.x);
    _data.uv_sets[3][k] = vector2_c(_p.spin.y, _p.spin.z);
  }
}

}  // namespace

emitter_c::emitter_c(const string_c& _name, renderer_c* _renderer) : null_object_c(_name), renderer(_renderer) {
  SetFlags(k_emitter_default_flags);
}

// The color map is cloned because each emitter deletes its own. The mesh is not shared either: it
// is built afresh, and only if the source had one.
emitter_c::emitter_c(const emitter_c& _other)
    : null_object_c(_other),
      bounding_box(_other.bounding_box),
      particle_count(_other.particle_count),
      particle_rotation(_other.particle_rotation),
      particle_size{_other.particle_size[0], _other.particle_size[1]},
      particle_color{_other.particle_color[0], _other.particle_color[1]},
      particle_transparency{_other.particle_transparency[0], _other.particle_transparency[1]},
      velocity{_other.velocity[0], _other.velocity[1]},
      spin{_other.spin[0], _other.spin[1]},
      angle{_other.angle[0], _other.angle[1]},
      lifetime{_other.lifetime[0], _other.lifetime[1]},
      gravity(_other.gravity),
      emission_radius(_other.emission_radius),
      color_map(_other.color_map ? _other.color_map->Clone() : nullptr),
      renderer(_other.renderer),
      time(_other.time),
      last_time(_other.time),
      eruption_period(_other.eruption_period) {
  // Raises the rebuild flag, without which BuildMesh would return at once.
  InvalidateMesh();
  if (_other.mesh) BuildMesh();
}

emitter_c::~emitter_c() {
  delete color_map;
  delete mesh;
}

float emitter_c::Animate(float _time) {
  const float t = null_object_c::Animate(_time);
  // The step since the previous call, taken before last_time is overwritten: a t of 5.0 after 4.5
  // advances the clock by 0.5.
  const float d = t - last_time;
  last_time = t;
  if (d < 0.0f) {
    // The animation jumped back (a looping scene restarted): emission starts over.
    time = t;
    // Makes the next gap larger than any period, so a world emitter emits at its next visible
    // Collect. Being negative, it also tells Erupt and Explode that there is no earlier emission
    // to align to.
    last_emission = -FLT_MAX;
  } else {
    time += d;
  }
  return time;
}

emitter_c* emitter_c::Clone() const { return new emitter_c(*this); }

void emitter_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  SaveNullBody(body);
  // ReadBody reads these fields in exactly this order, so the two have to change together. The
  // mesh and the clock are not stored.
  body << bounding_box << particle_count;
  body << particle_rotation.x << particle_rotation.y << particle_rotation.z;
  body << particle_size[0] << particle_size[1];
  for (const vector3_c& c : particle_color) body << c.x << c.y << c.z;
  body << particle_transparency[0] << particle_transparency[1] << velocity[0] << velocity[1];
  for (const vector3_c& s : spin) body << s.x << s.y << s.z;
  body << angle[0] << angle[1] << lifetime[0] << lifetime[1];
  body << gravity.x << gravity.y << gravity.z << emission_radius << eruption_period;
  WriteColorMapChunk(body, color_map);
  WriteRecord(_file, k_tag, k_version, body);
}

void emitter_c::Prepare() {
  // Builds ahead of the first Collect; with a particle count of 0 there is still no mesh
  // afterwards.
  BuildMesh();
  if (mesh) mesh->UpdateGeometry();
}

void emitter_c::SetRenderer(renderer_c* _renderer) {
  if (mesh) mesh->SetRenderer(_renderer);
  if (color_map) color_map->SetRenderer(_renderer);
  renderer = _renderer;
}

// Settles conflicts inside a group by the order of the tests: eruption beats explosion, disc beats
// circle and sphere, and circle beats sphere. With all three shape bits set, the disc line clears
// the other two and the circle test then fails. Adding a weaker bit to a group through SetFlags
// therefore leaves the stronger one in force; SetMode, SetType and SetCoordinateSystem replace the
// whole group instead.
void emitter_c::ApplySetRules() {
  uint32_t& f = render_flags;
  if (f & k_emitter_eruption) f &= ~uint32_t(k_emitter_explosion);
  if (f & k_emitter_disc) f &= ~uint32_t(k_emitter_circle | k_emitter_sphere);
  if (f & k_emitter_circle) f &= ~uint32_t(k_emitter_disc | k_emitter_sphere);
  if (f & k_emitter_align_to_path) f &= ~uint32_t(k_emitter_face_camera);
  if (f & k_emitter_world) f &= ~uint32_t(k_emitter_local);
}

// A group left without any bit falls back to its default: eruption, disc or world.
void emitter_c::ApplyClearRules() {
  uint32_t& f = render_flags;
  if (!(f & k_emitter_mode_bits)) f |= k_emitter_eruption;
  if (!(f & k_emitter_shape_bits)) f |= k_emitter_disc;
  if (!(f & k_emitter_coordinate_bits)) f |= k_emitter_world;
}

void emitter_c::CheckStructure(uint32_t _before) {
  // The exclusive or leaves just the bits that changed, so setting a flag that is already set
  // keeps the mesh. k_emitter_rebuild must stay out of the structural bits: BuildMesh clears it
  // through ClearFlags after making the mesh, which would then be deleted at once.
  if ((render_flags ^ _before) & k_emitter_structural_bits) InvalidateMesh();
}

void emitter_c::SetFlags(uint32_t _mask) {
  const uint32_t before = render_flags;
  null_object_c::SetFlags(_mask);
  ApplySetRules();
  CheckStructure(before);
}

void emitter_c::ClearFlags(uint32_t _mask) {
  const uint32_t before = render_flags;
  null_object_c::ClearFlags(_mask);
  ApplyClearRules();
  CheckStructure(before);
}

void emitter_c::SetGroup(uint32_t _group, uint32_t _bits) {
  const uint32_t before = render_flags;
  // Bits outside the group are masked off, so a caller cannot disturb other flags. A value of 0
  // empties the group and ApplyClearRules picks the default; SetType(0) gives a disc.
  render_flags = (render_flags & ~_group) | (_bits & _group);
  ApplySetRules();
  ApplyClearRules();
  CheckStructure(before);
}

void emitter_c::SetMode(uint32_t _bits) { SetGroup(k_emitter_mode_bits, _bits); }

void emitter_c::SetType(uint32_t _bits) { SetGroup(k_emitter_shape_bits, _bits); }

void emitter_c::SetCoordinateSystem(uint32_t _bits) { SetGroup(k_emitter_coordinate_bits, _bits); }

bool emitter_c::Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) {
  // Cleared first, so that every early return leaves the emitter marked as not visible.
  clip_mask = 0;
  if (!(render_flags & k_render_drawn) || dissolve >= 1.0f) return false;
  BuildMesh();
  if (!mesh) return false;
  const camera_c* camera = _scene ? _scene->GetCurrentCamera() : nullptr;
  // Without a camera there is no view to test against or to draw into.
  if (!camera) return false;
  const uint32_t mask = TestView(camera, _clip_mask, bounding_box);
  if (mask == 0) return false;
  // World emitters emit only while they are in view. Time spent outside shows up later as a long
  // gap, which Erupt treats separately.
  if (IsWorld()) {
    if (IsExplosion())
      Explode();
    else
      Erupt();
  }
  _lists[2].push_back(this);
  clip_mask = mask;
  return true;
}

void emitter_c::Render(int) {
  if (!renderer || !mesh) return;
  renderer->DrawEmitter(this, mesh, time);
}

void emitter_c::SetParticleCount(uint32_t _count) {
  // Clamped before the comparison, so repeating a request above the limit does not rebuild the
  // mesh.
  _count = std::min(_count, k_max_particle_count);
  if (_count == particle_count) return;
  particle_count = _count;
  InvalidateMesh();
}

void emitter_c::SetParticleSize(float _start, float _end) {
  // Written so that a value that is not a number becomes 0 as well. Sizes are not stored in the
  // vertices, so the box changes but the mesh stays.
  particle_size[0] = _start > 0.0f ? _start : 0.0f;
  particle_size[1] = _end > 0.0f ? _end : 0.0f;
  UpdateBoundingBox();
}

void emitter_c::SetParticleColor(const vector3_c& _start, const vector3_c& _end) {
  particle_color[0] = _start;
  particle_color[1] = _end;
}

void emitter_c::SetParticleTransparency(float _start, float _end) {
  particle_transparency[0] = Clamp01(_start);
  particle_transparency[1] = Clamp01(_end);
}

void emitter_c::SetVelocity(float _a, float _b) {
  // Accepts the limits in either order and cuts negatives: 5 and 2 give the range 2 to 5, while -3
  // and 4 give 0 to 4. The mesh is dropped because a local one has speeds drawn from the old
  // range.
  velocity[0] = std::max(0.0f, std::min(_a, _b));
  velocity[1] = std::max(0.0f, std::max(_a, _b));
  UpdateBoundingBox();
  InvalidateMesh();
}

void emitter_c::SetSpin(const vector3_c& _a, const vector3_c& _b) {
  // Sorted axis by axis, so a stored limit can mix both arguments: (1,5,0) and (3,2,0) become
  // (1,2,0) and (3,5,0). Negative spins are kept.
  spin[0] = vector3_c(std::min(_a.x, _b.x), std::min(_a.y, _b.y), std::min(_a.z, _b.z));
  spin[1] = vector3_c(std::max(_a.x, _b.x), std::max(_a.y, _b.y), std::max(_a.z, _b.z));
  InvalidateMesh();
}

void emitter_c::SetAngle(float _a, float _b) {
  // Radians, sorted and limited to one full turn. The value is the whole opening of the cone;
  // EmitSample halves it.
  angle[0] = std::min(std::max(std::min(_a, _b), 0.0f), k_two_pi);
  angle[1] = std::min(std::max(std::max(_a, _b), 0.0f), k_two_pi);
  InvalidateMesh();
}

void emitter_c::SetLifetime(float _a, float _b) {
  lifetime[0] = std::max(0.0f, std::min(_a, _b));
  lifetime[1] = std::max(0.0f, std::max(_a, _b));
  UpdateBoundingBox();
  InvalidateMesh();
}

void emitter_c::SetGravity(const vector3_c& _gravity) {
  // Gravity is not written into the vertices, so only the box depends on it here.
  gravity = _gravity;
  UpdateBoundingBox();
}

void emitter_c::SetEmissionRadius(float _radius) {
  emission_radius = _radius > 0.0f ? _radius : 0.0f;
  UpdateBoundingBox();
  InvalidateMesh();
}

// Stores the frequency as a period in seconds, at most 30 emissions per second: 10 gives 0.1, and
// 60 gives 1/30. A frequency of 0 gives 8388608 seconds, so in practice only the first emission
// takes place.
void emitter_c::SetEruptionFrequency(float _frequency) {
  // A frequency that is not a number counts as none.
  if (!(_frequency > FLT_EPSILON))
    eruption_period = 1.0f / FLT_EPSILON;
  else if (_frequency >= 30.0f)
    eruption_period = 1.0f / 30.0f;
  else
    eruption_period = 1.0f / _frequency;
}

void emitter_c::SetColorMap(const char* _file_name) {
  // Deleted before the name is tested, so a null or empty name simply removes the map. The pointer
  // is cleared because the early return would otherwise leave it dangling.
  delete color_map;
  color_map = nullptr;
  if (!_file_name || !*_file_name) return;
  color_map = new still_map_c(texture_def_c(_file_name, unspecified, true), renderer);
  color_map->SetWrap(false);
}

void emitter_c::MakeSequenceMap(const std::vector<string_c>& _file_names, int32_t _first_frame, float _frame_rate,
                                bool _loop, bool _ping_pong) {
  delete color_map;
  color_map = nullptr;
  if (_file_names.empty()) return;
  std::vector<texture_def_c> frames;
  frames.reserve(_file_names.size());
  for (const string_c& name : _file_names) frames.emplace_back(name.GetData(), unspecified, true);
  color_map = new sequent_map_c(frames, _first_frame, _frame_rate, _loop, _ping_pong, renderer);
  color_map->SetWrap(false);
}

void emitter_c::InvalidateMesh() {
  delete mesh;
  mesh = nullptr;
  // Uses the base version because this class's SetFlags runs CheckStructure, which calls this
  // method.
  null_object_c::SetFlags(k_emitter_rebuild);
}

void emitter_c::UpdateBoundingBox() {
  // The largest pull on any axis, whatever its sign: particles falling along -y must stay inside the box that
  // decides whether they are drawn.
  const float g = std::max({std::fabs(gravity.x), std::fabs(gravity.y), std::fabs(gravity.z)});
  // The farthest reach from the center, with the highest speed and the pull taken as acting in the
  // same direction. Radius 1, largest size 0.5, speed 2, pull 10 and life 2 give 1 + 0.25 + (2 +
  // 10) * 2 = 25.25.
  const float e = emission_radius + 0.5f * std::max(particle_size[0], particle_size[1]) +
                  (velocity[1] + 0.5f * g * lifetime[1]) * lifetime[1];
  bounding_box.Set(vector3_c(-e, -e, -e), vector3_c(e, e, e));
}

// Draws one random particle within the configured ranges. A local sample is relative to the
// emitter's own origin and axes; a world sample starts at the matrix's translation, with its
// directions turned by the normal matrix, so later movement of the emitter does not alter the
// values already written.
void emitter_c::EmitSample(vector3_c& _point, vector3_c& _velocity, float& _life, vector3_c* _spin) const {
  const bool world = IsWorld();
  _point = world ? GetMatrix().GetTranslation() : vector3_c();
  if (emission_radius > 0.0f) {
    // A unit vector turned about z stays in the xy plane, which gives the disc and the circle; the
    // sphere adds a turn about x.
    vector3_c d(1.0f, 0.0f, 0.0f);
    const float around_z = RandomRange(0.0f, k_two_pi);
    d.Rotate(2, around_z);
    if (IsSphere()) {
      const float around_x = RandomRange(0.0f, k_two_pi);
      d.Rotate(0, around_x);
    }
    if (world) d *= GetNormalMatrix();
    // A circle emits from its rim alone, while disc and sphere draw a distance from 0 up to the
    // radius. That distance is uniform, so points lie denser near the center.
    const float r = IsCircle() ? emission_radius : RandomRange(0.0f, emission_radius);
    _point = d * r + _point;
  }

  vector3_c v(0.0f, 0.0f, 1.0f);
  // The tilt away from +z, half of the opening angle: a range of 0 to pi/2 tilts by at most 45
  // degrees. The turn about z that follows spreads the directions around the cone.
  const float aperture = RandomRange(0.5f * angle[0], 0.5f * angle[1]);
  v.Rotate(0, aperture);
  const float around = RandomRange(0.0f, k_two_pi);
  v.Rotate(2, around);
  if (world) v *= GetNormalMatrix();
  const float speed = RandomRange(velocity[0], velocity[1]);
  _velocity = v * speed;

  _life = RandomRange(lifetime[0], lifetime[1]);

  if (_spin) {
    // One draw per statement, because the order in which constructor arguments are evaluated is
    // unspecified and could hand the draws to different axes.
    const float x = RandomRange(spin[0].x, spin[1].x);
    const float y = RandomRange(spin[0].y, spin[1].y);
    const float z = RandomRange(spin[0].z, spin[1].z);
    *_spin = vector3_c(x, y, z);
  }
}

// Also names the mesh and its geometry in BuildMesh. Spin is printed in degrees, but the a: range
// stays in radians.
string_c emitter_c::GetDescription() const {
  double s[2][3];
  for (int i = 0; i < 2; ++i) {
    s[i][0] = spin[i].x * k_degrees_per_radian;
    s[i][1] = spin[i].y * k_degrees_per_radian;
    s[i][2] = spin[i].z * k_degrees_per_radian;
  }
  return string_c("[Emitter] p:%d v:%g-%g s:(%g,%g,%g)-(%g,%g,%g) a:%g-%g lt:%g-%g r:%g m:%s t:%s cs:%s",
                  int(particle_count), double(velocity[0]), double(velocity[1]), s[0][0], s[0][1], s[0][2], s[1][0],
                  s[1][1], s[1][2], double(angle[0]), double(angle[1]), double(lifetime[0]), double(lifetime[1]),
                  double(emission_radius), IsExplosion() ? "(explosion)" : "(eruption)",
                  IsSphere() ? "(sphere)" : (IsCircle() ? "(circle)" : "(disc)"), IsLocal() ? "(local)" : "(world)");
}

void emitter_c::BuildMesh() {
  // Collect calls this every time, so an unchanged emitter leaves here at once.
  if (!(render_flags & k_emitter_rebuild)) return;
  delete mesh;
  mesh = nullptr;
  if (particle_count == 0) {
    // Without particles there is no mesh, but the request counts as done, so later calls return
    // early until a setter raises the flag again.
    ClearFlags(k_emitter_rebuild);
    return;
  }
  const size_t count = particle_count;
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points.resize(4 * count);
  data->normals.resize(4 * count);
  for (uint32_t set = 0; set < 4; ++set) data->uv_sets[set].resize(4 * count);
  data->indices.resize(6 * count);
  const vector2_c corners[4] = {vector2_c(0.0f, 0.0f), vector2_c(1.0f, 0.0f), vector2_c(1.0f, 1.0f),
                                vector2_c(0.0f, 1.0f)};
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = static_cast<uint32_t>(4 * i);
    for (uint32_t k = 0; k < 4; ++k) data->uv_sets[0][v + k] = corners[k];
    // Two triangles sharing the diagonal from corner 0 to corner 2: particle 1 starts at vertex 4
    // and uses 4, 5, 6 and 6, 7, 4.
    const uint32_t triangles[6] = {v, v + 1, v + 2, v + 2, v + 3, v};
    std::copy(triangles, triangles + 6, data->indices.begin() + 6 * i);
  }

  const bool local = IsLocal();
  // A world emitter's particles are left to Erupt and Explode, which place them where the emitter
  // is at that moment.
  if (local) {
    const bool explosion = IsExplosion();
    for (size_t i = 0; i < count; ++i) {
      particle_t p;
      EmitSample(p.point, p.velocity, p.life, &p.spin);
      // An eruption starts with births spread over the past life, so it looks as if it had been
      // running: at time 10, a life of 2 gives a birth between 8 and 10. An explosion gives all
      // its particles the same birth.
      p.birth = explosion ? time : RandomRange(time - p.life, time);
      // The longest life gives the whole burst one common interval; in an eruption each particle
      // has its own.
      p.repeat = explosion ? lifetime[1] : p.life;
      WriteParticle(*data, i, p);
    }
  }

  const string_c description = GetDescription();
  geometry_def_c geometry(description.GetData());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 4);
  geometry.parts.emplace_back(data);
  mesh = new mesh_c(description.GetData(), geometry, renderer, !local, true);
  ClearFlags(k_emitter_rebuild);
}

mesh_data_c* emitter_c::Particles() const {
  if (!mesh) return nullptr;
  // The result points into the mesh's own geometry, so a caller that writes through it has to call
  // UpdateGeometry afterwards.
  geometry_def_c& geometry = mesh->EditGeometry();
  if (geometry.parts.empty()) return nullptr;
  mesh_data_c* data = geometry.parts[0].Get();
  // Every list must hold the four vertices of each particle.
  const size_t vertices = 4 * static_cast<size_t>(particle_count);
  if (data->points.size() < vertices || data->normals.size() < vertices) return nullptr;
  for (uint32_t set = 1; set < 4; ++set)
    if (data->uv_sets[set].size() < vertices) return nullptr;
  return data;
}

// Lets world emitters skip three random draws per particle when both limits are zero; the spin
// then keeps the zero vector it starts with.
bool emitter_c::WantsSpin() const { return spin[0] != vector3_c() || spin[1] != vector3_c(); }

void emitter_c::Erupt() {
  const float gap = time - last_emission;
  if (gap < eruption_period) return;
  mesh_data_c* data = Particles();
  if (!data) return;
  // By now even the longest-lived particle of the last emission has expired.
  const bool long_gap = gap >= lifetime[1];
  const bool with_spin = WantsSpin();
  // Emissions stay on the grid of eruption periods started by the first one.
  const float e = (last_emission < 0.0f || !(eruption_period > 0.0f)) ? time : time - std::fmod(gap, eruption_period);
  // With a last emission at 2.0, a period of 0.5 and time 3.2, the gap of 1.2 leaves a remainder
  // of 0.2. So e is 3.0 and the next emission falls due at 3.5, not 3.7.
  last_emission = e;
  for (size_t i = 0; i < particle_count; ++i) {
    const vector2_c& born = data->uv_sets[1][4 * i];
    // Only free slots are refilled: a particle born at 2.0 with a life of 1.5 keeps its slot until
    // 3.5. A birth later than the present is left over from before the clock jumped back, so that
    // slot is free too. The first vertex speaks for all four.
    if (!(time - born.x >= born.y) && !(born.x > time)) continue;
    particle_t p;
    EmitSample(p.point, p.velocity, p.life, with_spin ? &p.spin : nullptr);
    // After a long pause the births spread over whole lives, so the cloud does not start as one burst.
    p.birth = long_gap ? RandomRange(e - p.life, e) : RandomRange(e - eruption_period, e);
    p.repeat = -1.0f;
    WriteParticle(*data, i, p);
  }
  mesh->UpdateGeometry();
}

void emitter_c::Explode() {
  const float gap = time - last_emission;
  // A new burst waits until the longest life of the last one is over.
  if (gap < lifetime[1]) return;
  mesh_data_c* data = Particles();
  if (!data) return;
  const bool with_spin = WantsSpin();
  const float e = (last_emission < 0.0f || !(lifetime[1] > 0.0f)) ? time : time - std::fmod(gap, lifetime[1]);
  // With a longest life of 2, a last burst at 4 and time 7, the gap of 3 leaves 1, so the burst is
  // dated 6 and is already one second old when it appears.
  last_emission = e;
  // Unlike Erupt, this overwrites every slot without a test, since the gap check above ensures
  // that the last burst is over.
  for (size_t i = 0; i < particle_count; ++i) {
    particle_t p;
    EmitSample(p.point, p.velocity, p.life, with_spin ? &p.spin : nullptr);
    p.birth = e;
    p.repeat = -1.0f;
    WriteParticle(*data, i, p);
  }
  mesh->UpdateGeometry();
}

void emitter_c::ReadBody(ifs_file_c& _body) {
  // Everything belonging to the previous state goes first, including the clock, so a reloaded
  // emitter starts again from time 0.
  delete color_map;
  color_map = nullptr;
  delete mesh;
  mesh = nullptr;
  time = 0.0f;
  last_time = 0.0f;
  last_emission = -FLT_MAX;
  ClearFlags(k_emitter_rebuild);

  LoadNullBody(_body);
  uint32_t count = particle_count;
  _body >> bounding_box >> count;
  // A hostile count must not allocate a huge mesh.
  particle_count = std::min(count, k_max_particle_count);
  _body >> particle_rotation.x >> particle_rotation.y >> particle_rotation.z;
  _body >> particle_size[0] >> particle_size[1];
  for (vector3_c& c : particle_color) _body >> c.x >> c.y >> c.z;
  _body >> particle_transparency[0] >> particle_transparency[1] >> velocity[0] >> velocity[1];
  for (vector3_c& s : spin) _body >> s.x >> s.y >> s.z;
  _body >> angle[0] >> angle[1] >> lifetime[0] >> lifetime[1];
  _body >> gravity.x >> gravity.y >> gravity.z >> emission_radius >> eruption_period;

  ReadColorMapChunks(_body, color_map, renderer);
  // Stored flags naming two modes (or none) are brought back to one of each.
  ApplySetRules();
  ApplyClearRules();
  // Comes after the flags are settled, so the next BuildMesh uses the loaded values and the final
  // mode, shape and coordinate system.
  InvalidateMesh();
}

emitter_c* emitter_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  return LoadRecord<emitter_c>(_file, &emitter_c::ReadBody, _renderer);
}
