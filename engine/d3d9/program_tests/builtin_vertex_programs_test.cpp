// The built-in vertex programs against double-precision models of what they compute, through the device's vertex
// stage on the headless context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/euler.h"
#include "d3d9/d3d_setup.h"
#include "d3d9_fixture.h"
#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

// The pixel ranges in the alpha test further down are worked out for this size, so changing it
// means deriving them again.
constexpr UINT k_width = 64, k_height = 48;

struct dmat_t {
  double m[4][4];
};

// Widening float to double is exact, so a model starts from the same numbers the shader constants
// hold and differs from the shader only in later rounding.
dmat_t Double(const matrix4x4_c& _m) {
  dmat_t d;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) d.m[i][j] = _m.m[i][j];
  return d;
}

// Row vector times matrix.
void Transform(const double _v[4], const dmat_t& _m, double _out[4]) {
  // Elements of _v are read again after _out[0] is written, so the two arrays must not overlap.
  for (int j = 0; j < 4; ++j)
    _out[j] = _v[0] * _m.m[0][j] + _v[1] * _m.m[1][j] + _v[2] * _m.m[2][j] + _v[3] * _m.m[3][j];
}

// A perspective view of the region around z = 6, turned so that every matrix element takes part.
matrix4x4_c Projection() {
  matrix4x4_c turn(vector3_c(0.3f, 1.0f, 0.2f).Normalized(), 0.35f);
  matrix4x4_c move;
  move.MakeTranslation(vector4_c(0.4f, -0.3f, 1.5f, 1.0f));
  matrix4x4_c perspective;
  // Only five elements are set below; the rest must be zero.
  std::memset(&perspective, 0, sizeof(perspective));
  const float zn = 0.5f, zf = 40.0f;
  perspective.m[0][0] = 1.2f;
  perspective.m[1][1] = 1.6f;
  // Together with m[3][2] this maps view depth zn to 0 and zf to 1 after the divide by w: z = 0.5
  // gives 0 and z = 40 gives 40 / 40.
  perspective.m[2][2] = zf / (zf - zn);
  // Copies view z into clip w, which makes the projection a perspective one.
  perspective.m[2][3] = 1.0f;
  perspective.m[3][2] = -zn * zf / (zf - zn);
  matrix4x4_c out;
  out.Multiply(turn, move);
  out *= perspective;
  return out;
}

// |a - b| within 1e-4 of b, or 1e-5 for values near 0.
::testing::AssertionResult Near(const char* _what, size_t _index, const float* _got, const double* _want, int _n) {
  for (int k = 0; k < _n; ++k) {
    // The two limits meet at |want| = 0.1: a value of 5 may be off by 5e-4, a value of 0.02 by
    // 1e-5.
    const double tolerance = std::max(1e-4 * std::fabs(_want[k]), 1e-5);
    if (std::fabs(double(_got[k]) - _want[k]) > tolerance)
      return ::testing::AssertionFailure()
             << _what << " of vertex " << _index << " component " << k << ": got " << _got[k] << ", want " << _want[k];
  }
  return ::testing::AssertionSuccess();
}

// Tests set constants by shader number through setup, then call Run, which binds one shader
// variant and returns what the vertex stage produced. SetUp needs the device before the back
// buffer and the back buffer before the shaders; TearDown lets go of the shaders and the surface
// before the base class tears down.
class BuiltinVertexTest : public d3d9_fixture::device_test_c {
 protected:
  void SetUp() override {
    device_test_c::SetUp();
    ASSERT_TRUE(Create(k_width, k_height));
    // GetBackBuffer adds a reference, which the fixture owns until TearDown.
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_buffer), S_OK);
    ASSERT_TRUE(setup.CreateBuiltinShaders(device, d3d_info_c::k_hardware, back_buffer, k_width, k_height));
  }
  void TearDown() override {
    setup.Release();
    // TearDown also runs when an assertion in SetUp has failed, so the surface may still be null
    // here.
    if (back_buffer) back_buffer->Release();
    device_test_c::TearDown();
  }

  // The vertex stage of shader n, variant v, on vertices of the given format.
  template <class vertex_t>
  std::vector<d3d9_test::processed_vertex_t> Run(int _shader, int _variant, const vertex_format_t& _format,
                                                 const std::vector<vertex_t>& _vertices) {
    setup.SetVertexFormat(_shader, _format, false);
    // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_NE(setup.vertex_shaders[_shader][_variant], nullptr);
    // Binding comes after SetVertexFormat, so that the requested variant is the one in place when
    // the stage runs.
    device->SetVertexShader(setup.vertex_shaders[_shader][_variant]);
    std::vector<d3d9_test::processed_vertex_t> out =
        d3d9_test::RunVertexStage(device, _vertices.data(), UINT(_vertices.size()), sizeof(vertex_t));
    // A mismatch does not stop the test here, so callers assert the size again before they index
    // the result.
    EXPECT_EQ(out.size(), _vertices.size()) << d3d9_test::LastError();
    return out;
  }

  IDirect3DSurface9* back_buffer = nullptr;
  d3d_setup_c setup;
};

