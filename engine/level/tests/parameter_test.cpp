/*
 * Checks the parameter classes and their list functions on their own, with no scene around them.
 * AllTypes builds one parameter of each type, and the tests write that list to an in-memory chunk
 * file and read it back, format it as text, or merge it into another list. The last test covers
 * the binding between an object's fields and its parameters, where a flag decides whether the
 * fields fill the list or the list fills the fields. The lists hold raw pointers, and each test
 * clears its local ones before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/chunk_saver.h"
#include "level/control_point_object.h"
#include "level/parameter.h"

namespace {

std::string Text(const parameter_c& _parameter) {
  char buffer[256];
  _parameter.ToText(buffer, sizeof(buffer));
  return buffer;
}

// Every type, with values and ranges that differ from the defaults.
parameter_list_t AllTypes() {
  parameter_list_t list;
  auto* f = new parameter_float_c();
  f->name = "F";
  f->value = 2.5f;
  f->SetRange(-1.5, 7.25);
  auto* b = new parameter_bool_c();
  b->name = "B";
  b->value = true;
  auto* i = new parameter_int_c();
  i->name = "I";
  i->value = -42;
  // An integer range is cut toward zero: 100.9 is kept as 100 and -100.9 as -100, which the round
  // trip checks.
  i->SetRange(-100.9, 100.9);
  auto* s = new parameter_string_c();
  s->name = "S";
  s->value = "text";
  auto* c = new parameter_color_c();
  c->name = "C";
  c->red = 0.5f;
  c->green = 1.0f;
  auto* file = new parameter_file_c();
  file->name = "Texture#multi";
  file->value = "a.png|b.png";
  auto* v = new parameter_vector_c();
  v->name = "V";
  v->x = 1;
  v->y = 2;
  v->z = 3;
  auto* e = new parameter_enum_c();
  e->name = "E";
  e->value = 2;
  e->names = {"Sphere", "Cylinder", "Passing Ring"};
  // The order matters: entry k has type id k + 1, and the tests reach entries by index, so list[4]
  // is the colour and list[7] the enum.
  list.assign({f, b, i, s, c, file, v, e});
  return list;
}

}  // namespace

TEST(ParameterTest, ListOfEveryTypeRoundTrips) {
  parameter_list_t list = AllTypes();
  CChunkSaver out;
  out.Open(CChunkSaver::k_write, nullptr, 0);
  out.OpenChunk("prms");
  SerializeParameterList(list, out);
  out.CloseChunk();
  std::vector<uint8_t> bytes(out.GetOutputFile()->GetData(),
                             out.GetOutputFile()->GetData() + out.GetOutputFile()->GetSize());

  CChunkSaver in;
  ASSERT_TRUE(in.Open(CChunkSaver::k_read, bytes.data(), uint32_t(bytes.size())));
  parameter_list_t read;
  ASSERT_TRUE(in.OpenChunk("prms"));
  SerializeParameterList(read, in);
  in.CloseChunk();
  ASSERT_EQ(read.size(), list.size());
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(read[k]->GetTypeId(), uint32_t(k + 1));
    EXPECT_EQ(read[k]->name, list[k]->name);
    // The enum at index 7 is left out because its names do not come back from the file: the source
    // prints "Passing Ring" and the read copy has no name to print.
    if (k != 7) {
      EXPECT_EQ(Text(*read[k]), Text(*list[k])) << k;
    }
  }
  auto* f = static_cast<parameter_float_c*>(read[0]);
  EXPECT_EQ(f->minimum, -1.5f);
  EXPECT_EQ(f->maximum, 7.25f);
  auto* i = static_cast<parameter_int_c*>(read[2]);
  EXPECT_EQ(i->minimum, -100);
  EXPECT_EQ(i->maximum, 100);
  auto* e = static_cast<parameter_enum_c*>(read[7]);
  EXPECT_EQ(e->value, 2);
  EXPECT_EQ(e->maximum, 2147483647);
  EXPECT_TRUE(e->names.empty());
  ClearParameterList(list);
  ClearParameterList(read);
}

TEST(ParameterTest, ToTextFormats) {
  parameter_list_t list = AllTypes();
  auto* f = static_cast<parameter_float_c*>(list[0]);
  f->value = 5.0f;
  EXPECT_EQ(Text(*f), "5.000000");
  // Ranges are carried, never applied.
  f->SetRange(0.0, 1.0);
  EXPECT_EQ(Text(*f), "5.000000");
  auto* b = static_cast<parameter_bool_c*>(list[1]);
  EXPECT_EQ(Text(*b), "True");
  b->value = false;
  EXPECT_EQ(Text(*b), "False");
  EXPECT_EQ(Text(*list[2]), "-42");
  // 0.5 * 255 = 127.5 is cut to 127, 1.0 gives 255, and the blue that AllTypes leaves unset prints
  // as 0, padded to three characters.
  EXPECT_EQ(Text(*list[4]), "127, 255,   0");
  EXPECT_EQ(Text(*list[6]), "1.000000, 2.000000, 3.000000");
  auto* e = static_cast<parameter_enum_c*>(list[7]);
  EXPECT_EQ(Text(*e), "Passing Ring");
  // Three names allow the values 0 to 2. One step past either end gives the placeholder text
  // instead of a read outside the list.
  for (int bad : {3, -1}) {
    e->value = bad;
    EXPECT_EQ(Text(*e), "<bad_enum_definition>") << bad;
  }
  e->value = 1;
  // A clone carries the value but not the names, so value 1, valid in the source, has no text in
  // the copy.
  parameter_c* clone = CloneParameter(*e);
  EXPECT_EQ(static_cast<parameter_enum_c*>(clone)->value, 1);
  EXPECT_EQ(Text(*clone), "<bad_enum_definition>");
  // A short buffer gets what fits.
  char small[4];
  // Four bytes hold three characters and the terminator, so "1.000000, ..." is cut to "1.0".
  list[6]->ToText(small, sizeof(small));
  EXPECT_STREQ(small, "1.0");
  delete clone;
  ClearParameterList(list);
}

TEST(ParameterTest, FactoryAndListOperations) {
  // The ids in use run from 1 to 8, and the number next to either end gives null.
  for (uint32_t id : {0u, 9u}) EXPECT_EQ(CreateParameter(id), nullptr);
  std::vector<string_c> names;
  // Empty names are kept: the doubled bar and the trailing bar each leave one, giving four names.
  // An empty text still counts as one name.
  SplitNames("a.png||b.png|", names);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_STREQ(names[0].GetData(), "a.png");
  EXPECT_EQ(names[1].GetLength(), 0u);
  EXPECT_STREQ(names[2].GetData(), "b.png");
  EXPECT_EQ(names[3].GetLength(), 0u);
  names.clear();
  SplitNames("", names);
  EXPECT_EQ(names.size(), 1u);

  parameter_list_t source = AllTypes(), target;
  auto* kept = new parameter_float_c();
  kept->name = "f";  // the source's "F", with the target's value
  kept->value = 9.0f;
  auto* dropped = new parameter_bool_c();
  dropped->name = "not in source";
  target = {kept, dropped};
  // The target ends up with the source's set of names, but where a name matches, ignoring case, it
  // keeps its own object and value. So "f" stays at 9, the entry unknown to the source goes, and
  // seven others are added.
  MergeParameterList(source, target);
  ASSERT_EQ(target.size(), source.size());
  EXPECT_EQ(target[0], kept);
  EXPECT_EQ(kept->value, 9.0f);
  EXPECT_EQ(FindParameter(target, "not in source"), nullptr);
  EXPECT_EQ(FindParameter(target, "texture#MULTI")->GetTypeId(), uint32_t(k_parameter_file));
  // With 1 as the third argument the F at index 0 is passed over, and there is no second one.
  EXPECT_EQ(FindParameter(target, "F", 1), nullptr);
  ClearParameterList(source);
  ClearParameterList(target);
  EXPECT_TRUE(target.empty());
}

TEST(ParameterTest, BindFunctionsDeclareAndApply) {
  control_point_object_c point;
  point.CreateParameters(point.parameters, false);
  // Declaring again must not add duplicates; the list still holds eight entries.
  point.CreateParameters(point.parameters, false);
  const char* expected[] = {
      "Type", "Size",  "Activation speed", "Activation order", "Activation counter", "Activation angle tolerance",
      "ID",   "Script"};
  ASSERT_EQ(point.parameters.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(point.parameters[i]->name, expected[i]);
  EXPECT_EQ(Text(*point.parameters[0]), "Sphere");
  EXPECT_EQ(static_cast<parameter_float_c*>(point.parameters[1])->maximum, 3.4028235e38f);
  // Written as a subtraction because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(static_cast<parameter_int_c*>(point.parameters[3])->minimum, -2147483647 - 1);

  // Applying a list without a setting, or with a parameter of another type under its name, leaves the field.
  parameter_list_t list;
  auto* size = new parameter_float_c();
  size->name = "SIZE";
  size->value = 4.0f;
  auto* id = new parameter_string_c();
  id->name = "ID";
  id->value = "7";
  list = {size, id};
  point.activation_speed = 2.0f;
  point.id = 3;
  // "SIZE" matches "Size" whatever the case and sets 4. The speed is not listed and stays 2, and
  // the ID is a string where an int is expected, so id stays 3. Applying adds nothing to the list
  // either.
  point.CreateParameters(list, true);
  EXPECT_EQ(point.size, 4.0f);
  EXPECT_EQ(point.activation_speed, 2.0f);
  EXPECT_EQ(point.id, 3);
  EXPECT_EQ(list.size(), 2u);
  ClearParameterList(list);

  float angles[3] = {1.5707964f, 0.0f, -0.5f};
  // The field is in radians and the parameter in degrees. Declaring turns 1.5707964 into 90;
  // applying turns the edited 180 into 3.1415927 and has to bring the untouched 90 back to its old
  // value.
  BindAnglesParameter(list, "Rotation#R", angles, false);
  auto* shown = static_cast<parameter_vector_c*>(list[0]);
  EXPECT_NEAR(shown->x, 90.0f, 1e-4);
  shown->y = 180.0f;
  BindAnglesParameter(list, "Rotation#R", angles, true);
  EXPECT_NEAR(angles[1], 3.1415927f, 1e-6);
  EXPECT_NEAR(angles[0], 1.5707964f, 1e-6);
  ClearParameterList(list);
}
