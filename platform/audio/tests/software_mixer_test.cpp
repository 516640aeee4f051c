/*
 * Checks the mixer's arithmetic by rendering small hand-made buffers and comparing samples, then
 * its timing through the DirectSound objects, and last how the WAV sink carries a capture on. The
 * arithmetic tests go through a fixture that holds a manual clock, a mixer on a null sink and its
 * voices, so sound is mixed when the test asks for it. The notification test moves a manual clock
 * instead, and the pacing test has none, so a thread drives the sink. The chosen sink and the
 * signal hook outlive a test, which is why some tests set them back at their end.
 */
#include "audio/software_mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "audio/audio_sink.h"
#include "support.h"

namespace {

WAVEFORMATEX Pcm(WORD _channels, DWORD _rate, WORD _bits) {
  const WORD align = WORD(_channels * _bits / 8);
  return {WAVE_FORMAT_PCM, _channels, _rate, align * _rate, align, _bits, 0};
}

// Lays the samples out low byte first, the order of 16-bit PCM in memory: -2 becomes 0xFE, 0xFF.
std::shared_ptr<std::vector<uint8_t>> Memory16(const std::vector<int16_t>& _samples) {
  auto m = std::make_shared<std::vector<uint8_t>>();
  for (int16_t s : _samples) {
    m->push_back(uint8_t(s));
    m->push_back(uint8_t(uint16_t(s) >> 8));
  }
  return m;
}

// A mixer on the manual clock (so nothing mixes behind the test's back) rendering on request.
class mixer_fixture_c {
 public:
  explicit mixer_fixture_c(const WAVEFORMATEX& _output) : mixer(MakeNullSink()) { mixer.SetOutputFormat(_output); }
  // The mixer holds plain pointers to the voices, and the list is destroyed before the mixer
  // because it is declared after it. They are therefore taken out here, under the mutex that
  // RemoveVoice expects.
  ~mixer_fixture_c() {
    std::lock_guard<std::mutex> lock(mixer.Mutex());
    for (mixer_voice_t& v : voices) mixer.RemoveVoice(&v);
  }
  mixer_voice_t& Voice(const WAVEFORMATEX& _format, std::shared_ptr<std::vector<uint8_t>> _memory, DWORD _flags = 0) {
    voices.emplace_back();
    mixer_voice_t& v = voices.back();
    v.format = _format;
    v.flags = _flags;
    v.memory = std::move(_memory);
    v.playing = true;
    // The fields above need no lock because the mixer does not know the voice yet; from AddVoice
    // on they are guarded by the mutex.
    std::lock_guard<std::mutex> lock(mixer.Mutex());
    mixer.AddVoice(&v);
    return v;
  }
  std::vector<int16_t> Render16(uint32_t _frames) {
    const WAVEFORMATEX f = mixer.GetOutputFormat();
    std::vector<uint8_t> out(size_t(_frames) * f.nBlockAlign);
    // Render takes the mutex itself, so a caller that still holds it would deadlock.
    mixer.Render(out.data(), _frames);
    std::vector<int16_t> s;
    for (size_t i = 0; i + 1 < out.size(); i += 2) s.push_back(int16_t(uint16_t(out[i] | out[i + 1] << 8)));
    return s;
  }

  // Declared before the mixer, so it is already in place when the mixer is built and still there
  // when the mixer is destroyed.
  manual_clock_c clock;
  software_mixer_c mixer;
  // A list keeps its elements where they are as it grows, so the mixer's pointers and the
  // references returned by Voice stay valid.
  std::list<mixer_voice_t> voices;
};

}  // namespace