// ---- particles

// The particle layout: position, normal, four uv sets, padded to the stride of 64.
struct particle_vertex_t {
  // The normal slot carries the velocity v. The repeat period shares a uv set with the spin rate
  // about x, and the rates about y and z fill the next set. That makes 14 floats or 56 bytes, and
  // pad brings them to 64.
  float p[3], v[3], corner[2], birth_life[2], repeat_spin_x[2], spin_yz[2], pad[2];
};
static_assert(sizeof(particle_vertex_t) == 64, "particle stride");

// One set of inputs feeds both the shader constants and ModelParticle, so the two must be given
// the same values before each run.
struct particle_constants_t {
  float cur_time;
  vector4_c start_color, end_color;
  vector2_c start_scale, end_scale;
  // Already halved: position uses it as g * age^2, and the velocity derived from it is 2 * g *
  // age.
  vector3_c half_gravity;
  matrix4x4_c projection, rotation;
};

// Bits, so that one shader can combine several behaviours.
enum particle_kind_e { k_rotated = 1, k_spinning = 2, k_facing = 4, k_aligned = 8 };

// Shaders come in pairs, the even one of each adding the rotation. Shader 6 takes entry (6 - 1) /
// 2 = 2, k_facing, plus k_rotated. Valid for 1 to 10 only, since the table has five entries.
int ParticleKind(int _shader) {
  static const int k_kinds[] = {0, k_spinning, k_facing, k_facing | k_spinning, k_aligned};
  return k_kinds[(_shader - 1) / 2] | (_shader % 2 == 0 ? k_rotated : 0);
}

struct particle_result_t {
  double clip[4], colour[4];
  bool alive;
  bool borderline;  // an age on a boundary, where float and double may fall on different sides
};

