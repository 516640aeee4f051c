// What the DirectSound back end plays, captured through the WAV sink on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/dsound/dsound_sound_system.h"
#include "audio/static_source.h"
#include "audio_test_local.h"
#include "core/vector.h"

using namespace audio_test;

namespace {

// Reads the expected samples straight from the file's bytes, taking the last GetSize() bytes as
// the data, so the comparison does not rest on the source's own copy.
std::vector<int16_t> DataSamples(const sound_source_c& _source, const bytes_t& _file) {
  const auto& wave = dynamic_cast<const static_source_c&>(_source);
  const size_t start = _file.size() - wave.GetSize();  // sox puts the data chunk last
  std::vector<int16_t> s;
  for (size_t i = start; i + 1 < _file.size(); i += 2) s.push_back(int16_t(uint16_t(_file[i] | _file[i + 1] << 8)));
  return s;
}

// The capture is made before the system, because only devices made while it lives mix into its
// file, and TearDown destroys the system before the capture puts the null sink back. The sounds
// come from sox; if it fails, the assertions in SetUp stop the test.
class DsoundOutputInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::ScratchDir();
    capture = std::make_unique<capture_c>(dir);
    tone = SoxWave(dir, "tone.wav", "-r 44100 -c 2 -b 16", "synth 0.25 sine 1000 vol 0.5");
    mono = SoxWave(dir, "mono.wav", "-r 44100 -c 1 -b 16", "synth 0.5 sine 1000 vol 0.5");
    ASSERT_FALSE(tone.empty());
    ASSERT_FALSE(mono.empty());
    files.Add("snd\\tone.wav", tone);
    files.Add("snd\\mono.wav", mono);
    system = std::make_unique<dsound_sound_system_c>(nullptr, 2, 44100, 16, false, 60, k_system_3d);
  }
  void TearDown() override { system.reset(); }

  // Runs the clock for _ms and gives the RMS of the left channel mixed meanwhile.
  double Level(uint32_t _ms) {
    // Remembers how much was mixed before the clock moves, so only the new samples count. They are
    // interleaved in stereo and start on a whole frame, so every second one from here belongs to
    // the left channel.
    const size_t from = capture->Samples().size();
    capture->Clock().Advance(_ms);
    const std::vector<int16_t> s = capture->Samples();
    std::vector<int16_t> left;
    for (size_t i = from; i < s.size(); i += 2) left.push_back(s[i]);
    return Rms(left, 0, left.size());
  }

  std::string dir;
  std::unique_ptr<capture_c> capture;
  bytes_t tone, mono;
  memory_loader_c files;
  std::unique_ptr<dsound_sound_system_c> system;
};

}  // namespace

TEST_F(DsoundOutputInterop, AStaticSourceGivesTheFilesSamplesExactlyThenSilence) {
  sound_source_c* source = system->CreateStaticSource("snd\\tone.wav", 0);
  const std::vector<int16_t> expected = DataSamples(*source, tone);
  // A quarter of a second is 11025 frames, or 22050 samples in two channels.
  ASSERT_EQ(expected.size(), 44100u / 4 * 2);
  EXPECT_TRUE(source->Play());
  capture->Clock().Advance(400);
  EXPECT_FALSE(source->IsPlaying());
  const std::vector<int16_t> mixed = capture->Samples();
  // 400 ms are 17640 frames, 35280 samples: the tone takes the first 250 ms and silence the rest.
  ASSERT_EQ(mixed.size(), 44100u * 4 / 10 * 2);
  EXPECT_EQ(std::vector<int16_t>(mixed.begin(), mixed.begin() + expected.size()), expected);
  EXPECT_EQ(Rms(mixed, expected.size(), mixed.size()), 0.0);
  // Guards against a match between two silent stretches.
  EXPECT_GT(Rms(mixed, 0, expected.size()), 5000.0);

  std::string stat;
  // Lets sox judge the pitch independently, from the left channel of the 0.25 s that hold the
  // tone. Its stat effect reports on stderr, hence the redirection into the captured output.
  test_support::RunCommand("sox " + test_support::ShellQuote(capture->Path()) + " -n trim 0 0.25 remix 1 stat 2>&1",
                           &stat);
  const size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  // 18 is the length of the label searched for, so atof starts right after the colon.
  EXPECT_NEAR(std::atof(stat.c_str() + at + 18), 1000.0, 20.0) << stat;
}

TEST_F(DsoundOutputInterop, GainAndDistanceScaleTheLevel) {
  sound_source_c* plain = system->CreateStaticSource("snd\\mono.wav", 0);
  // The file lasts half a second; looping keeps the level steady however long the measurements
  // take.
  plain->SetLooping(true);
  ASSERT_TRUE(plain->Play());
  const double full = Level(100);
  EXPECT_GT(full, 5000.0);
  EXPECT_TRUE(plain->SetGain(0.5f));
  EXPECT_NEAR(Level(100) / full, 0.5, 0.005);
  // Stopped so that it does not add to the levels of the 3-D source measured next.
  plain->Stop();

  sound_source_c* source = system->CreateStaticSource("snd\\mono.wav", k_source_3d);
  source->SetLooping(true);
  EXPECT_TRUE(source->SetDistance(5.0f));
  ASSERT_TRUE(source->Play());
  struct {
    float z;
    // The expected level is the minimum distance over the actual one: 5/25 is 0.2 and 5/50 is 0.1.
    // Closer than 5 it stays at 1, and beyond 50, ten times the minimum, it is silent.
    double ratio;
  } cases[] = {{3.0f, 1.0}, {5.0f, 1.0}, {25.0f, 0.2}, {50.0f, 0.1}, {60.0f, 0.0}};
  for (const auto& c : cases) {
    source->SetPosition(vector3_c(0.0f, 0.0f, c.z));
    // 20 ms is longer than the 1/60 s between commits, so the Idle that follows applies the new
    // position before the level is taken.
    capture->Clock().Advance(20);
    system->Idle();
    // The tolerance shrinks with the ratio, so the last case accepts practically nothing but
    // silence.
    EXPECT_NEAR(Level(100) / full, c.ratio, 0.01 * c.ratio + 1e-9) << c.z;
  }
}

