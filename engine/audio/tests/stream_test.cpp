// MP3 and Ogg Vorbis streams read without a back end: where the MP3 audio data lies between its tags, seeking,
// looping, and Ogg files decoded exactly as oggdec decodes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/mp3_stream.h"
#include "audio/ogg_stream.h"
#include "core/file_error.h"
#include "stream_test_local.h"

using namespace audio_test;

namespace {

// The encoded tones come from outside programs, so they are made once for the suite and shared
// read-only, while each test gets its own loader and sound system. No stream receives the loader
// as an argument: a test adds a file under a name and then opens the stream by that name.
class StreamInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(SuiteDir());
    mp2_ = new encoded_t(Layer2Tone(*dir_, "tone", 44100, 2, 2.0));
    ogg_ = new encoded_t(OggToneDecoded(*dir_, "mono", 22050, 1, 3.2));
  }
  static void TearDownTestSuite() {
    // The folder has to go first, because its path is read through dir_, which the next line
    // frees.
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete mp2_;
    delete ogg_;
  }

  static std::string* dir_;
  static encoded_t* mp2_;
  static encoded_t* ogg_;
  memory_loader_c files;
  sound_system_c system{0};
};
std::string* StreamInterop::dir_;
encoded_t* StreamInterop::mp2_;
encoded_t* StreamInterop::ogg_;

bytes_t Bytes(size_t _count, uint8_t _value) { return bytes_t(_count, _value); }

// The four size bytes carry 7 bits each and do not count the 10-byte header. So 0, 0, 2, 1 means 2
// x 128 + 1 = 257 and puts the audio at byte 267, where a plain big-endian reading would give 513.
// The caller must pass a _tag_bytes that agrees with the four bytes, as nothing here compares
// them.
bytes_t Id3v2(uint8_t _b0, uint8_t _b1, uint8_t _b2, uint8_t _b3, size_t _tag_bytes) {
  bytes_t b = {'I', 'D', '3', 3, 0, 0, _b0, _b1, _b2, _b3};
  b.resize(10 + _tag_bytes, 0x20);
  return b;
}

bytes_t Id3v1() {
  bytes_t b = {'T', 'A', 'G'};
  b.resize(128, 0xFF);  // bytes that the decoder would take for a frame start
  return b;
}

