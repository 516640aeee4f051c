/*
 * Checks the scene objects that wrap emitters, sprites, animated sprites and flares: their file
 * form, their parameter lists, what applying them does to the live entity, and cloning. The file
 * tests pass whole scenes through a container and look at both the object's fields and the entity
 * built from them. Other tests make an entity by hand and lend it to an object on the stack
 * through its raw entity pointer. Those set the pointer back to null before the object goes away,
 * so the test remains the owner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "level/emitter_object.h"
#include "level/flare_object.h"
#include "level/parameter_scene.h"
#include "level/sprite_object.h"
#include "level_fixture.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/sequent_map.h"
#include "z3k/sprite.h"

namespace {

// Names come out in list order, so the comparisons below pin the order of the parameters as well
// as their presence.
std::vector<std::string> Names(const parameter_list_t& _list) {
  std::vector<std::string> names;
  for (const parameter_c* p : _list) names.push_back(p->name);
  return names;
}

// An object written alone into a container and read back.
template <class T>
T* RoundTrip(parameter_scene_c& _read, parameter_object_c* _object, renderer_c* _renderer) {
  parameter_scene_c scene;
  scene.objects.push_back(_object);
  std::vector<uint8_t> bytes = level_test_c::WriteScene(scene, _renderer);
  CChunkSaver file;
  EXPECT_TRUE(file.Open(CChunkSaver::k_read, bytes.data(), uint32_t(bytes.size())));
  _read.Serialize(file, _renderer);
  // Null unless a single object of type T came back. The result is still held by _read, so the
  // caller keeps that scene alive while using it.
  return _read.objects.size() == 1 ? dynamic_cast<T*>(_read.objects[0]) : nullptr;
}

}  // namespace

using EntityObjectTest = level_test_c;

// The file comes from Writer and not from WriteScene, so a reading mistake can't be hidden by the
// same mistake in writing. WriteScene is tested at the end against the bytes of that file.
TEST_F(EntityObjectTest, ReadsTheIndependentWritersEntitiesAndWritesTheSameBytes) {
  const std::string path = dir + "/entities.sce";
  Writer({"entities", path});
  parameter_scene_c scene;
  scene.Load(path.c_str(), &renderer);
  // An ASSERT, because the objects are indexed from here on; their order in the file decides which
  // type is expected at each index.
  ASSERT_EQ(scene.objects.size(), 4u);

  emitter_object_c* smoke = dynamic_cast<emitter_object_c*>(scene.objects[0]);
  ASSERT_NE(smoke, nullptr);
  emitter_c* emitter = dynamic_cast<emitter_c*>(smoke->entity);
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->GetParticleCount(), 3u);
  EXPECT_TRUE(emitter->IsDisc());
  EXPECT_TRUE(emitter->IsAdditive());
  EXPECT_TRUE(emitter->IsEruption());
  EXPECT_FLOAT_EQ(emitter->GetParticleSize()[1], 3.0f);
  EXPECT_FLOAT_EQ(emitter->GetGravity().y, -9.8f);
  EXPECT_FLOAT_EQ(emitter->GetPosition().z, 3.0f);
  // GetFlags takes a mask and returns the bits of it that are set, so a set flag compares equal to
  // its own constant and a clear one to 0.
  EXPECT_EQ(emitter->GetFlags(k_render_fog), uint32_t(k_render_fog));
  EXPECT_EQ(smoke->envelopes.size(), 10u);
  // Envelopes are found by index. The dissolve one is the tenth, and its full name is the object's
  // name, a dot and the parameter's name.
  EXPECT_STREQ(smoke->envelopes[9]->full_name.GetData(), "smoke.Dissolve");

  animsprite_object_c* flame = dynamic_cast<animsprite_object_c*>(scene.objects[1]);
  ASSERT_NE(flame, nullptr);
  anim_sprite_c* anim = dynamic_cast<anim_sprite_c*>(flame->entity);
  ASSERT_NE(anim, nullptr);
  // An animated sprite carries its frames as a sequent map in the place where a plain sprite has
  // its single colour map.
  const sequent_map_c* frames = dynamic_cast<const sequent_map_c*>(anim->GetColorMap());
  ASSERT_NE(frames, nullptr);
  ASSERT_EQ(frames->GetFrameCount(), 4u);
  EXPECT_EQ(frames->GetFirstFrame(), 2);
  EXPECT_TRUE(frames->GetLoop());
  const char* const expected[4] = {"a.png", "", "b.png", ""};
  // The first frame is 2, so times 2 to 5 cover the four frames: time 4 must give "b.png". Frames
  // with an empty name keep their place, or "b.png" would turn up one frame early.
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(frames->GetTextureDef(float(2 + i))->name.GetData(), expected[i]) << i;
  EXPECT_FLOAT_EQ(anim->GetDissolveValue(), 0.25f);
  EXPECT_FLOAT_EQ(anim->GetScale().x, 3.0f);

  sprite_object_c* glint = dynamic_cast<sprite_object_c*>(scene.objects[2]);
  ASSERT_NE(glint, nullptr);
  sprite_c* sprite = dynamic_cast<sprite_c*>(glint->entity);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->GetFlags(k_render_depth_test), 0u);
  EXPECT_EQ(sprite->GetFlags(k_render_fog), uint32_t(k_render_fog));
  EXPECT_FALSE(sprite->IsAdditive());
  EXPECT_TRUE(sprite->IsFaceCamera());
  EXPECT_FLOAT_EQ(sprite->GetAlphaThreshold(), 0.5f);
  EXPECT_FLOAT_EQ(sprite->GetScale().y, 4.0f);
  // A sprite without a texture has no colour map at all, not an empty one.
  EXPECT_EQ(sprite->GetColorMap(), nullptr);

  flare_object_c* sun = dynamic_cast<flare_object_c*>(scene.objects[3]);
  ASSERT_NE(sun, nullptr);
  flare_c* flare = dynamic_cast<flare_c*>(sun->entity);
  ASSERT_NE(flare, nullptr);
  EXPECT_TRUE(sun->glow_behind_objects);
  EXPECT_EQ(flare->GetFlags(k_render_depth_test), uint32_t(k_render_depth_test));
  // This is FLT_EPSILON, the same value that a nominal distance of 0 is raised to in
  // FlareDefaultsParametersAndFloors.
  EXPECT_EQ(flare->GetNominalDistance(), 1.1920929e-07f);
  EXPECT_FLOAT_EQ(flare->GetDistortionFactor(), 0.5f);
  EXPECT_FLOAT_EQ(flare->GetIntensity(), 0.75f);
  EXPECT_FLOAT_EQ(flare->GetOffset(), -0.5f);
  // The mask asks for both fade flags and the result holds one, which proves that fading with
  // distance is off as well.
  EXPECT_EQ(flare->GetFlags(k_flare_fade_off_screen | k_flare_fade_with_distance), uint32_t(k_flare_fade_off_screen));
  EXPECT_TRUE(sun->link_with_others && sun->first_in_link && sun->fade_in_fog && sun->second_flag);
  EXPECT_EQ(sun->definition.primary_rays, 6);
  EXPECT_FLOAT_EQ(sun->definition.color[0], 1.0f);
  ASSERT_EQ(sun->envelopes.size(), 11u);
  EXPECT_STREQ(sun->envelopes[9]->full_name.GetData(), "sun.Intensity");
  // Written back, the flare's "glBO" holds what "faBO" turned on.
  std::vector<uint8_t> file = test_support::ReadBytes(path);
  // A four-letter tag and a size of 1, low byte first. The flag itself is the next byte, at[8],
  // and it is the single byte in which the written scene may differ from the file.
  const uint8_t glow[8] = {'g', 'l', 'B', 'O', 1, 0, 0, 0};
  auto at = std::search(file.begin(), file.end(), glow, glow + 8);
  ASSERT_NE(at, file.end());
  ASSERT_EQ(at[8], 0);
  at[8] = 1;
  EXPECT_EQ(WriteScene(scene, &renderer), file);

  parameter_scene_c bare;
  // The second file holds a flare without a definition. The object must then keep the default
  // definition and still get its entity.
  bare.Load((path + ".nodef").c_str(), &renderer);
  ASSERT_EQ(bare.objects.size(), 1u);
  flare_object_c* moon = dynamic_cast<flare_object_c*>(bare.objects[0]);
  ASSERT_NE(moon, nullptr);
  EXPECT_EQ(moon->definition, flare_def_c());
  EXPECT_NE(moon->entity, nullptr);
}

TEST_F(EntityObjectTest, EmitterCountsShapesAndScale) {
  struct case_t {
    float count;
    int32_t type;
    uint32_t particles;
    uint32_t shape;
  };
  // Counts are rounded with halves going up, 2.4 to 2 and 2.5 to 3, and a negative count becomes
  // 0. Type 1 is the circle and 2 the sphere; the other types tried, 0, 3 and -1, fall back to the
  // disc.
  const case_t cases[] = {{2.4f, 1, 2, k_emitter_circle},
                          {2.5f, 2, 3, k_emitter_sphere},
                          {0.0f, 0, 0, k_emitter_disc},
                          {-5.0f, 3, 0, k_emitter_disc},
                          {10.0f, -1, 10, k_emitter_disc}};
  for (const case_t& c : cases) {
    emitter_object_c object;
    std::unique_ptr<emitter_c> emitter(new emitter_c(string_c("e"), nullptr));
    object.entity = emitter.get();
    object.particles_count = c.count;
    object.type = c.type;
    object.OnParametersApplied();
    object.entity = nullptr;
    EXPECT_EQ(emitter->GetParticleCount(), c.particles) << c.count;
    EXPECT_EQ(emitter->GetFlags(k_emitter_shape_bits), c.shape) << c.type;
  }

  // The emitter keeps its own scale, the sprite takes the object's; fog comes back set.
  emitter_object_c* e = new emitter_object_c();
  e->name = "e";
  e->scale = vector3_c(2.0f, 2.0f, 2.0f);
  e->affected_by_fog = false;
  parameter_scene_c read_e;
  emitter_object_c* back_e = RoundTrip<emitter_object_c>(read_e, e, &renderer);
  ASSERT_NE(back_e, nullptr);
  EXPECT_FLOAT_EQ(back_e->scale.x, 2.0f);
  EXPECT_FLOAT_EQ(back_e->entity->GetScale().x, 1.0f);
  EXPECT_TRUE(back_e->affected_by_fog);

  sprite_object_c* s = new sprite_object_c();
  s->name = "s";
  s->scale = vector3_c(2.0f, 2.0f, 2.0f);
  s->affected_by_fog = false;
  parameter_scene_c read_s;
  sprite_object_c* back_s = RoundTrip<sprite_object_c>(read_s, s, &renderer);
  ASSERT_NE(back_s, nullptr);
  EXPECT_FLOAT_EQ(back_s->entity->GetScale().x, 2.0f);
  EXPECT_TRUE(back_s->affected_by_fog);
  EXPECT_EQ(back_s->entity->GetFlags(k_render_fog), uint32_t(k_render_fog));
}

// CreateParameters with false empties the list before filling it, so one list serves all three
// objects in turn. The last content has to be released with ClearParameterList.
TEST_F(EntityObjectTest, DeclaredParametersAndApply) {
  sprite_object_c sprite;
  emitter_object_c emitter;
  animsprite_object_c anim;
  parameter_list_t list;
  sprite.CreateParameters(list, false);
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"Position", "Rotation#R", "Scale", "Affected by fog", "Depth Test", "Dissolve",
                                      "Additivity", "Alpha blending", "Alpha Threshold", "Facing camera", "Texture"}));
  anim.CreateParameters(list, false);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Position", "Rotation#R", "Scale", "Additivity", "Alpha blending",
                                                   "Depth Test", "Filtering", "Dissolve", "Offset", "FPS", "Looping",
                                                   "Bidirectional", "Facing camera", "Texture#multi"}));
  // Index 8 is "Offset" and 9 is "FPS" in the list checked just above.
  const parameter_int_c* offset = dynamic_cast<const parameter_int_c*>(list[8]);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->maximum, 100);
  EXPECT_FLOAT_EQ(dynamic_cast<const parameter_float_c*>(list[9])->value, 15.0f);
  emitter.CreateParameters(list, false);
  ASSERT_EQ(list.size(), 31u);
  EXPECT_EQ(list[3]->name, "Minimum spin#R");
  EXPECT_EQ(list[12]->name, "Type");
  EXPECT_EQ(list[12]->GetTypeId(), uint32_t(k_parameter_enum));
  EXPECT_EQ(list[18]->GetTypeId(), uint32_t(k_parameter_color));
  EXPECT_EQ(list[30]->name, "Texture");
  const parameter_float_c* angle = dynamic_cast<const parameter_float_c*>(list[25]);
  ASSERT_NE(angle, nullptr);
  EXPECT_EQ(angle->name, "Angle max");
  // The float nearest to two pi. The flare's rotation limit is a slightly smaller number,
  // 6.2831802, so both tests compare exactly.
  EXPECT_EQ(angle->maximum, 6.2831855f);
  ClearParameterList(list);

  // Apply: the two named fields change, every field is pushed, the first dissolve key follows.
  std::unique_ptr<sprite_c> entity(new sprite_c(string_c("s"), nullptr));
  sprite.entity = entity.get();
  // The envelopes must exist before the apply, since the first key of the tenth one is expected to
  // take over the new dissolve value.
  sprite.CreateEnvelopes();
  parameter_list_t changes;
  bool no_depth = false;
  float half = 0.5f;
  // This list is built from local variables and holds two parameters. Applying it finds them by
  // name, and fields without an entry keep their values.
  BindBoolParameter(changes, "Depth Test", no_depth, false);
  BindFloatParameter(changes, "Dissolve", half, false, 0.0f, 1.0f);
  sprite.CreateParameters(changes, true);
  ClearParameterList(changes);
  EXPECT_FALSE(sprite.depth_test);
  EXPECT_FLOAT_EQ(sprite.dissolve, 0.5f);
  // Additivity has no entry in the list, so the field stays true, yet it still reaches the entity,
  // as the IsAdditive check shows.
  EXPECT_TRUE(sprite.additivity);
  EXPECT_EQ(entity->GetFlags(k_render_depth_test), 0u);
  EXPECT_TRUE(entity->IsAdditive());
  EXPECT_FLOAT_EQ(entity->GetDissolveValue(), 0.5f);
  EXPECT_FLOAT_EQ(sprite.envelopes[9]->GetKey(0).value, 0.5f);
  sprite.entity = nullptr;
}

TEST_F(EntityObjectTest, ClonesCopyEntityAndFieldsAndEnvelopesAttach) {
  sprite_object_c* sprite = new sprite_object_c();
  sprite->name = "s";
  sprite->entity = new sprite_c(string_c("s"), nullptr);
  sprite->entity->SetScale(vector3_c(3.0f, 3.0f, 3.0f));
  sprite->alpha_threshold = 0.75f;
  sprite->depth_test = false;
  std::unique_ptr<sprite_object_c> clone(static_cast<sprite_object_c*>(sprite->Clone()));
  ASSERT_NE(clone->entity, nullptr);
  EXPECT_NE(clone->entity, sprite->entity);
  // The scale was set on the source's entity and never on the source object, so the clone must
  // have taken its transform from the entity.
  EXPECT_FLOAT_EQ(clone->scale.x, 3.0f);
  EXPECT_FLOAT_EQ(clone->alpha_threshold, 0.75f);
  EXPECT_FALSE(clone->depth_test);
  // The source's entity was never given this threshold; only the object's field was set. Cloning
  // therefore also pushes the fields into the new entity.
  EXPECT_FLOAT_EQ(static_cast<sprite_c*>(clone->entity)->GetAlphaThreshold(), 0.75f);
  // Both entities are deleted by hand, before the objects through which they are reached.
  delete clone->entity;
  delete sprite->entity;
  delete sprite;

  // The emitter's scale envelopes never become channels; the dissolve one does.
  emitter_object_c emitter;
  emitter.name = "e";
  emitter.CreateEnvelopes();
  ASSERT_EQ(emitter.envelopes.size(), 10u);
  // Every envelope gets a second key at time 1, so a channel missing below is due to the kind of
  // envelope and not to a lack of keys.
  for (parameter_envelope_c* envelope : emitter.envelopes) {
    envelope->SetKeyCount(2);
    envelope->GetKey(1).time = 1.0f;
  }
  emitter_c e(string_c("e"), nullptr);
  emitter.AttachEnvelopes(&e);
  // Ten envelopes less the three for scale leave seven channels. The sprite below keeps all ten.
  EXPECT_EQ(e.GetChannels().size(), 7u);
  sprite_object_c s;
  s.CreateEnvelopes();
  for (parameter_envelope_c* envelope : s.envelopes) {
    envelope->SetKeyCount(2);
    envelope->GetKey(1).time = 1.0f;
  }
  sprite_c entity(string_c("s"), nullptr);
  s.AttachEnvelopes(&entity);
  EXPECT_EQ(entity.GetChannels().size(), 10u);
}

TEST_F(EntityObjectTest, FlareDefaultsParametersAndFloors) {
  flare_object_c object;
  // All five flags must be off in a new object, before anything is read or applied.
  EXPECT_FALSE(object.fade_off_screen || object.fade_with_distance || object.fade_in_fog || object.behind_objects ||
               object.glow_behind_objects);
  EXPECT_EQ(object.nominal_distance, 1.0f);
  EXPECT_EQ(object.distortion_factor, 1.0f);
  EXPECT_EQ(object.intensity, 1.0f);
  parameter_list_t list;
  object.CreateParameters(list, false);
  ASSERT_EQ(list.size(), 46u);
  EXPECT_EQ(list[17]->name, "Texture");
  // Entries 18 to 45 belong to the definition. They are 28 for its 38 numbers, because each of its
  // five colours is one entry instead of three.
  EXPECT_EQ(list[18]->name, "Color");
  EXPECT_EQ(list[18]->GetTypeId(), uint32_t(k_parameter_color));
  EXPECT_EQ(list[45]->name, "Streak brightness");
  const parameter_float_c* rotation = dynamic_cast<const parameter_float_c*>(FindParameter(list, "Flare Rotation"));
  ASSERT_NE(rotation, nullptr);
  EXPECT_EQ(rotation->maximum, 6.2831802f);
  ClearParameterList(list);

  std::unique_ptr<flare_c> flare(new flare_c(string_c("f"), nullptr));
  object.entity = flare.get();
  // A distance of 0 is raised to FLT_EPSILON while 0.5 passes unchanged, and a negative distortion
  // factor is raised to the same floor.
  for (float distance : {0.0f, 0.5f}) {
    object.nominal_distance = distance;
    object.distortion_factor = -1.0f;
    object.OnParametersApplied();
    EXPECT_EQ(flare->GetNominalDistance(), distance == 0.0f ? 1.1920929e-07f : 0.5f);
    EXPECT_EQ(flare->GetDistortionFactor(), 1.1920929e-07f);
  }
  // These fields are set without an apply, so the clone has to copy them from the object and can't
  // get them from the entity.
  object.definition.streaks = 4;
  object.link_with_others = true;
  std::unique_ptr<flare_object_c> clone(static_cast<flare_object_c*>(object.Clone()));
  EXPECT_EQ(clone->definition.streaks, 4);
  EXPECT_TRUE(clone->link_with_others);
  // The value left behind by the loop's second pass.
  EXPECT_EQ(clone->nominal_distance, 0.5f);
  delete clone->entity;
  object.entity = nullptr;
}
