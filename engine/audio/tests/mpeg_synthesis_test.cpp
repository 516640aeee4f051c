// The synthesis filter bank against an independent model, and its output options.
#include "mpeg_test_support.h"

#include <cmath>
#include <random>

using namespace mpeg_test;

namespace {

// An array type cannot be the element of a vector, so this struct wraps it. Model copies a vector
// of them as raw bytes, so it must hold nothing but the samples.
struct subbands_t {
  mpeg_audio_decoder_c::subband_samples_t s;
};

// A decoder opened on silent Layer II frames, ready for SynthesizeUnit.
struct synthesis_fixture_t {
  // The bytes and the stream are members so that they live as long as the decoder opened on them.
  // Members are destroyed in reverse order, so the decoder goes first; keep this order.
  std::vector<uint8_t> file;
  memory_stream_c input;
  mpeg_audio_decoder_c decoder;
  bool sixteen_bit;
  synthesis_fixture_t(int _mode, int _channels, bool _sixteen_bit, int _down_sampling) : sixteen_bit(_sixteen_bit) {
    frame_spec_t spec;
    spec.mode = _mode;
    file = Frames(spec, 2);
    input.Open(file.data(), int32_t(file.size()), 0);
    int32_t rate = 0;
    bool stereo = false;
    EXPECT_EQ(decoder.Open(&input, &rate, &stereo, _sixteen_bit, _down_sampling, _channels), 0);
    // Opening may already have run the filter bank. Clearing it makes Run start from an empty
    // history, as a comparison with the model needs.
    decoder.ClearSynthesis();
  }
  // Interleaved output of units of random subband samples.
  std::vector<float> Run(std::vector<subbands_t>& _left, std::vector<subbands_t>& _right) {
    std::vector<float> out;
    // The size of a unit follows from the options given to Open: sample format, channels and
    // down-sampling.
    std::vector<uint8_t> unit(size_t(decoder.UnitBytes()));
    for (size_t u = 0; u < _left.size(); ++u) {
      decoder.SynthesizeUnit(unit.data(), _left[u].s, _right[u].s);
      const size_t count = unit.size() / (sixteen_bit ? 2 : 4);
      for (size_t i = 0; i < count; ++i) {
        // Both formats are returned as float, which holds every 16-bit value exactly, so the tests
        // can treat them alike.
        if (sixteen_bit) {
          int16_t s;
          std::memcpy(&s, unit.data() + 2 * i, 2);
          out.push_back(s);
        } else {
          float f;
          std::memcpy(&f, unit.data() + 4 * i, 4);
          out.push_back(f);
        }
      }
    }
    return out;
  }
};

std::vector<subbands_t> Random(size_t _units, uint32_t _seed, float _amplitude = 0.3f) {
  // The same seed gives the same samples again, so a failure can be repeated.
  std::mt19937 random(_seed);
  std::uniform_real_distribution<float> value(-_amplitude, _amplitude);
  std::vector<subbands_t> units(_units);
  for (auto& u : units)
    for (auto& slot : u.s)
      for (float& s : slot) s = value(random);
  return units;
}

std::vector<double> Model(const std::vector<subbands_t>& _units, int _down_sampling, double* _w256 = nullptr) {
  const std::string folder = test_support::ScratchDir();
  // The model reads plain 32-bit floats in the order unit, slot, subband. One unit is 36 x 32 x 4
  // = 4608 bytes.
  std::vector<uint8_t> bytes(_units.size() * sizeof(subbands_t));
  std::memcpy(bytes.data(), _units.data(), bytes.size());
  test_support::WriteBytes(folder + "/in.f32", bytes);
  std::string printed;
  EXPECT_EQ(
      test_support::RunPython(std::string(AUDIO_TEST_DIR) + "/synthesis_model.py",
                              {folder + "/in.f32", std::to_string(_down_sampling), folder + "/out.f64"}, &printed),
      0);
  // The script prints a single number, which is handed back only to callers that ask for it.
  if (_w256) *_w256 = std::stod(printed);
  const std::vector<uint8_t> out = test_support::ReadBytes(folder + "/out.f64");
  // The model answers in 64-bit floats, hence 8 bytes a sample.
  std::vector<double> samples(out.size() / 8);
  std::memcpy(samples.data(), out.data(), out.size());
  return samples;
}

std::vector<float> Channel(const std::vector<float>& _interleaved, int _channel, int _channels) {
  std::vector<float> out;
  // For the second of two channels this picks samples 1, 3, 5 and so on.
  for (size_t i = size_t(_channel); i < _interleaved.size(); i += size_t(_channels)) out.push_back(_interleaved[i]);
  return out;
}

}  // namespace

