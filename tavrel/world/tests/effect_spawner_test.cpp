/*
 * Exercises the spawner that starts sounds and effects, keeps them in its lists and returns their
 * copies to the resource pool. Sounds are checked through the recorded calls on the sound system,
 * effects through the spawner's list and the events their owner receives. Time advances only
 * through Process, which is also where finished voices and expired effects leave. The fixture is
 * declared before the spawner in each test, because the spawner's end still hands copies back to
 * the fixture's pool.
 */
#include "world/effect_spawner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crt/crt_rand.h"
#include "effect_fixture.h"
#include "world/sound_params.h"

namespace {

// Parses the line as a script command and returns a copy of the first record, since the set ends
// with the call. The line must yield at least one record.
sound_desc_t Sound(const char* _line) {
  sound_params_c set;
  set.Read(script_command_c(_line));
  return set.GetRecords()[0];
}

// The cast is unchecked and holds only for voices made by the fixture's recording sound system.
recording_sound_system_c::source_c* Voice(sound_source_c* _voice) {
  return static_cast<recording_sound_system_c::source_c*>(_voice);
}

TEST(EffectSpawner, SoundStartSequence) {
  effect_fixture_t f;
  f.systems.sound_volume = 0.8f;
  effect_spawner_c spawner;
  // The Doppler coefficient scales the velocity handed on: (10, 0, -4) * 0.5 becomes (5, 0, -2).
  sound_source_c* voice =
      spawner.PlaySound(Sound("hit file=h.wav volume=-6 nominal_dist=40 priority=0.3 pitch=1.5 doppler_coef=0.5"),
                        vector3_c(1, 2, 3), vector3_c(10, 0, -4));
  ASSERT_NE(voice, nullptr);
  char gain[48];
  // Decibels become a factor that multiplies the system volume: 0.8 * 10^(-6/20) is about 0.401.
  std::snprintf(gain, sizeof gain, "h.wav SetGain %.6g", 0.8f * std::pow(10.0f, -6.0f / 20.0f));
  // The whole call list is compared, so Play must come last, after every setting has reached the
  // voice.
  EXPECT_EQ(f.systems.sounds.calls,
            (std::vector<std::string>{"CreateStaticSource h.wav 1", "h.wav SetPriority 0.3", "h.wav SetDistance 40",
                                      "h.wav SetPitch 1.5", gain, "h.wav SetPosition 1 2 3", "h.wav SetVelocity 5 0 -2",
                                      "h.wav Play"}));
  EXPECT_EQ(spawner.GetSounds(), std::vector<sound_source_c*>{voice});

  // No files, or no sound system: nothing.
  EXPECT_EQ(spawner.PlaySound(Sound("bare"), vector3_c(0, 0, 0), vector3_c(0, 0, 0)), nullptr);
  f.systems.with_sound = false;
  EXPECT_EQ(spawner.PlaySound(Sound("hit file=h.wav"), vector3_c(0, 0, 0), vector3_c(0, 0, 0)), nullptr);
}

TEST(EffectSpawner, SoundCutDistance) {
  // The cut distance itself is already too far: 200 is silent and 199 plays. A sound with is_3d=0
  // ignores distance and plays at 5000.
  const struct {
    const char* line;
    float distance;
    bool plays;
    const char* created;
  } cases[] = {
      {"a file=e.wav cut_dist=200", 200.0f, false, nullptr},
      {"a file=e.wav cut_dist=200", 199.0f, true, "CreateStaticSource e.wav 1"},
      {"a file=e.wav cut_dist=200 is_3d=0", 5000.0f, true, "CreateStaticSource e.wav 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.distance));
    effect_fixture_t f;
    effect_spawner_c spawner;
    // The sounds start at the origin, so the camera's offset is the distance under test.
    f.level.camera.SetPosition(vector3_c(0, c.distance, 0));
    EXPECT_EQ(spawner.PlaySound(Sound(c.line), vector3_c(0, 0, 0), vector3_c(0, 0, 0)) != nullptr, c.plays);
    if (c.created) {
      EXPECT_EQ(f.systems.sounds.Count(c.created), 1u);
    }
  }
}

// With a limit of n, n + 1 sounds run; a finished voice leaves at the next Process and goes back to the pool.
TEST(EffectSpawner, SoundLimit) {
  const sound_desc_t record = Sound("a file=e.wav");
  for (uint32_t limit : {0u, 2u}) {
    SCOPED_TRACE(limit);
    effect_fixture_t f;
    effect_spawner_c spawner;
    spawner.SetMaxSounds(limit);
    std::vector<sound_source_c*> voices;
    // The loop includes the limit itself: a limit of 2 starts three sounds and a limit of 0 starts
    // one. The call after it must be refused.
    for (uint32_t i = 0; i <= limit; ++i) voices.push_back(spawner.PlaySound(record, {}, {}));
    EXPECT_EQ(std::count(voices.begin(), voices.end(), nullptr), 0);
    EXPECT_EQ(spawner.PlaySound(record, {}, {}), nullptr);
    spawner.Process(0.0f);
    EXPECT_EQ(spawner.GetSounds().size(), limit + 1);
    // Stands in for a sound that has played to its end; the list changes only at the following
    // Process.
    Voice(voices.front())->SetPlaying(false);
    spawner.Process(0.1f);
    EXPECT_EQ(spawner.GetSounds(), std::vector<sound_source_c*>(voices.begin() + 1, voices.end()));
    EXPECT_EQ(f.Free("e.wav"), 1u);
    EXPECT_NE(spawner.PlaySound(record, {}, {}), nullptr);
  }
}

// The distances 399 and 401 lie on either side of the limit for low priority effects. A record
// that leaves high_priority out still spawns at 401, and one without a file spawns nothing even at
// the camera.
TEST(EffectSpawner, EffectCulling) {
  const struct {
    const char* line;
    float distance;
    bool spawned;
  } cases[] = {
      {"a file=spark.z3k high_priority=0", 399.0f, true},
      {"a file=spark.z3k high_priority=0", 401.0f, false},
      {"a file=spark.z3k", 401.0f, true},
      {"a high_priority=1", 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.distance));
    effect_fixture_t f;
    effect_spawner_c spawner;
    f.level.camera.SetPosition(vector3_c(c.distance, 0, 0));
    EXPECT_EQ(spawner.SpawnExplosion(f.Record(c.line), {}, {}) != nullptr, c.spawned);
    EXPECT_EQ(spawner.GetEffects().size(), c.spawned ? 1u : 0u);
  }
  // The shared default record has no file.
  effect_fixture_t f;
  effect_spawner_c spawner;
  EXPECT_EQ(spawner.SpawnExplosion(*FindEffectParams({}, "boom"), {}, {}), nullptr);
}

TEST(EffectSpawner, EndedEffectsTellTheirOwnerOnce) {
  effect_fixture_t f;
  effect_owner_c owner;
  {
    effect_spawner_c spawner;
    const effect_params_t record = f.Record("a file=spark.z3k time=1");
    effect_instance_c* owned = spawner.SpawnExplosion(record, {}, {});
    // A null target sets the owner without attaching the object to a model, which is enough for
    // the owner to be told.
    owned->AttachToParent(&owner, nullptr);
    spawner.SpawnExplosion(record, {}, {});  // no owner
    spawner.SpawnExplosion(f.Record("a file=spark.z3k time=5"), {}, {})->AttachToParent(&owner, nullptr);
    // The first Process starts the clock at 0, so an effect with time=1 is still alive at 0.99 and
    // ends at 1.0.
    for (float t : {0.0f, 0.5f, 0.99f}) spawner.Process(t);
    EXPECT_EQ(spawner.GetEffects().size(), 3u);
    EXPECT_TRUE(owner.events.empty());
    spawner.Process(1.0f);
    // Two effects end in this step but just one has an owner, so a single event arrives.
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].code, 11);
    EXPECT_EQ(owner.events[0].value, 0.0f);
    EXPECT_EQ(owner.events[0].sender, nullptr);
    ASSERT_EQ(spawner.GetEffects().size(), 1u);
    EXPECT_EQ(spawner.GetEffects()[0]->GetDuration(), 5.0f);
    // A further step must not repeat the event; the count is checked again after the block.
    spawner.Process(2.0f);
    EXPECT_EQ(f.Free("spark.z3k"), 2u);
    // Left playing on purpose, so the spawner's end has a voice to stop and give back.
    spawner.PlaySound(Sound("a file=e.wav"), {}, {});
  }
  // The spawner's end tells nobody and gives every copy back.
  EXPECT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(f.Free("spark.z3k"), 3u);
  EXPECT_EQ(f.Taken("spark.z3k"), 0u);
  EXPECT_EQ(f.Free("e.wav"), 1u);
  EXPECT_EQ(f.Taken("e.wav"), 0u);
  EXPECT_EQ(f.systems.sounds.calls.back(), "e.wav Stop");
}

