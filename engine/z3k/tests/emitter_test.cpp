/*
 * Checks emitter_c, which turns particle settings into a mesh of one quad per particle, with the
 * motion stored in the vertices as birth time, life, velocity and spin. The tests go from setter
 * rules and flag groups through the bounding box to the mesh itself, then to records and a full
 * frame. Local emitters are built once and their particles repeat; world emitters are rewritten by
 * Collect as the clock moves, which the tests drive through view_t::Frame. Random values are
 * either replayed from the same seed or checked against ranges.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect_test.h"
#include "saved_bytes.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "core/random.h"
#include "crt/crt_rand.h"
#include "support.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/emitter.h"
#include "z3k/geometry_def.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/sequent_map.h"
#include "z3k/still_map.h"
#include "z3k/testing/recording_renderer.h"

namespace {

constexpr float k_two_pi = 6.28318530717958647692f;
// Where the emitter tests place their emitters: in view.
const vector3_c k_ahead(0, 0, 50);

using Emitter = detail_level_test_c;

// WrittenOnce keeps its results by file name, so the two variants need different names. With a
// shared name the second call would get the bytes of the first.
const std::vector<uint8_t>& WrittenByPython(bool _color_map) {
  return _color_map ? WrittenOnce("emitter_writer.py", "emit_colr.z3k", {"--color-map"})
                    : WrittenOnce("emitter_writer.py", "emit_plain.z3k");
}

// Dereferences the mesh without a check, so the emitter must have been built. The reference points
// into that mesh; take a new one after a change that drops or rebuilds it.
const mesh_data_c& Particles(const emitter_c& _emitter) { return *_emitter.GetMesh()->GetGeometryDef().parts[0]; }

// The four corners of a particle carry the same birth time in the second uv set, so the first
// corner, vertex 4 * _i, speaks for the quad.
float Birth(const emitter_c& _emitter, size_t _i) { return Particles(_emitter).uv_sets[1][4 * _i].x; }

// The coordinate system is not set here because a new emitter already works in world space.
// Emission radius and angle keep their defaults too.
std::unique_ptr<emitter_c> WorldEmitter(uint32_t _mode, uint32_t _count, float _life_min, float _life_max) {
  std::unique_ptr<emitter_c> e(new emitter_c("e", nullptr));
  e->SetMode(_mode);
  e->SetParticleCount(_count);
  e->SetLifetime(_life_min, _life_max);
  e->SetVelocity(1.0f, 2.0f);
  return e;
}

}  // namespace

TEST_F(Emitter, DefaultsAndSetterRules) {
  emitter_c e("e", nullptr);
  EXPECT_EQ(e.GetFlags(), uint32_t(k_emitter_default_flags | k_emitter_rebuild));
  EXPECT_EQ(e.GetParticleCount(), 0u);
  EXPECT_EQ(e.GetParticleSize()[0], 1.0f);
  EXPECT_EQ(e.GetParticleTransparency()[1], 1.0f);
  EXPECT_EQ(e.GetEruptionPeriod(), 0.1f);
  // -FLT_MAX means that nothing has been emitted yet.
  EXPECT_EQ(e.GetLastEmission(), -FLT_MAX);
  EXPECT_FALSE(e.GetBoundingBox().IsValid());

  // A new emitter draws nothing; with a count, the next Collect builds the quads.
  view_t view;
  EXPECT_FALSE(view.Frame(e, k_ahead, 0.0f));
  EXPECT_EQ(e.GetMesh(), nullptr);
  e.SetParticleCount(100);
  e.SetLifetime(1.0f, 1.0f);
  EXPECT_TRUE(view.Frame(e, k_ahead, 0.0f));
  ASSERT_NE(e.GetMesh(), nullptr);
  // A particle takes four vertices and six indices for its two triangles: 100 particles give 400
  // and 600.
  EXPECT_EQ(Particles(e).points.size(), 400u);
  EXPECT_EQ(Particles(e).indices.size(), 600u);
  EXPECT_EQ(view.lists[2].size(), 1u);

  // The frequency is limited before it is turned into a period: 100 becomes 30 per second, while 0
  // and NaN become FLT_EPSILON, so the division cannot give infinity or NaN. Values in between
  // pass unchanged, as 4 gives 0.25.
  e.SetEruptionFrequency(100.0f);
  EXPECT_FLOAT_EQ(e.GetEruptionPeriod(), 1.0f / 30.0f);
  e.SetEruptionFrequency(0.0f);
  EXPECT_FLOAT_EQ(e.GetEruptionPeriod(), 1.0f / FLT_EPSILON);
  e.SetEruptionFrequency(NAN);
  EXPECT_FLOAT_EQ(e.GetEruptionPeriod(), 1.0f / FLT_EPSILON);
  e.SetEruptionFrequency(4.0f);
  EXPECT_FLOAT_EQ(e.GetEruptionPeriod(), 0.25f);

  struct range_t {
    float a, b, min, max;
  };
  // The two ends are put in order and negative ones raised to 0: (5, 2) becomes 2 to 5, (-3, -1)
  // collapses to 0 to 0, and (-1, 4) becomes 0 to 4. Lifetime follows the same rule, so the table
  // serves both setters.
  const range_t velocities[] = {{5, 2, 2, 5}, {-3, -1, 0, 0}, {-1, 4, 0, 4}};
  // Angles are also cut at a full turn: (7, -1) is ordered to (-1, 7) and then limited to 0 to 2
  // pi.
  const range_t angles[] = {{7, -1, 0, k_two_pi}, {1, 0.5f, 0.5f, 1}};
  for (const auto& c : velocities) {
    e.SetVelocity(c.a, c.b);
    EXPECT_EQ(e.GetVelocity()[0], c.min) << c.a;
    EXPECT_EQ(e.GetVelocity()[1], c.max) << c.a;
    e.SetLifetime(c.a, c.b);
    EXPECT_EQ(e.GetLifetime()[0], c.min) << c.a;
    EXPECT_EQ(e.GetLifetime()[1], c.max) << c.a;
  }
  for (const auto& c : angles) {
    e.SetAngle(c.a, c.b);
    EXPECT_EQ(e.GetAngle()[0], c.min) << c.a;
    EXPECT_EQ(e.GetAngle()[1], c.max) << c.a;
  }
  // Spin is ordered separately for x, y and z, and negative values stay, since they turn the other
  // way. The minimum therefore mixes components of both arguments.
  e.SetSpin(vector3_c(1, -2, 3), vector3_c(-1, 2, 0));
  EXPECT_EQ(e.GetSpin()[0], vector3_c(-1, -2, 0));
  EXPECT_EQ(e.GetSpin()[1], vector3_c(1, 2, 3));
  e.SetParticleSize(-1.0f, 2.0f);
  EXPECT_EQ(e.GetParticleSize()[0], 0.0f);
  e.SetParticleTransparency(-0.5f, 1.5f);
  EXPECT_EQ(e.GetParticleTransparency()[0], 0.0f);
  EXPECT_EQ(e.GetParticleTransparency()[1], 1.0f);
  e.SetEmissionRadius(-2.0f);
  EXPECT_EQ(e.GetEmissionRadius(), 0.0f);

  // A script asking for billions of particles gets the largest mesh 16-bit indices can address.
  e.SetParticleCount(0xFFFFFFFFu);
  EXPECT_EQ(e.GetParticleCount(), emitter_c::k_max_particle_count);

  // A single file gives a still map with one mipmap level, a list of names gives a sequence, and
  // an empty list takes the map away. Wrapping is off in both kinds.
  e.SetColorMap("spark.png");
  const still_map_c* still = dynamic_cast<const still_map_c*>(e.GetColorMap());
  ASSERT_NE(still, nullptr);
  EXPECT_FALSE(still->GetWrap());
  EXPECT_EQ(still->GetTextureDef(0)->mipmaps, 1);
  e.MakeSequenceMap({"a.png", "b.png"}, 0, 10.0f, true, false);
  ASSERT_NE(dynamic_cast<const sequent_map_c*>(e.GetColorMap()), nullptr);
  EXPECT_EQ(e.GetColorMap()->GetFrameCount(), 2u);
  EXPECT_FALSE(e.GetColorMap()->GetWrap());
  e.MakeSequenceMap({}, 0, 10.0f, true, false);
  EXPECT_EQ(e.GetColorMap(), nullptr);
}

TEST_F(Emitter, OneModeOneShapeOneCoordinateSystem) {
  const uint32_t groups = k_emitter_mode_bits | k_emitter_shape_bits | k_emitter_coordinate_bits |
                          k_emitter_face_camera | k_emitter_align_to_path;
  enum op_e { mode, type, coordinates, set, clear };
  // Each case starts from a new emitter, whose bits are eruption, disc, world and face camera. A
  // group value with no bit set falls back to the default, as does one naming both modes (0x6000)
  // or both coordinate systems (0xC00000). Among the shapes, 0x30000 is a value of its own and
  // selects the circle.
  struct {
    op_e op;
    uint32_t bits;
    uint32_t expected;  // the grouped bits afterwards, starting from the constructor's
  } cases[] = {
      {mode, 0, k_emitter_eruption | k_emitter_disc | k_emitter_world | k_emitter_face_camera},
      {mode, 0x6000, k_emitter_eruption | k_emitter_disc | k_emitter_world | k_emitter_face_camera},
      {mode, 0x4000, k_emitter_explosion | k_emitter_disc | k_emitter_world | k_emitter_face_camera},
      {type, 0x30000, k_emitter_eruption | k_emitter_circle | k_emitter_world | k_emitter_face_camera},
      {type, 0x20000, k_emitter_eruption | k_emitter_sphere | k_emitter_world | k_emitter_face_camera},
      {coordinates, 0, k_emitter_eruption | k_emitter_disc | k_emitter_world | k_emitter_face_camera},
      {coordinates, 0xC00000, k_emitter_eruption | k_emitter_disc | k_emitter_world | k_emitter_face_camera},
      {coordinates, 0x800000, k_emitter_eruption | k_emitter_disc | k_emitter_local | k_emitter_face_camera},
      // The bit already set wins over the one added by SetFlags.
      {set, k_emitter_explosion | k_emitter_sphere | k_emitter_local,
       k_emitter_eruption | k_emitter_disc | k_emitter_world | k_emitter_face_camera},
      {set, k_emitter_align_to_path, k_emitter_eruption | k_emitter_disc | k_emitter_world | k_emitter_align_to_path},
      {clear, 0xFFFFFFFFu, k_emitter_eruption | k_emitter_disc | k_emitter_world},
  };
  for (const auto& c : cases) {
    emitter_c e("e", nullptr);
    switch (c.op) {
      case mode:
        e.SetMode(c.bits);
        break;
      case type:
        e.SetType(c.bits);
        break;
      case coordinates:
        e.SetCoordinateSystem(c.bits);
        break;
      case set:
        // Orientation behaves differently from the other groups: adding align to path replaces
        // face camera, whereas for mode, shape and coordinates the bit already present stays.
        e.SetFlags(c.bits);
        break;
      case clear:
        // Clearing everything brings back one mode, one shape and one coordinate system. Face
        // camera stays off, because an emitter may have neither orientation bit.
        e.ClearFlags(c.bits);
        break;
    }
    EXPECT_EQ(e.GetFlags(groups), c.expected) << c.op << " " << std::hex << c.bits;
  }

  // Only structural changes drop a built mesh.
  emitter_c e("e", nullptr);
  e.SetParticleCount(2);
  e.BuildMesh();
  ASSERT_NE(e.GetMesh(), nullptr);
  // The changes up to the check leave vertices and indices as they are, so the mesh must survive
  // them. The shape decides where particles start, so changing it drops the mesh and asks for a
  // rebuild.
  e.SetFlags(k_emitter_additive | k_emitter_align_to_path);
  e.SetMode(k_emitter_eruption);
  e.ClearFlags(k_emitter_eruption);  // comes back at once
  e.SetParticleColor(vector3_c(1, 0, 0), vector3_c(0, 0, 1));
  e.SetGravity(vector3_c(0, -1, 0));
  EXPECT_NE(e.GetMesh(), nullptr);
  EXPECT_FALSE(e.GetFlags(k_emitter_rebuild));
  e.SetType(k_emitter_circle);
  EXPECT_EQ(e.GetMesh(), nullptr);
  EXPECT_TRUE(e.GetFlags(k_emitter_rebuild));
}

TEST_F(Emitter, BoundingBoxHoldsFallingParticles) {
  // e = radius + size / 2 + (velocity max + g / 2 * life max) * life max, g the largest pull on any axis.
  struct {
    vector3_c gravity;
    float e;
  } cases[] = {{vector3_c(0, -9.81f, 0), 0.5f + 1.0f + (1.0f + 0.5f * 9.81f * 2) * 2},
               {vector3_c(3, -1, 2), 0.5f + 1.0f + (1.0f + 0.5f * 3.0f * 2) * 2},
               {vector3_c(0, 0, 0), 0.5f + 1.0f + 2.0f}};
  for (const auto& c : cases) {
    emitter_c e("e", nullptr);
    e.SetEmissionRadius(0.5f);
    e.SetParticleSize(2.0f, 0.5f);
    e.SetVelocity(0.0f, 1.0f);
    e.SetLifetime(0.5f, 2.0f);
    e.SetGravity(c.gravity);
    // The box reaches equally far on opposite sides, whatever the direction of gravity, so one
    // maximum and one minimum on different axes are compared with the same e.
    EXPECT_FLOAT_EQ(e.GetBoundingBox().GetMax().y, c.e) << c.gravity.y;
    EXPECT_FLOAT_EQ(e.GetBoundingBox().GetMin().x, -c.e) << c.gravity.y;
  }
  // A particle dropped at the rim falls 0.5 * 9.81 * 2^2 = 19.62 in its life: inside.
  emitter_c e("e", nullptr);
  e.SetEmissionRadius(0.5f);
  e.SetLifetime(2.0f, 2.0f);
  e.SetGravity(vector3_c(0, -9.81f, 0));
  // The formula gives at least 0.5 + 0.5 + 9.81 * 2 = 20.62 with the starting size of 1, beyond
  // the 20.12 that the particle's centre can reach.
  EXPECT_LT(e.GetBoundingBox().GetMin().y, -0.5f - 19.62f);
}

TEST_F(Emitter, LocalMeshDrawsEachValueInOrder) {
  emitter_c e("e", nullptr);
  e.SetCoordinateSystem(k_emitter_local);
  e.SetType(k_emitter_sphere);
  e.SetParticleCount(2);
  e.SetEmissionRadius(2.0f);
  e.SetVelocity(1.0f, 3.0f);
  e.SetAngle(0.5f, 1.5f);
  e.SetLifetime(1.0f, 4.0f);
  e.SetSpin(vector3_c(-1, 0, 1), vector3_c(1, 0, 2));  // y has no range: no draw
  // The clock is set before building because births are drawn relative to it. The position is
  // moved far away so that a point which wrongly included it would stand out.
  e.Animate(10.0f);
  e.SetPosition(vector3_c(100, 0, 0));
  e.Update();

  // The same seed is set again below, and the test repeats the random draws by hand. This ties the
  // test to the number and order of draws in BuildMesh: one more, one less or two swapped would
  // shift the values that follow.
  crt_srand(77);
  e.BuildMesh();
  ASSERT_NE(e.GetMesh(), nullptr);
  const mesh_data_c& d = Particles(e);

  crt_srand(77);
  for (size_t i = 0; i < 2; ++i) {
    // The start point begins on the X axis and is turned about Z before X. In the other order the
    // first turn would leave it where it is, and the points would stay in one plane.
    vector3_c p(1, 0, 0);
    const float z_angle = RandomRange(0, k_two_pi);
    p.Rotate(2, z_angle);
    const float x_angle = RandomRange(0, k_two_pi);
    p.Rotate(0, x_angle);
    p = p * RandomRange(0, 2.0f);
    vector3_c v(0, 0, 1);
    // The angle of 0.5 to 1.5 is the full opening of the cone, so the tilt away from +Z is drawn
    // from half of it, 0.25 to 0.75.
    const float aperture = RandomRange(0.25f, 0.75f);
    v.Rotate(0, aperture);
    const float around = RandomRange(0, k_two_pi);
    v.Rotate(2, around);
    v = v * RandomRange(1.0f, 3.0f);
    const float life = RandomRange(1.0f, 4.0f);
    const float sx = RandomRange(-1, 1);
    const float sz = RandomRange(1, 2);
    // A birth at most one life before the current time of 10 means that the particle is still
    // alive when the mesh is built, so the cloud looks already running.
    const float birth = RandomRange(10.0f - life, 10.0f);
    for (size_t k = 4 * i; k < 4 * i + 4; ++k) {
      // Emitter space: the position of the emitter is not added.
      EXPECT_EQ(d.points[k], p) << k;
      // The normals carry the velocity. The second uv set holds birth and life, the third the
      // repeat time and spin about x, the fourth the spin about y and z.
      EXPECT_EQ(d.normals[k], v) << k;
      EXPECT_EQ(d.uv_sets[1][k].x, birth) << k;
      EXPECT_EQ(d.uv_sets[1][k].y, life) << k;
      EXPECT_EQ(d.uv_sets[2][k].x, life) << k;  // repeats with its own life
      EXPECT_EQ(d.uv_sets[2][k].y, sx) << k;
      EXPECT_EQ(d.uv_sets[3][k].x, 0.0f) << k;
      EXPECT_EQ(d.uv_sets[3][k].y, sz) << k;
    }
    EXPECT_LE(p.Length(), 2.0f + 1e-5f);
    EXPECT_GE(v.Length(), 1.0f - 1e-5f);
  }
  // The first uv set names the corner. Since the four points of a quad are equal, it is what tells
  // the vertices of one particle apart.
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(d.uv_sets[0][k].x, corners[k % 4][0]);
    EXPECT_EQ(d.uv_sets[0][k].y, corners[k % 4][1]);
  }
  // Two triangles share the diagonal from corner 0 to corner 2, and the second particle repeats
  // the pattern shifted by 4.
  const std::vector<uint32_t> indices = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
  EXPECT_EQ(d.indices, indices);
  EXPECT_EQ(d.primitive_type, uint32_t(k_triangle_list));
  // A local mesh is not dynamic: the repeat time stored in its vertices lets particles start over
  // without a rewrite. The world mesh in the last test is dynamic.
  EXPECT_FALSE(e.GetMesh()->IsDynamic());
  // The name shows spin in degrees, 1 radian being 57.2958, while the angle stays in radians.
  EXPECT_STREQ(e.GetMesh()->GetName().GetData(),
               "[Emitter] p:2 v:1-3 s:(-57.2958,0,57.2958)-(57.2958,0,114.592) a:0.5-1.5 lt:1-4 r:2 m:(eruption) "
               "t:(sphere) cs:(local)");

  // A local explosion: every particle born now, repeating with the longest life.
  e.SetMode(k_emitter_explosion);
  e.BuildMesh();
  // BuildMesh made new particles, so the data is fetched again instead of being read through d.
  const mesh_data_c& x = Particles(e);
  for (size_t k = 0; k < 8; ++k) {
    // With the longest life, 4, as the common repeat time, the particles keep bursting together.
    // With their own lives they would drift apart.
    EXPECT_EQ(x.uv_sets[1][k].x, 10.0f);
    EXPECT_EQ(x.uv_sets[2][k].x, 4.0f);
  }

  // A copy of a built emitter is built at once, on the source's clock, with no emission yet.
  e.SetColorMap("spark.png");
  std::unique_ptr<emitter_c> copy(e.Clone());
  ASSERT_NE(copy->GetMesh(), nullptr);
  EXPECT_NE(copy->GetMesh(), e.GetMesh());
  EXPECT_EQ(copy->GetTime(), 10.0f);
  EXPECT_EQ(copy->GetLastEmission(), -FLT_MAX);
  ASSERT_NE(copy->GetColorMap(), nullptr);
  EXPECT_NE(copy->GetColorMap(), e.GetColorMap());
  EXPECT_EQ(copy->GetFlags(), e.GetFlags());
}

TEST_F(Emitter, WorldExplosionBurstsOnItsGrid) {
  view_t view;
  std::unique_ptr<emitter_c> e = WorldEmitter(k_emitter_explosion, 4, 1.0f, 2.0f);
  // Frame times and the burst time expected after each (a late frame keeps the 2-second grid).
  const struct {
    float time;
    float burst;
  } frames[] = {{0.5f, 0.5f}, {1.5f, 0.5f}, {2.4f, 0.5f}, {3.0f, 2.5f}, {4.4f, 2.5f}, {7.0f, 6.5f}};
  // Bursts are one longest life, 2 seconds, apart, starting at the first frame: 0.5, 2.5, 4.5,
  // 6.5. At 4.4 the next is not due yet. At 7.0 two have passed and the later one counts, so 6.5
  // is stored and not 7.0, which would shift the grid.
  for (const auto& f : frames) {
    ASSERT_TRUE(view.Frame(*e, k_ahead, f.time)) << f.time;
    EXPECT_FLOAT_EQ(e->GetLastEmission(), f.burst) << f.time;
    const mesh_data_c& d = Particles(*e);
    for (size_t k = 0; k < 16; ++k) {
      EXPECT_FLOAT_EQ(d.uv_sets[1][k].x, f.burst) << f.time;
      // In world space -1 stands where a local emitter has its repeat time: these particles do not
      // start over by themselves but wait for the next emission.
      EXPECT_EQ(d.uv_sets[2][k].x, -1.0f);
      // World space: emitted at the emitter's position of the moment.
      EXPECT_EQ(d.points[k], vector3_c(0, 0, 50));
    }
  }
}

TEST_F(Emitter, WorldEruptionRenewsExpiredParticles) {
  view_t view;
  // Both ends of the life are 1, so below a particle has expired exactly when its age reaches 1
  // second.
  std::unique_ptr<emitter_c> e = WorldEmitter(k_emitter_eruption, 64, 1.0f, 1.0f);
  e->SetEruptionFrequency(10.0f);
  const float period = e->GetEruptionPeriod();

  // Before the first emission every particle is zero except its corner.
  e->BuildMesh();
  // Vertex 5 belongs to the second particle. A life of 0 means that it has not been emitted, even
  // though the mesh exists.
  EXPECT_EQ(Particles(*e).uv_sets[1][5].y, 0.0f);

  // The first emission fills the cloud with births spread over a whole life.
  ASSERT_TRUE(view.Frame(*e, k_ahead, 0.0f));
  EXPECT_EQ(e->GetLastEmission(), 0.0f);
  float lo = FLT_MAX, hi = -FLT_MAX;
  for (size_t i = 0; i < 64; ++i) {
    lo = std::min(lo, Birth(*e, i));
    hi = std::max(hi, Birth(*e, i));
  }
  EXPECT_GE(lo, -1.0f);
  EXPECT_LE(hi, 0.0f);
  // With 64 births over one second, one on each side of the middle is practically certain, while a
  // single burst would fail one of the two checks.
  EXPECT_LT(lo, -0.5f);
  EXPECT_GT(hi, -0.5f);

  // Within a period nothing happens; after it, only the expired particles are born again, within the period.
  std::vector<float> before(64);
  for (size_t i = 0; i < 64; ++i) before[i] = Birth(*e, i);
  view.Frame(*e, k_ahead, 0.5f * period);
  EXPECT_EQ(e->GetLastEmission(), 0.0f);
  // The period is 0.1, so this frame is at 0.35 and the last emission snaps back to the grid at
  // 0.3. Renewed particles get births between 0.2 and 0.3.
  view.Frame(*e, k_ahead, 3.5f * period);
  EXPECT_NEAR(e->GetLastEmission(), 3.0f * period, 1e-5f);
  size_t renewed = 0;
  for (size_t i = 0; i < 64; ++i) {
    // At 0.35 the particles born before -0.65 have expired, roughly a third of the cloud. The
    // others must keep their birth unchanged, or they would jump in mid-flight.
    if (3.5f * period - before[i] >= 1.0f) {
      ++renewed;
      EXPECT_GE(Birth(*e, i), 2.0f * period - 1e-5f) << i;
      EXPECT_LE(Birth(*e, i), 3.0f * period + 1e-5f) << i;
      EXPECT_EQ(Particles(*e).uv_sets[2][4 * i].x, -1.0f);
    } else {
      EXPECT_EQ(Birth(*e, i), before[i]) << i;
    }
  }
  EXPECT_GT(renewed, 0u);
  EXPECT_LT(renewed, 64u);

  // After a pause longer than a life every particle is born again, spread over its life, not as one burst.
  view.Frame(*e, k_ahead, 20.05f);
  const float last = e->GetLastEmission();
  // remainder measures the distance to the nearest multiple of the period and may be slightly
  // negative. A result just below a multiple therefore still counts as near zero, where fmod would
  // return almost a whole period.
  EXPECT_NEAR(std::remainder(last, period), 0.0f, 1e-4f);
  EXPECT_GT(last, 20.05f - period);
  lo = FLT_MAX;
  hi = -FLT_MAX;
  for (size_t i = 0; i < 64; ++i) {
    lo = std::min(lo, Birth(*e, i));
    hi = std::max(hi, Birth(*e, i));
  }
  EXPECT_GE(lo, last - 1.0f - 1e-5f);
  EXPECT_LT(lo, last - 0.5f);
  EXPECT_LE(hi, last);

  // The clock running backwards takes the new time and renews the particles born after it.
  view.Frame(*e, k_ahead, 2.0f);
  EXPECT_EQ(e->GetTime(), 2.0f);
  EXPECT_EQ(e->GetLastEmission(), 2.0f);
  for (size_t i = 0; i < 64; ++i) EXPECT_LE(Birth(*e, i), 2.0f) << i;
}

TEST_F(Emitter, PythonWrittenRecordLoadsAndSavesTheSameBytes) {
  // The default detail level may reduce an emitter. At level 2 the 24 particles of the record stay
  // 24, and the fixture sets the level back afterwards.
  SetDetailLevel(2);
  for (bool color_map : {false, true}) {
    const std::vector<uint8_t>& bytes = WrittenByPython(color_map);
    ASSERT_FALSE(bytes.empty());
    ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
    std::unique_ptr<null_object_c> object(LoadObject(in, nullptr));
    emitter_c* e = dynamic_cast<emitter_c*>(object.get());
    ASSERT_NE(e, nullptr) << color_map;
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    EXPECT_STREQ(e->GetName().GetData(), "sparks");
    EXPECT_EQ(e->GetParticleCount(), 24u);
    EXPECT_TRUE(e->IsExplosion() && e->IsSphere() && e->IsLocal() && e->IsAdditive());
    EXPECT_FALSE(e->IsEruption() || e->IsDisc() || e->IsWorld());
    // Loading leaves the mesh to a later build, so the flag has to be set even though the emitter
    // has a particle count.
    EXPECT_TRUE(e->GetFlags(k_emitter_rebuild));
    EXPECT_EQ(e->GetMesh(), nullptr);
    EXPECT_EQ(e->GetBoundingBox().GetMax().z, 7.5f);
    EXPECT_EQ(e->GetParticleRotation(), vector3_c(0, 0, 0.5f));
    EXPECT_EQ(e->GetParticleSize()[1], 1.5f);
    EXPECT_EQ(e->GetParticleColor()[0], vector3_c(1.0f, 0.75f, 0.5f));
    EXPECT_EQ(e->GetParticleTransparency()[0], 0.125f);
    EXPECT_EQ(e->GetVelocity()[1], 3.0f);
    EXPECT_EQ(e->GetSpin()[0], vector3_c(-1.0f, 0.0f, -0.5f));
    EXPECT_EQ(e->GetAngle()[1], float(M_PI / 2));
    EXPECT_EQ(e->GetLifetime()[0], 0.5f);
    EXPECT_EQ(e->GetGravity().y, -9.81f);
    EXPECT_EQ(e->GetEmissionRadius(), 0.75f);
    EXPECT_EQ(e->GetEruptionPeriod(), 0.05f);
    EXPECT_EQ(e->GetDissolveValue(), 0.0f);
    EXPECT_EQ(e->GetColorMap() != nullptr, color_map);
    // Equal bytes cover the whole record, including values that have no check above.
    EXPECT_EQ(Saved(*e), bytes) << color_map;
  }
}

TEST_F(Emitter, BadRecords) {
  const std::vector<uint8_t>& bytes = WrittenByPython(false);
  ASSERT_GT(bytes.size(), 12u);

  ExpectRecordFraming<emitter_c>(bytes);

  // A body cut short keeps the defaults past the cut; a hostile count is limited before the mesh is made; flags
  // naming both modes come back to one; a chunk claiming more than the body holds is ignored.
  const uint32_t null_size = GetLe32(bytes.data() + 12);
  // The flags are the last four bytes of the nested part. The offset counts from the start of the
  // body: 4 bytes of size, plus the part, minus 4.
  const size_t flags_at = 4 + null_size - 4;
  const std::vector<uint8_t> whole(bytes.begin() + 12, bytes.end());
  std::vector<uint8_t> damaged = whole;
  // The particle count lies 24 bytes behind the nested part. The shortened case further down ends
  // at 28, directly after it, so it still loads 24 particles but keeps the default life of 0.
  PutLe32(damaged.data() + 4 + null_size + 24, 0xFFFFFFFFu);
  // The record holds an explosion. With the eruption bit added both modes are present, and the
  // loader settles on eruption.
  PutLe32(damaged.data() + flags_at, GetLe32(damaged.data() + flags_at) | k_emitter_eruption);
  // The chunk states a size of 0xFFFF = 65535 bytes, but the body ends right after its header, so
  // no color map may come of it.
  const uint8_t chunk[8] = {'c', 'o', 'l', 'r', 0xFF, 0xFF, 0, 0};
  damaged.insert(damaged.end(), chunk, chunk + 8);
  struct {
    std::vector<uint8_t> body;
    uint32_t count;
    float life_max;
    bool explosion;
  } cases[] = {{{}, 0, 0.0f, false},
               {std::vector<uint8_t>(whole.begin(), whole.begin() + 4 + null_size + 28), 24, 0.0f, true},
               {damaged, emitter_c::k_max_particle_count, 2.0f, false}};
  for (const auto& c : cases) {
    std::vector<uint8_t> record(bytes.begin(), bytes.begin() + 12);
    // The size in the header is adjusted to each body, so the record itself is complete and what
    // is short is its content.
    PutLe32(record.data() + 8, uint32_t(c.body.size()));
    record.insert(record.end(), c.body.begin(), c.body.end());
    ifs_file_c cut(record.data(), uint32_t(record.size()));
    std::unique_ptr<emitter_c> e(emitter_c::Load(cut, nullptr));
    ASSERT_TRUE(e) << c.body.size();
    EXPECT_EQ(e->GetParticleCount(), c.count) << c.body.size();
    EXPECT_EQ(e->GetLifetime()[1], c.life_max) << c.body.size();
    EXPECT_EQ(e->IsExplosion(), c.explosion) << c.body.size();
    // Whatever the flags in the record were, exactly one mode remains.
    EXPECT_NE(e->IsExplosion(), e->IsEruption());
    EXPECT_EQ(e->GetColorMap(), nullptr);
    EXPECT_TRUE(e->GetFlags(k_emitter_rebuild));
  }
}

TEST_F(Emitter, OneFrameReachesDrawEmitterWithTheParticleMesh) {
  recording_renderer_c renderer;
  renderer.SetResolution(320, 240, 320, 240);
  // The recording renderer does not draw objects by itself. This callback passes them on to
  // Render, which leads to the DrawEmitter call checked below.
  renderer.render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
  scene_c scene("frame", &renderer);
  scene.AddCamera(new camera_c("eye"));
  emitter_c* e = new emitter_c("smoke", &renderer);
  e->SetParticleCount(10);
  e->SetLifetime(1.0f, 2.0f);
  e->SetVelocity(0.5f, 1.0f);
  e->SetPosition(vector3_c(0, 0, 20));
  scene.AddObject(e);

  // Process sets the clock to 0.5, Prepare collects the emitter and so builds its mesh, and Render
  // then draws it. The calls are cleared before Render, so calls[0] is the scene itself.
  scene.Process(0.5f, true);
  scene.Prepare();
  EXPECT_EQ(e->GetClipMask() & k_clip_visible, uint32_t(k_clip_visible));
  renderer.calls.clear();
  scene.Render();

  ASSERT_EQ(renderer.Count("RenderScene"), 1u);
  // The emitter is the one entry of list 2, and the other lists stay empty.
  EXPECT_NE(renderer.calls[0].find("lists:0,0,1,0"), std::string::npos) << renderer.calls[0];
  ASSERT_EQ(renderer.Count("DrawEmitter"), 1u);
  mesh_c* mesh = e->GetMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(renderer.calls.back(),
            recording::Text("DrawEmitter %p %p %g", static_cast<void*>(e), static_cast<void*>(mesh), 0.5));

  const geometry_def_c& g = mesh->GetGeometryDef();
  const char* name = "[Emitter] p:10 v:0.5-1 s:(0,0,0)-(0,0,0) a:0-0 lt:1-2 r:0 m:(eruption) t:(disc) cs:(world)";
  EXPECT_STREQ(mesh->GetName().GetData(), name);
  EXPECT_STREQ(g.name.GetData(), name);
  EXPECT_TRUE(g.vertex_format == vertex_format_t(1, 0, 0, 1, 0, 4));
  EXPECT_TRUE(mesh->IsDynamic());
  EXPECT_TRUE(mesh->NeedsVertexShader());
  ASSERT_EQ(g.parts.size(), 1u);
  const mesh_data_c& d = *g.parts[0];
  EXPECT_EQ(d.primitive_type, uint32_t(k_triangle_list));
  // Ten particles: 10 * 4 = 40 vertices, 10 * 6 = 60 indices and 60 / 3 = 20 triangles.
  EXPECT_EQ(d.points.size(), 40u);
  EXPECT_EQ(d.normals.size(), 40u);
  for (uint32_t set = 0; set < 4; ++set) EXPECT_EQ(d.uv_sets[set].size(), 40u);
  EXPECT_EQ(d.indices.size(), 60u);
  EXPECT_EQ(d.GetPrimitiveCount(0), 20u);
  // Emitted at the emitter's world position, straight along +Z, births spread over the life before 0.5.
  for (size_t k = 0; k < 40; ++k) {
    EXPECT_EQ(d.points[k], vector3_c(0, 0, 20)) << k;
    // The angle is 0, so the velocity points along +Z and its z component is the whole speed, at
    // least the minimum of 0.5.
    EXPECT_GE(d.normals[k].z, 0.5f - 1e-6f) << k;
    EXPECT_GE(d.uv_sets[1][k].y, 1.0f) << k;
    EXPECT_LE(d.uv_sets[1][k].x, 0.5f) << k;
    EXPECT_EQ(d.uv_sets[2][k].x, -1.0f) << k;
  }
}
