// Layer III files made by lame from sox signals decode as mpg123 decodes them.
#include "mpeg_test_support.h"

#include <random>

using namespace mpeg_test;

namespace {

// Each row becomes one test. gtest builds the test's name from name, so it must be unique and hold
// only letters, digits and underscores. The two argument strings go into the command line
// unquoted, so the shell splits them into separate words.
struct layer3_case_t {
  const char* name;
  const char* signal;   // sox arguments before the effects: rate and channels
  const char* encoder;  // lame arguments
};

const char* const k_music = "synth 1 sine 220-2000 sine 3000 tremolo 5 vol 0.6";
// A burst of 0.02 s and a gap of 0.23 s make 0.25 s. Repeating that 12 more times gives 13 bursts
// in 3.25 s, each with a sharp attack that pushes the encoder to short blocks.
const char* const k_transients = "synth 0.02 square 200 pad 0 0.23 repeat 12";

// The nine rate rows visit every sampling frequency of MPEG-1, MPEG-2 and MPEG-2.5 at the same bit
// rate. The others vary the channel mode, the bit rate and constant against variable rate.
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
  // The names are fixed, so a second call with the same folder replaces both files.
  const std::string wav = _folder + "/in.wav", mp3 = _folder + "/out.mp3";
  // The checks are EXPECT because gtest's ASSERT macros return without a value and so cannot stand
  // in a function that returns one.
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
  // Two silent decodes would agree too, so the reference must hold a real signal before the
  // comparison means anything. The tolerance below also grows with this peak.
  ASSERT_GT(peak, 1000);
  const std::vector<int16_t> pcm = ours.Samples();
  EXPECT_LE(MaxDifference(pcm, reference), ReferenceTolerance(peak)) << "peak " << peak;
  // One unit more: the overlap tails through the filter bank, then silence. An MPEG-2 file of an odd number of
  // frames ends in half a unit, whose second granule is already the tail.
  const size_t channels = ours.stereo ? 2 : 1;
  const size_t unit = 1152 * channels;
  // The division rounds a partial last unit up before the tail unit is added. A stereo reference
  // of 5760 samples is 2.5 units of 2304: it counts as 3, plus 1 is 4, so 9216 samples are
  // expected.
  ASSERT_EQ(pcm.size(), ((reference.size() + unit - 1) / unit + 1) * unit);
  // The tail lasts 33 slots of 32 samples a channel: 18 slots of overlap from the last granule,
  // then 15 more until the 512-sample window of the filter bank has run empty. That is 1056 of the
  // unit's 1152 samples, and the rest must be exactly zero.
  EXPECT_EQ(Peak(pcm, reference.size() + 33 * 32 * channels), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Layer3Interop, ::testing::ValuesIn(k_layer3_cases),
                         [](const ::testing::TestParamInfo<layer3_case_t>& _info) { return _info.param.name; });

namespace {

// The version counts 0 for MPEG-1, 1 for MPEG-2 and 2 for MPEG-2.5, as the bit rate and sampling
// rate lookups expect. The mode is the raw header field, where 1 is joint stereo and 3 a single
// channel.
struct frame_walk_t {
  size_t start;
  int version;
  int mode;
};

// The frames of a file found by walking frame lengths from its first byte.
std::vector<frame_walk_t> Layer3Frames(const std::vector<uint8_t>& _file) {
  std::vector<frame_walk_t> frames;
  size_t at = 0;
  // A step needs four whole header bytes that start with the eleven sync bits. The walk does not
  // search for the next sync: it ends at the first bytes that are no header, so a file that begins
  // with a tag gives an empty list.
  while (at + 4 <= _file.size() && _file[at] == 0xFF && (_file[at + 1] & 0xE0) == 0xE0) {
    const int code = (_file[at + 1] >> 3) & 3;
    const int version = code == 3 ? 0 : code == 2 ? 1 : 2;
    const int bitrate = MpegBitrateKbps(version, 2, _file[at + 2] >> 4);
    const int rate = MpegSamplingRate(version, (_file[at + 2] >> 2) & 3);
    // A zero sampling rate would divide by zero below, and a zero bit rate gives no length to step
    // by.
    if (!bitrate || !rate) break;
    frames.push_back({at, version, _file[at + 3] >> 6});
    // The division must round down before the padding byte is added. At 128 kbps and 44100 Hz it
    // is 18432000 / 44100 = 417, or 418 with padding. The lower versions carry half the samples in
    // a frame, hence 72000.
    at += size_t((version ? 72000 : 144000) * bitrate / rate + ((_file[at + 2] >> 1) & 1));
  }
  return frames;
}

// The block type of every granule and channel, from the side information.
std::vector<int> BlockTypes(const std::vector<uint8_t>& _file) {
  std::vector<int> types;
  for (const frame_walk_t& f : Layer3Frames(_file)) {
    std::vector<uint8_t> side(_file.begin() + long(f.start),
                              _file.begin() + long(std::min(f.start + 40, _file.size())));
    // The copy holds up to 40 bytes, enough for the header, a checksum and 32 bytes of side
    // information. A frame cut off by the end of the file reads as zeros instead of running past
    // the copy.
    side.resize(44, 0);
    // A clear protection bit means that a 16-bit checksum follows the 32 header bits, so the side
    // information starts at bit 48 instead of 32.
    uint32_t position = 32 + ((side[1] & 1) ? 0 : 16);
    mpeg_bit_reader_c bits;
    bits.Point(side.data(), 40, &position);
    const int channels = f.mode == 3 ? 1 : 2;
    const bool mpeg1 = f.version == 0;
    bits.Skip(mpeg1 ? (channels == 1 ? 14 : 20) : (channels == 1 ? 9 : 10));
    // An MPEG-1 frame has two granules, the lower versions one.
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
      for (int ch = 0; ch < channels; ++ch) {
        // Skips the main data length, the big value count, the global gain and the scale factor
        // selector, which is 4 bits wide in MPEG-1 and 9 in the lower versions.
        bits.Skip(12 + 9 + 8 + (mpeg1 ? 4 : 9));
        const bool switching = bits.Get1();
        // The type is written only when the window switching flag is set. Without the flag the
        // block is a normal long one, type 0.
        types.push_back(switching ? int(bits.Get(2)) : 0);
        // Both layouts take 22 bits after the flag: 2 for the type and 20 here, or 15 for three
        // table numbers and 7 for the region sizes. A wrong sum would shift the fields of every
        // later channel and granule.
        bits.Skip(switching ? 1 + 10 + 9 : 15 + 7);
        bits.Skip(mpeg1 ? 3 : 2);
      }
    }
  }
  return types;
}

struct layer3_file_t {
  std::string path;
  std::vector<uint8_t> bytes;
  std::vector<int16_t> pcm;  // our clean decode
};

layer3_file_t MakeFile(const std::string& _signal, const std::string& _encoder, const std::string& _effects = k_music) {
  layer3_file_t f;
  f.path = MakeLayer3(test_support::ScratchDir(), _signal, _encoder, _effects);
  f.bytes = test_support::ReadBytes(f.path);
  // The result code is not kept: if the decoder fails to open, pcm stays empty. The decode uses
  // the default options, so it is 16-bit, at full rate and with the file's own channels.
  f.pcm = Decode(f.bytes).Samples();
  return f;
}

}  // namespace

