/*
 * Runs sound emitters against a recording sound system and judges them by the calls their voices
 * log. An emitter holds its settings until an update finds the camera near enough, then takes a
 * voice from the registry, sets it up and plays it. Later updates adjust or stop that voice, and
 * destroying the emitter gives it back. The world systems and the level must exist before an
 * emitter is updated and must outlive it.
 */
#include "world/sound_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/script_loader.h"
#include "crt/crt_rand.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"

namespace {

struct emitter_fixture_t {
  explicit emitter_fixture_t(const char* _line) {
    sound_params_c set;
    set.Read(script_command_c(_line));
    // The set ends with this constructor, so the record is copied into the fixture, where it
    // outlives the emitters made from it.
    record = set.GetRecords()[0];
    systems.sound_volume = 0.8f;
    systems.resources.SetMode(0);
  }
  // The voice's calls after index _from, without the polling ones.
  std::vector<std::string> Calls(size_t _from = 0) const {
    std::vector<std::string> out;
    for (size_t i = _from; i < systems.sounds.calls.size(); ++i) {
      const std::string& call = systems.sounds.calls[i];
      // rfind with position 0 is a prefix test. The space after the name also drops the
      // CreateStaticSource line, which does not begin with "e.wav".
      if (call.rfind("e.wav ", 0) == 0 && call != "e.wav IsPlaying" && call != "e.wav Idle") out.push_back(call);
    }
    return out;
  }
  // The number in the last "e.wav <what> n" call.
  float Last(const std::string& _what) const {
    const std::string prefix = "e.wav " + _what + " ";
    // Searches from the end, so the newest call wins. Should none match, the NAN below also fails
    // the caller's EXPECT_NEAR.
    for (auto it = systems.sounds.calls.rbegin(); it != systems.sounds.calls.rend(); ++it)
      if (it->rfind(prefix, 0) == 0) return std::strtof(it->c_str() + prefix.size(), nullptr);
    ADD_FAILURE() << "no " << prefix;
    return NAN;
  }

  recording_world_systems_c systems;
  fixture_level_c level;
  sound_desc_t record;
};

// Turns decibels into the linear gain a voice gets, scaled by the fixture's sound_volume of 0.8:
// -6 gives about 0.401.
float Gain(float _decibels) { return 0.8f * std::pow(10.0f, _decibels / 20.0f); }

TEST(SoundEmitter, LayerCurve) {
  emitter_fixture_t f("layer file=e.wav volume=-3 pitch=1");
  {
    // The inner scope destroys this emitter before the next one starts, so its voice is back in
    // the registry by then.
    sound_emitter_c emitter(f.record);
    emitter.AddInterval(1.0f, -10.0f, 2.0f);
    emitter.AddInterval(0.0f, 0.0f, 1.0f);
    emitter.AddInterval(1.5f, -40.0f, 9.0f);  // out of range
    emitter.Update(0.0f);                     // starts with the record's volume
    EXPECT_NEAR(f.Last("SetGain"), Gain(-3.0f), 1e-6);
    emitter.AddInterval(0.5f, -40.0f, 9.0f);  // too late
    // Expected decibels are the curve plus the record's -3. At 0.25 the curve gives -2.5, hence
    // -5.5. Above the last point it holds its end value (-10 - 3 = -13), but below the first it
    // runs on in a straight line: at -0.5 it gives +5, hence 2.
    const struct {
      float x, decibels, pitch;
    } cases[] = {{0.25f, -5.5f, 1.25f}, {1.5f, -13.0f, 2.0f}, {-0.5f, 2.0f, 0.5f}, {0.5f, -8.0f, 1.5f}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.x);
      emitter.Update(c.x);
      EXPECT_NEAR(f.Last("SetGain"), Gain(c.decibels), 1e-6);
      EXPECT_NEAR(f.Last("SetPitch"), c.pitch, 1e-6);
    }
    EXPECT_NEAR(Gain(-5.5f), 0.4247075f, 1e-6);
    emitter.gain_offset = -6.0f;
    emitter.Update(0.0f);
    EXPECT_NEAR(f.Last("SetGain"), Gain(-9.0f), 1e-6);
  }
  sound_emitter_c single(f.record);
  single.AddInterval(0.5f, -6.0f, 1.2f);
  single.Update(0.0f);
  // One point makes a constant curve: -6 - 3 = -9 at each x.
  for (float x : {0.0f, 0.3f, 0.5f, 0.9f, 1.0f, 2.0f}) {
    SCOPED_TRACE(x);
    single.Update(x);
    EXPECT_NEAR(f.Last("SetGain"), Gain(-9.0f), 1e-6);
    EXPECT_NEAR(f.Last("SetPitch"), 1.2f, 1e-6);
  }
}