TEST(SoftwareMixer, AVoiceAtTheOutputRateIsBitExactAndMonoGoesToBothChannels) {
  mixer_fixture_c m(Pcm(2, 44100, 16));
  m.Voice(Pcm(2, 44100, 16), Memory16({1, -2, 32767, -32768, 12345, -12345}));
  m.Voice(Pcm(1, 44100, 16), Memory16({0, 0, 0, 100}));
  // The stereo voice lasts 3 frames and the mono one 4. Frames 0 to 2 are the stereo samples plus
  // silence, frame 3 is the mono 100 on both sides, and frame 4 is past both ends.
  EXPECT_EQ(m.Render16(5), std::vector<int16_t>({1, -2, 32767, -32768, 12345, -12345, 100, 100, 0, 0}));
  EXPECT_FALSE(m.voices.front().playing);  // ran out: stopped, back at the start
  EXPECT_EQ(m.voices.front().position, 0u);
}

TEST(SoftwareMixer, SumsSaturateAndOtherRatesAreInterpolated) {
  mixer_fixture_c m(Pcm(2, 44100, 16));
  m.Voice(Pcm(1, 44100, 16), Memory16({30000, -30000}));
  m.Voice(Pcm(1, 44100, 16), Memory16({30000, -30000}));
  // 30000 + 30000 is 60000 and is held at 32767; the negative sum is held at -32768 instead of
  // wrapping round.
  EXPECT_EQ(m.Render16(2), std::vector<int16_t>({32767, 32767, -32768, -32768}));

  mixer_fixture_c half(Pcm(1, 44100, 16));
  mixer_voice_t& v = half.Voice(Pcm(1, 22050, 16), Memory16({0, 1000, 3000, 2000}));
  v.looping = true;
  // At half the output rate the position moves 0.5 frame per output frame, so odd outputs are
  // midpoints: 500 lies between 0 and 1000. The eighth, at 3.5, blends the last sample 2000 with
  // the first one, 0, because the voice loops, which gives 1000.
  EXPECT_EQ(half.Render16(9), std::vector<int16_t>({0, 500, 1000, 2000, 3000, 2500, 2000, 1000, 0}));
  v.frequency = 44100 * 2;  // SetFrequency: twice as fast
  // Nine half steps left the position at 4.5, wrapped to 0.5. From 0, steps of two frames read
  // samples 0 and 2 and then wrap to 0 again.
  v.position = 0;
  EXPECT_EQ(half.Render16(3), std::vector<int16_t>({0, 3000, 0}));
}

TEST(SoftwareMixer, EightBitDataAndOutputAndVolume) {
  mixer_fixture_c m(Pcm(1, 8000, 8));
  auto eight = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{0x80, 0x90, 0x70, 0xFF});
  m.Voice(Pcm(1, 8000, 8), eight);
  std::vector<uint8_t> out(4);
  m.mixer.Render(out.data(), 4);
  // 8-bit PCM is unsigned with silence at 0x80; widening to the mixing scale and back must return
  // the same bytes.
  EXPECT_EQ(out, std::vector<uint8_t>({0x80, 0x90, 0x70, 0xFF}));

  mixer_fixture_c loud(Pcm(2, 44100, 16));
  mixer_voice_t& v = loud.Voice(Pcm(1, 44100, 16), Memory16({20000}));
  // Hundredths of a decibel: -6.02 dB is a factor of 10^(-6.02/20), about 0.5, so 20000 comes out
  // near 10000.
  v.volume = -602;
  const std::vector<int16_t> s = loud.Render16(1);
  EXPECT_NEAR(s[0], 10000, 2);
  EXPECT_EQ(s[0], s[1]);
}

