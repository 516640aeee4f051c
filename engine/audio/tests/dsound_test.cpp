/*
 * Checks the DirectSound back end by asking the buffers themselves what the sources left in them.
 * The fixture routes audio to a null sink and registers three small waves in memory. The tests
 * create sources from them through a sound system, then read back frequency, volume, 3-D
 * distances, cone, flags or raw bytes. Failures are staged through audio_seam, whose settings for
 * device creation and buffer restores stay in force until changed, so the tests that set them also
 * reset them.
 */
#include "audio/dsound/dsound_sound_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "audio/dsound/dsound_error.h"
#include "audio/dsound/dsound_static_source.h"
#include "audio_test_local.h"
#include "core/vector.h"
#include "support.h"

using namespace audio_test;

namespace {

using test_support::k_pi;

class DsoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAudioSink(audio_sink_null);
    // Wave takes channels, rate, bits and data. Each file repeats a byte value of its own, so a
    // test can tell file data from padding.
    files.Add("m22.wav", Wave(1, 22050, 16, bytes_t(2000, 1)));
    files.Add("s44.wav", Wave(2, 44100, 16, bytes_t(4000, 2)));
    files.Add("m8.wav", Wave(1, 8000, 8, bytes_t(300, 3)));
  }

  static std::unique_ptr<dsound_sound_system_c> System(bool _software = false, uint32_t _flags = k_system_3d) {
    return std::make_unique<dsound_sound_system_c>(nullptr, 2, 44100, 16, _software, 60, _flags);
  }
  static dsound_sound_source_c* Source(sound_system_c& _system, const char* _name, uint32_t _flags = 0) {
    return dynamic_cast<dsound_sound_source_c*>(_system.CreateStaticSource(_name, _flags));
  }
  // The returned pointer is borrowed and stays valid only while the source lives. A failed query
  // leaves object null, and so the result.
  static IDirectSound3DBuffer* Buffer3d(dsound_sound_source_c* _source) {
    void* object = nullptr;
    _source->GetBuffer()->QueryInterface(IID_IDirectSound3DBuffer, &object);
    auto* buffer = static_cast<IDirectSound3DBuffer*>(object);
    if (buffer) buffer->Release();  // the source holds its own reference
    return buffer;
  }
  static DWORD Frequency(dsound_sound_source_c* _source) {
    DWORD f = 0;
    _source->GetBuffer()->GetFrequency(&f);
    return f;
  }
  static LONG Volume(dsound_sound_source_c* _source) {
    // DirectSound volumes run from -10000 to 0, so a result of 1 means that GetVolume failed.
    LONG v = 1;
    _source->GetBuffer()->GetVolume(&v);
    return v;
  }
  // Copies the first locked span only, which is enough because a lock from offset 0 within the
  // buffer's size does not wrap. A refused lock gives an empty vector.
  static bytes_t Contents(dsound_sound_source_c* _source, DWORD _bytes) {
    void *p1, *p2;
    DWORD n1, n2;
    if (FAILED(_source->GetBuffer()->Lock(0, _bytes, &p1, &n1, &p2, &n2, 0))) return {};
    bytes_t b(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    _source->GetBuffer()->Unlock(p1, n1, p2, n2);
    return b;
  }

  memory_loader_c files;
};

}  // namespace

