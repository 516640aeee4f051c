/*
 * Checks the flare painter against a Python model and against hand-picked pixels, then the texture
 * generation that flare objects build on it. ModelPixels hands the cases to the model and cuts its
 * output into images, which ExpectNearModel compares byte by byte. Streaks draw on a state that
 * lives on between images, so images must be painted in the order in which the model gets them,
 * and tests that compare streaks call ResetFlareStreaks first. The texture tests end in savers
 * that are merely constructed and never passed to the code under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "image/image.h"
#include "image/sub_image.h"
#include "image/texture_image.h"
#include "level/flare_def.h"
#include "level/flare_image_local.h"
#include "level/flare_object.h"
#include "level/parameter.h"
#include "level_fixture.h"
#include "support.h"
#include "z3k/flare.h"

namespace {

void SetColor(float* _color, float _r, float _g, float _b) { _color[0] = _r, _color[1] = _g, _color[2] = _b; }

// One image the model paints; reset puts the streak state back first.
struct model_image_t {
  int width, height;
  format_e format;
  bool reset;
  flare_def_c def;
};

// The bgr format takes four bytes as well; its fourth byte is expected to be 0 after painting.
int BytesPerPixel(format_e _format) { return _format == grayscale ? 1 : 4; }

// Runs flare_model.py over the images; returns each one's packed pixels.
std::vector<std::vector<uint8_t>> ModelPixels(const std::vector<model_image_t>& _images) {
  const std::string dir = test_support::ScratchDir();
  std::ostringstream cases;
  // Nine digits carry every float exactly.
  cases << std::setprecision(9);
  size_t total = 0;
  for (const model_image_t& image : _images) {
    // One line per image: width, height, format, reset flag, then the definition's numbers. The
    // format goes out as the enum's integer value, so the model depends on the numbering of
    // format_e.
    cases << image.width << ' ' << image.height << ' ' << int(image.format) << ' ' << int(image.reset) << ' ';
    // The precision set above sticks to the stream, so it governs the numbers written here too.
    image.def.WriteText(cases);
    cases << '\n';
    total += size_t(image.width) * size_t(image.height) * size_t(BytesPerPixel(image.format));
  }
  test_support::WriteText(dir + "/cases.txt", cases.str());
  const std::string script = std::string(LEVEL_TEST_DIR) + "/flare_model.py";
  EXPECT_EQ(test_support::RunPython(script, {dir + "/cases.txt", dir + "/model.bin"}), 0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(dir + "/model.bin");
  std::vector<std::vector<uint8_t>> out;
  // With a wrong length the slices below would run past the end or fall on the wrong image. The
  // list comes back empty, and callers assert its size before indexing it.
  if (bytes.size() != total) {
    ADD_FAILURE() << "the model wrote " << bytes.size() << " bytes, not " << total;
    return out;
  }
  size_t at = 0;
  for (const model_image_t& image : _images) {
    const size_t n = size_t(image.width) * size_t(image.height) * size_t(BytesPerPixel(image.format));
    // The images lie back to back in the model's output without headers, so each slice is found
    // from the sizes alone.
    out.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + n));
    at += n;
  }
  return out;
}

// Copies the pixels row by row without whatever lies between the rows. For a window of 48 pixels
// on a wider canvas, that is 192 bytes from each row at four bytes a pixel.
std::vector<uint8_t> Packed(const image_c& _image) {
  const size_t row = size_t(_image.Width()) * size_t(_image.Bpp() / 8);
  std::vector<uint8_t> out;
  for (int r = 0; r < _image.Height(); ++r) {
    const uint8_t* from = _image.Data() + _image.Pitch() * size_t(r);
    out.insert(out.end(), from, from + row);
  }
  return out;
}

bool AllZero(const std::vector<uint8_t>& _bytes) {
  for (uint8_t b : _bytes)
    if (b) return false;
  return true;
}

// Every channel within 1 of the model's and at least 99.9 % of them exact.
void ExpectNearModel(const std::vector<uint8_t>& _ours, const std::vector<uint8_t>& _model, const std::string& _what) {
  // Stops here on unequal lengths, since the loop indexes both vectors by the length of the first.
  ASSERT_EQ(_ours.size(), _model.size()) << _what;
  size_t exact = 0, worst = 0;
  for (size_t i = 0; i < _ours.size(); ++i) {
    const size_t off = size_t(std::abs(int(_ours[i]) - int(_model[i])));
    exact += off == 0;
    if (off > worst) worst = off;
  }
  EXPECT_LE(worst, 1u) << _what;
  // For 128 x 128 pixels of four bytes, 65536 bytes, at least 65471 must be exact, so up to 65 may
  // be off by one.
  EXPECT_GE(double(exact), 0.999 * double(_ours.size())) << _what;
}

// The table of definitions the model is held against.
struct flare_case_t {
  const char* name;
  flare_def_c def;
  // The second of two streak images continues the first one's state.
  bool continues;
};

std::vector<flare_case_t> FlareCases() {
  std::vector<flare_case_t> cases;
  // The definition is taken by value, so def can be changed and reused for the next case without
  // touching those already added.
  auto add = [&](const char* _name, flare_def_c _def, bool _continues = false) {
    cases.push_back({_name, _def, _continues});
  };
  add("default", flare_def_c());
  flare_def_c def;
  SetColor(def.glow_color, 1.0f, 0.6f, 0.2f);
  add("glow, main colour black", def);
  // Going back to the defaults, whose colours are black, leaves just the parts set below to be
  // drawn.
  def = flare_def_c();
  SetColor(def.color, 1.0f, 0.0f, 0.0f);
  SetColor(def.glow_color, 0.0f, 0.0f, 1.0f);
  add("glow, red over blue", def);
  def = flare_def_c();
  SetColor(def.dot_color, 1.0f, 0.0f, 0.0f);
  def.dot_size = 0.5f;
  add("red dot", def);
  // Rim 0 gives the disc a sharp edge, while 0.06 is the default rim.
  for (float rim : {0.0f, 0.06f}) {
    def = flare_def_c();
    SetColor(def.disc_color, 0.2f, 0.5f, 1.0f);
    def.disc_size = 0.6f;
    def.disc_rim = rim;
    add(rim == 0.0f ? "disc, hard edge" : "disc, soft rim", def);
  }
  def = flare_def_c();
  SetColor(def.ring_color, 0.5f, 1.0f, 0.5f);
  def.ring_size = 0.6f;
  def.ring_thickness = 0.1f;
  add("ring", def);
  def = flare_def_c();
  SetColor(def.color, 1.0f, 0.9f, 0.7f);
  def.primary_rays = 4;
  def.secondary_rays = 4;
  def.primary_ray_brightness = 0.8f;
  def.secondary_ray_brightness = 0.6f;
  add("rays", def);
  def = flare_def_c();
  SetColor(def.color, 0.8f, 0.9f, 1.0f);
  def.streaks = 3;
  def.streak_brightness = 0.8f;
  add("streaks", def);
  // Must follow "streaks" directly: it repeats the definition without a reset, so it starts from
  // the state the first one left.
  add("streaks again", def, true);
  def = FlareWithEverything();
  // Stays last, because other tests fetch this definition with FlareCases().back().
  add("everything", def);
  return cases;
}

struct image_spec_t {
  int width, height;
  format_e format;
};
// Covers three formats and an image that is not square. The first entry also decides what the
// saved pictures at the end of AgreesWithModel look like.
const image_spec_t k_specs[] = {{128, 128, bgr}, {64, 32, bgra}, {128, 128, grayscale}};

}  // namespace

TEST(FlareImageTest, AgreesWithModel) {
  const std::vector<flare_case_t> cases = FlareCases();
  std::vector<model_image_t> images;
  std::vector<std::string> names;
  std::vector<image_c> ours;
  // The definitions, names and painted images are added in step, so index i means the same case in
  // all three, and later in the model's list.
  for (const image_spec_t& spec : k_specs)
    for (const flare_case_t& c : cases) {
      images.push_back({spec.width, spec.height, spec.format, !c.continues, c.def});
      names.push_back(std::string(c.name) + " at " + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                      " format " + std::to_string(int(spec.format)));
      // Matches the reset flag handed to the model for the same image. If the two differed, the
      // streak angles would part from here on.
      if (!c.continues) ResetFlareStreaks();
      ours.emplace_back(spec.width, spec.height, spec.format);
      // Every byte starts at 9, so a pixel that MakeFlare skips can't pass for a black one.
      ours.back().Fill(bgra_c(9, 9, 9, 9));
      ours.back().MakeFlare(c.def);
    }
  const std::vector<std::vector<uint8_t>> model = ModelPixels(images);
  ASSERT_EQ(model.size(), images.size());

  std::map<std::string, std::vector<uint8_t>> by_name;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::vector<uint8_t> pixels = Packed(ours[i]);
    ExpectNearModel(pixels, model[i], names[i]);
    if (images[i].format != grayscale) {
      // The fourth byte of each pixel must have gone from 9 to 0, in bgr and in bgra.
      for (size_t p = 3; p < pixels.size(); p += 4) ASSERT_EQ(pixels[p], 0) << names[i];
    }
    by_name[names[i]] = pixels;
  }
  for (const image_spec_t& spec : k_specs) {
    const std::string at = " at " + std::to_string(spec.width) + "x" + std::to_string(spec.height) + " format " +
                           std::to_string(int(spec.format));
    // The default definition has black colours throughout, so it draws nothing even though it has
    // sizes and rays.
    EXPECT_TRUE(AllZero(by_name["default" + at])) << at;
    // Grayscale takes the blue share only.
    EXPECT_EQ(AllZero(by_name["red dot" + at]), spec.format == grayscale) << at;
    EXPECT_FALSE(AllZero(by_name["everything" + at])) << at;
    // Equal definitions, but different pixels, as the second image continues from the first one's
    // streak state.
    EXPECT_NE(by_name["streaks" + at], by_name["streaks again" + at]) << at;
  }

  // A few to look at.
  const std::string dir = test_support::ScratchDir();
  // The images of the first size come first in the list, so i picks the same case from both
  // vectors.
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string file = cases[i].name;
    for (char& ch : file)
      if (ch == ' ' || ch == ',') ch = '_';
    ours[i].Save((dir + "/flare_" + file + ".png").c_str());
  }
}

TEST(FlareImageTest, CentreUnitAndRayDirections) {
  // A hard-edged disc of radius 1 reaches 63 pixels (U) from the centre at column and row 64.
  flare_def_c disc;
  SetColor(disc.disc_color, 1.0f, 1.0f, 1.0f);
  disc.disc_size = 1.0f;
  disc.disc_rim = 0.0f;
  image_c image(128, 128, bgr);
  image.MakeFlare(disc);
  // Reads the third of the four bytes of a pixel, which is red in blue, green, red order.
  auto lit = [&](int _column, int _row) {
    return image.Data()[image.Pitch() * size_t(_row) + size_t(_column) * 4 + 2];
  };
  // Columns 2 and 126 are 62 pixels from the centre and lit; 1 and 127 are 63 away, at the radius
  // itself, and dark. The rows behave the same.
  const struct {
    int column, row;
    bool lit;
  } disc_points[] = {{64, 64, true}, {126, 64, true}, {127, 64, false}, {2, 64, true},   {1, 64, false},
                     {64, 2, true},  {64, 1, false},  {64, 126, true},  {64, 127, false}};
  for (const auto& p : disc_points) EXPECT_EQ(lit(p.column, p.row) != 0, p.lit) << p.column << "," << p.row;

  // Four primary rays from a quarter turn: up, left, down and right, with the diagonals dark. Rays count y
  // upward from the top row, so their centre row is 63.
  flare_def_c rays;
  SetColor(rays.color, 1.0f, 1.0f, 1.0f);
  rays.primary_rays = 4;
  // The image still holds the disc from above. The diagonal points lie about 43 pixels from its
  // centre and would be lit if MakeFlare didn't clear the image first.
  image.MakeFlare(rays);
  // The dark points are 30 columns and 30 rows away from the ray centre at (64, 63), halfway
  // between two rays.
  const struct {
    int column, row;
    bool lit;
  } ray_points[] = {{64, 10, true},  {10, 63, true},  {64, 117, true}, {118, 63, true},
                    {94, 33, false}, {34, 33, false}, {34, 93, false}, {94, 93, false}};
  for (const auto& p : ray_points) EXPECT_EQ(lit(p.column, p.row) != 0, p.lit) << p.column << "," << p.row;
}

TEST(FlareImageTest, RefusalsAndBlackImages) {
  flare_def_c rich = FlareCases().back().def;

  // Refused after the clear.
  image_c mask(16, 16, alpha);
  // Starts with a value other than zero, so the final check proves that the clear came before the
  // exception.
  mask.Fill(bgra_c(0, 0, 0, 200));
  try {
    mask.MakeFlare(rich);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& _e) {
    EXPECT_STREQ(_e.what(), "void image_c::MakeFlare(const flare_def_c& _flare_def)");
  }
  EXPECT_TRUE(AllZero(Packed(mask)));

  // Not valid: untouched.
  struct broken_image_c : image_c {
    // A negative modulo makes the image invalid. Mend restores it afterwards so that Packed can
    // walk the rows again.
    broken_image_c() : image_c(8, 8, bgr) { modulo = -1; }
    void Mend() { modulo = 0; }
  } broken;
  std::memset(broken.Data(), 0x55, 8 * 8 * 4);
  broken.MakeFlare(rich);
  broken.Mend();
  for (uint8_t b : Packed(broken)) ASSERT_EQ(b, 0x55);
  // An image without any pixels must be let through without an exception.
  image_c().MakeFlare(rich);

  // No size, no brightness, or no radius unit: black.
  const struct {
    // NaN fails every ordered comparison, so a test for size <= 0 alone would let it pass. The
    // sides 3 x 64 and 64 x 1 show that the shorter side decides.
    const char* what;
    int width, height;
    float size, brightness;
  } black[] = {{"size 0", 32, 32, 0.0f, 1.0f},        {"brightness 0", 32, 32, 1.0f, 0.0f},
               {"size below 0", 32, 32, -1.0f, 1.0f}, {"size NaN", 32, 32, std::nanf(""), 1.0f},
               {"side 3", 3, 64, 1.0f, 1.0f},         {"side 1", 64, 1, 1.0f, 1.0f}};
  for (const auto& c : black) {
    flare_def_c def = rich;
    def.size = c.size;
    def.brightness = c.brightness;
    image_c image(c.width, c.height, bgra);
    // Starts white, so a black result means that the image was cleared and not just left alone.
    image.Fill(bgra_c(255, 255, 255, 255));
    image.MakeFlare(def);
    EXPECT_TRUE(AllZero(Packed(image))) << c.what;
  }
  // The smallest side that draws.
  image_c four(4, 4, bgr);
  four.MakeFlare(rich);
  EXPECT_FALSE(AllZero(Packed(four)));
}

TEST(FlareImageTest, PaintsInsideAWindowOnly) {
  const flare_def_c rich = FlareCases().back().def;
  image_c alone(48, 40, bgra);
  ResetFlareStreaks();
  alone.MakeFlare(rich);
  image_c canvas(80, 60, bgra);
  canvas.Fill(bgra_c(1, 2, 3, 4));
  sub_image_c window(canvas, 20, 10, 48, 40);
  // The state is reset before both paintings, or the window's streaks would get other angles than
  // those of the separate image.
  ResetFlareStreaks();
  window.MakeFlare(rich);
  EXPECT_EQ(Packed(window), Packed(alone));
  // The border around the window keeps its pixels.
  const uint8_t kept[4] = {1, 2, 3, 4};
  // Counts the untouched pixels outside columns 20 to 67 and rows 10 to 49: 4800 - 1920 = 2880 are
  // expected.
  size_t outside = 0;
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 80; ++c)
      if (r < 10 || r >= 50 || c < 20 || c >= 68)
        outside += std::memcmp(canvas.Data() + (size_t(r) * 80 + size_t(c)) * 4, kept, 4) == 0;
  EXPECT_EQ(outside, size_t(80 * 60 - 48 * 40));
}

TEST(FlareImageTest, StreakStateCarriesOver) {
  flare_def_c def;
  SetColor(def.color, 1.0f, 1.0f, 1.0f);
  def.streaks = 3;
  ResetFlareStreaks();
  // The state that ResetFlareStreaks sets. The test repeats the generator's steps by itself: the
  // first gives (19025 * 20021 + 1) % 65536 = 4294. The product of a 16-bit state and 20021 fits
  // in 32 bits.
  uint32_t expected = 0x4A51;
  image_c image(16, 16, grayscale);
  for (int round = 0; round < 2; ++round) {
    image.MakeFlare(def);
    // One step per streak, so three for each image; the second round goes on from the state the
    // first one left.
    for (int i = 0; i < 3; ++i) expected = (expected * 20021u + 1u) % 65536u;
    EXPECT_EQ(FlareStreakState(), expected);
  }
  // A set that is not drawn draws no angles.
  def.streak_brightness = 0.0f;
  image.MakeFlare(def);
  EXPECT_EQ(FlareStreakState(), expected);
}

namespace {

// Keeps what is saved in memory, and lends it to loads by the same name.
class memory_files_c : public file_saver_c, public file_loader_c {
 public:
  uint32_t GetSize(const char* _path) override { return uint32_t(Find(_path).size()); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const std::vector<uint8_t>& bytes = Find(_path);
    // Copies no more than the buffer holds and returns the count copied, which is less than the
    // file's size if the buffer is short.
    const uint32_t n = std::min(_buffer_size, uint32_t(bytes.size()));
    std::memcpy(_buffer, bytes.data(), n);
    return n;
  }
  const std::vector<uint8_t>& Find(const char* _path) const {
    auto found = files.find(_path);
    // GetSize and Load both go through here, so an unknown name makes either of them throw.
    if (found == files.end()) throw file_error_c(_path, file_error_c::does_not_exist);
    return found->second;
  }
  void Save(const char* _path, const void* _data, uint32_t _size) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(_data);
    // Saving under a name that is already there replaces the old content.
    files[_path].assign(bytes, bytes + _size);
  }
  std::map<std::string, std::vector<uint8_t>> files;
};

class failing_saver_c : public file_saver_c {
 public:
  void Save(const char* _path, const void*, uint32_t) override { throw file_error_c(_path, file_error_c::disk_full); }
};

// A flare object with a drawable entity, its texture generation asked for.
struct generating_flare_t {
  explicit generating_flare_t(renderer_c* _renderer) {
    // The entity belongs to this struct and is deleted by its destructor; the object just borrows
    // the pointer.
    flare = new flare_c(string_c("sun"), _renderer);
    object.name = "sun";
    object.entity = flare;
    SetColor(object.definition.color, 1.0f, 0.9f, 0.6f);
    SetColor(object.definition.glow_color, 1.0f, 0.5f, 0.2f);
    object.definition.primary_rays = 6;
    object.definition.streaks = 5;
    object.generate_texture = true;
  }
  ~generating_flare_t() { delete flare; }
  void Apply() {
    // Releases the parameters in a destructor because applying may throw, as
    // SaverFailureReachesCaller has it do.
    struct owned_list_t {
      ~owned_list_t() { ClearParameterList(list); }
      parameter_list_t list;
    } owned;
    // The first call fills the list from the fields and the second applies the same values again.
    // What remains is the work that applying sets off, here the texture generation.
    object.CreateParameters(owned.list, false);
    object.CreateParameters(owned.list, true);
  }
  flare_object_c object;
  flare_c* flare;
};

}  // namespace

using FlareTextureTest = level_test_c;

TEST_F(FlareTextureTest, GeneratesMipmappedDdsAndUsesIt) {
  memory_files_c saved;
  generating_flare_t sun(&renderer);
  sun.object.texture = "gen.dds";
  // ModelPixels below asks for a reset too, so both sides draw the same streak angles.
  ResetFlareStreaks();
  sun.Apply();
  ASSERT_EQ(saved.files.count("gen.dds"), 1u);
  const std::vector<uint8_t>& dds = saved.files["gen.dds"];
  ifs_file_c file(dds.data(), uint32_t(dds.size()));
  texture_image_c read(file);
  ASSERT_EQ(read.Width(), 128);
  // The levels halve from 128 down to 1: 128, 64, 32, 16, 8, 4, 2, 1.
  EXPECT_EQ(read.Levels(), 8);
  const std::vector<std::vector<uint8_t>> model = ModelPixels({{128, 128, bgr, true, sun.object.definition}});
  ASSERT_EQ(model.size(), 1u);
  ExpectNearModel(Packed(read.Image(0)), model[0], "generated texture");
  // Two black images would agree as well, so the model's must have something in it.
  EXPECT_FALSE(AllZero(model[0]));
  ASSERT_NE(sun.flare->GetColorMap(), nullptr);
  // The generated file must be loaded under the name it was saved by, and just once.
  EXPECT_EQ(renderer.Count("LoadTexture \"gen.dds\""), 1u);
}

TEST_F(FlareTextureTest, SizesAndNamesThatGenerateNothing) {
  const struct {
    int32_t size;
    const char* texture;
    bool generated;
    const char* logged;
  } cases[] = {
      {0, "gen.dds", false, ""},
      {128, "", false, "[sun] Flare texture not generated: no texture file named\n"},
      {-1, "gen.dds", false, "[sun] Flare texture size -1 out of range, no texture generated\n"},
      {4097, "gen.dds", false, "[sun] Flare texture size 4097 out of range, no texture generated\n"},
      {1024, "gen.dds", true, ""},
  };
  for (const auto& c : cases) {
    memory_files_c saved;
    generating_flare_t sun(&renderer);
    sun.object.texture_size = c.size;
    sun.object.texture = c.texture;
    sun.object.alpha_threshold = 0.25f;
    // Captures the output of Apply alone, so an empty expected text means that the apply itself
    // stayed silent.
    testing::internal::CaptureStdout();
    sun.Apply();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.logged) << c.size;
    // The flag converts to 0 or 1, the number of files expected.
    EXPECT_EQ(saved.files.size(), size_t(c.generated)) << c.size;
    // The other settings still apply.
    EXPECT_EQ(sun.flare->GetAlphaThreshold(), 0.25f) << c.size;
    if (c.generated) {
      ifs_file_c file(saved.files["gen.dds"].data(), uint32_t(saved.files["gen.dds"].size()));
      EXPECT_EQ(texture_image_c(file).Width(), c.size);
    }
  }
}

TEST_F(FlareTextureTest, SaverFailureReachesCaller) {
  failing_saver_c saver;
  generating_flare_t sun(&renderer);
  sun.object.texture = "gen.dds";
  try {
    sun.Apply();
    ADD_FAILURE() << "no exception";
  } catch (const file_error_c& _e) {
    EXPECT_EQ(_e.GetCause(), int(file_error_c::disk_full));
  }
  // Mip levels need a power of two; that refusal reaches the caller as well.
  memory_files_c saved;
  // The same object is used again after the failed apply. 100 is not a power of two, and the
  // refusal must come before anything is saved, so the map stays empty.
  sun.object.texture_size = 100;
  EXPECT_THROW(sun.Apply(), std::invalid_argument);
  EXPECT_TRUE(saved.files.empty());
}
