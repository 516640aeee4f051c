/*
 * Exercises the z3k library as a script sees it: a test registers it in the fixture's Lua state,
 * runs script text and compares the results as strings. Most tests register a null renderer, which
 * is enough for making, importing, saving, loading, cloning and deleting objects. The drawing test
 * passes a recording renderer instead and compares the calls it noted. File tests first write
 * their input into the scratch folder, where the relative names in the scripts are looked up.
 * Registration has to come before the first script that names z3k.
 */
#include "z3k/script/engine_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ofs_file.h"
#include "image/image.h"
#include "script_fixture.h"
#include "support.h"
#include "z3k/effect_ref.h"
#include "z3k/light.h"
#include "z3k/script/object_table.h"
#include "z3k/shader.h"
#include "z3k/testing/recording_renderer.h"

// A light class the engine does not know.
class outside_light_c : public light_c {
 public:
  // The string is the object's own name. The class text a script sees, "outside_light", comes from
  // the C++ type, which is declared outside the unnamed namespace so that its demangled name
  // carries no namespace prefix.
  outside_light_c() : light_c(string_c("outside")) {}
};

namespace {

// These are present with or without a renderer. The count of 10 in the first test depends on this
// list: nine functions plus the renderer field.
const char* const k_engine_functions[] = {"new",        "delete",     "clone", "import_lwo", "import_lws",
                                          "import_3ds", "import_ase", "load",  "save"};
// Registered only when a renderer is given; with a null one these names are nil.
const char* const k_render_functions[] = {
    "begin_render", "end_render", "begin_postprocess", "end_postprocess", "swap", "clear", "fill", "blend",
    "glow",         "blur"};

class EngineTable : public ScriptFixture {
 protected:
  // The value of a Lua expression as text ("nil" for nil), or the error message.
  std::string Eval(const std::string& _expression) {
    // The inner parentheses cut the expression to exactly one value. A call that returns nothing
    // thus becomes nil, where tostring without an argument would raise an error.
    const std::string error = Run("result = tostring((" + _expression + "))");
    if (!error.empty()) return error;
    lua_getglobal(state_, "result");
    // The text is copied into a std::string before the pop, since Lua may collect its own string
    // once it is off the stack.
    std::string text = lua_tostring(state_, -1);
    lua_pop(state_, 1);
    return text;
  }

