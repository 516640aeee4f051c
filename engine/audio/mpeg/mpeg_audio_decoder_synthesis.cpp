// The synthesis filter bank: channel processing, a fast cosine transform for the matrixing, windowing with the
// computed window, and the PCM conversion.
#include "audio/mpeg/mpeg_audio_decoder.h"

#include <cmath>
#include <cstring>

// The windowing and transform vectorise twice as wide with AVX2; GCC picks the clone at load time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define Z_SYNTHESIS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define Z_SYNTHESIS_CLONES
#endif

namespace {

struct synthesis_tables_t {
  // Window per down-sampling: 16 rows of 2n coefficients, signed as the standard's window and in 16-bit units;
  // single-precision values held as double, since the sums are taken in double.
  alignas(64) double window[3][512];
  float factors[5][16];  // 0.5 / cos((2m + 1) pi / 2^(c + 2))
};

double WindowValue(int _n) {
  union {
    uint32_t bits;
    float value;
  } c5{0xBEAEF4E7u}, c6{0x3DB16B77u}, c7{0xBC0B3838u};
  const double c[8] = {0.5,
                       -std::sqrt(0.9999277960573325),
                       std::sqrt(0.9924951124314516),
                       -std::sqrt(0.8832327678591261),
                       std::sqrt(0.5),
                       c5.value,
                       c6.value,
                       c7.value};
  double w = 0;
  for (int j = 0; j < 8; ++j) w += c[j] * std::cos(M_PI * j * _n / 256.0);
  return 8192.0 * w;
}

const synthesis_tables_t& Tables() {
  static const synthesis_tables_t tables = [] {
    synthesis_tables_t t{};
    double full[512];
    for (int n = 0; n < 512; ++n) {
      // The standard's window changes sign every 64 coefficients against the smooth prototype.
      const double w = WindowValue(n);
      full[n] = double(float((n >> 6) & 1 ? -w : w));
    }
    for (int d = 0; d < 3; ++d) {
      const int n = 32 >> d;
      for (int k = 0; k < 16; ++k)
        for (int i = 0; i < n; ++i) t.window[d][k * n + i] = full[32 * k + (i << d)];
    }
    for (int c = 0; c < 5; ++c)
      for (int m = 0; m < (1 << c); ++m) t.factors[c][m] = float(0.5 / std::cos((2 * m + 1) * M_PI / (1 << (c + 2))));
    return t;
  }();
  return tables;
}

using float4_t = float __attribute__((vector_size(16)));
using double4_t = double __attribute__((vector_size(32)));

// DCT-II, X[k] = sum x[n] cos((2n + 1) k pi / 2N), by halving (the inputs are overwritten).
template <int N>
inline void FastDct(float* _x, float* _out, const synthesis_tables_t& _t) {
  if constexpr (N == 1) {
    _out[0] = _x[0];
  } else {
    constexpr int h = N / 2;
    constexpr int c = N == 2 ? 0 : N == 4 ? 1 : N == 8 ? 2 : N == 16 ? 3 : 4;
    const float* f = _t.factors[c];
    float a[h], b[h], ea[h], eb[h];
    if constexpr (h % 4 == 0) {
      // Four butterflies at a time against the mirrored block.
      for (int n = 0; n < h; n += 4) {
        float4_t lo, hi, fv;
        std::memcpy(&lo, _x + n, sizeof lo);
        std::memcpy(&hi, _x + N - 4 - n, sizeof hi);
        std::memcpy(&fv, f + n, sizeof fv);
        hi = __builtin_shufflevector(hi, hi, 3, 2, 1, 0);
        const float4_t sum = lo + hi, difference = (lo - hi) * fv;
        std::memcpy(a + n, &sum, sizeof sum);
        std::memcpy(b + n, &difference, sizeof difference);
      }
    } else {
      for (int n = 0; n < h; ++n) {
        a[n] = _x[n] + _x[N - 1 - n];
        b[n] = (_x[n] - _x[N - 1 - n]) * f[n];
      }
    }
    FastDct<h>(a, ea, _t);
    FastDct<h>(b, eb, _t);
    for (int k = 0; k < h - 1; ++k) {
      _out[2 * k] = ea[k];
      _out[2 * k + 1] = eb[k] + eb[k + 1];
    }
    _out[N - 2] = ea[h - 1];
    _out[N - 1] = eb[h - 1];
  }
}

// The standard's 2N matrixing values V[i] = sum S[k] cos((N/2 + i)(2k + 1) pi / 2N) from the transform.
template <int N>
inline void Matrixing(float* _subbands, double* _v, const synthesis_tables_t& _t) {
  float x[N];
  FastDct<N>(_subbands, x, _t);
  constexpr int q = N / 2;
  for (int i = 0; i < q; ++i) _v[i] = x[i + q];
  _v[q] = 0;
  // Mirrored four at a time; the last block also writes V[3q] = -x[0], as the loop below does.
  for (int m = 0; m < 2 * q; m += 4) {
    float4_t block;
    std::memcpy(&block, x + 2 * q - 4 - m, sizeof block);
    const double4_t wide = __builtin_convertvector(-__builtin_shufflevector(block, block, 3, 2, 1, 0), double4_t);
    std::memcpy(_v + q + 1 + m, &wide, sizeof wide);
  }
  for (int i = 3 * q; i < 2 * N; ++i) _v[i] = -x[i - 3 * q];
}

inline int16_t ToPcm16(double _sum) {
  // Limit before converting; NaN gives 0.
  double v = _sum > 32767.0 ? 32767.0 : _sum;
  v = v < -32768.0 ? -32768.0 : v;
  return int16_t(v == v ? int32_t(v) : 0);
}

// The 16-term sums of N output samples: 8 even slots against the first half of each window row, 8 odd slots
// against the second half. All N sums stay in registers, four to a vector; each still adds its terms in slot
// order.
template <int N>
inline void WindowSums(const double* const* _even, const double* const* _odd, const double* _window, double* _out) {
  constexpr int blocks = N / 4;
  double4_t acc[blocks] = {};
  for (int i = 0; i < 8; ++i) {
    const double* e = _even[i];
    const double* o = _odd[i];
    const double* w0 = _window + 2 * N * i;
    const double* w1 = w0 + N;
    for (int b = 0; b < blocks; ++b) {
      double4_t ev, ov, wa, wb;
      std::memcpy(&ev, e + 4 * b, sizeof ev);
      std::memcpy(&ov, o + 4 * b, sizeof ov);
      std::memcpy(&wa, w0 + 4 * b, sizeof wa);
      std::memcpy(&wb, w1 + 4 * b, sizeof wb);
      acc[b] += ev * wa + ov * wb;
    }
  }
  std::memcpy(_out, acc, sizeof acc);
}

}  // namespace