TEST(Layer3InteropFiles, TransientsGiveShortBlocksThatMatchMpg123) {
  const layer3_file_t f = MakeFile("-r 44100 -c 2", "-b 128", k_transients);
  const std::vector<int> types = BlockTypes(f.bytes);
  // The signal lasts 3.25 s, or 143325 samples a channel, which is about 125 frames. With two
  // granules and two channels in each, about 500 block types are expected.
  ASSERT_GT(types.size(), 400u);
  const size_t short_blocks = size_t(std::count(types.begin(), types.end(), 2));
  // Type 2 is the short block. Without a good number of them the comparison below would pass
  // without having tried the short transform.
  EXPECT_GT(short_blocks, 40u) << "of " << types.size();
  const std::vector<int16_t> reference = Mpg123(f.path);
  EXPECT_LE(MaxDifference(f.pcm, reference), ReferenceTolerance(Peak(reference)));
}

TEST(Layer3InteropFiles, OneChannelOfAStereoFileIsMpg123sMix) {
  const layer3_file_t f = MakeFile("-r 44100 -c 2", "-b 128 -m j");
  decode_options_t mono;
  mono.channels = 1;
  const decoded_t ours = Decode(f.bytes, mono);
  ASSERT_EQ(ours.result, 0);
  EXPECT_FALSE(ours.stereo);
  // The option -m makes mpg123 mix both channels into one, to match the single channel requested
  // from the decoder above.
  const std::vector<int16_t> reference = Mpg123(f.path, "-m");
  EXPECT_LE(MaxDifference(ours.Samples(), reference), ReferenceTolerance(Peak(reference)));
}

