// The cannon's gun sounds on the DirectSound back end, captured through the WAV sink on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsound/dsound_sound_system.h"
#include "audio/testing/wav_capture.h"
#include "user_cannon_fixture.h"

namespace {

constexpr double k_rate = 44100.0;

// The recording systems with the real back end's sounds.
class dsound_world_systems_c : public recording_world_systems_c {
 public:
  explicit dsound_world_systems_c(sound_system_c* _sound) : sound_(_sound) {}
  sound_system_c* GetSoundSystem() override { return sound_; }

 private:
  sound_system_c* sound_;
};

// The amplitude of the _hz component in the left channel over [_from, _to) seconds of the stereo capture.
double ToneLevel(const std::vector<int16_t>& _stereo, double _hz, double _from, double _to) {
  const size_t a = size_t(_from * k_rate), b = std::min(size_t(_to * k_rate), _stereo.size() / 2);
  if (b <= a) return 0.0;
  double re = 0.0, im = 0.0;
  for (size_t i = a; i < b; ++i) {
    const double phase = 2.0 * M_PI * _hz * double(i) / k_rate;
    re += _stereo[2 * i] * std::cos(phase);
    im += _stereo[2 * i] * std::sin(phase);
  }
  return 2.0 * std::sqrt(re * re + im * im) / double(b - a);
}

class CannonSoundInterop : public user_cannon_test_c {};

TEST_F(CannonSoundInterop, TheStartSoundThenTheFiringLoopWhileShotsLeaveSilentAFifthOfASecondAfterTheRelease) {
  audio_test::capture_c capture(dir);
  ASSERT_FALSE(audio_test::SoxWave(dir, "start.wav", "-r 44100 -c 1 -b 16", "synth 0.3 sine 500 vol 0.5").empty());
  ASSERT_FALSE(audio_test::SoxWave(dir, "fire.wav", "-r 44100 -c 1 -b 16", "synth 1 sine 2000 vol 0.5").empty());
  dsound_sound_system_c sound(nullptr, 2, 44100, 16, false, 60, 0);
  std::vector<float> shot_times;
  {
    dsound_world_systems_c world(&sound);
    world.resources.Add("gun.z3k", Gun("gun"));
    Script(k_cannon, "loud",
           "geometry_model gun.z3k\nweapon_slot 0 muzzle\nadd_weapon cwpn w1\n"
           "gun_barrels_animation barrels 1 1000 500\nadd_gun_sound snd2=" +
               dir + "/fire.wav snd4=" + dir + "/start.wav\n");
    auto* cannon = Object<user_cannon_c>(Add(k_cannon, "loud", vector3_c(10, 0, 20)));
    ASSERT_TRUE(cannon);
    auto* weapon = dynamic_cast<test_weapon_c*>(cannon->GetWeapon());
    ASSERT_TRUE(weapon);
    // One second of quiet, the trigger held for 1.5 s (the barrels spin up for half a second), then quiet; the
    // clock follows the frames.
    int shots = 0;
    for (int k = 1; k <= 300; ++k) {
      Action("fire").value = k > 60 && k <= 150 ? 1.0f : 0.0f;
      FrameAt(k);
      if (weapon->shots != shots) shot_times.push_back(Time(k));
      shots = weapon->shots;
      capture.Clock().Advance(uint32_t(std::lround(Time(k) * 1000.0f) - std::lround(Time(k - 1) * 1000.0f)));
    }
    manager->RemoveAllGameObjects();
    SetWorldSystems(&systems);
  }
  const std::vector<int16_t> mixed = capture.Samples();
  ASSERT_GE(shot_times.size(), 5u);
  const double first = shot_times.front(), last = shot_times.back();
  EXPECT_GT(first, 1.45);
  EXPECT_LT(last, 2.55);
  // Before the pull: nothing.
  EXPECT_LT(ToneLevel(mixed, 500, 0.2, 0.95), 50.0);
  EXPECT_LT(ToneLevel(mixed, 2000, 0.2, 0.95), 50.0);
  // The start sound once at the pull (its file is 0.3 s long), the loop still silent while the barrels spin up.
  EXPECT_GT(ToneLevel(mixed, 500, 1.05, 1.3), 15000.0);
  EXPECT_LT(ToneLevel(mixed, 500, 1.4, first), 50.0);
  EXPECT_LT(ToneLevel(mixed, 2000, 1.05, first - 0.03), 50.0);
  // The loop at full gain while the shots leave (the file holds half the full scale).
  EXPECT_GT(ToneLevel(mixed, 2000, first + 0.05, last), 15000.0);
  // Fading once the trigger is let go (frame 151), silent once 0.2 s have passed.
  const double release = Time(151);
  EXPECT_GT(ToneLevel(mixed, 2000, release + 0.03, release + 0.1), 1000.0);
  EXPECT_LT(ToneLevel(mixed, 2000, release + 0.25, release + 1.0), 50.0);
}

}  // namespace
