// The decoder stream on hand-made frames: geometry, unit counts, reads, seeks, sync and header checks.
#include "mpeg_test_support.h"

using namespace mpeg_test;

namespace {

// Builds a ten-byte tag header followed by _size bytes of body. The size excludes the header and
// is stored seven bits to a byte, so it must stay below 2^28: 300 = 2 * 128 + 44 is written as 0,
// 0, 2, 44.
std::vector<uint8_t> Id3v2(int _major, int _size) {
  std::vector<uint8_t> tag = {'I', 'D', '3', uint8_t(_major), 0, 0, 0, 0, 0, 0};
  tag[6] = uint8_t((_size >> 21) & 0x7F);
  tag[7] = uint8_t((_size >> 14) & 0x7F);
  tag[8] = uint8_t((_size >> 7) & 0x7F);
  tag[9] = uint8_t(_size & 0x7F);
  tag.resize(size_t(10 + _size), 0xFF);  // a tag body full of false syncs
  return tag;
}

// The two vectors must be distinct, since inserting a vector's own range into itself is undefined.
void Append(std::vector<uint8_t>& _to, const std::vector<uint8_t>& _bytes) {
  _to.insert(_to.end(), _bytes.begin(), _bytes.end());
}

}  // namespace

TEST(MpegDecoder, UnitGeometryFromHeaders) {
  const struct {
    const char* name;
    frame_spec_t spec;
    int32_t whole, numerator, look_back;
  } cases[] = {
      {"mpeg1 layer3 128k 44.1k", {3, 0, 9, 0, 0, 1, 2}, 417, 42300, 4},
      {"mpeg2 layer3 64k 22.05k", {3, 1, 8, 0, 0, 1, 2}, 417, 21150, 3},
      {"mpeg1 layer2 192k 48k", {2, 0, 10, 1, 0, 0, 0}, 576, 0, 0},
      {"mpeg1 layer1 128k 32k", {1, 0, 4, 2, 0, 0, 0}, 144, 0, 0},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> file = Frames(c.spec, 12);
    memory_stream_c input;
    input.Open(const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0);
    mpeg_audio_decoder_c decoder;
    ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0) << c.name;
    EXPECT_EQ(decoder.WholeSlots(), c.whole) << c.name;
    EXPECT_EQ(decoder.SlotNumerator(), c.numerator) << c.name;
    EXPECT_EQ(decoder.LookBack(), c.look_back) << c.name;
  }
}

TEST(MpegDecoder, UnitCountAndBytesPerUnit) {
  std::vector<uint8_t> file;
  const std::vector<uint8_t> frame = Frame({3, 0, 9, 0, 0, 1, 2});
  while (file.size() < 4000000) Append(file, frame);
  // Cuts the last frame short, so that the length is exactly 4000000 bytes.
  file.resize(4000000);
  memory_stream_c input;
  input.Open(file.data(), int32_t(file.size()), 0);
  mpeg_audio_decoder_c decoder;
  int32_t rate = 0;
  bool stereo = false;
  ASSERT_EQ(decoder.Open(&input, &rate, &stereo, true, 0, 0), 0);
  // The count comes from the average unit length in the header, not from walking the frames:
  // 4000000 / (417 + 42300 / 44100) = 9570.3. The unpadded 417-byte frames written here would
  // number about 9592.
  EXPECT_EQ(decoder.UnitCount(), 9570);
  // 1152 samples * 2 channels * 2 bytes.
  EXPECT_EQ(decoder.UnitBytes(), 4608);
  EXPECT_EQ(decoder.Control(4, nullptr, 0), 9570 * 4608);
  EXPECT_EQ(rate, 44100);
  EXPECT_TRUE(stereo);
  // The same decoder can be opened again on the same stream. The fifth argument halves the rate
  // once per step, and the samples in a unit with it.
  ASSERT_EQ(decoder.Open(&input, &rate, &stereo, true, 1, 0), 0);
  EXPECT_EQ(decoder.UnitBytes(), 2304);
  EXPECT_EQ(rate, 22050);
  // Two halvings leave 1152 / 4 = 288 samples; with one channel, 1152 bytes means four bytes a
  // sample once the fourth argument is false.
  ASSERT_EQ(decoder.Open(&input, &rate, &stereo, false, 2, 1), 0);
  EXPECT_EQ(decoder.UnitBytes(), 1152);
  EXPECT_EQ(rate, 11025);
  EXPECT_FALSE(stereo);
}