void mpeg_audio_decoder_c::ClearSynthesis() {
  ring_position_ = 0;
  std::memset(ring_, 0, sizeof ring_);
}

void mpeg_audio_decoder_c::InitSynthesis() {
  ClearSynthesis();
  Tables();
  const int stream_channels = StreamChannels();
  mix_ = duplicate_ = false;
  if (requested_channels_ == 0) requested_channels_ = stream_channels;
  if (requested_channels_ == -2) {
    requested_channels_ = 2;
    duplicate_ = true;
    mix_ = stream_channels == 2;
  }
  if (requested_channels_ != 1) requested_channels_ = 2;
  if (stream_channels == 2 && requested_channels_ == 1) mix_ = true;
  if (stream_channels == 1 && requested_channels_ == 2) duplicate_ = true;
  synth_channels_ = mix_ || duplicate_ ? 1 : stream_channels;
  matrix_on_ = false;
  gain_ = 1.0f;
  equalizer_on_ = false;
}

void mpeg_audio_decoder_c::SetStereoMatrix(const float* _matrix) {
  static const float k_neutral[9] = {1, 0, 1, 0, 1, 1, 0.5f, 0.5f, 1};
  if (!_matrix || std::memcmp(_matrix, k_neutral, sizeof k_neutral) == 0) {
    matrix_on_ = false;
    return;
  }
  std::memcpy(matrix_, _matrix, sizeof matrix_);
  matrix_on_ = true;
}

void mpeg_audio_decoder_c::SetSubbandEqualizer(const float* _gains) {
  bool neutral = true;
  for (int k = 0; _gains && k < k_subbands; ++k) neutral = neutral && _gains[k] == 1.0f;
  if (!_gains || neutral) {
    equalizer_on_ = false;
    return;
  }
  // The gains describe the output's band evenly, so they shrink with it.
  const int group = 1 << down_sampling_;
  for (int k = 0; k < (k_subbands >> down_sampling_); ++k) {
    float sum = 0;
    for (int i = 0; i < group; ++i) sum += _gains[k * group + i];
    equalizer_[k] = sum / float(group);
  }
  equalizer_on_ = true;
}

