// Layer II files made by twolame from sox signals decode as mpg123 decodes them.
#include "mpeg_test_support.h"

#include <random>

using namespace mpeg_test;

namespace {

// NOISE inside signal is a marker for MakeLayer2, not a sox argument.
struct layer2_case_t {
  const char* name;
  const char* signal;   // sox arguments: rate, channels, synth
  const char* encoder;  // twolame arguments
  int mode;             // the mode every frame must carry, -1 any
};

// The mode numbers are those of the frame header: 0 stereo, 1 joint stereo, 2 dual channel, 3
// single channel.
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

// Removes the NOISE marker and picks white noise or two sines as the signal. The file names are
// fixed, so a second call with the same folder overwrites the first result; read it before making
// another.
std::string MakeLayer2(const std::string& _folder, const layer2_case_t& _case) {
  std::string signal = _case.signal;
  const bool noise = signal.find("NOISE") != std::string::npos;
  if (noise) signal = signal.substr(0, signal.find("NOISE"));
  const std::string wav = _folder + "/in.wav", mp2 = _folder + "/out.mp2";
  const std::string synth = noise ? "synth 1 whitenoise vol 0.5" : "synth 1 sine 440 sine 3000 vol 0.7";
  EXPECT_EQ(RunCommand("sox -n " + signal + " -b 16 " + ShellQuote(wav) + " " + synth), 0);
  const std::string encode = std::string("twolame --quiet ") + _case.encoder + " " + ShellQuote(wav) + " " +
                             ShellQuote(mp2) + " >/dev/null 2>&1";
  EXPECT_EQ(RunCommand(encode), 0);
  return mp2;
}

class Layer2Interop : public ::testing::TestWithParam<layer2_case_t> {};

}  // namespace

TEST_P(Layer2Interop, MatchesMpg123AndEndsWithTheFilterTail) {
  const layer2_case_t& c = GetParam();
  const std::string mp2 = MakeLayer2(test_support::ScratchDir(), c);
  const std::vector<uint8_t> file = test_support::ReadBytes(mp2);
  // The encoder may choose a mode by itself. Checking every frame makes sure that the case really
  // exercises the mode it was written for.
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
  // The filter window covers 512 samples a channel, so the zero-filled unit is silent beyond them.
  EXPECT_EQ(Peak(pcm, reference.size() + 512 * channels), 0);
  // Sequential input: the same PCM, no size.
  decode_options_t pipe;
  pipe.sequential = true;
  // Reads in steps of 1000 bytes, which do not line up with the units, so leftovers are carried
  // between reads as well.
  const decoded_t sequential = Decode(file, pipe, 1000);
  EXPECT_EQ(sequential.size, 0);
  EXPECT_EQ(sequential.bytes, ours.bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, Layer2Interop, ::testing::ValuesIn(k_layer2_cases),
                         [](const ::testing::TestParamInfo<layer2_case_t>& _info) { return _info.param.name; });

// A free-format header gives no bitrate, so the frame length cannot be worked out from it and Open
// refuses the file.
TEST(Layer2InteropFreeFormat, FreeFormatFileFailsToOpen) {
  const std::string folder = test_support::ScratchDir();
  ASSERT_EQ(RunCommand("sox -n -r 48000 -c 2 -b 16 " + ShellQuote(folder + "/in.wav") + " synth 0.5 sine 440"), 0);
  ASSERT_EQ(RunCommand("twolame --quiet --freeformat -b 200 " + ShellQuote(folder + "/in.wav") + " " +
                       ShellQuote(folder + "/free.mp2") + " >/dev/null 2>&1"),
            0);
  EXPECT_EQ(Decode(test_support::ReadBytes(folder + "/free.mp2")).result, -1);
}

namespace {

struct layer2_file_t {
  std::string path;
  std::vector<uint8_t> bytes;
  std::vector<int16_t> pcm;  // our clean decode
};

// Uses only the signal and encoder of the case; its mode is not checked here. The decode stored in
// pcm is our own, so later tests can ask for exact equality instead of a tolerance.
layer2_file_t MakeFile(const layer2_case_t& _case) {
  layer2_file_t f;
  f.path = MakeLayer2(test_support::ScratchDir(), _case);
  f.bytes = test_support::ReadBytes(f.path);
  f.pcm = Decode(f.bytes).Samples();
  return f;
}

// Offsets of the frame headers, walked by frame length.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& _file) {
  std::vector<size_t> starts;
  size_t at = 0;
  // Stops at the first position without a sync byte or without room for a whole header.
  while (at + 4 <= _file.size() && _file[at] == 0xFF) {
    starts.push_back(at);
    // The version and layer arguments are fixed, so the walk suits MPEG-1 Layer II files only.
    const int bitrate = MpegBitrateKbps(0, 1, _file[at + 2] >> 4);
    const int rate = MpegSamplingRate(0, (_file[at + 2] >> 2) & 3);
    // 192 kbit/s at 48 kHz gives 144000 * 192 / 48000 = 576 bytes. The low bit taken from the
    // third byte is the padding, which adds one byte.
    at += size_t(144000 * bitrate / rate + ((_file[at + 2] >> 1) & 1));
  }
  return starts;
}

}  // namespace