bytes_t Join(std::initializer_list<bytes_t> _parts) {
  bytes_t out;
  for (const bytes_t& p : _parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST_F(StreamInterop, Mp3AudioDataIsFoundBetweenItsTags) {
  const bytes_t& frames = mp2_->file;
  struct case_t {
    const char* what;
    bytes_t file;
  } cases[] = {
      {"plain", frames},
      {"ID3v2 of 00 00 02 01: 257 bytes of tag, audio from byte 267", Join({Id3v2(0, 0, 2, 1, 257), frames})},
      {"5 bytes of rubbish", Join({Bytes(5, 0x11), frames})},
      {"ID3v1 at the end", Join({frames, Id3v1()})},
      {"a short ID3v2 tag", Join({Id3v2(0, 0, 0, 20, 20), frames})},
  };
  // Each case takes the place of the last under the same name, and must give the PCM of the bare
  // frames: a tag that was decoded as sound, or a frame lost beside one, would change the bytes.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    files.Add("m.mp3", c.file);
    mp3_stream_c stream(&system, "m.mp3", 0);
    EXPECT_EQ(stream.GetChannels(), 2u);
    EXPECT_EQ(stream.GetFrequency(), 44100);
    EXPECT_EQ(stream.GetBits(), 16u);
    EXPECT_EQ(ReadAll(stream), mp2_->pcm);
  }
}

TEST_F(StreamInterop, Mp3FrameSearchGivesUpAfter1024Bytes) {
  // The first frame starts at offset 1024 here, the last place where the search must still find
  // it; the other file puts it 76 bytes beyond that.
  files.Add("near.mp3", Join({Bytes(1024, 0x11), mp2_->file}));
  files.Add("far.mp3", Join({Bytes(1100, 0x11), mp2_->file}));
  mp3_stream_c near(&system, "near.mp3", 0);
  EXPECT_EQ(ReadAll(near), mp2_->pcm);
  // The decoder starts where the search stopped and finds the first frame itself, or refuses the file.
  try {
    mp3_stream_c far(&system, "far.mp3", 0);
    EXPECT_EQ(far.GetFrequency(), 44100);
  } catch (const file_error_c& e) {
    EXPECT_EQ(e.GetCause(), file_error_c::unknown_format);
  }
}

// At 48 kHz every Layer II frame has the same size, where the decoder's own seek is exact.
TEST_F(StreamInterop, Mp3SeekMovesTheDecoderToTheBytePosition) {
  // A Layer II frame holds 1152 samples, so 192 kbit/s at 48 kHz gives 144 x 192000 / 48000 = 576
  // bytes with no fraction. At 44.1 kHz the same sum gives about 626.9, which is why padding
  // matters there.
  const encoded_t tone = Layer2Tone(*dir_, "tone48", 48000, 2, 2.0);
  files.Add("m.mp3", tone.file);
  mp3_stream_c stream(&system, "m.mp3", 0);
  ASSERT_TRUE(stream.Seek(1.5f));
  // 1.5 s x 48000 frames x 4 bytes = 288000. The count of ~size_t(0) means "to the end", since
  // Slice cuts it to what is left.
  EXPECT_EQ(ReadAll(stream), Slice(tone.pcm, 288000, ~size_t(0)));
  // A time before the start counts as the start, and the seek works although the stream has just
  // been read to its end.
  ASSERT_TRUE(stream.Seek(-3.0f));
  EXPECT_EQ(ReadAll(stream), tone.pcm);
  // One frame lasts 1152 / 48000 = 0.024 s, so the tolerance allows two and a half frames.
  EXPECT_NEAR(stream.GetTotalTime(), double(tone.pcm.size()) / (48000 * 4), 0.06);
}

// lame's Layer III of a wave file, with its Info frame, tagged as asked.
bytes_t Lame(const std::string& _wav, const std::string& _tags) {
  // The output name depends on the wave file alone, so a second call for the same wave overwrites
  // the first result. That does no harm, because the bytes are returned before the next call.
  const std::string mp3 = _wav + ".mp3";
  EXPECT_EQ(test_support::RunCommand("lame --quiet -b 128 " + _tags + " " + test_support::ShellQuote(_wav) + " " +
                                     test_support::ShellQuote(mp3) + " 2>&1"),
            0);
  return test_support::ReadBytes(mp3);
}

TEST_F(StreamInterop, LameFilesReadTheSameAudioBetweenTheirTags) {
  const std::string wav = Tone(*dir_, "lame", 44100, 2, 2.0);  // dithered: made once for every file
  const bytes_t plain = Lame(wav, "");
  const mpeg_test::decoded_t decoded = mpeg_test::Decode(plain);
  // Without this, two silent decodings would compare equal and the test would prove nothing.
  ASSERT_GT(mpeg_test::Peak(decoded.Samples()), 1000);
  const struct {
    const char* tags;
    const char* starts;  // the file's first bytes
  } k_cases[] = {{"--id3v1-only --tt Title", "\xFF\xFB"}, {"--add-id3v2 --tt Title", "ID3\x03"}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.tags);
    const bytes_t file = Lame(wav, c.tags);
    // Shows that lame really wrote the tag at the front, or left the front to the first frame,
    // before the stream is judged by it. strlen gives the right length because neither prefix
    // contains a zero byte.
    ASSERT_EQ(std::string(file.begin(), file.begin() + long(std::strlen(c.starts))), c.starts);
    files.Add("m.mp3", file);
    mp3_stream_c stream(&system, "m.mp3", 0);
    EXPECT_EQ(stream.GetFrequency(), 44100);
    EXPECT_EQ(stream.GetChannels(), 2u);
    EXPECT_TRUE(ReadAll(stream) == decoded.bytes);
  }
}

