/*
 * Computes lattice gradient noise in one, two and three dimensions and sums it over octaves. Each
 * noise call gets the shared tables through Tables, which fills them on first use, splits every
 * coordinate with Setup into two lattice indexes and two offsets, and blends the products of
 * corner gradients and offsets. The tables depend on the state of crt_rand at the first call, and
 * building them moves that state on by 1791 draws.
 */
#include "steering/fractal_noise.h"

#include <cmath>

#include "core/scalar.h"
#include "crt/crt_rand.h"
#include "steering/fractal_noise_local.h"

namespace {

constexpr int k_size = 256;
constexpr int k_mask = k_size - 1;
// Look-ups add two values below 256 without a mask, at most 255 + 255 = 510, so the tables hold
// their 256 entries twice.
constexpr int k_entries = k_size + k_size + 2;

struct tables_t {
  int p[k_entries];
  float g1[k_entries];
  float g2[k_entries][2];
  float g3[k_entries][3];
};

tables_t g_tables;
bool g_built = false;

// For draws of 0 or more the result runs from -1 to 255/256 in steps of 1/256.
float Gradient() { return float(crt_rand() % 512 - 256) / 256.0f; }

// A zero gradient stays zero.
template <int N>
void Normalize(float (&_v)[N]) {
  float sum = 0.0f;
  for (float c : _v) sum += c * c;
  if (sum == 0.0f) return;
  const float length = std::sqrt(sum);
  for (float& c : _v) c /= length;
}

void Build() {
  g_built = true;
  tables_t& t = g_tables;
  // One statement per draw: the order of the draws fixes the tables.
  for (int i = 0; i < k_size; ++i) {
    t.p[i] = i;
    t.g1[i] = Gradient();
    for (float& c : t.g2[i]) c = Gradient();
    Normalize(t.g2[i]);
    for (float& c : t.g3[i]) c = Gradient();
    Normalize(t.g3[i]);
  }
  for (int i = k_size - 1; i > 0; --i) {
    const int j = crt_rand() % k_size;
    const int swap = t.p[i];
    t.p[i] = t.p[j];
    t.p[j] = swap;
  }
  // The upward order matters: the last two steps copy entries 256 and 257, which the first two
  // steps have written.
  for (int i = 0; i < k_size + 2; ++i) {
    t.p[k_size + i] = t.p[i];
    t.g1[k_size + i] = t.g1[i];
    for (int c = 0; c < 2; ++c) t.g2[k_size + i][c] = t.g2[i][c];
    for (int c = 0; c < 3; ++c) t.g3[k_size + i][c] = t.g3[i][c];
  }
}

const tables_t& Tables() {
  if (!g_built) Build();
  return g_tables;
}

struct lattice_t {
  int b0, b1;
  float r0, r1;
};

// Truncation toward zero, so below -4096 the fraction is negative; the low 8 bits keep the index in the tables.
lattice_t Setup(float _x) {
  // The shift is 16 * 256, so it leaves the masked index unchanged: for -0.25, t is 4095.75, b0 is
  // 255, b1 is 0, r0 is 0.75 and r1 is -0.25.
  const float t = _x + 4096.0f;
  const int i = TruncToInt(t);
  lattice_t l;
  l.b0 = i & k_mask;
  l.b1 = (l.b0 + 1) & k_mask;
  l.r0 = t - float(i);
  l.r1 = l.r0 - 1.0f;
  return l;
}

float SCurve(float _t) { return _t * _t * (3.0f - 2.0f * _t); }
float Lerp(float _t, float _a, float _b) { return _a + _t * (_b - _a); }

}  // namespace

void ResetFractalNoiseTables() { g_built = false; }

float noise1(float _x) {
  const tables_t& t = Tables();
  const lattice_t x = Setup(_x);
  const float u = x.r0 * t.g1[t.p[x.b0]];
  const float v = x.r1 * t.g1[t.p[x.b1]];
  return Lerp(SCurve(x.r0), u, v);
}

float noise2(float _x, float _y) {
  const tables_t& t = Tables();
  const lattice_t x = Setup(_x), y = Setup(_y);
  const int i = t.p[x.b0], j = t.p[x.b1];
  const int b00 = t.p[i + y.b0], b10 = t.p[j + y.b0], b01 = t.p[i + y.b1], b11 = t.p[j + y.b1];
  auto at = [&](int _b, float _rx, float _ry) { return _rx * t.g2[_b][0] + _ry * t.g2[_b][1]; };
  const float sx = SCurve(x.r0), sy = SCurve(y.r0);
  const float a = Lerp(sx, at(b00, x.r0, y.r0), at(b10, x.r1, y.r0));
  const float b = Lerp(sx, at(b01, x.r0, y.r1), at(b11, x.r1, y.r1));
  return Lerp(sy, a, b);
}

float noise3(float _x, float _y, float _z) {
  const tables_t& t = Tables();
  const lattice_t x = Setup(_x), y = Setup(_y), z = Setup(_z);
  const int i = t.p[x.b0], j = t.p[x.b1];
  const int b00 = t.p[i + y.b0], b10 = t.p[j + y.b0], b01 = t.p[i + y.b1], b11 = t.p[j + y.b1];
  auto at = [&](int _b, float _rx, float _ry, float _rz) {
    return _rx * t.g3[_b][0] + _ry * t.g3[_b][1] + _rz * t.g3[_b][2];
  };
  const float sx = SCurve(x.r0), sy = SCurve(y.r0), sz = SCurve(z.r0);
  // One z plane of the cell: z is added to the hashed x and y corner and picks the gradient
  // directly, without another look-up in p.
  auto layer = [&](int _bz, float _rz) {
    const float a = Lerp(sx, at(b00 + _bz, x.r0, y.r0, _rz), at(b10 + _bz, x.r1, y.r0, _rz));
    const float b = Lerp(sx, at(b01 + _bz, x.r0, y.r1, _rz), at(b11 + _bz, x.r1, y.r1, _rz));
    return Lerp(sy, a, b);
  };
  return Lerp(sz, layer(z.b0, z.r0), layer(z.b1, z.r1));
}

float FractalNoise(int _octaves, float _x) {
  float sum = 0.0f, f = 1.0f;
  // At a whole _x every octave also lands on a lattice point, where the offset and the blend are
  // 0, so the sum is 0.
  for (int k = 0; k < _octaves; ++k, f *= 2.0f) sum += noise1(_x * f) / f;
  return sum;
}

float FractalNoise(int _octaves, const vector3_c& _point) {
  float sum = 0.0f, f = 1.0f;
  for (int k = 0; k < _octaves; ++k, f *= 2.0f) sum += noise3(_point.x * f, _point.y * f, _point.z * f) / f;
  return sum;
}