// Age wrapped by the repeat, life fraction, centre under gravity, corner offset scaled, spun (x, then y, then z),
// aligned to the motion in the xy plane, turned by the rotation; camera-facing particles offset in clip space.
particle_result_t ModelParticle(int _kind, const particle_vertex_t& _v, const particle_constants_t& _c) {
  // Value initialisation starts borderline at false, so the checks below can accumulate into it.
  particle_result_t r{};
  double age = double(_c.cur_time) - _v.birth_life[0];
  const double life = _v.birth_life[1], repeat = _v.repeat_spin_x[0];
  // A particle not yet born keeps its negative age. Wrapping age -1 with a repeat of 3 would give
  // 2 and make it look alive. A repeat of -1 skips the wrap as well.
  if (repeat > 0 && age > 0) {
    const double q = age / repeat;
    // Close to a whole number of repeats, float and double may floor to different counts, which
    // moves the age by a full period.
    r.borderline |= std::fabs(q - std::round(q)) < 1e-4;
    // Age 7 with a repeat of 3 has q = 2.33, so two periods come off and the age is 1.
    age -= repeat * std::floor(q);
  }
  r.borderline |= std::fabs(age) < 1e-4 || std::fabs(age - life) < 1e-4;
  r.alive = age >= 0 && age <= life && life > 0;
  // Colour and scale stay at their end values outside the life, while the position below goes on
  // using the unclamped age. A life of 0 takes the end values and avoids the division.
  const double t = life > 0 ? std::min(std::max(age / life, 0.0), 1.0) : 1.0;
  const vector3_c& g = _c.half_gravity;
  const double hg[3] = {g.x, g.y, g.z};
  double centre[4] = {0, 0, 0, 1};
  for (int k = 0; k < 3; ++k) centre[k] = _v.p[k] + _v.v[k] * age + hg[k] * age * age;
  const double scale[2] = {_c.start_scale.x + (_c.end_scale.x - double(_c.start_scale.x)) * t,
                           _c.start_scale.y + (_c.end_scale.y - double(_c.start_scale.y)) * t};
  // Corner values 0 and 1 become -1 and 1, so the scale is half the size of the quad: a scale of
  // 0.3 gives a width of 0.6. The w of 0 makes this an offset, not a point.
  double o[4] = {(_v.corner[0] * 2.0 - 1.0) * scale[0], (_v.corner[1] * 2.0 - 1.0) * scale[1], 0, 0};
  if (_kind & k_spinning) {
    // The spin values are rates, so the angles grow with the wrapped age and start again with each
    // repeat.
    const double a[3] = {_v.repeat_spin_x[1] * age, _v.spin_yz[0] * age, _v.spin_yz[1] * age};
    double y = o[1], z = o[2];
    o[1] = std::cos(a[0]) * y - std::sin(a[0]) * z;
    o[2] = std::sin(a[0]) * y + std::cos(a[0]) * z;
    double x = o[0];
    // The turn about x has just changed o[2], and the turn about y must start from the new value.
    z = o[2];
    o[0] = std::cos(a[1]) * x + std::sin(a[1]) * z;
    o[2] = std::cos(a[1]) * z - std::sin(a[1]) * x;
    x = o[0];
    y = o[1];
    o[0] = std::cos(a[2]) * x - std::sin(a[2]) * y;
    o[1] = std::sin(a[2]) * x + std::cos(a[2]) * y;
  }
  if (_kind & k_aligned) {
    // The derivative of the centre's path, p + v * age + hg * age^2, in x and y.
    const double m[2] = {_v.v[0] + 2.0 * hg[0] * age, _v.v[1] + 2.0 * hg[1] * age};
    const double speed = std::hypot(m[0], m[1]);
    // A particle at rest in the xy plane has no direction; (1, 0) leaves its corner unturned.
    const double d[2] = {speed > 0 ? m[0] / speed : 1.0, speed > 0 ? m[1] / speed : 0.0};
    const double x = o[0], y = o[1];
    o[0] = d[0] * x - d[1] * y;
    o[1] = d[1] * x + d[0] * y;
  }
  if (_kind & k_rotated) {
    double turned[4];
    // With o[3] at 0 the fourth row of the rotation, its translation, has no effect.
    Transform(o, Double(_c.rotation), turned);
    std::copy(turned, turned + 3, o);
  }
  const dmat_t projection = Double(_c.projection);
  if (_kind & k_facing) {
    // The centre is projected first and the offset is added to clip x and y before the divide by
    // w, so the quad still shrinks with distance. The offset's z is not used.
    Transform(centre, projection, r.clip);
    r.clip[0] += o[0];
    r.clip[1] += o[1];
  } else {
    // Here the offset moves the point before projection, so its z counts too.
    for (int k = 0; k < 3; ++k) centre[k] += o[k];
    Transform(centre, projection, r.clip);
  }
  const vector4_c &s = _c.start_color, &e = _c.end_color;
  const double from[4] = {s.x, s.y, s.z, s.w}, to[4] = {e.x, e.y, e.z, e.w};
  for (int k = 0; k < 4; ++k) r.colour[k] = std::min(std::max(from[k] + (to[k] - from[k]) * t, 0.0), 1.0);
  // Only alpha marks a dead particle; its colour and position stay defined and the position is
  // still compared.
  if (!r.alive) r.colour[3] = 0;
  return r;
}

std::vector<particle_vertex_t> RandomParticles(std::mt19937& _random, int _count) {
  // Reads from the caller's generator, so a fixed seed gives the same particles on each run.
  auto uniform = [&](double _a, double _b) { return float(std::uniform_real_distribution<double>(_a, _b)(_random)); };
  static const float k_corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<particle_vertex_t> out(static_cast<size_t>(_count));
  for (int i = 0; i < _count; ++i) {
    particle_vertex_t& v = out[size_t(i)];
    v = {};
    for (int k = 0; k < 3; ++k) v.p[k] = uniform(-2, 2), v.v[k] = uniform(-0.6, 0.6);
    // Moves z into 4..8, around the region that Projection looks at.
    v.p[2] += 6.0f;
    // Corners cycle with period 4 and the repeat choice below with period 3, so any 12 particles
    // in a row cover the combinations.
    std::memcpy(v.corner, k_corners[i % 4], sizeof(v.corner));
    // Births from -1 to 5 against test times from 0 to 6.6 give particles before, during and after
    // their life.
    v.birth_life[0] = uniform(-1, 5);
    v.birth_life[1] = uniform(0.3, 3);
    // Local particles repeat; world ones (repeat -1) live once.
    v.repeat_spin_x[0] = i % 3 == 0 ? -1.0f : uniform(v.birth_life[1], v.birth_life[1] + 2);
    v.repeat_spin_x[1] = uniform(-2, 2);
    v.spin_yz[0] = uniform(-2, 2);
    v.spin_yz[1] = uniform(-2, 2);
  }
  return out;
}