// Encoders pad 44.1 kHz frames on frames of their own choosing; a seek still lands on the unit of its time.
TEST_F(StreamInterop, Mp3SeekAt44100LandsOnTheUnitOfItsTime) {
  const std::string wav = Tone(*dir_, "padded", 44100, 2, 2.0), mp2 = *dir_ + "/padded.mp2";
  ASSERT_EQ(test_support::RunCommand("twolame --quiet -d -b 192 " + test_support::ShellQuote(wav) + " " +
                                     test_support::ShellQuote(mp2) + " 2>&1"),
            0);
  const struct {
    const char* what;
    bytes_t file;
  } k_files[] = {{"lame's Layer III", Lame(wav, "")}, {"twolame's padded Layer II", test_support::ReadBytes(mp2)}};
  for (const auto& f : k_files) {
    files.Add("m.mp3", f.file);
    mp3_stream_c stream(&system, "m.mp3", 0);
    const bytes_t whole = ReadAll(stream);
    // 2 s x 44100 x 4 = 352800 bytes is the tone itself. Both encoders work in whole frames, so
    // their decoded audio must come out longer than that.
    ASSERT_GT(whole.size(), 352800u);
    // The times go back and forth on one stream, and each read runs to the end, so each seek
    // starts from a finished stream.
    for (float t : {1.5f, 0.25f, 1.0f, 0.0f, 0.5f}) {
      SCOPED_TRACE(std::string(f.what) + " at " + std::to_string(t));
      ASSERT_TRUE(stream.Seek(t));
      // The cast comes before the multiplication by 4, which keeps the offset on a whole stereo
      // frame: 0.25 s is frame 11025, byte 44100.
      EXPECT_TRUE(ReadAll(stream) == Slice(whole, size_t(44100 * t) * 4, ~size_t(0)));
    }
  }
}

TEST_F(StreamInterop, OggReadsAsOggdecAndSeeksByDecodingFromTheStart) {
  files.Add("m.ogg", ogg_->file);
  ogg_stream_c stream(&system, "m.ogg", 0);
  EXPECT_EQ(stream.GetChannels(), 1u);
  EXPECT_EQ(stream.GetFrequency(), 22050);
  EXPECT_NEAR(stream.GetTotalTime(), 3.2, 1e-4);
  EXPECT_EQ(ReadAll(stream), ogg_->pcm);
  ASSERT_TRUE(stream.Seek(2.0f));
  // 2 s x 22050 samples x 2 bytes = 88200.
  EXPECT_EQ(ReadAll(stream), Slice(ogg_->pcm, 88200, ~size_t(0)));
  EXPECT_FALSE(stream.Seek(10.0f)) << "the end comes before the target";
}

TEST_F(StreamInterop, ALoopingStreamContinuesAtItsLoopStart) {
  files.Add("m.ogg", ogg_->file);
  ogg_stream_c stream(&system, "m.ogg", 0);
  // The byte offsets below rest on this length: 3.2 x 22050 = 70560 samples of 2 bytes.
  ASSERT_EQ(ogg_->pcm.size(), 70560u * 2);  // 3.2 s
  // A negative loop start is accepted and stored as 0.
  EXPECT_TRUE(stream.SetLoopStart(-2.0f));
  EXPECT_EQ(stream.GetLoopStart(), 0.0f);
  EXPECT_TRUE(stream.SetLoopStart(1.0f));
  EXPECT_TRUE(stream.SetLooping(true));
  // This leaves 70560 - 59535 = 11025 samples, or 22050 bytes, before the end, so the next read
  // has to cross the loop point halfway through its buffer.
  bytes_t first(59535 * 2);  // 2.7 s
  ASSERT_EQ(stream.Read(first.data(), uint32_t(first.size())), first.size());
  bytes_t second(44100);  // 1 s: 0.5 s from the end, then 0.5 s from 1.0 s
  // One call must return the full count across the wrap. A short count at the end would tell a
  // caller such as ReadAll that the stream is over.
  ASSERT_EQ(stream.Read(second.data(), uint32_t(second.size())), second.size());
  EXPECT_EQ(Slice(second, 0, 22050), Slice(ogg_->pcm, 59535 * 2, 22050));
  EXPECT_EQ(Slice(second, 22050, 22050), Slice(ogg_->pcm, 44100, 22050));

  // A loop start past the end: the Ogg seek fails, the MP3 seek succeeds and adds nothing; both end.
  files.Add("m.mp3", mp2_->file);
  mp3_stream_c mp3(&system, "m.mp3", 0);
  for (sound_source_c* s : {static_cast<sound_source_c*>(&stream), static_cast<sound_source_c*>(&mp3)}) {
    s->SetLoopStart(100.0f);
    // The Ogg tone is 141120 bytes long, so filling 8 MiB would take many rounds of the loop. A
    // short count shows that Read gave up after the failed seek.
    bytes_t all(8u << 20);
    EXPECT_LT(s->Read(all.data(), uint32_t(all.size())), all.size());
  }
}