// The file is drawn with RandomInt(0, 2) from the global generator, whose conversion makes the end files half as
// likely as the middle one.
TEST(EffectSpawner, FileChoiceFollowsGlobalGenerator) {
  effect_fixture_t f;
  effect_spawner_c spawner;
  const sound_desc_t record = Sound("a file=a.wav file2=b.wav file3=c.wav is_3d=0");
  // Seeded right before the draws, because the counts below are exact and one extra draw would
  // shift them.
  crt_srand(1);
  std::map<std::string, int> counts;
  for (int i = 0; i < 40000; ++i) {
    sound_source_c* voice = spawner.PlaySound(record, {}, {});
    ++counts[Voice(voice)->GetName()];
    // Each voice is ended and collected before the next one starts. Otherwise the sound limit
    // would make PlaySound return null, and the name lookup above would fail.
    Voice(voice)->SetPlaying(false);
    spawner.Process(0.0f);
    // Keeps the call log from growing over 40000 rounds.
    f.systems.sounds.calls.clear();
  }
  // From a model of the generator: seed * 214013 + 2531011, ((seed >> 16) & 0x7FFF) / 32767.
  EXPECT_EQ(counts, (std::map<std::string, int>{{"a.wav", 9900}, {"b.wav", 20005}, {"c.wav", 10095}}));
}

}  // namespace
