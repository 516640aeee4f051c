/*
 * Turns 15-bit draws into floats, ranged integers and gradient noise in one to three dimensions.
 * The free functions draw from crt_rand, while a random_c advances its own seed and touches the
 * global sequence just once, when it is constructed. The noise functions share one set of tables,
 * which Tables builds from global draws before the first lookup, so that call also moves the
 * sequence other callers see. A noise value comes from splitting the coordinates into a lattice
 * cell and offsets, hashing the cell corners to gradients and blending the corner products.
 */
#include "core/random.h"

#include <cmath>
#include <cstdint>

#include "crt/crt_rand.h"

namespace {

// The unsigned form converts through 64 bits, as the compiler's unsigned conversion did, and keeps the low word.
uint32_t ScaledUIntDraw(float _r, uint32_t _difference) {
  // Adding 0.5 before truncating rounds to nearest: a draw of 0.25 over a difference of 10 gives
  // 2.5 + 0.5 = 3.
  double v = static_cast<double>(_r * static_cast<float>(_difference)) + 0.5;
  return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v)));
}

}  // namespace

float Random() { return static_cast<float>(crt_rand()) * (1.0f / 32767.0f); }

float RandomRange(float _a, float _b) {
  // The negated test also returns _a when either bound is NaN.
  if (!(_a < _b)) return _a;
  return _a + Random() * (_b - _a);
}

int RandomInt(int _a, int _b) {
  if (_a >= _b) return _a;
  float r = Random();
  // The addition is unsigned so that it wraps instead of overflowing: for -5 to 5 and a draw of 1,
  // 10 + 0xFFFFFFFB comes out as 5.
  return static_cast<int>(random_detail::ScaledIntDraw(r, int64_t{_b} - _a) + static_cast<uint32_t>(_a));
}

unsigned RandomUInt(unsigned _a, unsigned _b) {
  if (_a >= _b) return _a;
  float r = Random();
  return ScaledUIntDraw(r, _b - _a) + _a;
}

// The :: matters, as the member RandomInt would draw from seed_ before it has a value.
random_c::random_c() : seed_(static_cast<uint32_t>(::RandomInt(0, 0x7FFFFFFF))) {}

unsigned random_c::RandomUInt(unsigned _a, unsigned _b) {
  if (_a >= _b) return _a;
  float r = Random();
  return ScaledUIntDraw(r, _b - _a) + _a;
}

// Gradient noise after the published reference implementation (B = 256, N = 4096).
namespace {

constexpr int k_b = 256;
constexpr int k_mask = 255;
constexpr float k_n = 4096.0f;

// The doubled tables let a permutation entry plus a cell index, at most 255 + 255 = 510, be looked
// up without masking.
struct noise_tables_t {
  bool start = true;
  int p[k_b + k_b + 2];
  float g1[k_b + k_b + 2];
  float g2[k_b + k_b + 2][2];
  float g3[k_b + k_b + 2][3];
};

noise_tables_t g_noise;

float Gradient() { return static_cast<float>(RandomInt(0, k_b + k_b - 1) - k_b) / k_b; }

// A zero gradient (both or all draws 256) stays zero rather than becoming NaN.
template <int n>
void NormalizeGradient(float (&_g)[n]) {
  float s = 0.0f;
  for (float c : _g) s += c * c;
  if (s == 0.0f) return;
  float l = std::sqrt(s);
  for (float& c : _g) c = c / l;
}

// The draw order fixes the tables: six gradient draws for each of the 256 entries, then 255 for
// the shuffle.
void BuildTables() {
  noise_tables_t& t = g_noise;
  t.start = false;
  for (int i = 0; i < k_b; ++i) {
    t.p[i] = i;
    t.g1[i] = Gradient();
    for (float& c : t.g2[i]) c = Gradient();
    NormalizeGradient(t.g2[i]);
    for (float& c : t.g3[i]) c = Gradient();
    NormalizeGradient(t.g3[i]);
  }
  // Swapping keeps p a permutation of 0 to 255, so indices read from it stay in range.
  for (int i = k_b - 1; i > 0; --i) {
    int j = RandomInt(0, k_b - 1);
    int k = t.p[i];
    t.p[i] = t.p[j];
    t.p[j] = k;
  }
  // The last two passes read entries 256 and 257, which the first two have already filled.
  for (int i = 0; i < k_b + 2; ++i) {
    t.p[k_b + i] = t.p[i];
    t.g1[k_b + i] = t.g1[i];
    for (int c = 0; c < 2; ++c) t.g2[k_b + i][c] = t.g2[i][c];
    for (int c = 0; c < 3; ++c) t.g3[k_b + i][c] = t.g3[i][c];
  }
}

const noise_tables_t& Tables() {
  if (g_noise.start) BuildTables();
  return g_noise;
}

// Lattice cell and offsets of one coordinate. floor keeps the lattice continuous below -N, where truncation
// toward zero would move the wrong way.
struct lattice_t {
  int b0, b1;
  float r0, r1;
};

lattice_t Setup(float _v) {
  float t = _v + k_n;
  float f = std::floor(t);
  lattice_t l;
  // 4096 is a multiple of 256, so the shift leaves the cell index unchanged: -0.25 becomes
  // 4095.75, giving b0 = 255, b1 = 0, r0 = 0.75 and r1 = -0.25.
  l.b0 = TruncToInt(f) & k_mask;
  l.b1 = (l.b0 + 1) & k_mask;
  l.r0 = t - f;
  l.r1 = l.r0 - 1.0f;
  return l;
}

// Runs from 0 to 1 with zero slope at both ends, so neighbouring cells join without a crease.
float SCurve(float _t) { return _t * _t * (3.0f - 2.0f * _t); }

float LerpF(float _t, float _a, float _b) { return _a + _t * (_b - _a); }

float At2(const float* _q, float _rx, float _ry) { return _rx * _q[0] + _ry * _q[1]; }

float At3(const float* _q, float _rx, float _ry, float _rz) { return _rx * _q[0] + _ry * _q[1] + _rz * _q[2]; }

}  // namespace

