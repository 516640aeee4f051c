/*
 * Checks the packing of class ids and the registry that maps an id to a number, a policy and a
 * create function. Each table entry gets its own instance of one create template, which stamps its
 * index on the object, so a created object tells which function made it. The tests work on the
 * shared registry, whose records last beyond one call.
 */
#include "world/class_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "world/basic_game_object.h"
#include "world/class_id.h"

namespace {

TEST(ClassId, FromText) {
  const struct {
    const char* text;
    // The first character goes into the lowest byte. Text past four characters is cut, shorter
    // text is padded with spaces and a dash becomes a space, so "a-b" packs as "a b ".
    uint32_t id;
  } cases[] = {
      {"buil_ding", 0x6C697562u}, {"buil", 0x6C697562u}, {"dist", 0x74736964u}, {"", 0x20202020u},
      {"a-b", 0x20622061u},       {"scr", 0x20726373u},  {"scr ", 0x20726373u}, {"aiplane", MakeClassId("aipl")},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeClassId(c.text), c.id) << c.text;
  EXPECT_NE(MakeClassId("Buil"), MakeClassId("buil"));
  static_assert(MakeClassId("dist") == 0x74736964u, "made at compile time");
  // Four characters and the terminator.
  char text[5];
  EXPECT_STREQ(ClassIdToString(0x20202020u, text), "    ");
  EXPECT_STREQ(ClassIdToString(MakeClassId("usrc"), text), "usrc");
}

template <int N>
basic_game_object_c* Create(const object_init_t* _init) {
  auto* object = new basic_game_object_c();
  object->InitFromParams(_init);
  // Set after the init, and read back below to identify N.
  object->SetGeneratorId(N);
  return object;
}

template <int... N>
void RegisterAll(std::integer_sequence<int, N...>) {
  // The pack expands to one function per class in index order, so position 8 holds Create<8>.
  const create_function_t create[k_game_class_count] = {&Create<N>...};
  RegisterGameClasses(create);
}

TEST(ClassRegistry, GameClassesInTableOrder) {
  RegisterAll(std::make_integer_sequence<int, k_game_class_count>());
  class_registry_t& registry = GetClassRegistry();
  EXPECT_EQ(registry.GetClassCount(), 16u);
  const struct {
    const char* id;
    uint32_t number, policy;
  } cases[] = {{"bigp", 0, 2}, {"buil", 1, 2},  {"bull", 2, 2}, {"clou", 4, 0},
               {"mete", 8, 0}, {"prbu", 13, 2}, {"usrc", 15, 2}};
  for (const auto& c : cases) {
    const class_record_t* record = registry.FindClass(MakeClassId(c.id));
    ASSERT_NE(record, nullptr) << c.id;
    EXPECT_EQ(record->number, c.number) << c.id;
    EXPECT_EQ(record->policy, c.policy) << c.id;
  }
  EXPECT_EQ(registry.FindClass(MakeClassId("zzzz")), nullptr);

  // A second registration keeps the first record and takes no number: the numbers stay dense.
  EXPECT_FALSE(registry.RegisterClass(MakeClassId("usrc"), {&Create<99>, 0}));
  RegisterAll(std::make_integer_sequence<int, k_game_class_count>());
  EXPECT_EQ(registry.GetClassCount(), 16u);
  EXPECT_EQ(registry.FindClass(MakeClassId("usrc"))->policy, 2u);

  object_init_t init;
  init.class_id = MakeClassId("mete");
  init.params_id = MakeClassId("big");
  basic_game_object_c* object = registry.CreateInstance(init.class_id, &init);
  // The class mete has number 8, so the object has to come from Create<8>.
  EXPECT_EQ(object->GetGeneratorId(), 8u);
  EXPECT_EQ(object->GetParamsId(), MakeClassId("big"));
  EXPECT_EQ(object->GetObjectId(), 0);
  delete object;

  try {
    registry.CreateInstance(MakeClassId("zzzz"), &init);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot create instance of class with ID: zzzz");
  }
}

}  // namespace