TEST_F(StreamInterop, ACloneDecodesItsOwnCopyFromTheStart) {
  files.Add("m.ogg", ogg_->file);
  files.Add("m.mp3", mp2_->file);
  ogg_stream_c ogg(&system, "m.ogg", 0);
  mp3_stream_c mp3(&system, "m.mp3", 0);
  for (sound_source_c* s : {static_cast<sound_source_c*>(&ogg), static_cast<sound_source_c*>(&mp3)}) {
    s->SetLoopStart(1.5f);
    bytes_t skip(5000);
    // Moves the original away from its start. The clone below must still give the whole PCM, so it
    // takes over the loop start but not the read position.
    s->Read(skip.data(), 5000);
    std::unique_ptr<sound_source_c> clone(s->Clone());
    // A clone is entered in the sound system's list like a source opened by name.
    EXPECT_TRUE(system.Lists(clone.get()));
    EXPECT_EQ(dynamic_cast<streamed_source_c&>(*clone).GetLoopStart(), 1.5f);
    EXPECT_EQ(ReadAll(*clone), s == &ogg ? ogg_->pcm : mp2_->pcm);
  }
}

TEST_F(StreamInterop, FilesWithoutAStreamFailWithCause11AndMakeNoSource) {
  files.Add("text.ogg", bytes_t{'h', 'e', 'l', 'l', 'o'});
  // 3000 zero bytes reach past the 1024 that the frame search covers and hold no frame sync, which
  // needs eleven set bits in a row.
  files.Add("text.mp3", bytes_t(3000, 0));
  files.Add("empty.mp3", bytes_t());
  for (const char* name : {"text.ogg", "text.mp3", "empty.mp3"}) {
    SCOPED_TRACE(name);
    try {
      // Index 5 is the first letter of the extension in "text.ogg" and "text.mp3". In "empty.mp3"
      // it is the dot, which also leads to the MP3 branch. A new name in the list has to fit this
      // test.
      if (name[5] == 'o')
        ogg_stream_c(&system, name, 0);
      else
        mp3_stream_c(&system, name, 0);
      ADD_FAILURE() << "opened";
    } catch (const file_error_c& e) {
      EXPECT_EQ(e.GetCause(), file_error_c::unknown_format);
    }
  }
  // A missing file also ends in file_error_c, but its cause is left unchecked here.
  EXPECT_THROW(ogg_stream_c(&system, "missing.ogg", 0), file_error_c);
}

TEST(StreamSoundThemeInterop, EveryFreedesktopSoundReadsAsOggdecReadsIt) {
  const std::string folder = "/usr/share/sounds/freedesktop/stereo";
  const std::string dir = test_support::ScratchDir();
  sound_system_c system(0);
  memory_loader_c files;
  int count = 0;
  for (const std::string& name : test_support::FolderEntries(folder)) {
    // The length test comes first because size() - 4 would wrap round for a shorter name.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".oga") != 0) continue;
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    const bytes_t file = test_support::ReadBytes(path);
    // Oggdec writes its .raw file next to its input, so the sound is copied to the scratch folder
    // instead of being decoded in the system folder.
    test_support::WriteBytes(dir + "/" + name, file);
    const bytes_t reference = Oggdec(dir + "/" + name);
    files.Add(name, file);
    ogg_stream_c stream(&system, name.c_str(), 0);
    const bytes_t pcm = ReadAll(stream, 65536);
    EXPECT_EQ(pcm.size(), reference.size());
    EXPECT_TRUE(pcm == reference);
    OggVorbis_File direct;
    ASSERT_EQ(ov_fopen(path.c_str(), &direct), 0);
    // The library returns a double; narrowing it to float allows an exact comparison.
    EXPECT_EQ(stream.GetTotalTime(), float(ov_time_total(&direct, -1)));
    ov_clear(&direct);
    ++count;
  }
  // Without a count, an empty folder would pass with no sound compared. A theme with another
  // number of .oga files fails here too.
  EXPECT_EQ(count, 35);
}