TEST(SoundEmitter, StartSequenceAndRelease) {
  emitter_fixture_t f("engine file=e.wav volume=-3 nominal_dist=50 priority=0.7 pitch=1.5 doppler_coef=0.5");
  {
    sound_emitter_c emitter(f.record);
    emitter.SetPosition(vector3_c(1, 2, 3));
    emitter.SetVelocity(vector3_c(10, 0, -4));
    emitter.Update(0.0f);
    ASSERT_NE(emitter.GetVoice(), nullptr);
    char gain[32];
    std::snprintf(gain, sizeof gain, "e.wav SetGain %.6g", Gain(-3.0f));
    // Position and velocity were set before a voice existed and are sent only now. doppler_coef
    // 0.5 halves the velocity, 10 to 5 and -4 to -2. The gain is formatted with %.6g to match the
    // log's text.
    EXPECT_EQ(f.Calls(), (std::vector<std::string>{"e.wav SetPriority 0.7", "e.wav SetDistance 50",
                                                   "e.wav SetPitch 1.5", gain, "e.wav SetPosition 1 2 3",
                                                   "e.wav SetVelocity 5 0 -2", "e.wav SetLooping 1", "e.wav Play"}));
    // Stop keeps the voice; the next update plays it again unchanged.
    emitter.gain_offset = 3.0f;
    emitter.Stop();
    EXPECT_EQ(emitter.gain_offset, 0.0f);
    const size_t mark = f.systems.sounds.calls.size();
    emitter.Update(0.0f);
    EXPECT_EQ(f.Calls(mark), (std::vector<std::string>{"e.wav Play"}));
  }
  EXPECT_EQ(f.Calls().back(), "e.wav Stop");
  EXPECT_EQ(f.systems.resources.FindRecord("e.wav")->free_copies.size(), 1u);
}

TEST(SoundEmitter, CutDistance) {
  // The emitter stays at the origin, so the camera's x is the distance. The limit is exclusive:
  // 199.9 starts and 200 does not. With symmetrical_cut=0 a voice that has started plays on, even
  // at 1000.
  const struct {
    const char* line;
    float first, second;
    bool starts, plays_after;
  } cases[] = {
      {"a file=e.wav", 200.0f, 0.0f, false, true},
      {"a file=e.wav", 199.9f, 200.0f, true, false},
      {"a file=e.wav symmetrical_cut=0", 150.0f, 1000.0f, true, true},
      {"a file=e.wav cut_dist=50", 60.0f, 10.0f, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.first));
    emitter_fixture_t f(c.line);
    sound_emitter_c emitter(f.record);
    f.level.camera.SetPosition(vector3_c(c.first, 0, 0));
    emitter.Update(0.0f);
    EXPECT_EQ(emitter.GetVoice() != nullptr, c.starts);
    f.level.camera.SetPosition(vector3_c(c.second, 0, 0));
    emitter.Update(0.0f);
    // A cut voice is stopped but kept, so the pointer is set in all four cases after the second
    // update.
    ASSERT_NE(emitter.GetVoice(), nullptr);
    EXPECT_EQ(emitter.GetVoice()->IsPlaying(), c.plays_after);
  }
  // No files, or no sound system: never a voice.
  emitter_fixture_t bare("a");
  sound_emitter_c silent(bare.record);
  silent.Update(0.0f);
  EXPECT_EQ(silent.GetVoice(), nullptr);
  emitter_fixture_t muted("a file=e.wav");
  muted.systems.with_sound = false;
  sound_emitter_c mute(muted.record);
  mute.Update(0.0f);
  EXPECT_EQ(mute.GetVoice(), nullptr);
}

TEST(SoundEmitter, RotatedOffset) {
  emitter_fixture_t f("a file=e.wav position_offset=\"0 0 1\"");
  sound_emitter_c emitter(f.record);
  EXPECT_EQ(emitter.GetWorldPosition(), vector3_c(0, 0, 1));
  emitter.Update(0.0f);
  const float h = 0.7f, p = -0.3f;
  emitter.SetRotation(vector3_c(h, p, 1.1f));
  const size_t mark = f.systems.sounds.calls.size();
  // The offset is one unit along z, so heading and pitch turn it into the direction they name.
  // Bank turns about that same axis and has no effect.
  const vector3_c turned(vector2_c(h, p));
  // Turning alone sends nothing to the voice; the moved offset reaches it with the next
  // SetPosition, as a single call.
  EXPECT_TRUE(f.Calls(mark).empty());
  emitter.SetPosition(vector3_c(5, 0, 0));
  const vector3_c world = emitter.GetWorldPosition();
  EXPECT_NEAR(world.x, 5 + turned.x, 1e-5);
  EXPECT_NEAR(world.y, turned.y, 1e-5);
  EXPECT_NEAR(world.z, turned.z, 1e-5);
  ASSERT_EQ(f.Calls(mark).size(), 1u);
  EXPECT_EQ(f.Calls(mark)[0].rfind("e.wav SetPosition ", 0), 0u);
}

}  // namespace

namespace {

// Each emitter draws its file once, when it first takes a voice; RandomInt(0, 2) makes the end files half as likely.
TEST(SoundEmitter, FileChoiceFollowsGlobalGenerator) {
  recording_world_systems_c systems;
  systems.resources.SetMode(0);
  fixture_level_c level;
  sound_params_c set;
  set.Read(script_command_c("a file=a.wav file2=b.wav file3=c.wav"));
  // The counts below are exact, so the seed must be set just before the loop, and an extra draw
  // inside it would shift them.
  crt_srand(1);
  std::map<std::string, int> counts;
  for (int i = 0; i < 40000; ++i) {
    sound_emitter_c emitter(set.GetRecords()[0]);
    emitter.Update(0.0f);
    ++counts[static_cast<recording_sound_system_c::source_c*>(emitter.GetVoice())->GetName()];
    // Keeps the log from growing over 40000 rounds.
    systems.sounds.calls.clear();
  }
  // From a model of the generator: seed * 214013 + 2531011, ((seed >> 16) & 0x7FFF) / 32767.
  EXPECT_EQ(counts, (std::map<std::string, int>{{"a.wav", 9900}, {"b.wav", 20005}, {"c.wav", 10095}}));
}

}  // namespace
