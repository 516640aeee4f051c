// Layer I frames written from the bit-stream syntax by a Python writer decode as mpg123 decodes them.
#include "mpeg_test_support.h"

using namespace mpeg_test;

namespace {

struct layer1_case_t {
  const char* name;
  int rate_index, bitrate_index, mode, mode_extension, crc, frames;
};

// The frame counts are not multiples of three, so the last unit of three frames is left part
// empty: 32 = 10 * 3 + 2 and 31 = 10 * 3 + 1.
const layer1_case_t k_layer1_cases[] = {
    {"stereo_crc_padded_32_frames", 0, 12, 0, 0, 1, 32},
    {"joint_bound8_31_frames", 0, 12, 1, 1, 0, 31},
    {"single_channel_32k_31_frames", 2, 8, 3, 0, 0, 31},
    {"stereo_48k_crc_32_frames", 1, 14, 0, 0, 1, 32},
};

// Checks with EXPECT because gtest's ASSERT macros need a function returning void. After a failed
// script the path is still returned, and the caller fails later on.
std::string WriteLayer1(const std::string& _folder, const layer1_case_t& _c) {
  const std::string path = _folder + "/" + _c.name + ".mp1";
  EXPECT_EQ(test_support::RunPython(
                std::string(AUDIO_TEST_DIR) + "/layer1_writer.py",
                {path, std::to_string(_c.rate_index), std::to_string(_c.bitrate_index), std::to_string(_c.mode),
                 std::to_string(_c.mode_extension), std::to_string(_c.crc), std::to_string(_c.frames), "7"}),
            0);
  return path;
}

class Layer1Interop : public ::testing::TestWithParam<layer1_case_t> {};

}  // namespace

TEST_P(Layer1Interop, MatchesMpg123AndTheLastUnitEndsInSilence) {
  const layer1_case_t& c = GetParam();
  const std::string path = WriteLayer1(test_support::ScratchDir(), c);
  const std::vector<uint8_t> file = test_support::ReadBytes(path);
  const decoded_t ours = Decode(file);
  ASSERT_EQ(ours.result, 0);
  const std::vector<int16_t> reference = Mpg123(path);
  const size_t channels = c.mode == 3 ? 1 : 2;
  ASSERT_EQ(reference.size(), size_t(c.frames) * 384 * channels);
  const int peak = Peak(reference);
  // Two silent decodes would agree trivially, so the reference must contain a real signal.
  ASSERT_GT(peak, 300);
  const std::vector<int16_t> pcm = ours.Samples();
  EXPECT_LE(MaxDifference(pcm, reference), ReferenceTolerance(peak)) << "peak " << peak;
  // The last unit holds one or two frames, then zero slots; one more unit follows from the emptied input.
  ASSERT_EQ(pcm.size(), size_t(c.frames + 2) / 3 * 1152 * channels + 1152 * channels);
  // 32 frames give (32 + 2) / 3 = 11 units and one more, 13824 samples a channel against 12288 in
  // the reference. The synthesis filter's window spans 512 samples, after which nothing of the
  // last frame can remain.
  EXPECT_EQ(Peak(pcm, reference.size() + 512 * channels), 0);
}

// gtest builds the test names from the case names, which must therefore be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Files, Layer1Interop, ::testing::ValuesIn(k_layer1_cases),
                         [](const ::testing::TestParamInfo<layer1_case_t>& _info) { return _info.param.name; });

TEST(Layer1InteropSeek, SeekThenOneSecondMatchesMpg123SkippingThreeFramesAUnit) {
  // 240 frames make 80 units, so a full second still follows the farthest seek, to unit 40.
  const layer1_case_t c = {"seek", 0, 12, 0, 0, 0, 240};
  const std::string path = WriteLayer1(test_support::ScratchDir(), c);
  const std::vector<uint8_t> file = test_support::ReadBytes(path);
  const std::vector<int16_t> full = Decode(file).Samples();
  for (int n : {0, 1, 2, 40}) {
    memory_stream_c input;
    input.Open(const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0);
    mpeg_audio_decoder_c decoder;
    ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
    EXPECT_EQ(decoder.Seek(n * 4608), n * 4608);
    std::vector<int16_t> second(44100 * 2);
    second.resize(size_t(decoder.Read(second.data(), int32_t(second.size() * 2)) / 2));
    // mpg123 skips whole frames, three for each unit: unit 40 is frame 120.
    std::vector<int16_t> reference = Mpg123(path, "-k " + std::to_string(3 * n));
    reference.resize(std::min(reference.size(), second.size()));
    ASSERT_FALSE(reference.empty());
    EXPECT_LE(MaxDifference(second, reference), ReferenceTolerance(Peak(reference))) << n;
    // One unit is 4608 bytes but 2304 16-bit values, so the same place has two offsets.
    EXPECT_TRUE(std::equal(second.begin(), second.end(), full.begin() + n * 2304)) << n;
  }
}
