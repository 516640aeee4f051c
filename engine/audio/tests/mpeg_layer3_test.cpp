// Layer III edge cases on frames written from the bit-stream syntax: the count1 boundary, the end of the stream,
// down-sampling and side information at and past its limits.
#include "mpeg_test_support.h"

using namespace mpeg_test;

namespace {

std::vector<uint8_t> WriteFrames(const std::string& _case) {
  return test_support::ReadBytes(WriteLayer3Frames(test_support::ScratchDir(), _case));
}

}  // namespace

TEST(Layer3Frames, Count1DataEndingOnTheBoundaryKeepsItsQuadrupleAndOneBitOverLosesIt) {
  const decoded_t exact = Decode(WriteFrames("count1_exact"));
  const decoded_t over = Decode(WriteFrames("count1_over"));
  ASSERT_EQ(exact.result, 0);
  ASSERT_EQ(over.result, 0);
  EXPECT_GT(Peak(exact.Samples()), 1000);
  // One bit too many costs the quadruple but not the frame: the output keeps its length. The
  // silence also shows that these were the only nonzero lines in the file.
  EXPECT_EQ(over.bytes.size(), exact.bytes.size());
  EXPECT_EQ(Peak(over.Samples()), 0);
}

TEST(Layer3Frames, TheLastUnitGivesTheOverlapTailsThenSilence) {
  const decoded_t out = Decode(WriteFrames("high_lines"));
  ASSERT_EQ(out.result, 0);
  const std::vector<int16_t> pcm = out.Samples();
  // Four frames, then the unit of the tails.
  ASSERT_EQ(pcm.size(), 5u * 1152);
  const size_t last = 4 * 1152;
  // The overlap of the last granule fills 18 slots of 32 samples in this single-channel file.
  EXPECT_GT(Peak(pcm, last, last + 18 * 32), 100);
  // After another 15 slots the filter bank's history is empty, so the output is exactly zero from
  // sample 1056 of the unit.
  EXPECT_EQ(Peak(pcm, last + 33 * 32), 0);
}

TEST(Layer3Frames, AtQuarterRateLinesAbove143AreSilent) {
  const std::vector<uint8_t> file = WriteFrames("high_lines");
  decode_options_t quarter;
  quarter.down_sampling = 2;
  const decoded_t out = Decode(file, quarter);
  ASSERT_EQ(out.result, 0);
  ASSERT_EQ(out.rate, 11025);
  // A unit shrinks from 1152 to 288 samples of two bytes. The five units are still there, although
  // they hold nothing but silence.
  ASSERT_EQ(out.bytes.size(), 5u * 288 * 2);
  EXPECT_EQ(Peak(out.Samples()), 0);
  decode_options_t half;
  half.down_sampling = 1;
  EXPECT_GT(Peak(Decode(file, half).Samples()), 1000);
}

TEST(Layer3Frames, HostileSideInformationDecodesToFiniteOutput) {
  for (const char* name : {"hostile", "hostile_mpeg25"}) {
    const std::vector<uint8_t> file = WriteFrames(name);
    for (int down_sampling = 0; down_sampling < 3; ++down_sampling) {
      for (int channels : {0, 1, -2}) {
        decode_options_t options;
        // Float output lets an infinity or a NaN show, which 16-bit samples would hide.
        options.sixteen_bit = false;
        options.down_sampling = down_sampling;
        options.channels = channels;
        const decoded_t out = Decode(file, options);
        ASSERT_EQ(out.result, 0) << name;
        // The smallest output accepted is one unit of one channel at a quarter of the rate, 288
        // floats.
        ASSERT_GE(out.bytes.size(), 4u * 288);
        std::vector<float> pcm(out.bytes.size() / 4);
        std::memcpy(pcm.data(), out.bytes.data(), pcm.size() * 4);
        size_t bad = 0;
        // The bad samples are counted first, so that a broken decode gives one message instead of
        // thousands.
        for (float v : pcm) bad += !std::isfinite(v);
        EXPECT_EQ(bad, 0u) << name << " " << down_sampling << " " << channels;
      }
    }
  }
}
