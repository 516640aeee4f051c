// Layer II files made by twolame from sox signals decode as mpg123 decodes them.
#include "mpeg_test_support.h"

using namespace mpeg_test;

namespace {

struct layer2_case_t {
  const char* name;
  const char* signal;  // sox arguments: rate, channels, synth
  const char* encoder;  // twolame arguments
  int mode;             // the mode every frame must carry, -1 any
};

const layer2_case_t k_layer2_cases[] = {
    {"48k192", "-r 48000 -c 2", "-b 192", -1},
    {"48k64_8subbands", "-r 48000 -c 2", "-b 64 -m s", 0},
    {"44k128_padded", "-r 44100 -c 2", "-b 128 -m s -d", 0},
    {"32k64_12subbands", "-r 32000 -c 2", "-b 64 -m s", 0},
    {"24k64_low_rate_table", "-r 24000 -c 2", "-b 64", -1},
    {"mono", "-r 44100 -c 1", "-b 96 -m m", 3},
    {"dual", "-r 44100 -c 2", "-b 192 -m d", 2},
    {"joint_noise", "-r 44100 -c 2 NOISE", "-b 64 -m j", 1},
    {"crc_ancillary", "-r 44100 -c 2", "-b 192 -p -E", -1},
    {"reserved_bits", "-r 48000 -c 2", "-b 192 -R 64", -1},
};

std::string MakeLayer2(const std::string& _folder, const layer2_case_t& _case) {
  std::string signal = _case.signal;
  const bool noise = signal.find("NOISE") != std::string::npos;
  if (noise) signal = signal.substr(0, signal.find("NOISE"));
  const std::string wav = _folder + "/in.wav", mp2 = _folder + "/out.mp2";
  const std::string synth = noise ? "synth 1 whitenoise vol 0.5" : "synth 1 sine 440 sine 3000 vol 0.7";
  EXPECT_EQ(RunCommand("sox -n " + signal + " -b 16 " + ShellQuote(wav) + " " + synth), 0);
  EXPECT_EQ(RunCommand(std::string("twolame --quiet ") + _case.encoder + " " + ShellQuote(wav) + " " +
                       ShellQuote(mp2) + " >/dev/null 2>&1"),
            0);
  return mp2;
}

class Layer2Interop : public ::testing::TestWithParam<layer2_case_t> {};

}  // namespace

TEST_P(Layer2Interop, MatchesMpg123AndEndsWithTheFilterTail) {
  const layer2_case_t& c = GetParam();
  const std::string mp2 = MakeLayer2(test_support::ScratchDir(), c);
  const std::vector<uint8_t> file = test_support::ReadBytes(mp2);
  if (c.mode >= 0) {
    const std::vector<int> modes = Layer2Modes(file);
    ASSERT_FALSE(modes.empty());
    for (int m : modes) ASSERT_EQ(m, c.mode);
  }
  const decoded_t ours = Decode(file);
  ASSERT_EQ(ours.result, 0);
  const std::vector<int16_t> reference = Mpg123(mp2);
  const int peak = Peak(reference);
  ASSERT_GT(peak, 1000);
  const std::vector<int16_t> pcm = ours.Samples();
  EXPECT_LE(MaxDifference(pcm, reference), ReferenceTolerance(peak)) << "peak " << peak;
  // One unit more, decoded from the zero-filled buffer: the filter's tail, then silence.
  const size_t channels = ours.stereo ? 2 : 1;
  ASSERT_EQ(pcm.size(), reference.size() + 1152 * channels);
  EXPECT_EQ(Peak(pcm, reference.size() + 512 * channels), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Layer2Interop, ::testing::ValuesIn(k_layer2_cases),
                         [](const ::testing::TestParamInfo<layer2_case_t>& _info) { return _info.param.name; });

TEST(Layer2InteropFreeFormat, FreeFormatFileFailsToOpen) {
  const std::string folder = test_support::ScratchDir();
  ASSERT_EQ(RunCommand("sox -n -r 48000 -c 2 -b 16 " + ShellQuote(folder + "/in.wav") + " synth 0.5 sine 440"), 0);
  ASSERT_EQ(RunCommand("twolame --quiet --freeformat -b 200 " + ShellQuote(folder + "/in.wav") + " " +
                       ShellQuote(folder + "/free.mp2") + " >/dev/null 2>&1"),
            0);
  EXPECT_EQ(Decode(test_support::ReadBytes(folder + "/free.mp2")).result, -1);
}
