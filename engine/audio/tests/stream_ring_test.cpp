// The streaming ring: its layout, the refill and its end, and what each back end plays of a stream, captured
// through the WAV sink on the manual clock.
#include "audio/stream_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "audio/a3d/a3d_sound_system.h"
#include "audio/dsound/dsound_error.h"
#include "audio/dsound/dsound_sound_system.h"
#include "audio/dsound/dsound_streamed_source.h"
#include "audio/waveout/waveout_sound_system.h"
#include "stream_test_local.h"
#include "win32/thread_api.h"

using namespace audio_test;

// The rows follow from 16 segments a second with a worker and 128 without. At 44100 Hz, 44100 / 16
// is cut to 2756 frames, 11024 bytes at 4 bytes a frame, and 62.5 ms is cut to a period of 62.
// Without a worker, 344 frames make 1376 bytes and 7.8 ms becomes 7. The count stays between 2
// segments and 60 seconds' worth, and NaN ends at the lower bound.
TEST(StreamRing, SegmentsAndTheirSizeFollowTheRingLengthAndTheWorkerFlag) {
  struct case_t {
    float seconds;
    bool own_thread;
    int32_t segments;
    uint32_t segment_size;
    uint32_t period;
  } cases[] = {
      {1.0f, true, 16, 11024, 62},     // 2756 frames, 176384 bytes
      {1.0f, false, 128, 1376, 7},     // 344 frames, 176128 bytes
      {2.0f, true, 32, 11024, 62},     //
      {0.0f, true, 2, 11024, 62},      // too short: 1/8 s
      {-1.0f, false, 2, 1376, 7},      // too short: 1/64 s
      {NAN, true, 2, 11024, 62},       //
      {0.1f, true, 2, 11024, 62},      // 1.6 segments
      {100.0f, true, 960, 11024, 62},  // cut to 60 s
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << (c.own_thread ? " with a worker" : ""));
    stream_ring_c ring;
    ring.Layout(c.seconds, c.own_thread, 2, 44100, 16);
    EXPECT_EQ(ring.Segments(), c.segments);
    EXPECT_EQ(ring.SegmentSize(), c.segment_size);
    EXPECT_EQ(ring.Period(), c.period);
    EXPECT_EQ(ring.Next(), 0);
    EXPECT_EQ(ring.StopSegment(), -1);
  }
  stream_ring_c ring;
  ring.Layout(1.0f, true, 2, 44100, 16);
  // 16 segments of 11024 bytes, 16 bytes short of a full second because each segment is cut to
  // whole frames.
  EXPECT_EQ(ring.Bytes(), 176384u);
}