TEST(Layer2InteropSeek, SeekThenOneSecondMatchesMpg123SkippingFrames) {
  const layer2_file_t f = MakeFile({"seek", "-r 48000 -c 2", "-b 192", -1});
  const int frames = int(FrameStarts(f.bytes).size());
  // A Layer II frame is one unit of 4608 bytes in stereo, so the same n serves Seek and mpg123's
  // frame skip.
  for (int n : {0, 1, 2, frames / 2}) {
    memory_stream_c input;
    input.Open(const_cast<uint8_t*>(f.bytes.data()), int32_t(f.bytes.size()), 0);
    mpeg_audio_decoder_c decoder;
    ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
    EXPECT_EQ(decoder.Seek(n * 4608), n * 4608);
    std::vector<int16_t> second(48000 * 2);
    const int32_t got = decoder.Read(second.data(), int32_t(second.size() * 2));
    second.resize(size_t(got / 2));
    std::vector<int16_t> reference = Mpg123(f.path, "-k " + std::to_string(n));
    // The reference runs to the end of the file, while ours holds one second at most.
    reference.resize(std::min(reference.size(), second.size()));
    ASSERT_FALSE(reference.empty());
    EXPECT_LE(MaxDifference(second, reference), ReferenceTolerance(Peak(reference))) << n;
    // Against our own full decode the seek is exact from the target on.
    EXPECT_TRUE(std::equal(second.begin(), second.end(), f.pcm.begin() + n * 2304)) << n;
  }
  // Into the unit before a seek target, and into one read past straight into the caller's memory.
  memory_stream_c input;
  input.Open(const_cast<uint8_t*>(f.bytes.data()), int32_t(f.bytes.size()), 0);
  mpeg_audio_decoder_c decoder;
  ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
  std::vector<int16_t> some(500);
  // The first pass seeks to unit 10 and then back into unit 9. The second reads ten whole units in
  // one call, so unit 9 has gone to the caller and must be decoded again to be entered.
  for (int32_t first_seek : {10 * 4608, -1}) {
    if (first_seek < 0) {
      decoder.Seek(0);
      std::vector<int16_t> skipped(2304 * 10);
      decoder.Read(skipped.data(), 4608 * 10);
    } else {
      decoder.Seek(first_seek);
    }
    EXPECT_EQ(decoder.Seek(9 * 4608 + 100), 9 * 4608 + 100);
    ASSERT_EQ(decoder.Read(some.data(), 1000), 1000);
    // Byte 100 of the unit is sample value 50, hence 9 * 2304 + 50.
    EXPECT_TRUE(std::equal(some.begin(), some.end(), f.pcm.begin() + 9 * 2304 + 50)) << first_seek;
  }
  // Back to the start: the filter history is cleared, so the output is the clean decode's.
  EXPECT_EQ(decoder.Seek(0), 0);
  std::vector<int16_t> start(2304 * 3);
  ASSERT_EQ(decoder.Read(start.data(), int32_t(start.size() * 2)), int32_t(start.size() * 2));
  EXPECT_TRUE(std::equal(start.begin(), start.end(), f.pcm.begin()));
}

TEST(Layer2InteropControls, GainAndEqualisers) {
  const layer2_file_t f = MakeFile({"controls", "-r 44100 -c 2", "-b 192", -1});
  // Decodes the whole file with one control applied. The control comes after Open, which has
  // already decoded the first unit without it.
  auto decode_with = [&](int32_t _code, const float* _values) {
    memory_stream_c input;
    input.Open(const_cast<uint8_t*>(f.bytes.data()), int32_t(f.bytes.size()), 0);
    mpeg_audio_decoder_c decoder;
    EXPECT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
    decoder.Control(_code, const_cast<float*>(_values), 0);
    std::vector<int16_t> pcm(f.pcm.size());
    pcm.resize(size_t(decoder.Read(pcm.data(), int32_t(pcm.size() * 2)) / 2));
    return pcm;
  };
  const float half = 0.5f;
  const std::vector<int16_t> halved = decode_with(4096, &half);
  ASSERT_EQ(halved.size(), f.pcm.size());
  // The first unit was decoded at open, before the gain, and the filter's history carries it into the second.
  double worst = 0;
  for (size_t i = 2 * 2304; i < halved.size(); ++i) worst = std::max(worst, std::fabs(halved[i] - f.pcm[i] / 2.0));
  // Halving before the conversion to 16 bits rounds differently from halving the finished samples.
  EXPECT_LE(worst, 1.0);

  // Each subband has 18 lines, set alternately 0.1 above and below the subband's gain. The offsets
  // cancel, so their mean is that gain and both equalisers should act alike on Layer II, which has
  // no lines of its own. The gains run from 0.2 to 0.975, all below 1, which is why the peak must
  // drop.
  std::vector<float> lines(576), subbands(32);
  for (int k = 0; k < 32; ++k) {
    subbands[size_t(k)] = 0.2f + 0.025f * float(k);
    for (int i = 0; i < 18; ++i) lines[size_t(k * 18 + i)] = subbands[size_t(k)] + (i % 2 ? 0.1f : -0.1f);
  }
  const std::vector<int16_t> by_lines = decode_with(4099, lines.data());
  const std::vector<int16_t> by_subbands = decode_with(4098, subbands.data());
  EXPECT_LE(MaxDifference(by_lines, by_subbands), 1);
  EXPECT_LT(Peak(by_lines, 2 * 2304), Peak(f.pcm, 2 * 2304));
  // A null table leaves the equaliser off, so the output is exactly the plain decode.
  EXPECT_EQ(decode_with(4099, nullptr), f.pcm);
}

