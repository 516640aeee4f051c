// The effect text reader: what it reads of parameters and techniques, what it leaves for the compiler, its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "d3d9/effect_parser.h"

using namespace d3dx9;

namespace {

// Passes an explicit length, so the reader is given the end of the text by size and not by a
// terminator.
bool Parse(const std::string& _text, effect_text_t* _effect, std::string* _error) {
  return ParseEffect(_text.data(), _text.size(), _effect, _error);
}

// Shared by the next two tests, which count its parameters, states and lines; a change here means
// changing those figures too. Being a raw string, it holds its backslashes exactly as an effect
// file would.
const char* const k_effect = R"(// lit and tinted
float4x4 wvp : WorldViewProjection;
row_major float4x3 bones[20] : WORLDMATRIXARRAY;
float4 tint = {1, 0.4, 0.2, 1};
float scale < string UIName = "Scale"; float UIMin = -1.5; > = float2(2, -3);
int count = 3;
string note = "a \\ note";
texture rock < string name = "..\\tex\\rock.tga"; int width = 32; >;
sampler2D image = sampler_state { Texture = <rock>; MinFilter = Linear; AddressU[0] = Clamp; };
struct out_t { float4 p : POSITION; };
out_t vs(float4 p : POSITION) { out_t o; o.p = mul(p, wvp) * count; return o; }
float4 ps(float2 t : TEXCOORD0) : COLOR { return tex2D(image, t) * tint; }
technique lit < string author = "me"; > {
  pass opaque < string layer = "opaque"; > {
    ZEnable = true; SrcBlend = SrcAlpha; ColorWriteEnable = Red | Green;
    VertexShader = compile vs_2_0 vs();
    PixelShader = compile ps_2_0 ps();
  }
  pass { Texture[0] = <rock>; VertexShader = NULL; }
}
technique { pass p { } }
)";

TEST(EffectParser, ReadsParametersAndTechniques) {
  effect_text_t e;
  std::string error;
  ASSERT_TRUE(Parse(k_effect, &e, &error)) << error;
  ASSERT_EQ(e.parameters.size(), 8u);
  // One row per parameter, in source order. An elements value of 0 marks a plain variable, while
  // bones[20] gives 20. A matrix is stored by columns unless row_major says otherwise. The scale
  // row shows that an initialiser is not cut to the declared type: a scalar given float2(2, -3)
  // keeps both numbers.
  struct {
    const char* name;
    const char* semantic;
    effect_type_e type;
    effect_class_e klass;
    int rows, columns, elements;
    std::vector<float> value;
  } const k_expected[] = {
      {"wvp", "WorldViewProjection", k_type_float, k_class_matrix_columns, 4, 4, 0, {}},
      {"bones", "WORLDMATRIXARRAY", k_type_float, k_class_matrix_rows, 4, 3, 20, {}},
      {"tint", "", k_type_float, k_class_vector, 1, 4, 0, {1, 0.4f, 0.2f, 1}},
      {"scale", "", k_type_float, k_class_scalar, 1, 1, 0, {2, -3}},
      {"count", "", k_type_int, k_class_scalar, 1, 1, 0, {3}},
      {"note", "", k_type_string, k_class_object, 1, 1, 0, {}},
      {"rock", "", k_type_texture, k_class_object, 1, 1, 0, {}},
      {"image", "", k_type_sampler2d, k_class_object, 1, 1, 0, {}},
  };
  // Indexes both lists in step, which the size assertion above makes safe to do: a ninth parameter
  // would otherwise read past the table.
  for (size_t i = 0; i < e.parameters.size(); ++i) {
    const effect_parameter_t& p = e.parameters[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.name, k_expected[i].name);
    EXPECT_EQ(p.semantic, k_expected[i].semantic);
    EXPECT_EQ(p.type, k_expected[i].type);
    EXPECT_EQ(p.klass, k_expected[i].klass);
    EXPECT_EQ(p.rows, k_expected[i].rows);
    EXPECT_EQ(p.columns, k_expected[i].columns);
    EXPECT_EQ(p.elements, k_expected[i].elements);
    EXPECT_EQ(p.value.numbers, k_expected[i].value);
  }
  EXPECT_EQ(e.parameters[5].value.text, "a \\ note");  // escapes read as in C
  ASSERT_EQ(e.parameters[3].annotations.size(), 2u);
  // The minus sign is part of the number that is read, not a separate token left behind.
  EXPECT_EQ(e.parameters[3].annotations[1].value.numbers, std::vector<float>{-1.5f});
  ASSERT_EQ(e.parameters[6].annotations.size(), 2u);
  // The effect writes each backslash doubled, and the C++ literal here does too, so both sides
  // mean single ones.
  EXPECT_EQ(e.parameters[6].annotations[0].value.text, "..\\tex\\rock.tga");
  EXPECT_EQ(e.parameters[6].annotations[1].type, k_type_int);
  ASSERT_EQ(e.parameters[7].states.size(), 3u);
  // The angle brackets round a texture reference are dropped and just the name remains.
  EXPECT_EQ(e.parameters[7].states[0].value.text, "rock");
  // AddressU[0] is split into the state and its index, so the 0 comes from the brackets.
  EXPECT_EQ(e.parameters[7].states[2].index, 0);
  EXPECT_EQ(e.parameters[7].states[2].value.text, "Clamp");

  ASSERT_EQ(e.techniques.size(), 2u);
  const effect_technique_t& t = e.techniques[0];
  EXPECT_EQ(t.name, "lit");
  ASSERT_EQ(t.passes.size(), 2u);
  EXPECT_EQ(t.passes[0].annotations[0].value.text, "opaque");
  ASSERT_EQ(t.passes[0].states.size(), 5u);
  // The flags are joined again without the spaces that the source has round the bar.
  EXPECT_EQ(t.passes[0].states[2].value.text, "Red|Green");
  // A compile expression is taken apart: the profile and the function name are kept in separate
  // fields.
  EXPECT_EQ(t.passes[0].states[3].profile, "vs_2_0");
  EXPECT_EQ(t.passes[0].states[3].function, "vs");
  EXPECT_EQ(t.passes[1].states[0].index, 0);
  // NULL is kept as text, which tells a shader that is switched off from a compiled one.
  EXPECT_EQ(t.passes[1].states[1].value.text, "NULL");
  // The second technique has no name but still counts, and its pass is read as usual.
  EXPECT_EQ(e.techniques[1].passes[0].name, "p");
  // Lists just the functions defined in the text, in order. Calls such as mul and tex2D, and the
  // float2 constructor, stay out.
  EXPECT_EQ(e.functions, (std::vector<std::string>{"vs", "ps"}));
}