TEST(MpegDecoder, ReadsWholeUnitsStraightAndKeepsTheRest) {
  const std::vector<uint8_t> file = Frames({2, 0, 10, 1, 0, 0, 0}, 8);
  const decoded_t whole = Decode(file, {}, 4608);
  memory_stream_c input;
  input.Open(const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0);
  mpeg_audio_decoder_c decoder;
  ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
  std::vector<uint8_t> got(20000);
  ASSERT_EQ(decoder.Read(got.data(), 4608), 4608);
  // 10000 bytes are two whole units and 784 bytes of the next, so the decoder must hold on to the
  // remainder of that unit.
  ASSERT_EQ(decoder.Read(got.data() + 4608, 10000), 10000);
  // Code 0 reports the position in output bytes, here 4608 + 10000.
  EXPECT_EQ(decoder.Control(0, nullptr, 0), 14608);
  // 784 bytes of the fourth unit were handed out; the rest of it comes next.
  EXPECT_EQ(decoder.Read(got.data() + 14608, 4608 - 784), 4608 - 784);
  EXPECT_EQ(decoder.Control(0, nullptr, 0), 4 * 4608);
  EXPECT_EQ(0, std::memcmp(got.data(), whole.bytes.data(), 4 * 4608));
}

// The first frame fixes rate and channel layout. Three stereo and two joint stereo frames are
// decoded, the 48 kHz, single and dual channel ones are dropped, and one further unit comes from
// the emptied input: 5 + 1.
TEST(MpegDecoder, FramesThatChangeRateOrChannelsAreSkipped) {
  std::vector<uint8_t> file;
  Append(file, Frames({2, 0, 9, 0, 0, 0, 0}, 3));  // 44.1 kHz stereo
  Append(file, Frames({2, 0, 9, 1, 0, 0, 0}, 2));  // 48 kHz
  Append(file, Frames({2, 0, 9, 0, 0, 3, 0}, 2));  // single channel
  Append(file, Frames({2, 0, 9, 0, 0, 1, 2}, 2));  // joint stereo mixes with stereo
  Append(file, Frames({2, 0, 9, 0, 0, 2, 0}, 1));  // dual channel
  const decoded_t out = Decode(file);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.bytes.size(), size_t(5 + 1) * 4608);
}

TEST(MpegDecoder, OpensPastAnId3v23TagAndRefusesOtherTags) {
  const std::vector<uint8_t> frames = Frames({2, 0, 10, 1, 0, 0, 0}, 4);
  const struct {
    int major;
    int32_t result;
  } cases[] = {{3, 0}, {4, -1}, {2, -1}};
  for (const auto& c : cases) {
    // The body is all 0xFF, so the decoder has to jump over it by the size in the header rather
    // than search it for a sync.
    std::vector<uint8_t> file = Id3v2(c.major, 300);
    Append(file, frames);
    const decoded_t out = Decode(file);
    EXPECT_EQ(out.result, c.result) << c.major;
    if (out.result == 0) {
      // Four frames, plus the unit that follows when the input runs out.
      EXPECT_EQ(out.bytes.size(), size_t(5) * 4608);
    }
  }
  // A leading 'I' that does not begin a tag is refused, although good frames start four bytes
  // later.
  std::vector<uint8_t> not_a_tag = {'I', 'X', 'Y', 3};
  Append(not_a_tag, frames);
  EXPECT_EQ(Decode(not_a_tag).result, -1);
}