namespace {

// The offsets of the Ogg pages ("OggS") of a file.
std::vector<size_t> Pages(const bytes_t& _file) {
  std::vector<size_t> pages;
  for (size_t i = 0; i + 4 <= _file.size(); ++i)
    if (std::memcmp(_file.data() + i, "OggS", 4) == 0) pages.push_back(i);
  return pages;
}

}  // namespace

TEST_F(StreamInterop, OneDamagedOggPageIsSkippedAndTheRestPlays) {
  const encoded_t tone = OggToneDecoded(*dir_, "long", 44100, 2, 10.0);
  bytes_t damaged = tone.file;
  const std::vector<size_t> pages = Pages(damaged);
  // With at least 9 pages, the index size / 3 is 3 or more, which keeps the damage away from the
  // first pages, where the Vorbis headers are.
  ASSERT_GT(pages.size(), 8u);
  const size_t page = pages[pages.size() / 3];
  // Offset 40 lies past the 27 fixed bytes of the page header, so the "OggS" mark and the position
  // stamp stay intact. XOR with a nonzero value is certain to change the byte.
  damaged[page + 40] ^= 0x5A;  // the page's checksum fails
  files.Add("d.ogg", damaged);
  testing::internal::CaptureStdout();
  ogg_stream_c stream(&system, "d.ogg", 0);
  const bytes_t pcm = ReadAll(stream);
  // The target at 8 s lies beyond the damage, about a third into the 10 s, so decoding from the
  // start meets the bad page a second time. The log must still hold one message.
  const bool seeks = stream.Seek(8.0f);
  bytes_t tail(1000);
  const uint32_t after = stream.Read(tail.data(), 1000);
  // The capture ends before the checks, because gtest prints failures to stdout as well and they
  // would vanish into the log.
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_GT(pcm.size(), tone.pcm.size() * 3 / 4) << "the stream ended at the damage, a third of the way";
  EXPECT_TRUE(seeks) << "a seek past the damaged page";
  EXPECT_EQ(after, 1000u);
  EXPECT_NE(log.find("d.ogg] Damaged Ogg data skipped\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("skipped", log.find("skipped") + 1), std::string::npos) << "logged once";
}

TEST_F(StreamInterop, CutAndCorruptStreamsEndCleanly) {
  struct case_t {
    const char* name;
    bytes_t file;
  };
  std::vector<case_t> cases;
  // Each format gives two bad files: the first half alone, and the whole length with scattered
  // bytes overwritten.
  for (const bytes_t* f : {&ogg_->file, &mp2_->file}) {
    const char* ext = f == &ogg_->file ? ".ogg" : ".mp3";
    cases.push_back({ext, bytes_t(f->begin(), f->begin() + long(f->size() / 2))});
    bytes_t noisy = *f;
    uint32_t seed = 12345;
    // The fixed seed and the wrapping 32-bit arithmetic give the same damage in each run. Byte 200
    // becomes 12345 >> 16 = 0; the next seed is 3554416254, so the step is 1 + 54 = 55 and byte
    // 255 becomes 0xDC.
    for (size_t i = 200; i < noisy.size(); i += 1 + (seed = seed * 1103515245u + 12345u) % 300)
      noisy[i] = uint8_t(seed >> 16);
    cases.push_back({ext, noisy});
  }
  testing::internal::CaptureStdout();
  for (const case_t& c : cases) {
    const std::string name = std::string("bad") + c.name;
    files.Add(name, c.file);
    std::unique_ptr<sound_source_c> s;
    try {
      s.reset(c.name[1] == 'o' ? static_cast<sound_source_c*>(new ogg_stream_c(&system, name.c_str(), 0))
                               : new mp3_stream_c(&system, name.c_str(), 0));
    } catch (const file_error_c&) {
      // Refusing the file with a file_error_c is a good outcome too; another exception type would
      // fail the test.
      continue;
    }
    // ReadAll stops by itself at 64 MiB, so a source that never ends comes back and fails this
    // check instead of hanging the test.
    EXPECT_LT(ReadAll(*s).size(), 16u << 20);
    s->SetLooping(true);
    s->Seek(1.0f);
    bytes_t some(50000);
    s->Read(some.data(), 50000);  // ends, whether the loop finds sound or not
  }
  testing::internal::GetCapturedStdout();
}