// The expected ratio is 1 + (1 / cutoff - 1) / rolloff: 0.1 and 2 give 1 + 9 / 2 = 5.5. A cutoff
// or rolloff of zero would divide by zero, and the ratio then stops at 1e6.
TEST_F(DsoundTest, DistanceRatioFollowsCutoffAndRolloffAndStaysFinite) {
  struct {
    float cutoff, rolloff, ratio;
  } cases[] = {{0.1f, 1.0f, 10.0f}, {0.1f, 2.0f, 5.5f}, {0.0f, 1.0f, 1e6f}, {0.1f, 0.0f, 1e6f}, {1.0f, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    // Each case needs a fresh system, because cutoff and rolloff are refused once a source exists.
    auto system = System();
    EXPECT_TRUE(system->SetCutoffGain(c.cutoff));
    EXPECT_TRUE(system->SetRolloffFactor(c.rolloff));
    EXPECT_FLOAT_EQ(system->GetMaxDistanceRatio(), c.ratio) << c.cutoff << " " << c.rolloff;
    dsound_sound_source_c* source = Source(*system, "m22.wav", k_source_3d);
    EXPECT_TRUE(source->SetDistance(5.0f));
    float min = 0, max = 0;
    Buffer3d(source)->GetMinDistance(&min);
    Buffer3d(source)->GetMaxDistance(&max);
    EXPECT_EQ(min, 5.0f);
    // The maximum distance follows from the minimum: 5 * 5.5 = 27.5 in the second case.
    EXPECT_FLOAT_EQ(max, 5.0f * c.ratio);
  }
}

TEST_F(DsoundTest, CutoffAndRolloffAreRefusedWhileSourcesLive) {
  auto system = System();
  EXPECT_FLOAT_EQ(system->GetMaxDistanceRatio(), 10.0f);
  sound_source_c* source = Source(*system, "m22.wav");
  // A live source has already had its maximum distance derived from the ratio, so both setters
  // refuse and the ratio stays at 10.
  EXPECT_FALSE(system->SetCutoffGain(0.5f));
  EXPECT_FALSE(system->SetRolloffFactor(2.0f));
  EXPECT_FLOAT_EQ(system->GetMaxDistanceRatio(), 10.0f);
  system->DeleteSource(source);
  EXPECT_TRUE(system->SetCutoffGain(0.5f));
  // NaN is refused without touching the 0.5 just accepted, hence the ratio 1 / 0.5 = 2 below.
  EXPECT_FALSE(system->SetCutoffGain(NAN));
  EXPECT_FLOAT_EQ(system->GetMaxDistanceRatio(), 2.0f);
  // A system created without k_system_3d refuses both settings, even the rolloff of 1 that the 3-D
  // case accepts.
  auto flat = System(false, 0);
  EXPECT_FALSE(flat->SetCutoffGain(0.5f));
  EXPECT_FALSE(flat->SetRolloffFactor(1.0f));
  EXPECT_TRUE(flat->Idle());
}

TEST_F(DsoundTest, SettersLimitInDoubleAndRefuseNaN) {
  auto system = System();
  dsound_sound_source_c* mono22 = Source(*system, "m22.wav", k_source_3d);
  dsound_sound_source_c* stereo44 = Source(*system, "s44.wav");
  // The frequency is the sample's rate times the pitch, held within 100 to 200000: 22050 * 0.5 =
  // 11025, while 44100 * 10 = 441000 is cut to 200000. Row order matters, since the refused NaN
  // must leave the 100 set by the row before it.
  struct {
    dsound_sound_source_c* source;
    float pitch;
    bool accepted;
    DWORD frequency;
  } pitches[] = {{mono22, 0.5f, true, 11025},     {stereo44, 10.0f, true, 200000}, {stereo44, 0.001f, true, 100},
                 {stereo44, 1e30f, true, 200000}, {stereo44, -5.0f, true, 100},    {stereo44, NAN, false, 100}};
  for (const auto& c : pitches) {
    EXPECT_EQ(c.source->SetPitch(c.pitch), c.accepted) << c.pitch;
    EXPECT_EQ(Frequency(c.source), c.frequency) << c.pitch;
  }
  // Volume is 2000 * log10(gain) in hundredths of a decibel, truncated toward zero and held within
  // -10000 to 0. A gain of 0.5 gives -602.06, stored as -602; the refused NaN keeps the previous
  // -1999.
  struct {
    float gain;
    bool accepted;
    LONG volume;
  } gains[] = {{0.5f, true, -602},
               {0.0f, true, -10000},
               {2.0f, true, 0},
               {0.1f, true, -1999},  // 0.1f lies just above 0.1: -19.9999 dB, truncated
               {NAN, false, -1999}};
  for (const auto& c : gains) {
    EXPECT_EQ(stereo44->SetGain(c.gain), c.accepted) << c.gain;
    EXPECT_EQ(Volume(stereo44), c.volume) << c.gain;
  }
  // SetVolume takes decibels, so -6 becomes -600 hundredths.
  EXPECT_TRUE(stereo44->SetVolume(-6.0f));
  EXPECT_EQ(Volume(stereo44), -600);

  // Angles go in as radians and are stored in whole degrees. The outside gain follows the same
  // scale as SetGain: 2000 * log10(0.25) = -1204.1.
  EXPECT_TRUE(mono22->SetCone(k_pi / 2, k_pi, 0.25f));
  DWORD inside = 0, outside = 0;
  LONG outside_volume = 0;
  Buffer3d(mono22)->GetConeAngles(&inside, &outside);
  Buffer3d(mono22)->GetConeOutsideVolume(&outside_volume);
  EXPECT_EQ(inside, 90u);
  EXPECT_EQ(outside, 180u);
  EXPECT_EQ(outside_volume, -1204);
  // Out-of-range angles are limited to 0 and 360 degrees and accepted; only NaN is refused.
  EXPECT_TRUE(mono22->SetCone(-1.0f, 1e20f, 0.0f));
  Buffer3d(mono22)->GetConeAngles(&inside, &outside);
  EXPECT_EQ(inside, 0u);
  EXPECT_EQ(outside, 360u);
  EXPECT_FALSE(mono22->SetCone(NAN, 1.0f, 0.5f));
  // The 3-D setters need a 3-D source.
  EXPECT_FALSE(stereo44->SetCone(1.0f, 2.0f, 0.5f));
  EXPECT_FALSE(stereo44->SetDistance(1.0f));
  EXPECT_FALSE(stereo44->SetPosition(vector3_c(1, 2, 3)));

  // Priority 0 to 1 is scaled to the full 32-bit range: 0.5 * 4294967295 = 2147483647.5,
  // truncated. Float cannot hold 4294967295 and would round it up past the range, so the product
  // needs double.
  EXPECT_EQ(stereo44->GetPlayPriority(), 0x80000000u);
  EXPECT_TRUE(stereo44->SetPriority(0.5f));
  EXPECT_EQ(stereo44->GetPlayPriority(), 2147483647u);
  EXPECT_TRUE(stereo44->SetPriority(7.0f));
  EXPECT_EQ(stereo44->GetPlayPriority(), 4294967295u);
  EXPECT_FALSE(stereo44->SetPriority(NAN));
  EXPECT_TRUE(stereo44->Play());  // the largest priority plays
  // DirectSound requires play priority 0 for buffers whose placement is not deferred to Play, so a
  // software system refuses to set one.
  auto software = System(true);
  dsound_sound_source_c* mixed = Source(*software, "s44.wav");
  EXPECT_FALSE(mixed->SetPriority(0.5f));
  EXPECT_EQ(mixed->GetPlayPriority(), 0u);
  EXPECT_TRUE(mixed->Play());
}

TEST_F(DsoundTest, CreationAndPlayFlags) {
  auto system = System();
  auto software = System(true);
  // A 3-D source adds 0x10 and 0x20000 to the creation flags. A software system swaps 0x40000 for
  // 0x8, and its play flags are 0.
  struct {
    dsound_sound_source_c* source;
    uint32_t creation, play;
  } cases[] = {
      {Source(*system, "m22.wav"), 0x20 | 0x80 | 0x10000 | 0x2 | 0x40000, 0x20 | 0x8},
      {Source(*system, "m22.wav", k_source_3d), 0x20 | 0x80 | 0x10000 | 0x2 | 0x10 | 0x20000 | 0x40000, 0x20 | 0x10},
      {Source(*software, "m22.wav", k_source_3d), 0x20 | 0x80 | 0x10000 | 0x2 | 0x10 | 0x20000 | 0x8, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.source->GetCreationFlags(), c.creation);
    EXPECT_EQ(c.source->GetPlayFlags(), c.play);
  }
}

TEST_F(DsoundTest, RefusalsThrowTheBackEndsOrTheFileLayersError) {
  auto flat = System(false, 0);
  EXPECT_THROW(flat->CreateStaticSource("m22.wav", k_source_3d), dsound_error_c);
  EXPECT_THROW(flat->CreateStaticSource("missing.wav", 0), file_error_c);
  files.Add("empty.wav", Wave(1, 8000, 8, {}));
  EXPECT_THROW(flat->CreateStaticSource("empty.wav", 0), dsound_error_c);  // no buffer of 0 bytes
  // Overwriting the low byte of the format tag with 3 turns the 32-bit PCM header into one for
  // floating-point samples, which the back end refuses.
  files.Add("float.wav", Riff({Chunk("fmt ",
                                     [] {
                                       bytes_t f = Fmt(1, 8000, 32);
                                       f[0] = 3;
                                       return f;
                                     }()),
                               Chunk("data", bytes_t(16, 0))}));
  EXPECT_THROW(flat->CreateStaticSource("float.wav", 0), dsound_error_c);
  audio_seam::SetDeviceCreationFails(true);
  EXPECT_THROW(System(), dsound_error_c);
  // Reset first, so that the next throw can only come from the 24-bit output format.
  audio_seam::SetDeviceCreationFails(false);
  EXPECT_THROW(dsound_sound_system_c(nullptr, 2, 44100, 24, false, 60, 1), dsound_error_c);  // no such format
}

TEST_F(DsoundTest, SourcesOfOneSampleShareMemoryAndClonesKeepTheirParameters) {
  auto system = System();
  dsound_sound_source_c* first = Source(*system, "m22.wav", k_source_3d);
  // File names match without regard to case, so this source shares the first one's sample memory.
  // The next one has other flags and gets memory of its own.
  dsound_sound_source_c* second = Source(*system, "M22.WAV", k_source_3d);
  dsound_sound_source_c* other_flags = Source(*system, "m22.wav");
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(first->GetBuffer()->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
  std::memcpy(p1, "\x5A\x5B\x5C\x5D", 4);
  first->GetBuffer()->Unlock(p1, n1, p2, n2);
  EXPECT_EQ(Contents(second, 4), bytes_t({0x5A, 0x5B, 0x5C, 0x5D}));
  EXPECT_EQ(Contents(other_flags, 4), bytes_t({1, 1, 1, 1}));

  first->SetPitch(0.5f);
  first->SetDistance(3.0f);
  first->SetPosition(vector3_c(1, 2, 3));
  // Clone copies pitch, distance and position, unlike a second CreateStaticSource, and the system
  // lists the clone like any other source.
  auto* clone = dynamic_cast<dsound_sound_source_c*>(first->Clone());
  ASSERT_TRUE(clone);
  EXPECT_TRUE(system->Lists(clone));
  EXPECT_EQ(Frequency(clone), 11025u);
  float min = 0;
  D3DVECTOR position{};
  Buffer3d(clone)->GetMinDistance(&min);
  Buffer3d(clone)->GetPosition(&position);
  EXPECT_EQ(min, 3.0f);
  EXPECT_EQ(position.z, 3.0f);
  EXPECT_EQ(Frequency(second), 22050u);  // a duplicate starts at the sample's own rate

  // Deleting the source that was created first must leave the shared memory alive for the others.
  system->DeleteSource(first);
  EXPECT_TRUE(second->Play());
  EXPECT_TRUE(second->IsPlaying());
  EXPECT_TRUE(second->Stop());
  EXPECT_FALSE(second->IsPlaying());
}

TEST_F(DsoundTest, ShortDataIsPaddedWithTheSilenceOfItsWidth) {
  auto system = System();
  dsound_sound_source_c* eight = Source(*system, "m8.wav");
  dsound_sound_source_c* sixteen = Source(*system, "s44.wav");
  // The buffers keep the sizes of the first files, 300 and 4000 bytes. FillBuffer reads the
  // shorter replacements and returns the bytes it got from the file, not the padding.
  files.Add("m8.wav", Wave(1, 8000, 8, bytes_t(100, 3)));
  files.Add("s44.wav", Wave(2, 44100, 16, bytes_t(1000, 2)));
  EXPECT_EQ(eight->FillBuffer(0, 300), 100u);
  EXPECT_EQ(sixteen->FillBuffer(0, 4000), 1000u);
  const bytes_t a = Contents(eight, 300), b = Contents(sixteen, 4000);
  // Silence is 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
  EXPECT_EQ(bytes_t(a.begin() + 100, a.end()), bytes_t(200, 0x80));
  EXPECT_EQ(a[99], 3);
  EXPECT_EQ(bytes_t(b.begin() + 1000, b.end()), bytes_t(3000, 0));
  EXPECT_EQ(b[999], 2);
}

TEST_F(DsoundTest, ABufferThatStaysLostMakesPlayAnswerFalseInNoRealTime) {
  manual_clock_c clock;
  auto system = System();
  dsound_sound_source_c* source = Source(*system, "s44.wav");
  audio_seam::LoseAllBuffers();
  // -1 makes every restore fail, so Play and FillBuffer each use up all their tries.
  audio_seam::SetRestoreFailures(-1);
  const auto start = std::chrono::steady_clock::now();
  const uint64_t clock_start = clock.Now();
  EXPECT_FALSE(source->Play());
  EXPECT_EQ(source->FillBuffer(0, 100), 0u);
  // The tries wait one second in total on the manual clock, so a real sleep would break this 400
  // ms limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(clock.Now() - clock_start, 2 * 50 * 10 * 1000000ull);  // 50 tries 10 ms apart, twice
  // Three failures are well below the 50 tries, so this Play recovers the buffer.
  audio_seam::SetRestoreFailures(3);
  EXPECT_TRUE(source->Play());
  EXPECT_TRUE(source->IsPlaying());
  audio_seam::SetRestoreFailures(0);
}