TEST(Synthesis, MatchesTheModelAtEachDownSampling) {
  for (int d = 0; d < 3; ++d) {
    // The channels get different seeds, so an exchange of left and right could not pass unnoticed.
    std::vector<subbands_t> left = Random(3, 11 + d), right = Random(3, 23 + d);
    double w256 = 0;
    const std::vector<double> model_left = Model(left, d, &w256), model_right = Model(right, d);
    EXPECT_NEAR(w256, 37519.0, 1e-3);
    for (bool sixteen : {true, false}) {
      synthesis_fixture_t f(0, 2, sixteen, d);
      const std::vector<float> out = f.Run(left, right);
      ASSERT_EQ(out.size(), model_left.size() * 2);
      // Each slot gives 32, 16 or 8 samples a channel, and a unit has 36 slots. At d = 1 a unit is
      // 576 samples.
      const int n = 32 >> d;
      for (size_t i = 0; i < model_left.size(); ++i) {
        const size_t unit = i / size_t(36 * n);
        double peak = 0;
        for (size_t j = unit * 36 * n; j < (unit + 1) * 36 * n; ++j)
          peak = std::max({peak, std::fabs(model_left[j]), std::fabs(model_right[j])});
        // In 16 bits a tiny error next to a whole number can change the truncated value by one, so
        // 1 is allowed. In float the limit is a thousandth of the peak of both channels in the
        // same unit.
        const double tolerance = sixteen ? 1.0 : 1e-3 * peak;
        // The decoder is expected to clip to the 16-bit range and then cut towards zero, so the
        // model's value is treated the same way.
        auto expect = [&](double _v) { return sixteen ? std::trunc(std::clamp(_v, -32768.0, 32767.0)) : _v; };
        ASSERT_NEAR(out[2 * i], expect(model_left[i]), tolerance) << d << " " << i;
        ASSERT_NEAR(out[2 * i + 1], expect(model_right[i]), tolerance) << d << " " << i;
      }
    }
  }
}

TEST(Synthesis, ClipsIn16BitButNotInFloat) {
  std::vector<subbands_t> loud(1), silent(1);
  for (int slot = 0; slot < 36; ++slot) {
    for (float& s : loud[0].s[slot]) s = 0;
    for (float& s : silent[0].s[slot]) s = 0;
    // A tone in the lowest subband at twice full scale, which must exceed the 16-bit range in both
    // directions.
    loud[0].s[slot][0] = 2.0f * float(std::sin(slot * 0.7));
  }
  synthesis_fixture_t pcm(0, 2, true, 0), floats(0, 2, false, 0);
  const std::vector<float> a = pcm.Run(loud, silent), b = floats.Run(loud, silent);
  EXPECT_EQ(*std::max_element(a.begin(), a.end()), 32767.0f);
  EXPECT_EQ(*std::min_element(a.begin(), a.end()), -32768.0f);
  // The float output uses the same scale as the 16-bit one but is not limited, so the peaks go
  // well past 32767.
  EXPECT_GT(*std::max_element(b.begin(), b.end()), 40000.0f);
  EXPECT_LT(*std::min_element(b.begin(), b.end()), -40000.0f);
}