// Drives the ring without a device or a clock: the done flags stand for segments the output has
// played, and the test sets them by hand before each refill.
TEST(StreamRing, TheEndOfTheSoundSetsTheStopSegmentWhichHaltsTheOutputOnceItHasPlayed) {
  stream_ring_c ring;
  ring.Layout(1.0f, true, 2, 44100, 16);
  const uint32_t size = ring.SegmentSize();
  std::vector<bool> done(16, false);
  uint64_t sound_left = 14ull * size + size * 5 / 2;  // ends 2.5 segments into the refill that begins at 14
  int halts = 0;
  std::vector<std::pair<int32_t, int32_t>> writes;
  // The three callbacks tell whether a segment has played, fill a run of segments and return how
  // many bytes of it were sound, and halt the output. The result turns false once the ring has
  // halted.
  auto refill = [&] {
    return ring.Refill([&](int32_t _i) { return bool(done[size_t(_i)]); },
                       [&](int32_t _first, int32_t _count) {
                         writes.push_back({_first, _count});
                         const uint64_t n = std::min<uint64_t>(sound_left, uint64_t(_count) * size);
                         sound_left -= n;
                         // A segment just filled has yet to play, so its flag is cleared;
                         // otherwise the next refill would take it again.
                         for (int32_t i = _first; i < _first + _count; ++i) done[size_t(i)] = false;
                         return n;
                       },
                       [&] { ++halts; });
  };
  EXPECT_TRUE(refill());
  EXPECT_TRUE(writes.empty()) << "nothing has played";
  for (int i = 0; i < 14; ++i) done[size_t(i)] = true;
  EXPECT_TRUE(refill());
  EXPECT_EQ(ring.Next(), 14);
  // The free run crosses the end of the ring, so it arrives as two writes. The first takes two
  // full segments of sound, the second only the last half segment, which lies in segment 0.
  for (int i : {14, 15, 0, 1}) done[size_t(i)] = true;
  writes.clear();
  EXPECT_TRUE(refill());
  EXPECT_EQ(writes, (std::vector<std::pair<int32_t, int32_t>>{{14, 2}, {0, 2}}));
  EXPECT_EQ(ring.StopSegment(), 0) << "14 + 2 wraps to 0";
  EXPECT_EQ(ring.Next(), 2);
  // Segments 0 and 1 were refilled and have not played again, so the end of the sound is still
  // ahead. This refill gets no sound, and must neither move the stop segment nor halt.
  for (int i = 2; i < 16; ++i) done[size_t(i)] = true;
  EXPECT_TRUE(refill());
  EXPECT_EQ(ring.StopSegment(), 0);
  EXPECT_EQ(halts, 0);
  done[0] = true;
  EXPECT_FALSE(refill());
  EXPECT_EQ(halts, 1);
}

namespace {

struct back_end_t {
  // Also becomes the suffix of the test name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* name;
  // A factory rather than a ready system, so that each test can set up its sink and files first.
  std::function<std::unique_ptr<sound_system_c>()> make;
};

const back_end_t k_back_ends[] = {
    {"DirectSound",
     [] { return std::unique_ptr<sound_system_c>(new dsound_sound_system_c(nullptr, 2, 44100, 16, false, 60, 0)); }},
    {"WaveOut", [] { return std::unique_ptr<sound_system_c>(new waveout_sound_system_c(2, 44100, 16)); }},
    {"A3d", [] { return std::unique_ptr<sound_system_c>(new a3d_sound_system_c(nullptr, -1, -1, 60, 0, false)); }},
};

// Test names stay the same from one run to the next.
void PrintTo(const back_end_t& _b, std::ostream* _out) { *_out << _b.name; }

std::vector<int16_t> Samples(const bytes_t& _pcm) {
  std::vector<int16_t> s(_pcm.size() / 2);
  std::memcpy(s.data(), _pcm.data(), s.size() * 2);
  return s;
}

// An empty range counts as silent, as does a start past the end, so callers check the length
// separately.
bool AllZero(const std::vector<int16_t>& _s, size_t _from) {
  return std::all_of(_s.begin() + long(std::min(_from, _s.size())), _s.end(), [](int16_t _v) { return _v == 0; });
}

// Plays one encoded tone through each back end. The tone is made once per suite and shared; the
// capture, the loader and the system are new for each test. At 5.3 s the tone outlasts the
// 1-second rings several times over, so the refill has to wrap.
class StreamCaptureThreadsInterop : public ::testing::TestWithParam<back_end_t> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(SuiteDir());
    music_ = new encoded_t(OggToneDecoded(*dir_, "music", 44100, 2, 5.3));
  }
  static void TearDownTestSuite() {
    delete music_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    capture = std::make_unique<capture_c>(test_support::ScratchDir());
    files.Add("m.ogg", music_->file);
    system = GetParam().make();
  }
  // The system goes first, while the capture and the loader still exist.
  void TearDown() override { system.reset(); }

  // Runs the clock in steps of 10 ms until the stream stops playing (at most _ms); the time it took.
  uint32_t PlayOut(sound_source_c* _s, bool _idle, uint32_t _ms = 8000) {
    for (uint32_t t = 10; t <= _ms; t += 10) {
      capture->Clock().Advance(10);
      if (_idle) _s->Idle();
      if (!_s->IsPlaying()) return t;
    }
    return _ms;
  }
  // Counts interleaved samples, not frames, so the result can be used directly as an offset into a
  // later capture.
  size_t Now() const { return capture->Samples().size(); }

  static std::string* dir_;
  static encoded_t* music_;
  memory_loader_c files;
  std::unique_ptr<capture_c> capture;
  std::unique_ptr<sound_system_c> system;
};
std::string* StreamCaptureThreadsInterop::dir_;
encoded_t* StreamCaptureThreadsInterop::music_;

}  // namespace

