// Layer III files made by lame from sox signals decode as mpg123 decodes them.
#include "mpeg_test_support.h"

#include <random>

using namespace mpeg_test;

namespace {

struct layer3_case_t {
  const char* name;
  const char* signal;   // sox arguments before the effects: rate and channels
  const char* encoder;  // lame arguments
};

const char* const k_music = "synth 1 sine 220-2000 sine 3000 tremolo 5 vol 0.6";
const char* const k_transients = "synth 0.02 square 200 pad 0 0.23 repeat 12";

const layer3_case_t k_layer3_cases[] = {
    {"joint128", "-r 44100 -c 2", "-b 128 -m j"},
    {"stereo320", "-r 44100 -c 2", "-b 320 -m s"},
    {"mono64", "-r 44100 -c 1", "-b 64 -m m"},
    {"vbr", "-r 44100 -c 2", "-V 2"},
    {"rate48", "-r 44100 -c 2", "-b 32 --resample 48"},
    {"rate44", "-r 44100 -c 2", "-b 32 --resample 44.1"},
    {"rate32", "-r 44100 -c 2", "-b 32 --resample 32"},
    {"rate24", "-r 44100 -c 2", "-b 32 --resample 24"},
    {"rate22", "-r 44100 -c 2", "-b 32 --resample 22.05"},
    {"rate16", "-r 44100 -c 2", "-b 32 --resample 16"},
    {"rate12", "-r 44100 -c 2", "-b 32 --resample 12"},
    {"rate11", "-r 44100 -c 2", "-b 32 --resample 11.025"},
    {"rate8", "-r 44100 -c 2", "-b 32 --resample 8"},
    {"mpeg2_22k64", "-r 44100 -c 2", "-b 64 --resample 22.05"},
    {"mpeg25_8k16", "-r 44100 -c 2", "-b 16 --resample 8"},
};

// -t: without it lame writes an Info frame, which mpg123 skips and we decode as silence.
std::string MakeLayer3(const std::string& _folder, const std::string& _signal, const std::string& _encoder,
                       const std::string& _effects = k_music) {
  const std::string wav = _folder + "/in.wav", mp3 = _folder + "/out.mp3";
  EXPECT_EQ(RunCommand("sox -n " + _signal + " -b 16 " + ShellQuote(wav) + " " + _effects), 0);
  EXPECT_EQ(RunCommand("lame --quiet -t " + _encoder + " " + ShellQuote(wav) + " " + ShellQuote(mp3)), 0);
  return mp3;
}

class Layer3Interop : public ::testing::TestWithParam<layer3_case_t> {};

}  // namespace

TEST_P(Layer3Interop, MatchesMpg123AndEndsWithTheOverlapTail) {
  const layer3_case_t& c = GetParam();
  const std::string mp3 = MakeLayer3(test_support::ScratchDir(), c.signal, c.encoder);
  const std::vector<uint8_t> file = test_support::ReadBytes(mp3);
  const decoded_t ours = Decode(file);
  ASSERT_EQ(ours.result, 0);
  const std::vector<int16_t> reference = Mpg123(mp3);
  const int peak = Peak(reference);
  ASSERT_GT(peak, 1000);
  const std::vector<int16_t> pcm = ours.Samples();
  EXPECT_LE(MaxDifference(pcm, reference), ReferenceTolerance(peak)) << "peak " << peak;
  // One unit more: the overlap tails through the filter bank, then silence. An MPEG-2 file of an odd number of
  // frames ends in half a unit, whose second granule is already the tail.
  const size_t channels = ours.stereo ? 2 : 1;
  const size_t unit = 1152 * channels;
  ASSERT_EQ(pcm.size(), ((reference.size() + unit - 1) / unit + 1) * unit);
  EXPECT_EQ(Peak(pcm, reference.size() + 33 * 32 * channels), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Layer3Interop, ::testing::ValuesIn(k_layer3_cases),
                         [](const ::testing::TestParamInfo<layer3_case_t>& _info) { return _info.param.name; });
