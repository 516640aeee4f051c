/*
 * Reads sound and effect records from script command lines and looks them up by name. Reading
 * appends to a list in line order, so the tests can name an expected record by its index. Lookups
 * are compared by address, which proves which record came back and not merely that an equal one
 * did. The search falls back from a named record to the list's nameless one, and from there to a
 * single shared default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/script_loader.h"
#include "world/effect_params.h"
#include "world/sound_params.h"

namespace {

std::vector<std::string> Files(const sound_desc_t& _record) {
  std::vector<std::string> files;
  for (const string_c& file : _record.files) files.emplace_back(file.GetData());
  return files;
}

// Each line adds one record, even a line without keys such as "hit_sound", so a record's index
// equals its line's index.
sound_params_c ReadSounds(const std::vector<const char*>& _lines) {
  sound_params_c set;
  for (const char* line : _lines) set.Read(script_command_c(line));
  return set;
}

TEST(SoundParams, ReadsKeys) {
  // The numbered file keys may leave gaps: file, file3 and file5 become three adjacent entries,
  // while file1 and file20 add nothing. is_3d=7 reads as true, so the flag is not limited to 0 and
  // 1.
  const sound_params_c set = ReadSounds({
      "engine Name=Engine file=a.wav file3=c.wav file5=e.wav file1=x.wav file20=y.wav volume=-3 nominal_dist=50 "
      "cut_dist=300 doppler_coef=0.5 priority=0.9 pitch=1.5 symmetrical_cut=0 is_3d=7 position_offset=\"1 2 3\"",
      "hit_sound",
  });
  ASSERT_EQ(set.GetRecords().size(), 2u);
  const sound_desc_t& full = set.GetRecords()[0];
  EXPECT_STREQ(full.name.GetData(), "Engine");
  EXPECT_EQ(Files(full), (std::vector<std::string>{"a.wav", "c.wav", "e.wav"}));
  EXPECT_FLOAT_EQ(full.volume, -3.0f);
  EXPECT_FLOAT_EQ(full.nominal_dist, 50.0f);
  EXPECT_FLOAT_EQ(full.cut_dist, 300.0f);
  EXPECT_FLOAT_EQ(full.doppler_coef, 0.5f);
  EXPECT_FLOAT_EQ(full.priority, 0.9f);
  EXPECT_FLOAT_EQ(full.pitch, 1.5f);
  EXPECT_FALSE(full.symmetrical_cut);
  EXPECT_TRUE(full.is_3d);
  EXPECT_FLOAT_EQ(full.position_offset.y, 2.0f);
  EXPECT_FLOAT_EQ(full.position_offset.z, 3.0f);

  const sound_desc_t& bare = set.GetRecords()[1];
  EXPECT_TRUE(bare.name.IsEmpty());
  EXPECT_TRUE(bare.files.empty());
  EXPECT_FLOAT_EQ(bare.volume, 0.0f);
  EXPECT_FLOAT_EQ(bare.nominal_dist, 100.0f);
  EXPECT_FLOAT_EQ(bare.cut_dist, 200.0f);
  EXPECT_FLOAT_EQ(bare.doppler_coef, 1.0f);
  EXPECT_FLOAT_EQ(bare.priority, 0.5f);
  EXPECT_FLOAT_EQ(bare.pitch, 1.0f);
  EXPECT_TRUE(bare.symmetrical_cut);
  EXPECT_TRUE(bare.is_3d);
  EXPECT_FLOAT_EQ(bare.position_offset.x, 0.0f);

  // The set copies by value.
  const sound_params_c copy = set;
  ASSERT_EQ(copy.GetRecords().size(), 2u);
  // Different addresses with equal files show that the copy owns its own records; a pointer into
  // one set says nothing about the other.
  EXPECT_NE(&copy.GetRecords()[0], &set.GetRecords()[0]);
  EXPECT_EQ(Files(copy.GetRecords()[0]), Files(full));
}

TEST(Records, FindByName) {
  // The nameless record sits in the middle, at index 1, so a lookup that fell back to the first or
  // the last record would fail.
  const sound_params_c sounds = ReadSounds({"a name=Engine file=e.wav", "a file=plain.wav", "a name=hit"});
  const sound_params_c named = ReadSounds({"a name=Engine", "a name=hit"});
  const sound_params_c empty;
  std::vector<effect_params_t> effects, named_effects, no_effects;
  for (const char* line : {"x name=Smoke file=s.sc", "x file=plain.sc", "x name=fire"})
    effect_params_t::Read(effects, script_command_c(line));
  effect_params_t::Read(named_effects, script_command_c("x name=Smoke"));

  const struct {
    const char* name;
    int expected;  // index in the set; -1 for the shared default
  } cases[] = {
      {"engine", 0}, {"ENGINE", 0}, {"hit", 2}, {nullptr, 1}, {"", 1}, {"other", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(sounds.Find(c.name), &sounds.GetRecords()[c.expected]);
  }
  // Addresses are taken only after the last Read into this list, because a growing vector may move
  // its elements.
  EXPECT_EQ(FindEffectParams(effects, "smoke"), &effects[0]);
  EXPECT_EQ(FindEffectParams(effects, "FIRE"), &effects[2]);
  EXPECT_EQ(FindEffectParams(effects, nullptr), &effects[1]);
  EXPECT_EQ(FindEffectParams(effects, "other"), &effects[1]);

  // Without a nameless record, and likewise in an empty set, the result is the shared default and
  // not null.
  EXPECT_EQ(named.Find("other"), &GetDefaultSoundDesc());
  EXPECT_EQ(named.Find(nullptr), &GetDefaultSoundDesc());
  EXPECT_EQ(empty.Find("engine"), &GetDefaultSoundDesc());
  EXPECT_TRUE(GetDefaultSoundDesc().files.empty());
  EXPECT_EQ(FindEffectParams(named_effects, "x"), &GetDefaultEffectParams());
  EXPECT_EQ(FindEffectParams(no_effects, nullptr), &GetDefaultEffectParams());
  EXPECT_TRUE(GetDefaultEffectParams().file.IsEmpty());
}

TEST(EffectParams, ReadsKeys) {
  std::vector<effect_params_t> list;
  // Keys match without regard to case: NAME, FILE and TIME in capitals fill the same fields as the
  // lower-case keys.
  effect_params_t::Read(list, script_command_c("explosion_anim NAME=big FILE=boom.sc TIME=3.5 "
                                               "camera_shock_duration=0.25 high_priority=0"));
  effect_params_t::Read(list, script_command_c("hit_anim"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].name.GetData(), "big");
  EXPECT_STREQ(list[0].file.GetData(), "boom.sc");
  EXPECT_FLOAT_EQ(list[0].time, 3.5f);
  EXPECT_FLOAT_EQ(list[0].camera_shock_duration, 0.25f);
  EXPECT_FALSE(list[0].high_priority);
  EXPECT_TRUE(list[1].name.IsEmpty());
  EXPECT_TRUE(list[1].file.IsEmpty());
  EXPECT_FLOAT_EQ(list[1].time, 2.0f);
  EXPECT_FLOAT_EQ(list[1].camera_shock_duration, -1.0f);
  EXPECT_TRUE(list[1].high_priority);
}

}  // namespace