TEST(SoftwareMixer, ThreeDGainsFollowDistanceConePanAndCommits) {
  mixer_fixture_c m(Pcm(2, 44100, 16));
  // A constant looping signal gives 10000 wherever the voice stands, so what is heard is the gain
  // alone. With minimum distance 2 it is 2 / (2 + rolloff * (distance - 2)), before cone and pan.
  mixer_voice_t& v = m.Voice(Pcm(1, 44100, 16), Memory16(std::vector<int16_t>(64, 10000)),
                             DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE);
  v.looping = true;
  struct {
    mixer_vector_t position;
    float rolloff;
    DWORD inside, outside;
    int16_t left, right;
  } cases[] = {
      {{0, 0, 2}, 1.0f, 360, 360, 10000, 10000},  // within the minimum distance
      {{0, 0, 8}, 1.0f, 360, 360, 2500, 2500},    // 2 / (2 + 6)
      {{0, 0, 8}, 0.5f, 360, 360, 4000, 4000},    // 2 / (2 + 3)
      {{0, 0, 21}, 1.0f, 360, 360, 0, 0},         // beyond the maximum: muted
      {{4, 0, 0}, 1.0f, 360, 360, 0, 5000},       // straight to the right
      {{0, 0, -4}, 1.0f, 90, 180, 5000, 5000},    // the cone (+z) points at the listener: 2 / (2 + 2)
      {{0, 0, 4}, 1.0f, 90, 180, 2500, 2500},     // the listener is behind it: -602 more
  };
  for (const auto& c : cases) {
    {
      // The settings go into the pending sets and count only after Commit. The inner block gives
      // the mutex back before Render16, which needs it.
      std::lock_guard<std::mutex> lock(m.mixer.Mutex());
      mixer_3d_t& p = v.pending;
      p.min_distance = 2.0f;
      p.max_distance = 20.0f;
      p.position = c.position;
      p.cone_inside = c.inside;
      p.cone_outside = c.outside;
      p.cone_outside_volume = -602;
      m.mixer.PendingListener().rolloff = c.rolloff;
      m.mixer.Commit();
    }
    const std::vector<int16_t> s = m.Render16(1);
    EXPECT_NEAR(s[0], c.left, 2) << c.position.x << " " << c.position.z;
    EXPECT_NEAR(s[1], c.right, 2) << c.position.x << " " << c.position.z;
  }
}

namespace {
std::vector<HANDLE> g_signalled;
// Notes the handle instead of signalling it, since the test's handles are just the numbers 1 to 3
// and not real events.
void Record(HANDLE _event) { g_signalled.push_back(_event); }
}  // namespace

TEST(SoftwareMixer, NotificationsFireAsThePlayCursorPasses) {
  // Must exist before DirectSoundCreate, so that the device runs on the manual clock and moves
  // only with Advance.
  manual_clock_c clock;
  SetAudioSink(audio_sink_null);
  SetAudioNotificationSignal(&Record);
  IDirectSound* sound = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
  IDirectSoundBuffer* primary = nullptr;
  DSBUFFERDESC description{k_dsbufferdesc_size, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
  // The primary buffer is refused until a cooperative level has been set; the same call succeeds
  // after that.
  EXPECT_EQ(sound->CreateSoundBuffer(&description, &primary, nullptr), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), DS_OK);
  ASSERT_EQ(sound->CreateSoundBuffer(&description, &primary, nullptr), DS_OK);
  // At 1000 Hz, 16-bit mono, a millisecond is one frame of 2 bytes, so the 400-byte buffer below
  // loops every 200 ms.
  const WAVEFORMATEX output = Pcm(1, 1000, 16);
  ASSERT_EQ(primary->SetFormat(&output), DS_OK);

  WAVEFORMATEX format = Pcm(1, 1000, 16);
  DSBUFFERDESC stream{k_dsbufferdesc_size, DSBCAPS_CTRLPOSITIONNOTIFY, 400, 0, &format, {}};
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(sound->CreateSoundBuffer(&stream, &buffer, nullptr), DS_OK);
  void* object = nullptr;
  ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, &object), DS_OK);
  auto* notify = static_cast<IDirectSoundNotify*>(object);
  HANDLE a = reinterpret_cast<HANDLE>(1), b = reinterpret_cast<HANDLE>(2), stop = reinterpret_cast<HANDLE>(3);
  const DSBPOSITIONNOTIFY positions[] = {{200, a}, {0, b}, {DSBPN_OFFSETSTOP, stop}};
  ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);
  g_signalled.clear();
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  clock.Advance(50);  // 100 bytes
  // The offset at 0 has not fired although play began there: it takes a pass of the cursor, not
  // the start.
  EXPECT_TRUE(g_signalled.empty());
  clock.Advance(100);  // passes 200
  EXPECT_EQ(g_signalled, std::vector<HANDLE>({a}));
  clock.Advance(100);  // wraps past 0
  EXPECT_EQ(g_signalled, std::vector<HANDLE>({a, b}));
  buffer->Stop();
  EXPECT_EQ(g_signalled, std::vector<HANDLE>({a, b, stop}));
  DWORD play = 0;
  buffer->GetCurrentPosition(&play, nullptr);
  // 250 ms are 500 bytes, one whole loop of 400 and 100 more; Stop keeps the cursor where it is.
  EXPECT_EQ(play, 100u);
  EXPECT_EQ(buffer->Play(0, 1, 0), DSERR_INVALIDPARAM);  // priorities need voice management
  notify->Release();
  buffer->Release();
  primary->Release();
  sound->Release();
  SetAudioNotificationSignal(nullptr);
}