TEST_P(StreamCaptureThreadsInterop, FromPlayOnTheCaptureIsTheDecodedSoundThenSilence) {
  const std::vector<int16_t> reference = Samples(music_->pcm);
  ASSERT_EQ(reference.size(), size_t(5.3 * 44100) * 2);
  for (uint32_t flags : {k_source_own_thread, 0u}) {
    SCOPED_TRACE(flags ? "with its own thread" : "refilled by Idle");
    sound_source_c* s = system->CreateOggStream("m.ogg", 1.0f, flags);
    capture->Clock().Advance(100);
    EXPECT_FALSE(s->IsPlaying());
    // Taken right before Play, because the sound is expected from exactly this sample on.
    const size_t start = Now();
    ASSERT_TRUE(s->Play());
    const uint32_t took = PlayOut(s, flags == 0);
    // Gives the silence check below a tail to look at.
    capture->Clock().Advance(200);
    const std::vector<int16_t> mixed = capture->Samples();
    ASSERT_GE(mixed.size(), start + reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), mixed.begin() + long(start)));
    EXPECT_TRUE(AllZero(mixed, start + reference.size()));
    // The stop segment (at most one segment after the end) has played, then at most one worker period.
    const double segment_ms = flags ? 62.5 : 7.8125, period_ms = flags ? 62.0 : 10.0;
    EXPECT_GE(took, 5300u);
    // With a worker the limit is 5300 + 62.5 + 62 + 10 = 5434.5 ms, without one about 5328 ms. The
    // last 10 ms are the clock step of PlayOut.
    EXPECT_LE(took, 5300 + segment_ms + period_ms + 10.0);
    EXPECT_FALSE(s->Idle());
    system->DeleteSource(s);
    EXPECT_EQ(win32_thread_seam::LiveThreads(), 0);
  }
}

TEST_P(StreamCaptureThreadsInterop, StopThenPlayLosesAndRepeatsNothingAndALoopResumesAtItsStart) {
  const std::vector<int16_t> reference = Samples(music_->pcm);
  sound_source_c* s = system->CreateOggStream("m.ogg", 1.0f, k_source_own_thread);
  const size_t start = Now();
  ASSERT_TRUE(s->Play());
  capture->Clock().Advance(1500);
  ASSERT_TRUE(s->Stop());
  EXPECT_FALSE(s->IsPlaying());
  const size_t stopped = Now();
  capture->Clock().Advance(700);
  const size_t resumed = Now();
  ASSERT_TRUE(s->Play());
  EXPECT_TRUE(s->SetLoopStart(1.0f));
  EXPECT_TRUE(s->SetLooping(true));
  // 1500 + 8200 = 9700 ms of playing, 100 ms more than the 5.3 s first pass and the 4.3 s second
  // pass need together.
  capture->Clock().Advance(8200);  // to past 1.0 s + 4.3 s of the second pass
  EXPECT_TRUE(s->IsPlaying()) << "a looping stream never runs out";
  std::vector<int16_t> mixed = capture->Samples();
  EXPECT_TRUE(AllZero(std::vector<int16_t>(mixed.begin() + long(stopped), mixed.begin() + long(resumed)), 0));
  // The pause is cut before the lead-in, since removing the front first would shift both of its
  // offsets.
  mixed.erase(mixed.begin() + long(stopped), mixed.begin() + long(resumed));
  mixed.erase(mixed.begin(), mixed.begin() + long(start));
  std::vector<int16_t> expected = reference;
  // The second pass starts one second in, at 44100 frames of two samples.
  expected.insert(expected.end(), reference.begin() + 44100 * 2, reference.end());
  ASSERT_GE(mixed.size(), expected.size());
  // Drops the start of the third pass, which the capture already holds.
  mixed.resize(expected.size());
  EXPECT_TRUE(mixed == expected);
  system->DeleteSource(s);
  EXPECT_EQ(win32_thread_seam::LiveThreads(), 0);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, StreamCaptureThreadsInterop, ::testing::ValuesIn(k_back_ends),
                         [](const testing::TestParamInfo<back_end_t>& _info) { return _info.param.name; });