// Hand-made frames: lame writes neither intensity stereo nor mixed blocks.
TEST(Layer3InteropFrames, IntensityStereoAndMixedBlocksMatchMpg123) {
  const std::string folder = test_support::ScratchDir();
  for (const char* name : {"intensity1", "intensity1_ms", "intensity2", "mixed"}) {
    const std::string path = WriteLayer3Frames(folder, name);
    const std::vector<uint8_t> file = test_support::ReadBytes(path);
    const std::vector<int16_t> reference = Mpg123(path);
    const int peak = Peak(reference);
    // The name goes into each message because the four fixtures share one test body.
    ASSERT_GT(peak, 1000) << name;
    EXPECT_LE(MaxDifference(Decode(file).Samples(), reference), ReferenceTolerance(peak)) << name;
  }
}

TEST(Layer3InteropFiles, IntensityModesOnJointStereoFilesDecodeWithoutFault) {
  const layer3_file_t f = MakeFile("-r 44100 -c 2", "-b 128 -m j");
  for (int extension : {1, 3}) {
    std::vector<uint8_t> bytes = f.bytes;
    size_t patched = 0;
    for (const frame_walk_t& frame : Layer3Frames(bytes)) {
      // The mode extension has a meaning only in joint stereo frames, so the others stay as they
      // are.
      if (frame.mode != 1) continue;
      // The mask 0xCF clears bits 4 and 5, the mode extension. Value 1 then selects intensity
      // stereo alone and 3 intensity together with mid/side stereo. The main data was not encoded
      // for either, so the sound has no reference and only its form can be checked.
      bytes[frame.start + 3] = uint8_t((bytes[frame.start + 3] & 0xCF) | extension << 4);
      ++patched;
    }
    // Makes sure that the encoder did write joint stereo frames, as otherwise the loop would have
    // changed nothing.
    ASSERT_GT(patched, 10u);
    decode_options_t floats;
    // Float output is needed because an infinity or a NaN could not be recognised in 16-bit
    // samples.
    floats.sixteen_bit = false;
    const decoded_t out = Decode(bytes, floats);
    ASSERT_EQ(out.result, 0);
    // The patched file must give as many samples as the clean one, at four bytes a float.
    ASSERT_EQ(out.bytes.size(), f.pcm.size() * 4);
    std::vector<float> pcm(out.bytes.size() / 4);
    std::memcpy(pcm.data(), out.bytes.data(), out.bytes.size());
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](float _v) { return std::isfinite(_v); })) << extension;
  }
}