// No manual clock exists here, so the null sink is pushed in real time by the pacing thread.
TEST(SoftwareMixer, OnTheRealClockThePushedOutputsKeepTheirOwnPace) {
  SetAudioSink(audio_sink_null);
  IDirectSound* sound = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
  ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
  WAVEFORMATEX format = Pcm(1, 22050, 8);
  // 22050 / 20 is 1102 bytes, about 50 ms at one byte per frame.
  DSBUFFERDESC description{k_dsbufferdesc_size, DSBCAPS_STATIC, 22050 / 20, 0, &format, {}};
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(sound->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  DWORD status = DSBSTATUS_PLAYING;
  // Polls for at least 2 seconds before giving up, so a slow machine does not fail the test, and
  // leaves as soon as the buffer stops.
  for (int i = 0; i < 200 && (status & DSBSTATUS_PLAYING); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    buffer->GetStatus(&status);
  }
  EXPECT_FALSE(status & DSBSTATUS_PLAYING);  // 50 ms of sound played out
  buffer->Release();
  sound->Release();
}

TEST(WavSink, ADeviceMadeAgainGoesOnWithTheCaptureUntilTheSinkIsSetAgain) {
  const std::string path = test_support::ScratchDir() + "/capture.wav";
  SetAudioSink(audio_sink_wav, path);
  // Stands for one device's life: a new sink on the same path is opened, written and closed. The
  // assertion leaves only this lambda, not the test.
  const auto capture = [&](WAVEFORMATEX _format, std::vector<uint8_t> _data) {
    std::unique_ptr<audio_sink_c> sink = MakeWavSink(path);
    ASSERT_TRUE(sink->Open(_format, nullptr, nullptr));
    sink->Write(_data.data(), uint32_t(_data.size()));
    sink->Close();
  };
  // Returns what follows the 44-byte header after checking the size stored in it. Its two low
  // bytes are enough for captures of a few bytes.
  const auto data = [&] {
    const std::vector<uint8_t> bytes = test_support::ReadBytes(path);
    EXPECT_EQ(bytes.size() >= 44 ? bytes[40] | bytes[41] << 8 : -1, int(bytes.size()) - 44);  // the data size
    return std::vector<uint8_t>(bytes.begin() + std::min<size_t>(44, bytes.size()), bytes.end());
  };
  const WAVEFORMATEX stereo = Pcm(2, 44100, 16);
  capture(stereo, {1, 2, 3, 4});
  capture(Pcm(1, 22050, 8), {});  // a device's first format, before it is set to the capture's
  capture(stereo, {5, 6, 7, 8});
  // The empty capture in another format in between must neither restart the file nor change it, so
  // both stereo parts stand one after the other.
  EXPECT_EQ(data(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  capture(Pcm(1, 22050, 16), {9, 10});  // another format starts the file again
  EXPECT_EQ(data(), (std::vector<uint8_t>{9, 10}));
  SetAudioSink(audio_sink_wav, path);  // so does a new capture
  capture(Pcm(1, 22050, 16), {11, 12});
  EXPECT_EQ(data(), (std::vector<uint8_t>{11, 12}));
  // Puts later tests back on the null sink, so they do not write into this capture.
  SetAudioSink(audio_sink_null);
}
