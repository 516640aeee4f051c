/*
 * Checks how text type files become parameter sets in the global parameter registry, and how that
 * registry stores, finds and refuses values. Three of the tests write a small script to a scratch
 * directory, load it and read the results back by four-character id, while the other fills a set
 * directly. The registry is one object shared by all four tests, so each of them clears it at the
 * start and at the end. The last test also saves a model file and checks that loading a script
 * which names it fills the resource registry.
 */
#include "world/param_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/file_error.h"
#include "core/ofs_file.h"
#include "core/script_loader.h"
#include "error_text.h"
#include "support.h"
#include "world/resource_registry.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/null_object.h"

namespace {

// The script line "TYPE buil_ding" below lands under this same id, because only the first four
// characters count.
constexpr class_id_t k_type = MakeClassId("buil");

// Clears the shared registry on both construction and destruction, so no set leaks into or out of
// the scope that holds it.
struct type_files_t {
  type_files_t() : dir(test_support::ScratchDir()) { GetParamRegistry().Clear(); }
  ~type_files_t() { GetParamRegistry().Clear(); }
  // Writes a type file and loads it; the message of what it throws, or "" when it loads.
  std::string Write(const std::string& _text) {
    const std::string path = dir + "/types" + std::to_string(files++) + ".txt";
    test_support::WriteText(path, _text);
    return path;
  }
  // A load that throws is not rolled back: sets and values read before the bad line are still in
  // the registry when the message is returned.
  std::string Load(const std::string& _text) {
    const std::string path = Write(_text);
    try {
      GetParamRegistry().Load(path.c_str());
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  // An unknown name doesn't give null here: the registry creates an empty set for it, and the
  // getters then throw.
  param_set_c& Set(const char* _name) { return *GetParamRegistry().GetParams(k_type, MakeClassId(_name)); }

  std::string dir;
  // Gives each script its own file name, types0.txt, then types1.txt, so one fixture can load
  // several.
  int files = 0;
};

TEST(ParamTypes, Failures) {
  // Ids are cut to four characters, so speed and speed_max both become "spee" and collide. A new
  // type line also closes the open set: after "type robo", the count line has no set to go to and
  // is a syntax error.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"param big\nfloat speed 1\n", "Syntax error"},
      {"param_defaults\n", "Syntax error"},
      {"float speed 1\n", "Syntax error"},
      {"type buil\nfloat speed 1\n", "Syntax error"},
      {"type buil\nparam big\ntype robo\nint count 1\n", "Syntax error"},
      {"type buil\nparam big\nfloat speed 1\nfloat speed_max 2\n", "Can't register parameter. ID is not unique: spee"},
      {"type buil\nparam big\nscr a.txt\nstring scr b.txt\n", "Can't register parameter. ID is not unique: scr "},
      {"type buil\nparam big\nfloat speed\n", "Parameter not found!"},
      {"type\n", "Parameter not found!"},
      {"type buil\nparam\n", "Parameter not found!"},
  };
  for (const auto& c : cases) {
    // A new fixture per case, as the sets left by one failed load would otherwise be re-opened by
    // the next "param big".
    type_files_t files;
    EXPECT_EQ(files.Load(c.text), c.message) << c.text;
  }
  // Nothing is undone: the value before the failing line stays.
  type_files_t files;
  files.Load("type buil\nparam big\nfloat speed 1\nfloat speed_max 2\n");
  EXPECT_EQ(files.Set("big").GetFloat(MakeClassId("speed")), 1.0f);
  // The reader's own errors pass unchanged.
  EXPECT_THROW(GetParamRegistry().Load(files.Write("type buil\nparam big\nint n\n").c_str()), command_error_c);
  // Calls the registry directly, since the fixture's Load would turn the exception into text and
  // lose its type.
  EXPECT_THROW(GetParamRegistry().Load((files.dir + "/missing.txt").c_str()), file_error_c);
}

TEST(ParamTypes, ValuesAndBlocks) {
  type_files_t files;
  // Keywords are accepted in any case. The misspelt "flaot" line is skipped without an error,
  // while dist and scr need no type keyword in front: they are read back as a float and a string.
  ASSERT_EQ(files.Load("TYPE buil_ding\n"
                       "Param_Defaults\n"
                       "float wspd 3\n"
                       "param big\n"
                       "flaot misspelt 1\n"
                       "String name \"tall tower\"\n"
                       "int count -7\n"
                       "FLOAT mass 2.5\n"
                       "vector wdir \"1 -2 3.5\"\n"
                       "euler e \"1 2 3\"\n"
                       "color c \"255 128 0\"\n"
                       "color d \"1 0.5 0.25\"\n"
                       "dist 400\n"
                       "scr big.txt\n"
                       "type robo\n"
                       "param big\n"
                       "int count 1\n"
                       "type buil\n"
                       "param big\n"
                       "float dsst 10\n"),
            "");
  const param_set_c& set = files.Set("big");
  EXPECT_STREQ(set.GetString(MakeClassId("name")), "tall tower");
  EXPECT_EQ(set.GetInt(MakeClassId("count")), -7);
  EXPECT_EQ(set.GetFloat(MakeClassId("mass")), 2.5f);
  EXPECT_EQ(set.GetFloat(MakeClassId("dist")), 400.0f);
  // Re-opened by the second "param big": one set with both.
  EXPECT_EQ(set.GetFloat(MakeClassId("dsst")), 10.0f);
  EXPECT_STREQ(set.GetString(MakeClassId("scr ")), "big.txt");
  const vector3_c* wind = set.GetVector(MakeClassId("wdir"));
  EXPECT_EQ(wind->x, 1.0f);
  EXPECT_EQ(wind->y, -2.0f);
  EXPECT_EQ(wind->z, 3.5f);
  const euler_c* e = set.GetEuler(MakeClassId("e"));
  EXPECT_EQ(e->heading, 1.0f);
  EXPECT_EQ(e->pitch, 2.0f);
  EXPECT_EQ(e->bank, 3.0f);
  // Components given as 0 to 255 are scaled, 128 / 255 = 0.50196, while the fractions of color d
  // are kept as written.
  const vector3_c* c = set.GetColor(MakeClassId("c"));
  EXPECT_NEAR(c->x, 1.0f, 1e-6);
  EXPECT_NEAR(c->y, 0.5019608f, 1e-6);
  EXPECT_EQ(c->z, 0.0f);
  const vector3_c* d = set.GetColor(MakeClassId("d"));
  EXPECT_EQ(d->y, 0.5f);
  EXPECT_EQ(d->z, 0.25f);
  // Nine values from the first block plus dsst from the second; the "flaot" line adds none.
  EXPECT_EQ(set.GetCount(), 10u);
  // Sets are keyed by type and name together, so this count of 1 doesn't touch the -7 in buil's
  // big.
  EXPECT_EQ(GetParamRegistry().GetParams(MakeClassId("robo"), MakeClassId("big"))->GetInt(MakeClassId("count")), 1);

  // The defaults are a set of their own, never inherited.
  EXPECT_EQ(GetParamRegistry().GetDefaults(k_type)->GetFloat(MakeClassId("wspd")), 3.0f);
  EXPECT_EQ(ErrorText([&] { set.GetFloat(MakeClassId("wspd")); }),
            "Can't find parameter or parameter type imcompatible, ID: wspd");
  // dist exists but as a float, and a wrong type gives the same message as a missing id.
  EXPECT_EQ(ErrorText([&] { set.GetString(MakeClassId("dist")); }),
            "Can't find parameter or parameter type imcompatible, ID: dist");
  // Colors and vectors are both returned as vector3_c, yet they are distinct parameter types.
  // Short ids are padded with blanks, hence "c   ".
  EXPECT_EQ(ErrorText([&] { set.GetVector(MakeClassId("c")); }),
            "Can't find parameter or parameter type imcompatible, ID: c   ");
}

TEST(ParamRegistry, SetsByPair) {
  param_registry_c& registry = GetParamRegistry();
  // No fixture is used here, so the test has to clear the shared registry itself.
  registry.Clear();
  EXPECT_EQ(ErrorText([&] { registry.GetParams(0, MakeClassId("big")); }), "Proba dostepu do typu 0 lub parametru 0");
  EXPECT_EQ(ErrorText([&] { registry.GetParams(k_type, 0); }), "Proba dostepu do typu 0 lub parametru 0");
  EXPECT_EQ(ErrorText([&] { registry.GetDefaults(0); }), "Proba dostepu do typu 0");

  // The first request for a pair creates its set, and later ones return the same pointer.
  param_set_c* set = registry.GetParams(k_type, MakeClassId("new"));
  EXPECT_EQ(set->GetCount(), 0u);
  EXPECT_EQ(registry.GetParams(k_type, MakeClassId("new")), set);
  // Ids are case-sensitive, unlike the keywords in a type file.
  EXPECT_NE(registry.GetParams(k_type, MakeClassId("New")), set);
  EXPECT_NE(registry.GetDefaults(k_type), set);

  // Texts and values keep their addresses however much the set grows.
  set->AddString(MakeClassId("name"), "first");
  set->AddVector(MakeClassId("wdir"), vector3_c(1, 2, 3));
  const char* text = set->GetString(MakeClassId("name"));
  const vector3_c* vector = set->GetVector(MakeClassId("wdir"));
  // The two id ranges can't overlap, so none of the 2000 additions is refused as a duplicate.
  for (uint32_t i = 0; i < 1000; ++i) {
    set->AddFloat(0x10000000u + i, float(i));
    set->AddString(0x20000000u + i, "more");
  }
  // Compares the pointers, not the characters; the next line checks the text itself.
  EXPECT_EQ(set->GetString(MakeClassId("name")), text);
  EXPECT_STREQ(text, "first");
  EXPECT_EQ(set->GetVector(MakeClassId("wdir")), vector);
  EXPECT_EQ(vector->z, 3.0f);
  EXPECT_EQ(set->GetFloat(0x10000000u + 999), 999.0f);

  registry.Clear();
  EXPECT_EQ(registry.GetSetCount(), 0u);
  // Asking for the pair creates it again, so the set count has to be checked before this line.
  EXPECT_EQ(registry.GetParams(k_type, MakeClassId("new"))->GetCount(), 0u);
  registry.Clear();
}

TEST(ParamTypes, GeomReservesTheModel) {
  type_files_t files;
  // Has to exist before the load, which records the model in its resources.
  recording_world_systems_c systems;
  const std::string model = files.dir + "/m.z3k";
  {
    // The model is written and closed inside this block, so the file is complete before the load
    // reads it.
    null_object_c object("m");
    ofs_file_c file(model.c_str());
    object.Save(file);
    file.Close();
  }
  // Both streams are captured around the load to check that it prints nothing.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(files.Load("type buil\nparam big\ngeom " + model + "\n"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(files.Set("big").GetString(MakeClassId("geom")), model.c_str());
  ASSERT_EQ(systems.resources.GetRecordCount(), 1u);
  const resource_record_t* record = systems.resources.FindRecord(model.c_str());
  // Stops the test here on null, because the next lines dereference the record.
  ASSERT_NE(record, nullptr);
  // Loading only reserves a copy: it waits in the free list and nothing has taken it yet.
  EXPECT_EQ(record->free_copies.size(), 1u);
  EXPECT_EQ(record->taken_copies.size(), 0u);
  // A missing model fails in the file layer.
  EXPECT_NE(files.Load("type buil\nparam other\ngeom " + files.dir + "/none.z3k\n"), "");
}

}  // namespace