Z_SYNTHESIS_CLONES void mpeg_audio_decoder_c::SynthesizeUnit(uint8_t* _destination, subband_samples_t& _left,
                                                             subband_samples_t& _right) {
  const synthesis_tables_t& t = Tables();
  const int n = k_subbands >> down_sampling_;
  const bool one_channel_stream = StreamChannels() == 1;
  const double* window = t.window[down_sampling_];
  const int out_channels = requested_channels_;
  for (int slot = 0; slot < k_slots; ++slot) {
    float l[k_subbands], r[k_subbands];
    // Whole rows: a fixed size copies inline.
    std::memcpy(l, _left[slot], sizeof l);
    std::memcpy(r, _right[slot], sizeof r);
    const bool both = !mix_ && !one_channel_stream;
    if (!matrix_on_) {
      if (mix_)
        for (int k = 0; k < n; ++k) l[k] = (l[k] + r[k]) * 0.5f;
    } else if (!mix_) {
      if (!one_channel_stream) {
        for (int k = 0; k < n; ++k) {
          const float a = l[k], b = r[k];
          l[k] = matrix_[0] * a + matrix_[1] * b;
          r[k] = matrix_[3] * a + matrix_[4] * b;
        }
      } else {
        for (int k = 0; k < n; ++k) l[k] *= matrix_[8];
      }
    } else {
      for (int k = 0; k < n; ++k) l[k] = matrix_[6] * l[k] + matrix_[7] * r[k];
    }
    if (gain_ != 1.0f) {
      for (int k = 0; k < n; ++k) l[k] *= gain_;
      if (both)
        for (int k = 0; k < n; ++k) r[k] *= gain_;
    }
    if (equalizer_on_) {
      for (int k = 0; k < n; ++k) l[k] *= equalizer_[k];
      if (both)
        for (int k = 0; k < n; ++k) r[k] *= equalizer_[k];
    }

    float* input[2] = {l, r};
    for (int ch = 0; ch < synth_channels_; ++ch) {
      double* v = ring_[ch][ring_position_];
      switch (down_sampling_) {
        case 0:
          Matrixing<32>(input[ch], v, t);
          break;
        case 1:
          Matrixing<16>(input[ch], v, t);
          break;
        default:
          Matrixing<8>(input[ch], v, t);
          break;
      }
    }

    if (_destination) {
      double sums[2][k_subbands];
      for (int ch = 0; ch < synth_channels_; ++ch) {
        const double* even[8];
        const double* odd[8];
        for (int i = 0; i < 8; ++i) {
          even[i] = ring_[ch][(ring_position_ + 2 * i) & 15];
          odd[i] = ring_[ch][(ring_position_ + 2 * i + 1) & 15] + n;
        }
        switch (down_sampling_) {
          case 0:
            WindowSums<32>(even, odd, window, sums[ch]);
            break;
          case 1:
            WindowSums<16>(even, odd, window, sums[ch]);
            break;
          default:
            WindowSums<8>(even, odd, window, sums[ch]);
            break;
        }
      }
      const bool dup = duplicate_ && out_channels == 2;
      const double* left = sums[0];
      const double* right = sums[synth_channels_ == 2 ? 1 : 0];
      if (dup && matrix_on_) {
        for (int j = 0; j < n; ++j) {
          sums[1][j] = sums[0][j] * double(matrix_[5]);
          sums[0][j] *= double(matrix_[2]);
        }
        right = sums[1];
      }
      if (bytes_per_sample_ == 2) {
        int16_t pcm[2 * k_subbands];
        if (out_channels == 1) {
          for (int j = 0; j < n; ++j) pcm[j] = ToPcm16(left[j]);
        } else {
          for (int j = 0; j < n; ++j) {
            pcm[2 * j] = ToPcm16(left[j]);
            pcm[2 * j + 1] = ToPcm16(right[j]);
          }
        }
        std::memcpy(_destination, pcm, size_t(n * out_channels) * 2);
      } else {
        float pcm[2 * k_subbands];
        if (out_channels == 1) {
          for (int j = 0; j < n; ++j) pcm[j] = float(left[j]);
        } else {
          for (int j = 0; j < n; ++j) {
            pcm[2 * j] = float(left[j]);
            pcm[2 * j + 1] = float(right[j]);
          }
        }
        std::memcpy(_destination, pcm, size_t(n * out_channels) * 4);
      }
      _destination += size_t(n) * size_t(out_channels) * size_t(bytes_per_sample_);
    }
    ring_position_ = (ring_position_ - 1) & 15;
  }
}