// The rebuild draws from wherever the global sequence then stands, so equal tables need an equal
// seed first.
void RestartNoiseTables() { g_noise.start = true; }

float Noise1(float _x) {
  const noise_tables_t& t = Tables();
  lattice_t x = Setup(_x);
  float sx = SCurve(x.r0);
  float u = x.r0 * t.g1[t.p[x.b0]];
  float v = x.r1 * t.g1[t.p[x.b1]];
  return LerpF(sx, u, v);
}

float Noise2(const vector2_c& _v) {
  const noise_tables_t& t = Tables();
  lattice_t x = Setup(_v.x), y = Setup(_v.y);
  // Permuting x, adding y and permuting again gives each corner a gradient index that depends on
  // both coordinates.
  int i = t.p[x.b0], j = t.p[x.b1];
  int b00 = t.p[i + y.b0], b10 = t.p[j + y.b0], b01 = t.p[i + y.b1], b11 = t.p[j + y.b1];
  float sx = SCurve(x.r0), sy = SCurve(y.r0);
  float a = LerpF(sx, At2(t.g2[b00], x.r0, y.r0), At2(t.g2[b10], x.r1, y.r0));
  float b = LerpF(sx, At2(t.g2[b01], x.r0, y.r1), At2(t.g2[b11], x.r1, y.r1));
  return LerpF(sy, a, b);
}

float Noise3(const vector3_c& _v) {
  const noise_tables_t& t = Tables();
  lattice_t x = Setup(_v.x), y = Setup(_v.y), z = Setup(_v.z);
  int i = t.p[x.b0], j = t.p[x.b1];
  int b00 = t.p[i + y.b0], b10 = t.p[j + y.b0], b01 = t.p[i + y.b1], b11 = t.p[j + y.b1];
  float sx = SCurve(x.r0), sy = SCurve(y.r0), sz = SCurve(z.r0);
  // Blends the four corners of one z plane, first along x and then along y.
  auto layer = [&](int _bz, float _rz) {
    float a = LerpF(sx, At3(t.g3[b00 + _bz], x.r0, y.r0, _rz), At3(t.g3[b10 + _bz], x.r1, y.r0, _rz));
    float b = LerpF(sx, At3(t.g3[b01 + _bz], x.r0, y.r1, _rz), At3(t.g3[b11 + _bz], x.r1, y.r1, _rz));
    return LerpF(sy, a, b);
  };
  float c = layer(z.b0, z.r0);
  float d = layer(z.b1, z.r1);
  return LerpF(sz, c, d);
}

float FractalNoise1(float _x, float _alpha, float _beta, int _octaves) {
  float sum = 0.0f, scale = 1.0f;
  for (int i = 0; i < _octaves; ++i) {
    // With alpha and beta 2, three octaves give Noise1(x) + Noise1(2x) / 2 + Noise1(4x) / 4.
    sum += Noise1(_x) / scale;
    scale *= _alpha;
    _x *= _beta;
  }
  return sum;
}

float FractalNoise2(float _x, float _y, float _alpha, float _beta, int _octaves) {
  float sum = 0.0f, scale = 1.0f;
  vector2_c p(_x, _y);
  for (int i = 0; i < _octaves; ++i) {
    sum += Noise2(p) / scale;
    scale *= _alpha;
    p.x *= _beta;
    p.y *= _beta;
  }
  return sum;
}

float FractalNoise3(float _x, float _y, float _z, float _alpha, float _beta, int _octaves) {
  float sum = 0.0f, scale = 1.0f;
  vector3_c p(_x, _y, _z);
  for (int i = 0; i < _octaves; ++i) {
    sum += Noise3(p) / scale;
    scale *= _alpha;
    p *= _beta;
  }
  return sum;
}

float Noise1Octaves(float _x, int _octaves) { return FractalNoise1(_x, 2.0f, 2.0f, _octaves); }

float Noise2Octaves(const vector2_c& _v, int _octaves) { return FractalNoise2(_v.x, _v.y, 2.0f, 2.0f, _octaves); }

float Noise3Octaves(const vector3_c& _v, int _octaves) { return FractalNoise3(_v.x, _v.y, _v.z, 2.0f, 2.0f, _octaves); }
