// The A3D back end on the built-in server: what the sources pass to A3D, shared sample data, and construction.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/a3d/a3d_error.h"
#include "audio/a3d/a3d_sound_system.h"
#include "audio/a3d/a3d_static_source.h"
#include "audio_test_local.h"
#include "core/vector.h"
#include "win32/com_api.h"

using namespace audio_test;

namespace {

// TearDown destroys the system while the loader is still alive; a clone held by a test body is
// gone before that.
class A3d : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAudioSink(audio_sink_null);
    // One second of mono sound: 22050 samples of the constant 1000 at 22050 Hz.
    files.Add("s.wav", Wave(1, 22050, 16, Samples16(std::vector<int16_t>(22050, 1000))));
    system = std::make_unique<a3d_sound_system_c>(nullptr, -1, -1, 60, k_system_3d, false);
  }
  void TearDown() override { system.reset(); }

  // The cast is to a reference, so a source of another kind throws std::bad_cast instead of giving
  // a null pointer.
  IA3dSource* Source(sound_source_c* _s) { return dynamic_cast<a3d_sound_source_c&>(*_s).GetSource(); }

  memory_loader_c files;
  std::unique_ptr<a3d_sound_system_c> system;
};

}  // namespace

TEST_F(A3d, SettersPassWhatTheModelNeeds) {
  EXPECT_TRUE(system->SetRolloffFactor(25.0f));
  EXPECT_EQ(a3d_seam::LastRolloffFactor(), 25.0f) << "no upper limit, unlike DirectSound's 10";
  // Set back to 1 before the first source exists, since the calls after it are expected to be
  // refused.
  EXPECT_TRUE(system->SetRolloffFactor(1.0f));
  sound_source_c* s = system->CreateStaticSource("s.wav", k_source_3d);
  EXPECT_FALSE(system->SetRolloffFactor(2.0f)) << "fixed while a source lives";
  EXPECT_FALSE(system->SetCutoffGain(0.5f));
  IA3dSource* a3d = Source(s);
  float a, b, c;
  DWORD mode;
  // The distance given becomes the minimum and ten times it the maximum: 5 gives 50.
  EXPECT_TRUE(s->SetDistance(5.0f));
  a3d->GetMinMaxDistance(&a, &b, &mode);
  EXPECT_EQ(a, 5.0f);
  EXPECT_FLOAT_EQ(b, 50.0f);
  EXPECT_EQ(mode, A3D_MUTE);
  // Angles go in as radians and come out as degrees: pi/2 becomes 90, while 7 is more than a full
  // circle (about 6.28) and is held at 360. The gain of 2 is held at 1.
  EXPECT_TRUE(s->SetCone(float(M_PI / 2), 7.0f, 2.0f));
  a3d->GetCone(&a, &b, &c);
  EXPECT_FLOAT_EQ(a, 90.0f);
  EXPECT_EQ(b, 360.0f);
  EXPECT_EQ(c, 1.0f);
  // A negative pitch is accepted but reaches A3D as 0.
  EXPECT_TRUE(s->SetPitch(-2.0f));
  a3d->GetPitch(&a);
  EXPECT_EQ(a, 0.0f);
  DWORD position = 0;
  // Moves the position off 0 first, so that the 0 read back below can only come from the Seek,
  // which holds -1 s at the start.
  a3d->SetWavePosition(2000);
  EXPECT_TRUE(s->Seek(-1.0f));
  a3d->GetWavePosition(&position);
  EXPECT_EQ(position, 0u);
  EXPECT_TRUE(s->SetPosition(vector3_c(1, 2, 3)));
  EXPECT_FALSE(s->SetDistance(NAN));

  // Without k_source_3d the cone and distance setters must report failure, while gain and playback
  // work as usual.
  sound_source_c* flat = system->CreateStaticSource("s.wav", 0);
  EXPECT_FALSE(flat->SetCone(1.0f, 2.0f, 0.5f)) << "not 3-D";
  EXPECT_FALSE(flat->SetDistance(5.0f));
  EXPECT_TRUE(flat->SetGain(0.5f));
  EXPECT_TRUE(flat->Play());
  EXPECT_TRUE(flat->IsPlaying());
  EXPECT_TRUE(flat->Stop());
  EXPECT_FALSE(flat->IsPlaying());
}

// The first source gets values unlike the defaults before the second is made, so anything carried
// over would show. The second name differs only in letter case.
TEST_F(A3d, ASecondSourceOfOneSampleIsADuplicateWithFreshSettings) {
  sound_source_c* first = system->CreateStaticSource("s.wav", k_source_3d);
  first->SetPitch(2.0f);
  first->SetGain(0.25f);
  first->SetPriority(0.9f);
  sound_source_c* second = system->CreateStaticSource("S.WAV", k_source_3d);
  float pitch, gain, priority;
  Source(second)->GetPitch(&pitch);
  Source(second)->GetGain(&gain);
  Source(second)->GetPriority(&priority);
  EXPECT_EQ(pitch, 1.0f);
  EXPECT_EQ(gain, 1.0f);
  EXPECT_EQ(priority, 0.5f);
  // A clone keeps the settings of what it copies.
  std::unique_ptr<sound_source_c> clone(first->Clone());
  Source(clone.get())->GetPitch(&pitch);
  Source(clone.get())->GetPriority(&priority);
  EXPECT_EQ(pitch, 2.0f);
  EXPECT_FLOAT_EQ(priority, 0.9f);
}

// The two failure switches are global to the process, so each is turned off again after its check;
// left on, it would break systems built later.
TEST(A3dSystem, MissingLibrariesDoNoHarmAndOnlyAFailingServerStopsConstruction) {
  SetAudioSink(audio_sink_null);
  EXPECT_FALSE(RegisterA3dServer("a3d.dll"));
  EXPECT_FALSE(RegisterA3dServer("a3dapi.dll"));
  { a3d_sound_system_c system(nullptr, -1, -1, 60, k_system_3d, true); }
  win32_com_seam::SetCreateInstanceFails(true);
  EXPECT_THROW(a3d_sound_system_c(nullptr, -1, -1, 60, k_system_3d, false), a3d_error_c);
  win32_com_seam::SetCreateInstanceFails(false);
  a3d_seam::SetInitFails(true);
  EXPECT_THROW(a3d_sound_system_c(nullptr, -1, -1, 60, 0, false), a3d_error_c);
  a3d_seam::SetInitFails(false);
  // Zero here means that the constructors that threw also closed the COM initialization they had
  // opened, as did the system destroyed above.
  EXPECT_EQ(win32_com_seam::OpenInitializations(), 0);
  // A system made with flags 0 refuses the listener and roll-off setters, yet Idle still succeeds.
  a3d_sound_system_c flat(nullptr, -1, -1, 60, 0, false);
  EXPECT_FALSE(flat.SetListenerPosition(vector3_c(1, 0, 0)));
  EXPECT_FALSE(flat.SetRolloffFactor(2.0f));
  EXPECT_TRUE(flat.Idle());
}