  // The hand-made LightWave objects of the importer tests, written into the scratch folder.
  void WriteLightWaveCases() {
    // ASSERT_EQ leaves the enclosing function with a plain return, so this helper has to return
    // void.
    ASSERT_EQ(
        test_support::RunPython(std::string(Z3K_SCRIPT_TEST_DIR) + "/../../import/tests/writer_lwo.py", {folder_}), 0);
  }
};

TEST_F(EngineTable, WithoutARendererHoldsANullRendererAndTheNineFunctions) {
  RegisterEngineLibrary(state_, nullptr);
  // Registration must leave the Lua stack as it found it.
  EXPECT_EQ(lua_gettop(state_), 0);
  // The field holds a null pointer as userdata, not nil, so it still exists as a key and is
  // counted below.
  EXPECT_EQ(Eval("type(z3k.renderer)"), "userdata");
  lua_getglobal(state_, "z3k");
  EXPECT_EQ(LuaGetPointerField(state_, "renderer"), nullptr);
  lua_pop(state_, 1);
  for (const char* name : k_engine_functions) EXPECT_EQ(Eval(std::string("type(z3k.") + name + ")"), "function");
  for (const char* name : k_render_functions) EXPECT_EQ(Eval(std::string("z3k.") + name), "nil") << name;
  // Counting the keys catches a function added to the table but not to the list above.
  EXPECT_EQ(Eval("(function() local n = 0 for _ in pairs(z3k) do n = n + 1 end return n end)()"), "10");
}

TEST_F(EngineTable, RenderFunctionsReachTheRendererWithTheirArguments) {
  recording_renderer_c renderer;
  // The size differs from the 20 by 20 viewport set in the loop, so the two outcomes can be told
  // apart.
  renderer.SetResolution(200, 100, 0, 0);
  RegisterEngineLibrary(state_, &renderer);
  for (const char* name : k_render_functions) EXPECT_EQ(Eval(std::string("type(z3k.") + name + ")"), "function");

  // An omitted flag counts as true for clear and fill, but an explicit nil counts as false: clear
  // with a nil second argument records 0 1 1 for its three flags, and without it 1 1 1. For blend
  // and blur, omitted values come out as 0. The whole-number argument of glow is cut, not rounded,
  // so 3.9 arrives as 3.
  const struct {
    const char* script;
    const char* call;
    bool whole_target;  // the clearing functions first make the viewport the whole target
  } cases[] = {
      {"z3k.begin_render()", "BeginRender", false},
      {"z3k.end_render()", "EndRender", false},
      {"z3k.begin_postprocess()", "BeginPostprocess", false},
      {"z3k.end_postprocess()", "EndPostprocess", false},
      {"z3k.swap()", "Swap 1", false},
      {"z3k.clear({0.5, 0.25, 1})", "Clear (0.5,0.25,1) 0 1 1 1", true},
      {"z3k.clear({0, 0, 0}, nil)", "Clear (0,0,0) 0 0 1 1", true},
      {"z3k.clear({0, 0, 0}, true, false)", "Clear (0,0,0) 0 1 0 1", true},
      {"z3k.fill({1, 0, 0}, false, true, nil)", "Fill (1,0,0) 0 0 1 0", true},
      {"z3k.fill({1, 0, 0})", "Fill (1,0,0) 0 1 1 1", true},
      {"z3k.blend({0, 1, 0}, 0.5)", "Blend (0,1,0) 0.5 0 0", true},
      {"z3k.blend({0, 1, 0}, 0.25, true, 1)", "Blend (0,1,0) 0.25 1 1", true},
      {"z3k.glow(0.75, 3.9)", "Glow 0.75 3", false},
      {"z3k.blur(0.5, {1, 2}, 2, 4, true, false)", "Blur 0.5 (1,2) 2 4 1 0", false},
      {"z3k.blur(0.5, {})", "Blur 0.5 (0,0) 0 0 0 0", false},
  };
  for (const auto& c : cases) {
    renderer.calls.clear();
    // The viewport is set again for each case, because an earlier clearing function may have
    // widened it to the whole target.
    renderer.SetViewport(10, 10, 20, 20, 2.0f);
    ASSERT_EQ(Run(c.script), "") << c.script;
    // This has to be an ASSERT, as the next line reads the first entry.
    ASSERT_EQ(renderer.calls.size(), 1u) << c.script;
    EXPECT_EQ(renderer.calls[0], c.call);
    const bool whole = c.whole_target;
    EXPECT_EQ(renderer.GetViewportWidth(), whole ? 200 : 20) << c.script;
    EXPECT_EQ(renderer.GetViewportHeight(), whole ? 100 : 20) << c.script;
    // Making the viewport the whole target also puts its aspect back to 1, even though the target
    // is 200 by 100.
    EXPECT_EQ(renderer.GetViewportAspect(), whole ? 1.0f : 2.0f) << c.script;
  }

  // A colour that is not a table is Lua's own indexing error; a renderer field replaced by the script draws nothing.
  EXPECT_NE(Run("z3k.clear(5)"), "");
  renderer.calls.clear();
  // The renderer was valid at registration, so drawing nothing here shows that the functions look
  // up the field at call time and do not keep the first pointer. The replaced field causes no
  // script error either.
  EXPECT_EQ(Run("z3k.renderer = 7 z3k.clear({1, 1, 1}) z3k.swap() z3k.glow(1, 1)"), "");
  EXPECT_TRUE(renderer.calls.empty());
}

TEST_F(EngineTable, NewMakesTheListedClassesByAnyCaseAndNothingElse) {
  RegisterEngineLibrary(state_, nullptr);
  const struct {
    const char* class_name;
    const char* made;
  } cases[] = {
      {"MATERIAL", "material"},
      {"camera", "camera"},
      {"Light", "light"},
      {"bone", "bone"},
      {"null_object", "null_object"},
      {"aggregate", "aggregate"},
      {"scene", "scene"},
      {"geom_object", "geom_object"},
      {"sprite", "sprite"},
      {"anim_sprite", "anim_sprite"},
      {"flare", "flare"},
      {"emitter", "emitter"},
      {"trail", "trail"},
      {"terrain", "terrain"},
      {"mesh", "nil"},
      {"shader", "nil"},
      {"surface", "nil"},
      {"spaceship", "nil"},
  };
  // A refused class gives nil, and indexing nil would raise an error. The stand-by table with
  // class 'nil' turns that outcome into text that can be compared.
  for (const auto& c : cases) {
    const std::string made = std::string("z3k.new('") + c.class_name + "', 'Made')";
    EXPECT_EQ(Eval("(" + made + " or {class = 'nil'}).class"), c.made) << c.class_name;
    if (std::string(c.made) != "nil") {
      // Evaluating the expression again makes a second object; the name is checked on that one.
      EXPECT_EQ(Eval(made + ":name()"), "Made") << c.class_name;
    }
  }
  // A material has the material properties and none of a shader.
  EXPECT_EQ(Eval("type(z3k.new('material', 'm').diffusion)"), "function");
  // A material and a shader are both surfaces, so this guards against the shader's properties
  // being added to a material's table.
  EXPECT_EQ(Eval("z3k.new('material', 'm').bool"), "nil");
}

TEST_F(EngineTable, ImportLwoGivesNamedLayersOrTheAggregateOfAll) {
  WriteLightWaveCases();
  RegisterEngineLibrary(state_, nullptr);
  // two_layers.lwo has layers 0 ("Zero") and 2 ("Two").
  const struct {
    // Layer 1 is a gap in the file and gives nil, just as -1 and 3 do, not an error. In the
    // aggregate the objects are numbered without gaps, so layer 2 is object(1).
    const char* call;
    const char* result;
  } cases[] = {
      {"z3k.import_lwo('two_layers.lwo', 1)", "nil"},
      {"z3k.import_lwo('two_layers.lwo', -1)", "nil"},
      {"z3k.import_lwo('two_layers.lwo', 3)", "nil"},
      {"z3k.import_lwo('two_layers.lwo', 0).class", "geom_object"},
      {"z3k.import_lwo('two_layers.lwo', 2):meshes() > 0", "true"},
      {"z3k.import_lwo('two_layers.lwo').class", "aggregate"},
      {"z3k.import_lwo('two_layers.lwo'):name()", "two_layers"},
      {"z3k.import_lwo('two_layers.lwo'):objects()", "2"},
      {"z3k.import_lwo('two_layers.lwo'):object(1):name()", "Two"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;
}

TEST_F(EngineTable, EachImportTakesOnlyFilesItsProbeAccepts) {
  WriteLightWaveCases();
  WriteFile("scene.lws", "LWSC\n3\n\nFirstFrame 1\nLastFrame 60\n");
  WriteFile("export.ase", "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"made by hand\"\n");
  test_support::WriteBytes(folder_ + "/empty.3ds", {0x4d, 0x4d, 0x06, 0, 0, 0});
  RegisterEngineLibrary(state_, nullptr);
  const char* const files[] = {"two_layers.lwo", "scene.lws", "empty.3ds", "export.ase"};
  const char* const functions[] = {"import_lwo", "import_lws", "import_3ds", "import_ase"};
  // All 16 pairs of file and function are tried; only the four where both indexes match may give
  // an object.
  for (size_t f = 0; f < 4; ++f)
    for (size_t i = 0; i < 4; ++i) {
      const std::string call = std::string("z3k.") + functions[i] + "('" + files[f] + "')";
      // On the diagonal only the first importer, the LightWave object one, gives an aggregate; the
      // other three give scenes.
      const char* expect = f != i ? "nil" : i == 0 ? "aggregate" : "scene";
      // A rejected file leaves nothing allocated (the leak check of the sanitizer build sees to it).
      EXPECT_EQ(Eval("(" + call + " or {class = 'nil'}).class"), expect) << call;
      // The importers name what they fill after the file.
      const std::string stem = std::string(files[f]).substr(0, std::string(files[f]).find('.'));
      // The name can be asked only for a matching pair, since the others return nil and a method
      // call on nil would fail.
      if (f == i) {
        EXPECT_EQ(Eval(call + ":name()"), stem) << call;
      }
    }
}

TEST_F(EngineTable, SaveAndLoadRoundTripEveryKind) {
  WriteLightWaveCases();
  RegisterEngineLibrary(state_, nullptr);
  // One file is written for each kind, and everything is loaded back in later scripts. The light's
  // intensity is changed first so that the check covers a stored value as well as the class.
  ASSERT_EQ(Run("local l = z3k.new('light', 'Lamp') l:intensity(0.25) z3k.save(l, 'lamp.z3k')\n"
                "z3k.save(z3k.import_lwo('two_layers.lwo', 2):mesh(0), 'mesh.z3k')\n"
                "z3k.save(z3k.new('camera', 'Eye'), 'eye.z3k')\n"
                "z3k.save(z3k.new('bone', 'Arm'), 'arm.z3k')\n"
                "z3k.save(z3k.new('material', 'Skin'), 'skin.z3k')\n"
                "z3k.save(z3k.import_lwo('two_layers.lwo'), 'layers.z3k')"),
            "");
  {
    // A shader is saved from C++ because z3k.new does not make one. The file is closed before the
    // scripts below load it.
    ofs_file_c file("glow.z3k");
    shader_c("Glow", effect_ref_c("glow.fx"), nullptr).Save(file);
    file.Close();
  }
  // The last case shows that load answers nil for an existing file of a foreign format, whereas a
  // missing file raises an error.
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"z3k.load('lamp.z3k').class", "light"},   {"z3k.load('lamp.z3k'):intensity()", "0.25"},
      {"z3k.load('mesh.z3k').class", "mesh"},    {"z3k.load('eye.z3k'):name()", "Eye"},
      {"z3k.load('arm.z3k').class", "bone"},     {"z3k.load('skin.z3k').class", "material"},
      {"z3k.load('layers.z3k'):objects()", "2"}, {"z3k.load('glow.z3k').class", "shader"},
      {"z3k.load('two_layers.lwo')", "nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;
  // The class text alone would not prove that the shader's own properties were added to the loaded
  // object's table.
  for (const char* name : {"bool", "int", "float", "color", "vec2", "vec3"})
    EXPECT_EQ(Eval(std::string("type(z3k.load('glow.z3k').") + name + ")"), "function") << name;
  // A clone is a separate object of the same kind.
  EXPECT_EQ(Eval("(function() local a = z3k.load('layers.z3k') local b = z3k.clone(a) z3k.delete(a) "
                 "return b:objects() end)()"),
            "2");
  EXPECT_EQ(Eval("z3k.clone(z3k.load('lamp.z3k')):intensity()"), "0.25");
}

TEST_F(EngineTable, SaveOfAClassTheEngineDoesNotKnowWritesNothing) {
  RegisterEngineLibrary(state_, nullptr);
  // The light lives on the C++ stack, so a delete that went through would free memory that was
  // never allocated with new.
  outside_light_c light;
  SetGlobal("outside", LuaPushLight, static_cast<light_c*>(&light));
  EXPECT_EQ(Eval("outside.class"), "outside_light");
  // Save and delete pass over the unknown class without raising an error.
  EXPECT_EQ(Run("z3k.save(outside, 'outside.z3k') z3k.delete(outside)"), "");
  EXPECT_EQ(Eval("z3k.clone(outside)"), "nil");
  // An empty folder shows that save turns the class away before it creates the file.
  EXPECT_TRUE(test_support::FolderEntries(folder_).empty());
  EXPECT_TRUE(IsLiveScriptObject(&light));
}

TEST_F(EngineTable, DeleteLeavesOwnersWholeAndDeadTablesAreRefused) {
  WriteLightWaveCases();
  RegisterEngineLibrary(state_, nullptr);
  // The mesh is fetched while its owner is still object 1; deleting the child moves that owner to
  // index 0. The second delete of the child must do nothing, as its table already refers to a dead
  // object.
  ASSERT_EQ(Run("group = z3k.import_lwo('two_layers.lwo')\n"
                "child = group:object(0)\n"
                "mesh = group:object(1):mesh(0)\n"
                "z3k.delete(child)\n"
                "z3k.delete(child)\n"
                "z3k.delete(mesh)\n"
                "z3k.save(group, 'group.z3k')\n"),
            "");
  EXPECT_EQ(Eval("group:objects()"), "1");
  EXPECT_EQ(Eval("z3k.load('group.z3k'):objects()"), "1");
  EXPECT_EQ(Eval("z3k.load('group.z3k'):object(0):name()"), "Two");
  // A fresh import supplies the original mesh count, so the test does not depend on how many
  // meshes the layer has.
  EXPECT_EQ(Eval("group:object(0):meshes()"), Eval("z3k.import_lwo('two_layers.lwo', 2):meshes() - 1"));
  // Deleting a dead table is quiet, but calling its methods, cloning it or saving it must raise
  // the error.
  for (const char* use : {"child:name()", "mesh:name()", "z3k.clone(child)", "z3k.save(mesh, 'x.z3k')"})
    EXPECT_NE(Run(use).find("object used after it was deleted"), std::string::npos) << use;

  // What an object held goes with it.
  ASSERT_EQ(Run("part = group:object(0) z3k.delete(group)"), "");
  // The part was never deleted by itself; it died with the group that owned it.
  EXPECT_NE(Run("part:name()"), "");
  // Dead objects, a table without an object and a table whose this field is a number are all
  // ignored by delete.
  EXPECT_EQ(Run("z3k.delete(part) z3k.delete(group) z3k.delete({}) z3k.delete({this = 5, class = 'light'})"), "");

  // A quarter of a terrain belongs to its root, which alone deletes it.
  image_c heights(33, 33, grayscale);
  heights.Save("height.png");
  ASSERT_EQ(Run("land = z3k.new('terrain', 'Land') land:height_map('height.png', {0, 0, 0}, {64, 8, 64})\n"
                "quad = land:quad('top_left') z3k.delete(quad)"),
            "");
  // Asking the quad for its name proves that it is still alive after the delete aimed at it.
  EXPECT_EQ(Eval("land:quad('top_left') ~= nil and quad:name() ~= nil"), "true");
  ASSERT_EQ(Run("z3k.delete(land)"), "");
  EXPECT_NE(Run("quad:name()"), "");

  // A table whose "class" lies about its object leaves the object alone.
  ASSERT_EQ(Run("lamp = z3k.new('light', 'Lamp') liar = {this = lamp.this, class = 'camera'} z3k.delete(liar)"), "");
  // The liar shares the lamp's pointer but claims to be a camera, so delete finds no match and the
  // lamp must still answer.
  EXPECT_EQ(Eval("lamp:name()"), "Lamp");
}

TEST_F(EngineTable, NativeErrorsBecomeScriptErrors) {
  RegisterEngineLibrary(state_, nullptr);
  for (const char* call : {"z3k.load('missing.z3k')", "z3k.import_lwo('missing.lwo')", "z3k.import_ase('missing')"}) {
    const std::string error = Run(call);
    EXPECT_NE(error.find("missing"), std::string::npos) << call << ": " << error;
    // A native error must reach the script as a single line that names the file.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