// Each input must make Open answer -1: too short for a four-byte header, without a sync, or with a
// header field that is reserved or unsupported. Bitrate index 0 means free format, where the
// header does not give the frame length.
TEST(MpegDecoder, RefusesWhatIsNotAStream) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"three bytes", {0xFF, 0xFD, 0x90}},
      {"no sync", std::vector<uint8_t>(5000, 0x12)},
      {"reserved version", Frame({2, 0, 9, 0, 0, 0, 0})},
      {"mpeg2.5 layer 2", Frame({2, 2, 9, 0, 0, 0, 0})},
      {"free format", Frames({2, 0, 0, 0, 0, 0, 0}, 4)},
      {"bitrate 15", Frames({2, 0, 15, 0, 0, 0, 0}, 4)},
      {"reserved rate", Frames({2, 0, 9, 3, 0, 0, 0}, 4)},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    // Sets the two version bits to 01, the value the MPEG header reserves. It is patched into a
    // copy, because the table is const.
    if (std::string(c.name) == "reserved version") bytes[1] = uint8_t((bytes[1] & ~0x18) | 0x08);
    EXPECT_EQ(Decode(bytes).result, -1) << c.name;
  }
}

TEST(MpegDecoder, SeeksInsideTheUnitAndToTheStart) {
  const std::vector<uint8_t> file = Frames({2, 0, 10, 1, 0, 0, 0}, 6);
  memory_stream_c input;
  input.Open(const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0);
  mpeg_audio_decoder_c decoder;
  ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
  EXPECT_EQ(decoder.Seek(100), 100);
  EXPECT_EQ(decoder.Seek(4607), 4607);
  // Seek takes and returns absolute output bytes; 13832 is eight bytes into the fourth unit.
  EXPECT_EQ(decoder.Seek(3 * 4608 + 8), 3 * 4608 + 8);
  // Targets outside the stream are limited to its ends. The upper end is six units, without the
  // extra one that a read to the end yields.
  EXPECT_EQ(decoder.Seek(-5), 0);
  EXPECT_EQ(decoder.Seek(1 << 30), 6 * 4608);
  EXPECT_EQ(decoder.Control(49, nullptr, 0), 0);
}

TEST(MpegDecoder, SequentialInputGivesTheSamePcmWithoutSizeOrSeeking) {
  std::vector<uint8_t> file = Id3v2(3, 40);
  Append(file, Frames({2, 0, 10, 1, 0, 0, 0}, 5));
  const decoded_t random_access = Decode(file);
  decode_options_t options;
  options.sequential = true;
  const decoded_t sequential = Decode(file, options, 1000);
  ASSERT_EQ(sequential.result, 0);
  // Without a known input length the size is reported as 0, yet the samples must match those of
  // the random-access decode.
  EXPECT_EQ(sequential.size, 0);
  EXPECT_EQ(sequential.bytes, random_access.bytes);

  sequential_stream_c pipe(file.data(), file.size());
  mpeg_audio_decoder_c decoder;
  ASSERT_EQ(decoder.Open(&pipe, nullptr, nullptr, true, 0, 0), 0);
  uint8_t some[100];
  decoder.Read(some, 100);
  // A sequential stream cannot go back, so Seek changes nothing and answers the current position,
  // 100.
  EXPECT_EQ(decoder.Seek(0), 100);
  EXPECT_EQ(decoder.Control(0, nullptr, 0), 100);
}

// Code 4100 stores its last argument as the flag and returns the old value; 4101 only reads it.
// The calls therefore build on each other: 0, then 0 and 1 after setting, then 1 and 0 after
// clearing.
TEST(MpegDecoder, ControlsForTheFastSeekFlag) {
  const std::vector<uint8_t> file = Frames({2, 0, 10, 1, 0, 0, 0}, 3);
  memory_stream_c input;
  input.Open(const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0);
  mpeg_audio_decoder_c decoder;
  ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
  EXPECT_EQ(decoder.Control(4101, nullptr, 0), 0);
  EXPECT_EQ(decoder.Control(4100, nullptr, 1), 0);
  EXPECT_EQ(decoder.Control(4101, nullptr, 0), 1);
  EXPECT_EQ(decoder.Control(4100, nullptr, 0), 1);
  EXPECT_EQ(decoder.Control(4101, nullptr, 0), 0);
}