TEST(Layer2InteropDamage, CutsFlipsAndDamagedHeaders) {
  const layer2_file_t f = MakeFile({"damage", "-r 48000 -c 2", "-b 192", -1});
  const std::vector<size_t> starts = FrameStarts(f.bytes);
  // At 48 kHz and 192 kbit/s there is no padding, so the first frame's length holds for the whole
  // file.
  const size_t frame = starts[1] - starts[0];
  for (int k = 1; k < 16; ++k) {
    const size_t cut = f.bytes.size() * size_t(k) / 16;
    std::vector<uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + long(cut));
    const std::vector<int16_t> pcm = Decode(bytes).Samples();
    // Only frames that lie completely before the cut must decode unchanged; the partial one may
    // give anything.
    const size_t whole = cut / frame;
    EXPECT_TRUE(SameUnits(pcm, f.pcm, 0, whole)) << k;
  }
  // The fixed seed repeats the same damage on every run.
  std::mt19937 random(5);
  for (int trial = 0; trial < 8; ++trial) {
    std::vector<uint8_t> bytes = f.bytes;
    // Spreads the targets over the file, away from both ends: 46 frames would give 3, 8, 13 and so
    // on up to 38.
    const size_t target = 3 + size_t(trial) * (starts.size() - 6) / 8;
    // Skips the four header bytes so that only the frame's body is damaged. The XOR value is 1 to
    // 255, so each hit changes the byte it lands on.
    for (int i = 0; i < 20; ++i) bytes[starts[target] + 4 + random() % (frame - 4)] ^= uint8_t(1 + random() % 255);
    const std::vector<int16_t> pcm = Decode(bytes).Samples();
    EXPECT_TRUE(SameUnits(pcm, f.pcm, 0, target)) << trial;
  }
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<uint8_t> bytes = f.bytes;
    const size_t target = 5 + size_t(trial) * 3;
    // Damages header byte 1, 2, 3 and then 1 again, leaving the leading 0xFF in place.
    bytes[starts[target] + 1 + size_t(trial % 3)] ^= 0x5A;
    const std::vector<int16_t> pcm = Decode(bytes).Samples();
    EXPECT_TRUE(SameUnits(pcm, f.pcm, 0, target)) << trial;
    // The last 20 units, aligned from the end, are the clean ones.
    ASSERT_GE(pcm.size(), 20u * 2304);
    // A damaged header can cost units, which shifts everything after it. Counting from the end
    // shows that the decoder found the sync again and that its filter history has recovered.
    EXPECT_TRUE(std::equal(pcm.end() - 20 * 2304, pcm.end(), f.pcm.end() - 20 * 2304)) << trial;
  }
}

TEST(Layer2InteropDamage, FalseSyncsInAncillaryDataAreSkipped) {
  const layer2_file_t f = MakeFile({"ancillary", "-r 48000 -c 2", "-b 192 -R 64", -1});
  std::vector<uint8_t> bytes = f.bytes;
  const std::vector<size_t> starts = FrameStarts(bytes);
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    // Reads as a complete stereo Layer II header at the file's own 48 kHz, so its fields alone do
    // not give it away.
    const uint8_t fake[4] = {0xFF, 0xFD, 0x94, 0x00};
    // The encoder reserved 64 bits at the end of each frame. Six bytes before the next header lies
    // inside those eight, so no audio data is overwritten.
    std::memcpy(bytes.data() + starts[i + 1] - 6, fake, 4);
  }
  EXPECT_EQ(Decode(bytes).Samples(), f.pcm);
}

TEST(Layer2InteropDamage, JointStereoBoundPastTheTableLimit) {
  const layer2_file_t f = MakeFile({"bound", "-r 48000 -c 2", "-b 64 -m s", 0});
  std::vector<uint8_t> bytes = f.bytes;
  // Sets joint stereo with mode extension 3, which puts the bound at subband 16, above the 8
  // subbands coded at this bitrate. The low four bits stay as they were.
  for (size_t at : FrameStarts(bytes)) bytes[at + 3] = uint8_t((bytes[at + 3] & 0x0F) | 0x70);
  const decoded_t out = Decode(bytes);
  ASSERT_EQ(out.result, 0);
  // The altered mode changes how the audio bits are read, so only the amount of output is
  // compared, in bytes against 16-bit samples.
  EXPECT_EQ(out.bytes.size(), f.pcm.size() * 2);
}