TEST_F(BuiltinVertexTest, ParticlesFollowTheirModel) {
  std::mt19937 random(7);
  const std::vector<particle_vertex_t> particles = RandomParticles(random, 1000);
  particle_constants_t c;
  c.start_color = vector4_c(1.0f, 0.8f, 0.1f, 0.9f);
  c.end_color = vector4_c(0.2f, 0.3f, 1.0f, 0.15f);
  c.half_gravity = vector3_c(0.02f, -0.15f, 0.05f);
  c.projection = Projection();
  c.rotation = matrix4x4_c(euler_c(0.4f, -0.7f, 1.1f));
  const float k_times[] = {0.0f, 1.3f, 2.75f, 4.1f, 6.6f};
  const vertex_format_t format(1, 0, 0, 1, 0, 4);
  // These counts stop the test from passing on particles that are nearly all alive or nearly all
  // dead.
  int checked = 0, alive = 0, dead = 0;
  for (int n = 1; n <= 10; ++n) {
    const int kind = ParticleKind(n);
    // Camera-facing particles get their scale in clip units, the others in object units.
    const float p00 = c.projection.m[0][0], p11 = c.projection.m[1][1];
    c.start_scale = kind & k_facing ? vector2_c(0.3f * p00, -0.3f * p11) : vector2_c(0.3f, -0.3f);
    c.end_scale = kind & k_facing ? vector2_c(0.05f * p00, -0.05f * p11) : vector2_c(0.05f, -0.05f);
    for (int variant = 0; variant < 2; ++variant) {
      // A shader need not have both variants; an empty entry is skipped.
      if (!builtin_vertex_shaders[n][variant]) continue;
      for (float time : k_times) {
        c.cur_time = time;
        setup.SetVertexShaderConstant(n, "cur_time", time);
        setup.SetVertexShaderConstant(n, "start_color", c.start_color);
        setup.SetVertexShaderConstant(n, "end_color", c.end_color);
        setup.SetVertexShaderConstant(n, "start_scale", c.start_scale);
        setup.SetVertexShaderConstant(n, "end_scale", c.end_scale);
        setup.SetVertexShaderConstant(n, "half_gravity", c.half_gravity);
        setup.SetVertexShaderConstant(n, "projection", c.projection);
        if (kind & k_rotated) setup.SetVertexShaderConstant(n, "rotation", c.rotation);
        const auto out = Run(n, variant, format, particles);
        ASSERT_EQ(out.size(), particles.size());
        for (size_t i = 0; i < particles.size(); ++i) {
          const particle_result_t want = ModelParticle(kind, particles[i], c);
          // Skipped before anything is counted, so checked holds only particles that were
          // compared.
          if (want.borderline) continue;
          SCOPED_TRACE("shader " + std::to_string(n) + " variant " + std::to_string(variant) + " at " +
                       std::to_string(time));
          // Compared for dead particles too, since the model carries the path on outside the life.
          ASSERT_TRUE(Near("clip position", i, out[i].clip, want.clip, 4));
          if (want.alive) {
            ASSERT_TRUE(Near("colour", i, out[i].diffuse, want.colour, 4));
            ++alive;
          } else {
            // The limit, about 0.0078, lies under the alpha reference of 0.01 that the next test
            // uses.
            ASSERT_LT(out[i].diffuse[3], 2.0f / 255.0f) << "particle " << i << " outside its life";
            ++dead;
          }
          ASSERT_EQ(out[i].coords.size(), 8u);
          // The corner passes through without arithmetic, so it is compared exactly.
          ASSERT_EQ(out[i].coords[0][0], particles[i].corner[0]);
          ASSERT_EQ(out[i].coords[0][1], particles[i].corner[1]);
          ++checked;
        }
      }
    }
  }
  // Both sides of the life test were seen in quantity.
  EXPECT_GT(alive, checked / 5);
  EXPECT_GT(dead, checked / 5);
}