TEST(Layer3InteropFiles, LineEqualizerHalvesAtEveryRateAndTheSubbandEqualizerSwitchesItOff) {
  const layer3_file_t f = MakeFile("-r 44100 -c 2", "-b 128 -m j");
  // One gain for each of the 576 frequency lines of a granule.
  const std::vector<float> halves(576, 0.5f);
  for (int down_sampling = 0; down_sampling < 3; ++down_sampling) {
    // Each call opens a new decoder, so no equalizer setting or filter history passes from one run
    // to the next. The controls come after Open, when the first unit has already been decoded
    // without them.
    auto decode_with = [&](bool _equalize, bool _then_off) {
      memory_stream_c input;
      input.Open(const_cast<uint8_t*>(f.bytes.data()), int32_t(f.bytes.size()), 0);
      mpeg_audio_decoder_c decoder;
      EXPECT_EQ(decoder.Open(&input, nullptr, nullptr, true, down_sampling, 0), 0);
      if (_equalize) decoder.Control(4099, const_cast<float*>(halves.data()), 0);
      if (_then_off) decoder.Control(4098, nullptr, 0);
      // The buffer has the size of the full-rate decode, which is more than enough for the lower
      // rates. Read counts in bytes, hence the factor of 2 in both directions.
      std::vector<int16_t> pcm(f.pcm.size());
      pcm.resize(size_t(decoder.Read(pcm.data(), int32_t(pcm.size() * 2)) / 2));
      return pcm;
    };
    const std::vector<int16_t> plain = decode_with(false, false);
    const std::vector<int16_t> halved = decode_with(true, false);
    ASSERT_EQ(halved.size(), plain.size());
    // The unit decoded at open carries into the next through the overlap and the filter's history.
    const size_t unit = 2304 >> down_sampling;
    double worst = 0;
    // The comparison starts with the third unit, the first that no longer depends on data decoded
    // before the gains were set. A difference of 1 is allowed for rounding: a plain sample of 5
    // halves to 2.5, which no 16-bit sample can equal.
    for (size_t i = 2 * unit; i < halved.size(); ++i) worst = std::max(worst, std::fabs(halved[i] - plain[i] / 2.0));
    EXPECT_LE(worst, 1.0) << down_sampling;
    EXPECT_GT(Peak(plain, 2 * unit), 4000);
    // With no read between the two controls, switching off must restore the plain output bit for
    // bit, from the first unit on.
    EXPECT_EQ(decode_with(true, true), plain) << down_sampling;
  }
}

TEST(Layer3InteropSeek, SeekThenOneSecondMatchesMpg123SkippingFrames) {
  for (const char* encoder : {"-b 128 -m j", "-b 64 --resample 22.05"}) {
    // Four seconds leave more than one second behind the middle target, so the comparison with
    // f.pcm stays inside it.
    const layer3_file_t f = MakeFile("-r 44100 -c 2", encoder, "synth 4 sine 220-2000 sine 3000 tremolo 5 vol 0.6");
    const bool mpeg1 = Layer3Frames(f.bytes)[0].version == 0;
    memory_stream_c probe;
    probe.Open(const_cast<uint8_t*>(f.bytes.data()), int32_t(f.bytes.size()), 0);
    mpeg_audio_decoder_c sizes;
    ASSERT_EQ(sizes.Open(&probe, nullptr, nullptr, true, 0, 0), 0);
    const int look_back = sizes.LookBack();
    std::vector<int> targets;
    // The first targets have fewer units before them than the look-back asks for, or just enough.
    // The one in the middle of the file is the ordinary case.
    for (int n = 0; n <= look_back + 2; ++n) targets.push_back(n);
    targets.push_back(sizes.UnitCount() / 2);
    for (bool fast : {false, true}) {
      for (int n : targets) {
        memory_stream_c input;
        input.Open(const_cast<uint8_t*>(f.bytes.data()), int32_t(f.bytes.size()), 0);
        mpeg_audio_decoder_c decoder;
        ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
        decoder.Control(4100, nullptr, fast);
        // A position is counted in bytes of output: 1152 samples of two channels at two bytes make
        // 4608 a unit. Seek returns the position it reached.
        EXPECT_EQ(decoder.Seek(n * 4608), n * 4608);
        // One second of stereo is 88200 samples at 44100 Hz. The shift applies to the whole
        // product and halves it to 44100 for the file at 22050 Hz.
        std::vector<int16_t> second(2 * 44100 >> (mpeg1 ? 0 : 1));
        second.resize(size_t(decoder.Read(second.data(), int32_t(second.size() * 2)) / 2));
        // With the fast-seek flag the target unit starts from the overlap left by the seek.
        const size_t from = fast && n > 0 ? 2304 : 0;
        // mpg123 skips frames, not units. An MPEG-2 unit holds two frames, so unit 5 there means
        // skipping 10.
        std::vector<int16_t> reference = Mpg123(f.path, "-k " + std::to_string(mpeg1 ? n : 2 * n));
        reference.resize(std::min(reference.size(), second.size()));
        ASSERT_GT(reference.size(), from) << n;
        EXPECT_LE(MaxDifference(second, reference, from, from), ReferenceTolerance(Peak(reference)))
            << encoder << " " << fast << " " << n;
        // Against our own straight decode no tolerance is given: a seek must leave no trace in the
        // samples.
        EXPECT_TRUE(std::equal(second.begin() + long(from), second.end(), f.pcm.begin() + n * 2304 + long(from)))
            << encoder << " " << fast << " " << n;
      }
    }
  }
}

