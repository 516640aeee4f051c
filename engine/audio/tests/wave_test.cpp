/*
 * Checks how RIFF WAVE files are described, refused and read, with files built chunk by chunk in
 * memory and one made by sox. A test puts the bytes into a memory loader under a name, and the
 * wave then opens that name. The loader must exist and hold the file before the wave is
 * constructed, because the constructor reads the description. Read opens the name again, so
 * replacing the file afterwards changes what Read gives but not the stored format and size.
 */
#include "audio/wave.h"

#include <gtest/gtest.h>

#include "audio/static_source.h"
#include "audio_test_local.h"
#include "core/ifs_file.h"

using namespace audio_test;

namespace {

const bytes_t k_fmt = Chunk("fmt ", Fmt(2, 44100, 16));

// For a refused file data_size is not looked at; the cause and its message are compared instead.
struct wave_case_t {
  const char* name;
  bytes_t file;
  int cause;  // -1: accepted
  uint32_t data_size;
};

}  // namespace

TEST(Wave, DescriptionsAndRefusals) {
  const bytes_t data600(600, 0x11);
  bytes_t cut = Riff({k_fmt, Chunk("data", bytes_t(100, 1))});
  // The last 100 bytes are the samples and the 4 before them the little-endian chunk size, so this
  // changes its low byte from 100 to 200.
  cut[cut.size() - 100 - 4] = 200;  // the data chunk claims 200 bytes; 100 are there
  // In "RIFF past the file", 4 bytes of "WAVE", 24 of format chunk and 608 of data chunk make 636,
  // and the header claims one more. An empty data chunk before the format gives way to a later
  // full one, but after the format it ends the search with size 0. The LIST of 9 bytes tests the
  // pad byte after an odd chunk.
  const wave_case_t cases[] = {
      {"eleven bytes", bytes_t(11, 'R'), 11, 0},
      {"not RIFF",
       [] {
         bytes_t b = Wave(1, 8000, 8, {1, 2});
         b[0] = 'X';
         return b;
       }(),
       11, 0},
      {"not WAVE",
       [] {
         bytes_t b = Wave(1, 8000, 8, {1, 2});
         b[8] = 'X';
         return b;
       }(),
       11, 0},
      {"RIFF past the file", Riff({k_fmt, Chunk("data", data600)}, 4 + 24 + 608 + 1), 12, 0},
      {"fmt of 12 bytes", Riff({Chunk("fmt ", Fmt(2, 44100, 16, 12)), Chunk("data", data600)}), 12, 0},
      {"no data", Riff({k_fmt, Chunk("LIST", bytes_t(4, 0))}), 12, 0},
      {"only a header", Riff({}), 12, 0},
      {"LIST of 9 between", Riff({k_fmt, Chunk("LIST", bytes_t(9, 'L')), Chunk("data", data600)}), -1, 600},
      {"empty data first", Riff({Chunk("data", {}), k_fmt, Chunk("data", data600)}), -1, 600},
      {"empty data after fmt", Riff({k_fmt, Chunk("data", {}), Chunk("data", data600)}), -1, 0},
      {"data cut to the file", cut, -1, 100},
      {"data before fmt", Riff({Chunk("data", data600), k_fmt}), -1, 600},
  };
  memory_loader_c files;
  for (const wave_case_t& c : cases) {
    files.Add("case.wav", c.file);
    try {
      wave_on_disk_c wave("case.wav");
      // Reached when the file was accepted, so it fails for a case that expected a refusal. The
      // opposite mistake shows in the catch block, where the cause is compared with -1.
      EXPECT_EQ(c.cause, -1) << c.name;
      EXPECT_EQ(wave.GetSize(), c.data_size) << c.name;
      EXPECT_EQ(wave.GetFormat()->nChannels, 2) << c.name;
      EXPECT_EQ(wave.GetFormat()->wBitsPerSample, 16) << c.name;
      EXPECT_EQ(wave.GetFormat()->cbSize, 0) << c.name;
      bytes_t out(1000, 0);
      EXPECT_EQ(wave.Read(out.data(), 1000), c.data_size) << c.name;
    } catch (const file_error_c& e) {
      EXPECT_EQ(e.GetCause(), c.cause) << c.name;
      EXPECT_EQ(std::string(e.what()), c.cause == 11 ? "Unknown file format" : "Invalid file data") << c.name;
      EXPECT_EQ(std::string(e.GetPath().GetData()), "case.wav") << c.name;
    }
  }
}

// Fmt is asked for 8 bits, but a chunk of 14 bytes ends just before that field, so the value never
// reaches the format.
TEST(Wave, AFourteenByteFormatLeavesTheBitsAndExtraSizeZero) {
  memory_loader_c files;
  files.Add("a.wav", Riff({Chunk("fmt ", Fmt(1, 11025, 8, 14)), Chunk("data", {1})}));
  wave_on_disk_c wave("a.wav");
  EXPECT_EQ(wave.GetFormat()->nSamplesPerSec, 11025u);
  EXPECT_EQ(wave.GetFormat()->nBlockAlign, 1);
  EXPECT_EQ(wave.GetFormat()->wBitsPerSample, 0);
}

TEST(Wave, ReadCopiesFromTheStartEveryTimeAndGivesZeroWhenTheFileIsGone) {
  memory_loader_c files;
  bytes_t data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  files.Add("a.wav", Wave(1, 8000, 8, data));
  wave_on_disk_c wave("a.wav");
  // Cloned while the file is still whole, so that the clone holds a size of 600 when the file is
  // replaced below.
  std::unique_ptr<wave_c> clone(wave.Clone());
  for (int pass = 0; pass < 2; ++pass) {
    bytes_t out(1000, 0xEE);
    EXPECT_EQ(wave.Read(out.data(), 1000), 600u);
    EXPECT_EQ(bytes_t(out.begin(), out.begin() + 600), data);
    // The byte after the 600 samples keeps its fill value: Read does not touch the rest of a
    // larger buffer.
    EXPECT_EQ(out[600], 0xEE);
  }
  // Twenty zero bytes are long enough for the RIFF header but lack its marks. Read then reports 0
  // instead of throwing, and GetSize still answers from the stored description.
  files.Add("a.wav", bytes_t(20, 0));
  bytes_t out(10);
  EXPECT_EQ(clone->Read(out.data(), 10), 0u);
  EXPECT_EQ(clone->GetSize(), 600u);
}

TEST(Wave, MakeWaveFormatBuildsPcm) {
  const WAVEFORMATEX f = MakeWaveFormat(2, 44100, 16);
  // 16 / 8 x 2 channels = 4 bytes a frame, and 4 x 44100 = 176400 bytes a second.
  const WAVEFORMATEX expected = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  EXPECT_TRUE(SameWaveFormat(f, expected));
}

TEST(WaveInterop, SoxFileOfOneSecondHasATotalTimeOfOneSecond) {
  const std::string dir = test_support::ScratchDir();
  const bytes_t sox = SoxWave(dir, "tone.wav", "-r 44100 -c 2 -b 16", "synth 1 sine 440");
  ASSERT_FALSE(sox.empty());
  memory_loader_c files;
  files.Add("tone.wav", sox);
  sound_system_c system(0);
  std::unique_ptr<sound_source_c> source(system.CreateStaticSource("tone.wav", 0));
  // The cast gives access to the size and format; ownership stays with source.
  auto* wave = dynamic_cast<static_source_c*>(source.get());
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->GetSize(), 176400u);
  EXPECT_FLOAT_EQ(source->GetTotalTime(), 1.0f);
  EXPECT_EQ(wave->GetFormat()->cbSize, 0);
}