// Level both measures and moves the clock, so the Idle calls after the first come 5, 15 and 25 ms
// after the commit. Only the last is past 1/60 s, about 16.7 ms. The measured spans hold whole
// periods of the 1000 Hz tone, which keeps their levels comparable.
TEST_F(DsoundOutputInterop, ADeferredPositionTakesEffectAtTheFirstCommitAfterTheInterval) {
  sound_source_c* source = system->CreateStaticSource("snd\\mono.wav", k_source_3d);
  source->SetLooping(true);
  source->SetDistance(5.0f);
  source->SetPosition(vector3_c(0.0f, 0.0f, 5.0f));
  system->Idle();  // the first Idle commits at once
  ASSERT_TRUE(source->Play());
  const double near = Level(5);
  source->SetPosition(vector3_c(0.0f, 0.0f, 25.0f));
  system->Idle();  // 5 ms after the last commit: too early
  EXPECT_NEAR(Level(5) / near, 1.0, 0.02);
  EXPECT_NEAR(Level(5) / near, 1.0, 0.02);  // 10 ms, still before 1/60 s
  system->Idle();
  EXPECT_NEAR(Level(10) / near, 1.0, 0.02);
  system->Idle();  // 20 ms: commits
  EXPECT_NEAR(Level(10) / near, 0.2, 0.01);
}

TEST_F(DsoundOutputInterop, ALostBufferIsRestoredRefilledAndReplaysTheSameSamples) {
  sound_source_c* source = system->CreateStaticSource("snd\\tone.wav", 0);
  const std::vector<int16_t> expected = DataSamples(*source, tone);
  ASSERT_TRUE(source->Play());
  capture->Clock().Advance(100);
  audio_seam::LoseAllBuffers();
  EXPECT_FALSE(source->IsPlaying());
  audio_seam::SetRestoreFailures(2);
  // Taken before Play, because the waits between the restore attempts move the manual clock and
  // mix silence during the call.
  const size_t from = capture->Samples().size();
  EXPECT_TRUE(source->Play());  // after two failed restores 20 ms apart
  capture->Clock().Advance(300);
  const std::vector<int16_t> mixed = capture->Samples();
  const size_t replay = from + 2 * 441 * 2;        // the retries' 20 ms were mixed before the replay began
  // 100 ms are 4410 frames or 8820 samples, which leaves 13230 of the 22050, 150 ms; the 300 ms
  // advanced above cover them.
  const size_t rest = expected.size() - 4410 * 2;  // it goes on from where it was lost, 100 ms in
  ASSERT_GE(mixed.size(), replay + rest);
  EXPECT_EQ(Rms(mixed, from, replay), 0.0);
  EXPECT_EQ(std::vector<int16_t>(mixed.begin() + replay, mixed.begin() + replay + rest),
            std::vector<int16_t>(expected.begin() + 4410 * 2, expected.end()));
  EXPECT_EQ(Rms(mixed, replay + rest, mixed.size()), 0.0);
}

TEST(DsoundSink, SdlPullsTheMixOrTheNullSinkStandsIn) {
  memory_loader_c files;
  // A tenth of a second: 4410 frames of 4 bytes.
  files.Add("short.wav", Wave(2, 44100, 16, bytes_t(44100 / 10 * 4, 9)));
  // Set before the system is built, so that it is in place when SDL picks its driver.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SetAudioSink(audio_sink_default);
  {
    dsound_sound_system_c system(nullptr, 2, 44100, 16, false, 60, k_system_3d);
    EXPECT_EQ(audio_seam::ActiveSinkName(), "sdl");
    sound_source_c* source = system.CreateStaticSource("short.wav", 0);
    ASSERT_TRUE(source->Play());
    // The dummy driver calls back at the pace of real time: 0.1 s of sound plays out in a few tenths.
    for (int i = 0; i < 300 && source->IsPlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait gives up after 300 turns of 10 ms, so a sink that does not pull fails here instead
    // of hanging the test.
    EXPECT_FALSE(source->IsPlaying());
  }
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    ::testing::internal::CaptureStderr();
    dsound_sound_system_c system(nullptr, 2, 44100, 16, false, 60, k_system_3d);
    // The capture of stderr spans only the construction, so the single line counted below is the
    // notice of falling back to the null sink.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(audio_seam::ActiveSinkName(), "null");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("null output"), std::string::npos) << said;
    sound_source_c* source = system.CreateStaticSource("short.wav", 0);
    // Playback must still start without a working driver.
    EXPECT_TRUE(source->Play());
  }
  // Undoes the process-wide settings, so tests run later do not inherit the driver name or the SDL
  // sink.
  unsetenv("SDL_AUDIODRIVER");
  SetAudioSink(audio_sink_null);
}