TEST(Layer3InteropFiles, UnitCountOfAFiveMinuteFileIsItsFrameCount) {
  const std::string folder = test_support::ScratchDir();
  const std::string mp3 = MakeLayer3(folder, "-r 44100 -c 2", "-b 128 -q 9", "synth 300 sine 440 vol 0.5");
  const std::vector<uint8_t> file = test_support::ReadBytes(mp3);
  memory_stream_c input;
  input.Open(const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0);
  mpeg_audio_decoder_c decoder;
  ASSERT_EQ(decoder.Open(&input, nullptr, nullptr, true, 0, 0), 0);
  // This holds because an MPEG-1 frame fills exactly one unit.
  EXPECT_EQ(size_t(decoder.UnitCount()), Layer3Frames(file).size()) << file.size() << " bytes";
  EXPECT_EQ(decoder.Control(4, nullptr, 0), decoder.UnitCount() * 4608);
}

TEST(Layer3InteropDamage, FlippedMainDataSpoilsOnlyItsFramesAndTheirLookBack) {
  const layer3_file_t f = MakeFile("-r 44100 -c 2", "-b 128 -m j", "synth 3 sine 220-2000 sine 3000 tremolo 5 vol 0.6");
  const std::vector<frame_walk_t> frames = Layer3Frames(f.bytes);
  memory_stream_c probe;
  probe.Open(const_cast<uint8_t*>(f.bytes.data()), int32_t(f.bytes.size()), 0);
  mpeg_audio_decoder_c sizes;
  ASSERT_EQ(sizes.Open(&probe, nullptr, nullptr, true, 0, 0), 0);
  const size_t look_back = size_t(sizes.LookBack());
  // The fixed seed makes every run damage the same bytes with the same values.
  std::mt19937 random(7);
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<uint8_t> bytes = f.bytes;
    // Spreads the targets over the file and keeps whole frames on both sides. With 116 frames they
    // are 5, 22, 39, 57, 74 and 91.
    const size_t target = 5 + size_t(trial) * (frames.size() - 12) / 6;
    // Past the header and the 32 bytes of side information.
    const size_t first = frames[target].start + 36, size = frames[target + 1].start - first;
    // The XOR value lies between 1 and 255, so each step does change the byte it hits.
    for (int i = 0; i < 30; ++i) bytes[first + random() % size] ^= uint8_t(1 + random() % 255);
    const std::vector<int16_t> pcm = Decode(bytes).Samples();
    // The headers are intact, so the walk from frame to frame and the length of the output must
    // not change.
    ASSERT_EQ(pcm.size(), f.pcm.size());
    // A frame's main data may lie in the frames before it: they are damaged for the units that follow.
    EXPECT_TRUE(SameUnits(pcm, f.pcm, 0, target)) << trial;
    // From here the output must again be bit-exact. Later frames may have their main data in the
    // damaged bytes, and the last spoiled unit still reaches on through the overlap and the filter
    // history. For target 22 and a look-back of 3 the comparison would start at unit 27.
    const size_t clean = target + look_back + 2;
    EXPECT_TRUE(SameUnits(pcm, f.pcm, clean, pcm.size() / 2304 - clean)) << trial;
  }
  for (int k = 1; k < 8; ++k) {
    const size_t cut = f.bytes.size() * size_t(k) / 8;
    const std::vector<uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + long(cut));
    // Counts the frames that lie wholly before the cut, each one proved by the start of the next.
    // With starts 0, 417, 835 and 1253 and a cut at 900, two frames are whole.
    size_t whole = 0;
    while (whole + 1 < frames.size() && frames[whole + 1].start <= cut) ++whole;
    EXPECT_TRUE(SameUnits(Decode(bytes).Samples(), f.pcm, 0, whole)) << k;
  }
}