// Looks at the other result of the same parse: the text left for the compiler once effect syntax
// is taken out.
TEST(EffectParser, HandsTheCompilerPlainHlslInPlace) {
  effect_text_t e;
  std::string error;
  ASSERT_TRUE(Parse(k_effect, &e, &error)) << error;
  const std::string& text = e.program_text;
  // The search is case sensitive and covers the whole text, so even one leftover annotation or
  // sampler block containing such a word fails.
  for (const char* gone : {"technique", "sampler_state", "UIName", "string", "texture", "rock.tga", "compile"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // The sample declares count as int, yet float is expected here: the reader rewrites the type in
  // this text while the parameter itself stays k_type_int.
  for (const char* kept : {"float4x4 wvp : WorldViewProjection;", "float4 tint = {1, 0.4, 0.2, 1};", "float count = 3;",
                           "sampler2D image ", "struct out_t", "return tex2D(image, t) * tint;"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  // Lines stay where they were, so the compiler's messages point into the effect.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(k_effect, k_effect + strlen(k_effect), '\n'));
}

// Lines and columns count from 1, and an unexpected end is reported one past the last character:
// the 20 characters of "technique t { pass {" give column 21. An unterminated string or comment is
// reported where it opens. The nesting cases fix the limit at 256 levels: in "float f() {" the
// first brace is at column 11, so column 267 is the 257th.
TEST(EffectParser, ErrorsGiveLineAndColumn) {
  struct {
    std::string text;
    const char* error;
  } const k_cases[] = {
      {"float4 a\n  b;", "(2,3): error: syntax error: unexpected token 'b'"},
      {"technique t { pass { ZEnable = ; } }", "(1,32): error: syntax error: unexpected token ';'"},
      {"technique t { pass {", "(1,21): error: syntax error: unexpected end of file"},
      {"float4 f() { return 1; ", "(1,24): error: syntax error: unexpected end of file"},
      {"float a = \"open", "(1,11): error: unterminated string"},
      {"/* open", "(1,1): error: unterminated comment"},
      {"widget w;", "(1,1): error: unknown type 'widget'"},
      {"float4 f() { return (1]; }", "(1,23): error: syntax error: unexpected token ']'"},
      {"float f() {" + std::string(300, '{'), "(1,267): error: nesting too deep"},
      {"float f(" + std::string(300, '('), "(1,264): error: nesting too deep"},
      {"float a = " + std::string(300, '{'), "(1,267): error: nesting too deep"},
  };
  for (const auto& c : k_cases) {
    effect_text_t e;
    std::string error;
    EXPECT_FALSE(Parse(c.text, &e, &error)) << c.text;
    // The message ends in a newline, added here to keep the table readable. The text shown on
    // failure is cut to 40 characters because of the long nesting cases.
    EXPECT_EQ(error, std::string(c.error) + "\n") << c.text.substr(0, 40);
    // A failed parse must leave nothing half read, even where the error comes inside a technique
    // that had already begun.
    EXPECT_TRUE(e.parameters.empty() && e.techniques.empty());
  }
}

}  // namespace