TEST_F(BuiltinVertexTest, AlphaTestRemovesParticlesOutsideTheirLife) {
  // Two particles with the same colour under an identity projection: one alive at x = -0.5, one not yet born at 0.5.
  std::vector<particle_vertex_t> quads;
  static const float k_corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int q = 0; q < 2; ++q)
    for (const auto& corner : k_corners) {
      // Zero velocity and spin keep each quad centred on its own position.
      particle_vertex_t v{};
      v.p[0] = q ? 0.5f : -0.5f;
      v.p[2] = 0.5f;
      std::memcpy(v.corner, corner, sizeof(v.corner));
      // At time 1 the first quad has age 1 of 2, and the second has age -4.
      v.birth_life[0] = q ? 5.0f : 0.0f;
      v.birth_life[1] = 2.0f;
      v.repeat_spin_x[0] = -1.0f;
      quads.push_back(v);
    }
  const uint16_t indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  matrix4x4_c identity;
  identity.SetIdentity();
  setup.SetVertexShaderConstant(1, "projection", identity);
  setup.SetVertexShaderConstant(1, "cur_time", 1.0f);
  // Equal start and end values, here and for the scale, make the result independent of the life
  // fraction.
  for (const char* name : {"start_color", "end_color"})
    setup.SetVertexShaderConstant(1, name, vector4_c(1.0f, 0.5f, 0.25f, 1.0f));
  for (const char* name : {"start_scale", "end_scale"})
    setup.SetVertexShaderConstant(1, name, vector2_c(0.25f, -0.25f));
  setup.SetVertexShaderConstant(1, "half_gravity", vector3_c(0.0f, 0.0f, 0.0f));
  setup.SetLighting(false);
  setup.SetDepth(false, false, D3DCMP_LESSEQUAL);
  setup.SetCullMode(D3DCULL_NONE);
  setup.SetShading(false);
  setup.SetAlphaTest(true, 0.01f);
  // With the texture stage off, the pixel colour is the interpolated vertex colour.
  setup.SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, 0, nullptr, 0, false);
  setup.SetVertexFormat(1, vertex_format_t(1, 0, 0, 1, 0, 4), false);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 4, indices, D3DFMT_INDEX16, quads.data(),
                                           sizeof(particle_vertex_t)),
            S_OK);
  Grab("particles");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
  ASSERT_EQ(w, k_width);
  // The live quad spans x -0.75..-0.25 and y -0.25..0.25: pixels 8..23 and 18..29.
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      // x = -0.75 maps to (1 - 0.75) * 32 = 8 and y = 0.25 to (1 - 0.25) * 24 = 18. The edges fall
      // on pixel centres, where the top-left rule keeps 8 and 18 and drops 24 and 30.
      const bool inside = x >= 8 && x < 24 && y >= 18 && y < 30;
      const uint8_t* p = &front[(size_t(y) * w + x) * 4];
      const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      // Channels round to the nearest byte: 0.5 * 255 = 127.5 gives 0x80 and 0.25 * 255 = 63.75
      // gives 0x40.
      ASSERT_EQ(rgb, inside ? 0xFF8040u : 0u) << "pixel " << x << ", " << y;
    }
}

// ---- trails

struct trail_vertex_t {
  // The normal slot holds data: n[0] is the time the point was recorded, n[1] a marker of 0, 1 or
  // 2. The model does not read n[2].
  float p[3], n[3], uv[2];
};
static_assert(sizeof(trail_vertex_t) == 32, "trail stride");

struct trail_constants_t {
  float cur_time, lifetime, opacity;
  vector3_c last[2];
  matrix4x4_c projection;
};

void ModelTrail(const trail_vertex_t& _v, const trail_constants_t& _c, double _clip[4], double* _alpha) {
  // Marker 0 keeps the vertex's own position, 1 takes last[0] and 2 takes last[1]. It arrives as a
  // float, hence the rounding.
  const int marker = int(std::lround(_v.n[1]));
  const vector3_c& l = _c.last[marker == 2 ? 1 : 0];
  const double p[4] = {marker ? l.x : _v.p[0], marker ? l.y : _v.p[1], marker ? l.z : _v.p[2], 1.0};
  Transform(p, Double(_c.projection), _clip);
  // Times ahead of cur_time give a negative age, and the clamp holds the alpha at 1. The inverse
  // lifetime is rounded to float first, as in the constant the test sends.
  const double age = double(_c.cur_time) - _v.n[0];
  *_alpha = std::min(std::max(_c.opacity * (1.0 - age * double(1.0f / _c.lifetime)), 0.0), 1.0);
}