TEST(Synthesis, ChannelRequestsAndTheMatrix) {
  // mean starts as a copy of left just to get its size; the loop below overwrites every sample.
  std::vector<subbands_t> left = Random(2, 5), right = Random(2, 6), mean = left;
  for (size_t u = 0; u < 2; ++u)
    for (int s = 0; s < 36; ++s)
      for (int k = 0; k < 32; ++k) mean[u].s[s][k] = (left[u].s[s][k] + right[u].s[s][k]) * 0.5f;
  // The reference is a single-channel file that is fed the mean. Its second input is random noise,
  // which must not be heard.
  synthesis_fixture_t plain(3, 1, false, 0);
  std::vector<subbands_t> unused = Random(2, 7);
  const std::vector<float> mono_of_mean = plain.Run(mean, unused);

  // A stereo file asked for one channel gives the mean, and -2 gives that mean in both channels. A
  // single-channel file asked for two repeats its channel and must ignore the second input.
  const struct { int mode, channels; } cases[] = {{0, 1}, {0, -2}, {3, 2}};
  for (const auto& c : cases) {
    synthesis_fixture_t f(c.mode, c.channels, false, 0);
    std::vector<subbands_t>& first = c.mode == 3 ? mean : left;
    const std::vector<float> out = f.Run(first, right);
    const int channels = c.channels == 1 ? 1 : 2;
    for (int ch = 0; ch < channels; ++ch) {
      const std::vector<float> got = Channel(out, ch, channels);
      ASSERT_EQ(got.size(), mono_of_mean.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], mono_of_mean[i], 0.01) << c.mode << " " << c.channels << " " << ch;
    }
  }

  synthesis_fixture_t matrix(3, 2, false, 0);
  // The single channel reaches left and right through the third coefficient of the first and
  // second rows, 0.5 and 0.25. The ones on the diagonal must not add to it.
  const float coefficients[9] = {1, 0, 0.5f, 0, 1, 0.25f, 0.5f, 0.5f, 1};
  matrix.decoder.Control(4097, const_cast<float*>(coefficients), 0);
  const std::vector<float> out = matrix.Run(mean, right);
  for (size_t i = 0; i < mono_of_mean.size(); ++i) {
    ASSERT_NEAR(out[2 * i], 0.5f * mono_of_mean[i], 0.01);
    ASSERT_NEAR(out[2 * i + 1], 0.25f * mono_of_mean[i], 0.01);
  }
}

TEST(Synthesis, DownSamplingUsesOnlyTheLowSubbands) {
  const struct { int d, used; } cases[] = {{0, 32}, {1, 16}, {2, 8}};
  for (const auto& c : cases) {
    // noisy is copied before the loop below silences the high subbands of clean, so the two differ
    // only from subband c.used upwards.
    std::vector<subbands_t> clean = Random(2, 9), noisy = clean, right = Random(2, 10);
    for (auto& u : clean)
      for (auto& slot : u.s)
        for (int k = c.used; k < 32; ++k) slot[k] = 0;
    synthesis_fixture_t a(0, 2, false, c.d), b(0, 2, false, c.d);
    EXPECT_EQ(a.decoder.SynthesisSubbands(), c.used);
    const std::vector<float> from_clean = a.Run(clean, right), from_noisy = b.Run(noisy, right);
    // Two units of two channels with 36 slots of c.used samples each.
    EXPECT_EQ(from_clean.size(), size_t(2 * 2 * 36 * c.used));
    // Exact equality means that the high subbands have no influence at all, not merely a small
    // one.
    EXPECT_EQ(from_clean, from_noisy) << c.d;
  }
}

TEST(Synthesis, EqualiserOfOnesIsOffAndGainsScale) {
  std::vector<subbands_t> left = Random(2, 12), right = Random(2, 13);
  synthesis_fixture_t plain(0, 2, false, 0), ones(0, 2, false, 0), halves(0, 2, false, 0);
  std::vector<float> gains(32, 1.0f);
  ones.decoder.Control(4098, gains.data(), 0);
  // The array is refilled before any of the decoders runs. The equality of a and b below therefore
  // also requires that the first decoder took its gains during the Control call.
  std::fill(gains.begin(), gains.end(), 0.5f);
  halves.decoder.Control(4098, gains.data(), 0);
  const std::vector<float> a = plain.Run(left, right), b = ones.Run(left, right), c = halves.Run(left, right);
  // Gains of one must leave the output bit-identical, while halving is allowed a small rounding
  // error.
  EXPECT_EQ(a, b);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(c[i], 0.5f * a[i], 0.01);
}