// The window thread drives threaded streams on every back end through a fixed sequence while their workers
// refill on the real clock; the sanitizers judge it.
TEST(StreamStressThreads, WorkersAndTheWindowThreadShareStreamsSafely) {
  const std::string dir = test_support::ScratchDir();
  SetAudioSink(audio_sink_null);
  memory_loader_c files;
  files.Add("m.ogg", OggTone(dir, "m", 22050, 2, 0.6).file);
  files.Add("m.mp3", Layer2Tone(dir, "m2", 44100, 2, 0.6).file);
  std::vector<std::unique_ptr<sound_system_c>> systems;
  for (const back_end_t& b : k_back_ends) systems.push_back(b.make());
  // Runs parallel to systems. The pointers do not own: each stream belongs to the system at the
  // same index.
  std::vector<std::vector<sound_source_c*>> live(systems.size());
  // A fixed seed repeats the same draws on each run; only the timing of the workers varies.
  uint32_t seed = 20261215;
  auto next = [&seed](uint32_t _n) {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) % _n;
  };
  for (int step = 0; step < 3000; ++step) {
    const size_t which = next(uint32_t(systems.size()));
    sound_system_c& system = *systems[which];
    std::vector<sound_source_c*>& streams = live[which];
    // With no stream to work on, the step has to create one. A 0 drawn when three streams exist
    // falls through to the default case and sleeps.
    const uint32_t op = streams.empty() ? 0 : next(8);
    if (op == 0 && streams.size() < 3) {
      // Three in four streams get a worker; the others depend on the Idle calls of case 5.
      const uint32_t flags = next(4) ? k_source_own_thread : 0;
      try {
        streams.push_back(next(2) ? system.CreateOggStream("m.ogg", 0.25f, flags)
                                  : system.CreateMp3Stream("m.mp3", 0.25f, flags));
      } catch (const std::runtime_error&) {
        // waveOut lends its device to one stream at a time
      }
      continue;
    }
    if (streams.empty()) continue;
    sound_source_c* s = streams[next(uint32_t(streams.size()))];
    switch (op) {
      case 1:
        s->Play();
        break;
      case 2:
        s->Stop();
        break;
      case 3:
        // Asks for 0 to 0.99 s of a 0.6 s sound, so some seeks aim past the end.
        s->Seek(float(next(100)) / 100.0f);
        break;
      case 4:
        s->SetLooping(next(2) != 0);
        s->SetLoopStart(0.1f);
        break;
      case 5:
        s->Idle();
        s->IsPlaying();
        s->SetGain(0.5f);
        break;
      case 6:
        // Taken off the list before the deletion, so that no later step can pick a dangling
        // pointer.
        streams.erase(std::find(streams.begin(), streams.end(), s));
        system.DeleteSource(s);
        break;
      default:
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        break;
    }
  }
  // Streams still listed go with their systems here, perhaps in the middle of playing, and their
  // workers must have ended by the count below.
  systems.clear();
  EXPECT_EQ(win32_thread_seam::LiveThreads(), 0);
}