TEST_F(BuiltinVertexTest, TrailsFollowTheirModel) {
  trail_constants_t c;
  c.cur_time = 10.0f;
  c.lifetime = 4.0f;
  c.opacity = 0.8f;
  c.last[0] = vector3_c(1.0f, 2.0f, 3.0f);
  c.last[1] = vector3_c(-1.0f, 0.5f, 7.0f);
  matrix4x4_c identity;
  identity.SetIdentity();
  c.projection = identity;
  // Captures by reference, so calling it again after c.projection changes sends the new matrix.
  auto constants = [&] {
    setup.SetVertexShaderConstant(11, "projection", c.projection);
    setup.SetVertexShaderConstant(11, "cur_time", c.cur_time);
    setup.SetVertexShaderConstant(11, "lifetime", c.lifetime);
    setup.SetVertexShaderConstant(11, "inv_lifetime", 1.0f / c.lifetime);
    setup.SetVertexShaderConstant(11, "opacity", c.opacity);
    setup.SetVertexShaderConstant(11, "last_position", c.last, 2);
  };
  const vertex_format_t format(1, 0, 0, 1, 0, 1);

  // By hand, identity projection: a point recorded at 9 is 1 old, a quarter of its life: 0.8 * 0.75 = 0.6; the
  // head vertex with marker 2 sits on the second current edge point; one recorded at 4 has faded out.
  constants();
  // The second vertex's own position of 9, 9, 9 must not show in the result. The third has age 6,
  // so 0.8 * (1 - 1.5) = -0.4 is clamped to 0.
  const std::vector<trail_vertex_t> hand = {
      {{0.5f, -0.25f, 2.0f}, {9.0f, 0.0f, 1.0f}, {1.0f, 0.5f}},
      {{9.0f, 9.0f, 9.0f}, {10.0f, 2.0f, 0.0f}, {0.0f, 0.25f}},
      {{0.0f, 0.0f, 1.0f}, {4.0f, 0.0f, 1.0f}, {0.0f, 0.0f}},
  };
  auto out = Run(11, 0, format, hand);
  ASSERT_EQ(out.size(), 3u);
  const double want_clip[3][4] = {{0.5, -0.25, 2.0, 1.0}, {-1.0, 0.5, 7.0, 1.0}, {0.0, 0.0, 1.0, 1.0}};
  const double want_alpha[3] = {0.6, 0.8, 0.0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(Near("clip position", i, out[i].clip, want_clip[i], 4));
    EXPECT_TRUE(Near("alpha", i, &out[i].diffuse[3], &want_alpha[i], 1));
    EXPECT_EQ(out[i].coords[0][0], hand[i].uv[0]);
    EXPECT_EQ(out[i].coords[0][1], hand[i].uv[1]);
  }

  std::mt19937 random(11);
  auto uniform = [&](double _a, double _b) { return float(std::uniform_real_distribution<double>(_a, _b)(random)); };
  c.projection = Projection();
  constants();
  std::vector<trail_vertex_t> trail(200);
  for (size_t i = 0; i < trail.size(); ++i) {
    trail_vertex_t& v = trail[i];
    // Cycles through the three markers. Record times 4 to 11 around a current time of 10 cover
    // faded points, partly faded ones and some recorded ahead of it.
    v = {{uniform(-2, 2), uniform(-2, 2), uniform(4, 8)}, {uniform(4, 11), float(i % 3), float(i % 2)}, {}};
    v.uv[0] = float(i % 2);
    v.uv[1] = uniform(0, 1);
  }
  out = Run(11, 0, format, trail);
  ASSERT_EQ(out.size(), trail.size());
  for (size_t i = 0; i < trail.size(); ++i) {
    double clip[4], alpha;
    ModelTrail(trail[i], c, clip, &alpha);
    ASSERT_TRUE(Near("clip position", i, out[i].clip, clip, 4));
    ASSERT_TRUE(Near("alpha", i, &out[i].diffuse[3], &alpha, 1));
  }
}

