// The waveOut back end: one device lent to one stream, headers queued as they are, and its errors.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "audio/static_source.h"
#include "audio/waveout/waveout_error.h"
#include "audio/waveout/waveout_sound_system.h"
#include "audio/waveout/waveout_stream.h"
#include "stream_test_local.h"

using namespace audio_test;

// The two seam settings decide the outcome: one is the result of the error text lookup, the other
// that of opening the device. They are not tied to an object of this test, so each is set back to
// success after use; otherwise later tests would meet the forced errors.
TEST(WaveOutErrors, ResultsBecomeTheErrorTextAnAllocationFailureOrAnEmptyMessage) {
  EXPECT_NO_THROW(CheckWaveOutResult(MMSYSERR_NOERROR));
  try {
    CheckWaveOutResult(MMSYSERR_ALLOCATED);
    ADD_FAILURE();
  } catch (const waveout_error_c& e) {
    EXPECT_STREQ(e.GetMessage(), "The output device is already in use.");
    EXPECT_EQ(e.Printed(), "waveout_error_c: message=\"The output device is already in use.\"\n");
  }
  // When the text lookup itself runs out of memory, the original error is replaced by
  // std::bad_alloc.
  waveout_seam::SetErrorTextResult(MMSYSERR_NOMEM);
  EXPECT_THROW(CheckWaveOutResult(MMSYSERR_ERROR), std::bad_alloc);
  // Another lookup failure still gives a waveout_error_c, with an empty message, and its printed
  // form then leaves out the message part.
  waveout_seam::SetErrorTextResult(MMSYSERR_BADERRNUM);
  try {
    CheckWaveOutResult(MMSYSERR_ERROR);
    ADD_FAILURE();
  } catch (const waveout_error_c& e) {
    EXPECT_STREQ(e.GetMessage(), "");
    EXPECT_EQ(e.Printed(), "waveout_error_c\n");
  }
  waveout_seam::SetErrorTextResult(MMSYSERR_NOERROR);
  waveout_seam::SetResult(waveout_seam::k_open, MMSYSERR_NODRIVER);
  EXPECT_THROW(waveout_sound_system_c(2, 44100, 16), waveout_error_c);
  waveout_seam::SetResult(waveout_seam::k_open, MMSYSERR_NOERROR);
}

class WaveOutInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = test_support::ScratchDir();
    mono_ = OggToneDecoded(dir, "mono", 22050, 1, 1.0);
    files.Add("mono.ogg", mono_.file);
    files.Add("tone.wav", SoxWave(dir, "tone.wav", "-r 44100 -c 2 -b 16", "synth 0.1 sine 440"));
    capture = std::make_unique<capture_c>(dir);
    system = std::make_unique<waveout_sound_system_c>(2, 44100, 16);
  }
  // The system goes first, while the capture it plays into and the loader still exist.
  void TearDown() override { system.reset(); }

  encoded_t mono_;
  memory_loader_c files;
  std::unique_ptr<capture_c> capture;
  std::unique_ptr<waveout_sound_system_c> system;
};

TEST_F(WaveOutInterop, TheDeviceServesOneStreamAtATime) {
  sound_source_c* first = system->CreateOggStream("mono.ogg", 1.0f, k_source_own_thread);
  // The first stream was never played, so creating a stream is enough to take the device.
  EXPECT_THROW(system->CreateOggStream("mono.ogg", 1.0f, 0), waveout_error_c);
  // The second attempt shows that a refused stream does not release the device held by the first.
  EXPECT_THROW(system->CreateOggStream("mono.ogg", 1.0f, 0), waveout_error_c);
  try {
    first->Clone();
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "sound_source_c* waveout_ogg_stream_c::Clone() const");
  }
  EXPECT_FALSE(first->SetGain(0.5f));
  EXPECT_FALSE(first->SetPitch(2.0f));
  // Deleting the stream gives the device back, so the next creation succeeds.
  system->DeleteSource(first);
  sound_source_c* second = system->CreateOggStream("mono.ogg", 1.0f, 0);
  EXPECT_NE(second, nullptr);
  // A static source exists and reports its format, but nothing plays it.
  sound_source_c* wave = system->CreateStaticSource("tone.wav", 0);
  EXPECT_EQ(wave->GetChannels(), 2u);
  EXPECT_EQ(wave->GetFrequency(), 44100);
  EXPECT_FALSE(wave->Play());
  EXPECT_FALSE(wave->IsPlaying());
}

TEST_F(WaveOutInterop, AMonoStreamIsWrittenAsItIsAndEmptySegmentsAreNotQueued) {
  auto* s = dynamic_cast<waveout_ogg_stream_c*>(system->CreateOggStream("mono.ogg", 1.0f, 0));
  ASSERT_NE(s, nullptr);
  // 128 segments of 172 frames (344 bytes) for 1 s of 22050 Hz mono; 1 s of sound fills 128 of them.
  EXPECT_EQ(s->Ring().SegmentSize(), 344u);
  // The ring holds 128 x 344 = 44032 bytes and 1 s of sound is 44100, so the first fill leaves no
  // segment empty. The headers are queued at creation, before Play.
  EXPECT_EQ(waveout_seam::QueuedHeaders(), 128);
  // The comparison below starts here, so samples captured before Play do not shift it.
  const size_t start = capture->Samples().size();
  ASSERT_TRUE(s->Play());
  // Idle follows each clock step so that the stream can notice finished segments and go on. The
  // limit of 100 steps ends the loop even if the stream never stops.
  for (int i = 0; i < 100 && s->IsPlaying(); ++i) {
    capture->Clock().Advance(10);
    s->Idle();
  }
  EXPECT_FALSE(s->IsPlaying());
  // 22050 mono samples, read as stereo frames at 44100 Hz: the same bytes in a quarter of a second.
  const std::vector<int16_t> mixed = capture->Samples();
  const std::vector<int16_t> reference(reinterpret_cast<const int16_t*>(mono_.pcm.data()),
                                       reinterpret_cast<const int16_t*>(mono_.pcm.data() + mono_.pcm.size()));
  // std::equal reads as many samples from mixed as the reference has, so this must stop the test
  // when too few were captured.
  ASSERT_GE(mixed.size(), start + reference.size());
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), mixed.begin() + long(start)));
  EXPECT_EQ(waveout_seam::QueuedHeaders(), 0) << "the segments after the end hold no sound and are not queued";
  system->DeleteSource(s);
}