// ---- shadow volumes

TEST_F(BuiltinVertexTest, ShadowVolumesExtrudeTheFacesTurnedAway) {
  // A unit cube as twelve triangles; the shadow mesh gives every face its own vertices and face normal.
  mesh_data_c* cube = new mesh_data_c(k_triangle_list);
  // The bits of i are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so point 5 is (1, 0,
  // 1).
  for (int i = 0; i < 8; ++i) cube->points.emplace_back(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
  // Each triangle is wound so that the cross product of its edges from the first vertex points out
  // of the cube. Keep that winding when editing.
  cube->indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  geometry_def_c geometry("cube");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(cube));
  geom_object_c caster("caster", nullptr);
  caster.AddMesh(new mesh_c("cube", geometry, nullptr, false, false));
  caster.SetFlags(k_render_shadow);
  caster.BuildShadowVolume();
  ASSERT_NE(caster.GetShadowMesh(), nullptr);
  const mesh_data_c& volume = *caster.GetShadowMesh()->GetGeometryDef().parts[0];
  // Twelve triangles with three vertices of their own each, where the cube shares 8 points.
  ASSERT_EQ(volume.points.size(), 36u);
  const vertex_format_t format = caster.GetShadowMesh()->GetGeometryDef().vertex_format;
  ASSERT_EQ(format.normals, 1);
  // Position and normal packed together; the size of this struct is the stride that Run passes on.
  struct vertex_t {
    vector3_c p, n;
  };
  std::vector<vertex_t> vertices;
  for (size_t i = 0; i < volume.points.size(); ++i) vertices.push_back({volume.points[i], volume.normals[i]});

  const matrix4x4_c transform = Projection();
  const dmat_t m = Double(transform);
  const vector3_c direction = vector3_c(0.3f, -1.0f, 0.45f).Normalized(), light(0.2f, 3.0f, -1.5f);
  const float depth = 5.0f;
  for (int n = 13; n <= 16; ++n) {
    SCOPED_TRACE("shader " + std::to_string(n));
    // 13 is directional and finite, 14 point and finite, 15 directional and infinite, 16 point and
    // infinite.
    const bool point = n == 14 || n == 16, infinite = n >= 15;
    setup.SetVertexShaderConstant(n, "transform", transform);
    if (point)
      setup.SetVertexShaderConstant(n, "lt_pos", light);
    else
      setup.SetVertexShaderConstant(n, "lt_dir", direction);
    if (!infinite) setup.SetVertexShaderConstant(n, "depth", depth);
    const auto out = Run(n, 0, format, vertices);
    ASSERT_EQ(out.size(), vertices.size());
    int moved = 0;
    for (size_t i = 0; i < vertices.size(); ++i) {
      const vector3_c& p = vertices[i].p;
      double away[3] = {direction.x, direction.y, direction.z};
      if (point) {
        away[0] = double(p.x) - light.x, away[1] = double(p.y) - light.y, away[2] = double(p.z) - light.z;
      }
      const vector3_c& nn = vertices[i].n;
      // The test is per face normal, so a face moves as a whole for the directional light. With
      // outward normals that light extrudes the faces x = 1, y = 0 and z = 1, which is 18 of 36
      // vertices; the point light also extrudes x = 0, making 24.
      const bool extruded = nn.x * away[0] + nn.y * away[1] + nn.z * away[2] > 0;
      double q[4] = {p.x, p.y, p.z, 1.0};
      if (extruded) {
        // The direction is already a unit vector; the vector from a point light has to be
        // normalised for depth to be a distance.
        const double length = point ? std::sqrt(away[0] * away[0] + away[1] * away[1] + away[2] * away[2]) : 1.0;
        // The infinite case replaces the point by the direction itself with w = 0, a point at
        // infinity. It is not normalised, and the comparison before the divide by w would show a
        // different length.
        for (int k = 0; k < 3; ++k) q[k] = infinite ? away[k] : q[k] + away[k] / length * depth;
        if (infinite) q[3] = 0.0;
        ++moved;
      }
      double clip[4];
      Transform(q, m, clip);
      ASSERT_TRUE(Near(extruded ? "extruded vertex" : "kept vertex", i, out[i].clip, clip, 4));
    }
    // Some faces of the cube turn away from the light, others towards it.
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, int(vertices.size()));
  }
}

}  // namespace
