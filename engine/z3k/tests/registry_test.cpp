/*
 * Drives a renderer that records its calls and checks how it hands out shared resources:
 * definitions are turned into description keys, matched without regard to letter case, loaded on
 * first use and counted by reference. Releasing a resource leaves it in the registry, and a purge
 * later removes the unreferenced ones that were used longest ago. The tests read the recorded
 * calls, the registry lists and the captured console output. Texture sharing is also replayed
 * against a simple list model that predicts order, counts and use stamps. Further tests cover the
 * key format, stored definition blocks, geometry validity, reloads and the recorder's drawing
 * callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <random>

#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "image/texture_image.h"
#include "z3k/map.h"
#include "z3k/sequent_map.h"
#include "z3k/testing/recording_renderer.h"
#include "support.h"
#include "triangle_geometry.h"

namespace {

// A small image file for texture descriptions to load.
std::string MakeImageFile(const std::string& _dir, const std::string& _name) {
  const std::string path = _dir + "/" + _name;
  image_c image(4, 4, bgr);
  image.Save(path.c_str());
  return path;
}

// An effect file with some text.
std::string MakeEffectFile(const std::string& _dir, const std::string& _name) {
  const std::string path = _dir + "/" + _name;
  // ShaderErrorTextIsLoggedAsItIs compares the source held by the resource with this exact text,
  // so the two must change together.
  test_support::WriteText(path, "technique t { pass p {} }");
  return path;
}

TEST(Registry, KeysDifferingInCaseShareOneTexture) {
  const std::string path = MakeImageFile(test_support::ScratchDir(), "Tex.png");
  std::string upper = path;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char in a path can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  recording_renderer_c r;
  testing::internal::CaptureStdout();
  // Both requests ask for sharing, so the second one only adds a reference: a count of 2 with one
  // create and one load.
  texture_res_c* a = r.DefineTexture(texture_def_c(path.c_str(), bgr, false), true);
  texture_res_c* b = r.DefineTexture(texture_def_c(upper.c_str(), bgr, false), true);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->GetReferenceCount(), 2);
  EXPECT_EQ(r.Count("CreateTexture"), 1u);
  EXPECT_EQ(r.Count("LoadTexture"), 1u);
  EXPECT_EQ(r.GetTextures().size(), 1u);
  // The resource received the prepared copy, with its image.
  EXPECT_TRUE(a->GetTextureDef().IsLoaded());

  // Without sharing the same key becomes a second resource.
  testing::internal::CaptureStdout();
  // With sharing off, the registry is not searched for the key, so one key can own several
  // entries. Later shared requests then take the first of them in registry order.
  texture_res_c* c = r.DefineTexture(texture_def_c(path.c_str(), bgr, false), false);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(c, a);
  EXPECT_EQ(r.Count("CreateTexture"), 2u);
}

TEST(Registry, EveryDefinePurgesTheShaderRegistryToSixteen) {
  const std::string dir = test_support::ScratchDir();
  recording_renderer_c r;
  std::vector<shader_res_c*> shaders;
  // Each shader keeps its reference while the loop runs, so however many are registered, a purge
  // finds nothing it may release here.
  for (int i = 0; i < 20; ++i) {
    const std::string path = MakeEffectFile(dir, "e" + std::to_string(i) + ".fx");
    shaders.push_back(r.DefineShader(effect_ref_c(path.c_str()), true));
  }
  for (shader_res_c* s : shaders) {
    ASSERT_NE(s, nullptr);
    // Dropping a reference does not change the use stamp, so the age order stays the order of
    // definition, 0 to 19.
    ReleaseShaderResource(s);
  }
  // Requesting shader 1 again makes it the most recent.
  shader_res_c* again = r.DefineShader(effect_ref_c((dir + "/E1.FX").c_str()), true);
  ASSERT_EQ(again, shaders[1]);
  ReleaseShaderResource(again);
  // Twenty shaders were unreferenced when shader 1 was asked for again, more than the limit of 16,
  // yet nothing went. A request answered by an existing resource does not purge; one that
  // registers a new resource does.
  EXPECT_EQ(r.Count("ReleaseShader"), 0u);

  // A font definition (any kind) releases the four oldest unreferenced shaders: 0, 2, 3, 4.
  ASSERT_NE(r.DefineFont(font_def_c("Arial", 7.0f), true), nullptr);
  // The recorder writes the call name, a space and the resource's key. "ReleaseShader " is 14
  // characters long, so substr(14) leaves just the key, in the order of release.
  std::vector<std::string> released;
  for (const std::string& line : r.calls)
    if (line.rfind("ReleaseShader ", 0) == 0) released.push_back(line.substr(14));
  ASSERT_EQ(released.size(), 4u);
  const char* expected[] = {"e0.fx", "e2.fx", "e3.fx", "e4.fx"};
  // The leading slash and closing quote pin the whole file name, so e2.fx cannot be mistaken for
  // e12.fx.
  for (int i = 0; i < 4; ++i) EXPECT_NE(released[i].find(std::string("/") + expected[i] + "\""), std::string::npos);
  EXPECT_EQ(r.GetShaders().size(), 16u);

  // With 16 left nothing more goes.
  ASSERT_NE(r.DefineFont(font_def_c("Arial", 8.0f), true), nullptr);
  // Size 8 makes a key different from the earlier size 7. The same font would have been shared and
  // would not have reached the purge at all.
  EXPECT_EQ(r.Count("ReleaseShader"), 4u);
  // Referenced shaders are never released.
  r.PurgeShaders(0);
  EXPECT_EQ(r.GetShaders().size(), 0u);
  // e5.fx went with the purge to zero just above, so this request registers it anew. The reference
  // it returns is what protects it from the next purge.
  shader_res_c* held = r.DefineShader(effect_ref_c((dir + "/e5.fx").c_str()), true);
  r.PurgeShaders(0);
  ASSERT_EQ(r.GetShaders().size(), 1u);
  EXPECT_EQ(r.GetShaders()[0], held);
}

TEST(Registry, FailedLoadsAreLoggedRegisteredAndShared) {
  const std::string dir = test_support::ScratchDir();
  const std::string effect = MakeEffectFile(dir, "bad.fx");
  const std::string texture = MakeImageFile(dir, "bad.png");
  const geometry_def_c geometry = TriangleGeometry("");
  recording_renderer_c r;
  // A geometry without parts is refused before registration. This runs ahead of the failure
  // switches below, so the null comes from the definition itself and not from a failed load.
  EXPECT_EQ(r.DefineGeometry(geometry_def_c("empty"), true, false, false), nullptr);
  // From here on the recorder reports failure for each kind of load. The requests still return
  // registered resources, because a failed load is not the same as a definition that cannot be
  // prepared.
  r.shader_result = r.geometry_result = r.texture_result = r.font_result = false;

  testing::internal::CaptureStdout();
  shader_res_c* s = r.DefineShader(effect_ref_c(effect.c_str()), true);
  texture_res_c* t = r.DefineTexture(texture_def_c(texture.c_str(), bgr, false), true);
  geometry_res_c* g = r.DefineGeometry(geometry, true, true, false);
  font_res_c* f = r.DefineFont(font_def_c("Arial", 7.0f), true);
  const std::string log = testing::internal::GetCapturedStdout();
  // The lines must appear in the order of the four requests. The texture line shows 0x0x0 although
  // the image is 4 by 4, since the key describes what was asked for and not what was loaded.
  EXPECT_EQ(log, "Could not define shader [\"" + effect + "\"]\n" + "Could not define texture [\"" + texture +
                     "\" 0x0x0 f:3 m:0 c:0]\n" +
                     "Could not define geometry [\"(Unnamed)\" p:1 w:0 i:0 n:1 c:1 uv:1]\n" +
                     "Could not define font [\"Arial\" 7 b:0 i:0 u:0 str:0 out:0 shd:0 aa:0]\n");
  ASSERT_NE(g, nullptr);
  // The trailing "1 0" are the last two arguments of DefineGeometry.
  EXPECT_EQ(r.Count("LoadGeometry \"(Unnamed)\" p:1 w:0 i:0 n:1 c:1 uv:1 1 0"), 1u);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(f, nullptr);

  // Later requests share the failed resources without another load or log line.
  testing::internal::CaptureStdout();
  EXPECT_EQ(r.DefineShader(effect_ref_c(effect.c_str()), true), s);
  EXPECT_EQ(r.DefineTexture(texture_def_c(texture.c_str(), bgr, false), true), t);
  EXPECT_EQ(r.DefineFont(font_def_c("Arial", 7.0f), true), f);
  // The third argument differs from the first request, yet the same resource comes back: the two
  // trailing flags are not part of the key.
  EXPECT_EQ(r.DefineGeometry(geometry, true, false, false), g);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r.Count("LoadShader"), 1u);
  EXPECT_EQ(r.Count("LoadTexture"), 1u);
  EXPECT_EQ(r.Count("LoadFont"), 1u);
  // A failed resource is counted like any other, one reference per request, so its callers still
  // have to release it.
  EXPECT_EQ(s->GetReferenceCount(), 2);
}

TEST(Registry, ReleaseKeepsTheResourceUntilAPurge) {
  recording_renderer_c r;
  font_res_c* f = r.DefineFont(font_def_c("Arial", 7.0f), true);
  ASSERT_NE(f, nullptr);
  ReleaseFontResource(f);
  // Releasing null is accepted and leaves the registry as it is.
  ReleaseFontResource(nullptr);
  EXPECT_EQ(f->GetReferenceCount(), 0);
  ASSERT_EQ(r.GetFonts().size(), 1u);
  // A later request revives it without loading.
  EXPECT_EQ(r.DefineFont(font_def_c("ARIAL", 7.0f), true), f);
  EXPECT_EQ(f->GetReferenceCount(), 1);
  EXPECT_EQ(r.Count("LoadFont"), 1u);

  font_res_c* other = r.DefineFont(font_def_c("Courier", 9.0f), true);
  ReleaseFontResource(other);
  // Keeping zero unreferenced fonts removes Courier, whose count is 0, while Arial survives
  // through the reference taken when it was revived.
  r.PurgeFonts(0);
  ASSERT_EQ(r.GetFonts().size(), 1u);
  EXPECT_EQ(r.GetFonts()[0], f);
  EXPECT_EQ(r.Count("ReleaseFont"), 1u);

  // Descriptions that cannot be prepared give null, log nothing and register nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(r.DefineFont(font_def_c("", 7.0f), true), nullptr);
  EXPECT_EQ(r.DefineFont(font_def_c("Arial", 0.0f), true), nullptr);
  EXPECT_EQ(r.DefineTexture(texture_def_c("", bgr, false), true), nullptr);
  // Standard output and standard error have separate capturers, so this one may open while the
  // other is active. Only the standard output has to stay empty; the error text for the missing
  // file is discarded.
  testing::internal::CaptureStderr();
  EXPECT_EQ(r.DefineShader(effect_ref_c("/no/such/effect.fx"), true), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r.GetFonts().size(), 1u);
  EXPECT_EQ(r.GetShaders().size(), 0u);
}

// Sharing gives what a walk of the registry in its order finds first, through unshared copies of a key, releases
// and purges that reorder the registry; every key stays findable however many there are.
TEST(Registry, SharingFindsTheFirstRegisteredOfAKey) {
  recording_renderer_c r;
  std::mt19937 rng(7);
  // Six spellings of three names, combined with two sizes, give six distinct keys. So few keys
  // make repeats, duplicates and revivals frequent.
  const char* faces[] = {"Arial", "ARIAL", "arial", "Courier", "COURIER", "Tahoma"};
  std::vector<font_res_c*> held;
  size_t shared = 0;
  for (int step = 0; step < 4000; ++step) {
    // Of ten values, 0 to 4 request with sharing, 5 and 6 without, 7 and 8 release, and 9 purges.
    // A release drawn while nothing is held falls through to the purge.
    const uint32_t op = rng() % 10;
    const font_def_c font(faces[rng() % 6], rng() % 2 ? 7.0f : 9.0f);
    if (op < 5) {
      const string_c key = font.GetDescription();
      font_res_c* first = nullptr;
      // The expected answer has to be found before the request, which may itself register a
      // resource and purge others. Name comparison ignores letter case, as the registry's own
      // search does.
      for (font_res_c* f : r.GetFonts())
        if (f->GetName() == key) {
          first = f;
          break;
        }
      font_res_c* got = r.DefineFont(font, true);
      if (first) {
        ASSERT_EQ(got, first) << step;
        ++shared;
      } else {
        // No entry had the key, so a new resource must have been registered, and new ones go to
        // the end of the list.
        ASSERT_EQ(got, r.GetFonts().back()) << step;
      }
      // Each entry in held stands for one reference, so the same pointer may appear many times and
      // is released once per entry.
      held.push_back(got);
    } else if (op < 7) {
      held.push_back(r.DefineFont(font, false));
    } else if (op < 9 && !held.empty()) {
      const size_t k = rng() % held.size();
      ReleaseFontResource(held[k]);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      r.PurgeFonts(rng() % 4);
    }
  }
  // These two lower bounds prove that the random run really exercised sharing and releasing;
  // without them a run that seldom did either would pass unnoticed.
  EXPECT_GT(shared, 1000u);
  EXPECT_GT(r.Count("ReleaseFont"), 100u);

  // Many keys: each found again by its letters in another case.
  for (int i = 0; i < 3000; ++i) r.DefineFont(font_def_c(string_c("Face%d", i).GetData(), 8.0f), true);
  // The fonts just defined are all still referenced, so no purge can take them and the count must
  // stay put through the lookups below.
  const size_t count = r.GetFonts().size();
  for (int i = 0; i < 3000; i += 7) {
    font_res_c* f = r.DefineFont(font_def_c(string_c("FACE%d", i).GetData(), 8.0f), true);
    ASSERT_EQ(f->GetName(), font_def_c(string_c("face%d", i).GetData(), 8.0f).GetDescription());
  }
  EXPECT_EQ(r.GetFonts().size(), count);
}

// The registry as the plain walk of a list: a request shares the first resource whose key equals its own (letter
// case ignored) or registers a new one; a purge sorts by last use, oldest first, and releases from the front.
class plain_registry_c {
 public:
  // Mirrors one registered resource. The pointer serves only for identity comparison and is not
  // owned; entries leave the list when purged, so a new resource that reuses an old address is not
  // taken for a duplicate.
  struct entry_t {
    const texture_res_c* resource;
    std::string key;
    int references;
    uint32_t last_use;
  };

  // Takes the renderer's answer to a request and checks it against the walk.
  ::testing::AssertionResult Request(const texture_def_c& _texture, bool _share, const texture_res_c* _got) {
    const std::string key = _texture.GetDescription().GetData();
    if (_share)
      for (entry_t& e : list)
        if (CompareNoCase(e.key.c_str(), key.c_str()) == 0) {
          // Count and stamp are advanced on the first match only, even if later entries have the
          // same key. Registered a, b, a with stamps 0, 1, 2, a shared request for A touches the
          // first entry and stamps it 3.
          ++e.references;
          e.last_use = uses++;
          if (_got == e.resource) return ::testing::AssertionSuccess();
          return ::testing::AssertionFailure() << key << " is not shared with its first registration";
        }
    // Reached by unshared requests and by shared ones with no match. Both must yield a pointer
    // that is not yet in the list.
    for (const entry_t& e : list)
      if (e.resource == _got) return ::testing::AssertionFailure() << key << " did not get a resource of its own";
    list.push_back({_got, key, 1, uses++});
    return ::testing::AssertionSuccess();
  }
  void Release(const texture_res_c* _resource) {
    // Resource pointers are unique in the list, so at most one entry changes. The entry stays at
    // zero references until a purge.
    for (entry_t& e : list)
      if (e.resource == _resource) --e.references;
  }
  void Purge(uint32_t _keep) {
    uint32_t unreferenced = 0;
    for (const entry_t& e : list) unreferenced += e.references < 1;
    // Returning before the sort matters: a purge with nothing to release leaves the registry order
    // untouched, and the model must do the same.
    if (unreferenced <= _keep) return;
    // Referenced entries are sorted too, so a purge can change which of several copies of a key
    // comes first and is therefore shared next.
    std::stable_sort(list.begin(), list.end(),
                     [](const entry_t& _a, const entry_t& _b) { return _a.last_use < _b.last_use; });
    // With three unreferenced entries and _keep of 1, two are due. The walk runs from the oldest
    // use, so the two oldest unreferenced entries go and referenced ones in between are kept.
    uint32_t to_release = unreferenced - _keep;
    std::vector<entry_t> kept;
    for (const entry_t& e : list) {
      if (to_release > 0 && e.references < 1) {
        --to_release;
        ++released;
      } else {
        kept.push_back(e);
      }
    }
    list = kept;
  }
  // The renderer's registry holds the same resources in the same order, with the same counts and last uses.
  void Expect(const recording_renderer_c& _renderer, const std::string& _where) const {
    const std::vector<texture_res_c*>& textures = _renderer.GetTextures();
    // A fatal assertion leaves this function at once, which keeps the loop below from indexing
    // past the shorter list.
    ASSERT_EQ(textures.size(), list.size()) << _where;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(textures[i], list[i].resource) << _where << " entry " << i;
      EXPECT_EQ(textures[i]->GetReferenceCount(), list[i].references) << _where << " " << list[i].key;
      EXPECT_EQ(textures[i]->GetLastUse(), list[i].last_use) << _where << " " << list[i].key;
    }
    EXPECT_EQ(_renderer.Count("CreateTexture"), created()) << _where;
    EXPECT_EQ(_renderer.Count("ReleaseTexture"), released) << _where;
  }
  // Whatever was created is either still listed or has been released, so the total needs no
  // counter of its own.
  size_t created() const { return list.size() + released; }

  // In registration order until a purge that releases something re-sorts it by last use.
  std::vector<entry_t> list;
  // The next stamp to give out. It matches the renderer's only if both start fresh and see the
  // same requests in the same order.
  uint32_t uses = 0;
  size_t released = 0;
};

// Image sequences bound, copied and dropped, unshared definitions and purges, each step's registry against the
// plain walk. A frame is a file name; a trailing '+' asks for mip maps, which makes another key of the same name.
TEST(Registry, SequencesShareAsThePlainWalkDoes) {
  struct step_t {
    char op;  // 'b' binds a new sequence, 'c' copies the newest, 'd' drops the oldest, 'u' defines unshared, 'p' purges
    std::vector<std::string> frames;
    // How many unreferenced textures a purge leaves; read by 'p' alone, just as frames is read by
    // 'b' and 'u' alone.
    uint32_t keep;
  };
  std::vector<std::string> many, backwards;
  // 7 and 150 share no factor, so i * 7 % 150 runs through all 150 numbers before it repeats. The
  // 300 entries therefore name 150 files twice each, 150 places apart: i = 0 and i = 150 both give
  // m0.PNG.
  for (int i = 0; i < 300; ++i) many.push_back("m" + std::to_string(i * 7 % 150) + (i % 3 ? ".png" : ".PNG"));
  backwards.assign(many.rbegin(), many.rend());
  const struct {
    const char* name;
    std::vector<step_t> steps;
  } k_cases[] = {
      {"distinct frames", {{'b', {"a", "b", "c", "d"}, 0}, {'d', {}, 0}, {'p', {}, 2}}},
      {"one image in several cases", {{'b', {"x.png", "X.PNG", "x.Png", "x.png", "x.png+", "X.png+"}, 0}}},
      {"scattered repeats, copied and dropped",
       {{'b', {"a", "b", "a", "c", "b", "a"}, 0}, {'c', {}, 0}, {'d', {}, 0}, {'p', {}, 0}, {'d', {}, 0}}},
      {"purged, then asked for again",
       {{'b', {"a", "b", "c"}, 0}, {'b', {"c", "d"}, 0}, {'d', {}, 0}, {'p', {}, 1}, {'b', {"C", "B", "a", "c+"}, 0}}},
      {"unshared copies ahead of the shared ones",
       {{'u', {"a", "b", "a"}, 0},
        {'b', {"A", "b", "a"}, 0},
        {'p', {}, 1},
        {'b', {"a", "B"}, 0},
        {'u', {"b"}, 0},
        {'d', {}, 0},
        {'p', {}, 0},
        {'b', {"b", "a"}, 0}}},
      {"many keys, half of them purged",
       {{'b', many, 0}, {'c', {}, 0}, {'b', backwards, 0}, {'d', {}, 0}, {'d', {}, 0}, {'p', {}, 40}, {'b', many, 0}}},
  };
  testing::internal::CaptureStderr();  // the files do not exist: each becomes a checkerboard, with a line
  for (const auto& c : k_cases) {
    recording_renderer_c r;
    plain_registry_c plain;
    // Copies and new sequences join at the back and drops take the front, hence a deque. Being
    // declared after the renderer, sequences left at the end of a case are destroyed, and their
    // textures released, before the renderer goes.
    std::deque<std::unique_ptr<sequent_map_c>> maps;
    auto frames_of = [](const std::vector<std::string>& _names) {
      std::vector<texture_def_c> frames;
      // The name is taken by value because the '+' marker is cut off before it is used as a file
      // name.
      for (std::string name : _names) {
        const bool mipmaps = !name.empty() && name.back() == '+';
        if (mipmaps) name.pop_back();
        frames.emplace_back(name.c_str(), bgr, mipmaps);
      }
      return frames;
    };
    // Replays into the model the requests the renderer has already answered, in frame order so
    // that the stamps agree. Time k selects frame k in these sequences. A fatal assertion here
    // ends only the lambda, not the test.
    auto bound = [&](const sequent_map_c& _map) {
      for (uint32_t k = 0; k < _map.GetFrameCount(); ++k) {
        const float time = static_cast<float>(k);
        ASSERT_TRUE(plain.Request(*_map.GetTextureDef(time), true, _map.GetTexture(time))) << c.name;
      }
    };
    int index = 0;
    for (const step_t& step : c.steps) {
      const std::string where = std::string(c.name) + ", step " + std::to_string(index++) + " " + step.op;
      if (step.op == 'b') {
        maps.push_back(std::make_unique<sequent_map_c>(frames_of(step.frames), 0, 1.0f, false, false, &r));
        bound(*maps.back());
      } else if (step.op == 'c') {
        // A copy asks for each of its frames again, so it adds its own references and stamps
        // instead of borrowing those of the original.
        maps.push_back(std::unique_ptr<sequent_map_c>(maps.back()->Clone()));
        bound(*maps.back());
      } else if (step.op == 'd') {
        // The model must be updated first, since the texture pointers are read from the sequence
        // and destroying it gives up its references.
        for (uint32_t k = 0; k < maps.front()->GetFrameCount(); ++k)
          plain.Release(maps.front()->GetTexture(static_cast<float>(k)));
        maps.pop_front();
      } else if (step.op == 'u') {
        for (const texture_def_c& frame : frames_of(step.frames)) {
          texture_res_c* t = r.DefineTexture(frame, false);
          ASSERT_TRUE(plain.Request(frame, false, t)) << where;
          // Released at once, the unshared copy stays registered with no references, where a later
          // shared request can find it or a purge can take it.
          ReleaseTextureResource(t);
          plain.Release(t);
        }
      } else {
        r.PurgeTextures(step.keep);
        plain.Purge(step.keep);
      }
      plain.Expect(r, where);
    }
  }
  testing::internal::GetCapturedStderr();
}

// Every name is one small DDS image, so that textures of any number of names cost little to load.
class one_image_loader_c : public file_loader_c {
 public:
  // The image is encoded once in memory and served for each name, so no file is read from disk.
  one_image_loader_c() {
    ofs_file_c out;
    texture_image_c(4, 4, bgra, false, false).SaveDDS(out);
    bytes.assign(out.GetData(), out.GetData() + out.GetSize());
  }
  uint32_t GetSize(const char*) override { return static_cast<uint32_t>(bytes.size()); }
  uint32_t Load(const char*, void* _buffer, uint32_t _buffer_size) override {
    // Copies no more than the caller's buffer holds and returns the number of bytes actually
    // written.
    const uint32_t n = std::min(_buffer_size, static_cast<uint32_t>(bytes.size()));
    std::memcpy(_buffer, bytes.data(), n);
    return n;
  }

 private:
  std::vector<uint8_t> bytes;
};

// A sequence of 20,000 frames over 10,000 images read by the map reader, each image named a second time 10,000
// frames later in another letter case: one resource per image, in the order of first use, with a reference and a
// use stamp for every frame that names it. (A walk of the registry per frame makes this many times slower.)
TEST(Registry, ALongSequenceSharesOneTexturePerImage) {
  constexpr int k_frames = 20000, k_images = 10000;
  std::vector<texture_def_c> frames;
  for (int k = 0; k < k_frames; ++k) {
    // The first 10,000 frames use one spelling and the rest the other. As 7919 and 10,000 share no
    // factor, each half visits every image once: frame 1 is Seq/f7919.dds and frame 10,001 is
    // seq/F7919.DDS. The largest product, about 158 million, fits an int.
    const char* format = (k / k_images) % 2 ? "seq/F%04d.DDS" : "Seq/f%04d.dds";
    frames.emplace_back(string_c(format, k * 7919 % k_images).GetData(), bgr, false);
  }
  ofs_file_c out;
  // Built without a renderer, so the only requests the recorder sees come from reading the map
  // back and from the copy.
  sequent_map_c(frames, 0, 1.0f, false, false, nullptr).Save(out);

  one_image_loader_c images;
  recording_renderer_c r;
  ifs_file_c in(out.GetData(), out.GetSize());
  std::unique_ptr<map_c> map(LoadMap(in, &r));
  // The guard turns a failed read into a null copy, so the single check below covers both
  // pointers.
  std::unique_ptr<map_c> copy(map ? map->Clone() : nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(map->GetFrameCount(), static_cast<uint32_t>(k_frames));

  // Frame j < 10,000 is the first to name its image and frame j + 10,000 the last; the copy asked again for every
  // frame, 20,000 stamps later.
  const std::vector<texture_res_c*>& textures = r.GetTextures();
  ASSERT_EQ(textures.size(), static_cast<size_t>(k_images));
  EXPECT_EQ(r.Count("CreateTexture"), static_cast<size_t>(k_images));
  EXPECT_EQ(r.Count("LoadTexture"), static_cast<size_t>(k_images));
  for (int j = 0; j < k_images; ++j) {
    const texture_res_c* t = textures[static_cast<size_t>(j)];
    EXPECT_TRUE(t->GetTextureDef().IsLoaded()) << j;
    // Two frames in the map and two in its copy name each image, which makes 4 references.
    EXPECT_EQ(t->GetReferenceCount(), 2 * k_frames / k_images) << j;
    // Stamps start at 0 and rise by one per request. Image 0 is asked for at 0, 10,000, 20,000 and
    // 30,000, so its last stamp is 30,000.
    EXPECT_EQ(t->GetLastUse(), static_cast<uint32_t>(k_frames + j + k_images)) << j;
  }
  for (int k = 0; k < k_frames; ++k) {
    const float time = static_cast<float>(k);
    ASSERT_EQ(map->GetTexture(time), textures[static_cast<size_t>(k % k_images)]) << k;
    ASSERT_EQ(copy->GetTexture(time), map->GetTexture(time)) << k;
  }
  // Map and copy each hold two references per texture; both have to go before a purge to zero can
  // empty the registry.
  map.reset();
  copy.reset();
  r.PurgeTextures(0);
  EXPECT_TRUE(r.GetTextures().empty());
  EXPECT_EQ(r.Count("ReleaseTexture"), static_cast<size_t>(k_images));
}

TEST(Registry, ShaderErrorTextIsLoggedAsItIs) {
  const std::string dir = test_support::ScratchDir();
  const std::string effect = MakeEffectFile(dir, "warn.fx");
  recording_renderer_c r;
  // The load still succeeds, so the text is logged alone, without a "Could not define" line, and
  // the resource is returned as usual.
  r.shader_errors = "warning X3206: implicit truncation\n";
  testing::internal::CaptureStdout();
  shader_res_c* s = r.DefineShader(effect_ref_c(effect.c_str()), true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning X3206: implicit truncation\n");
  ASSERT_NE(s, nullptr);
  // The resource keeps the copy with the source text.
  ASSERT_NE(s->GetEffectRef().GetSource(), nullptr);
  EXPECT_EQ(std::string(*s->GetEffectRef().GetSource()), "technique t { pass p {} }");

  // A reload loads the same resource again and keeps its count.
  r.shader_result = false;
  testing::internal::CaptureStdout();
  r.ReloadShader(s);
  // Reloading null logs nothing and loads nothing, so the total stays at two loads: the definition
  // and one reload.
  r.ReloadShader(nullptr);
  // When the load fails as well, the failure line comes first and the compiler text follows it
  // unchanged.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Could not define shader [\"" + effect + "\"]\nwarning X3206: implicit truncation\n");
  EXPECT_EQ(r.Count("LoadShader"), 2u);
  EXPECT_EQ(s->GetReferenceCount(), 1);
}

}  // namespace

namespace {

// Pins the exact key text, on which sharing, the log lines and the recorded calls all depend. A
// missing name becomes (Unnamed), and sizes print without needless decimals, 7 but 10.5.
TEST(Registry, DescriptionKeys) {
  EXPECT_EQ(std::string(effect_ref_c("fx/water.fx").GetDescription()), "\"fx/water.fx\"");
  EXPECT_EQ(std::string(effect_ref_c(nullptr).GetDescription()), "\"(Unnamed)\"");
  EXPECT_EQ(std::string(font_def_c("Arial", 7.0f).GetDescription()), "\"Arial\" 7 b:0 i:0 u:0 str:0 out:0 shd:0 aa:0");
  font_def_c styled("Courier New", 10.5f);
  styled.bold = styled.underline = 1;
  styled.shadow = 2;
  styled.antialias = 1;
  EXPECT_EQ(std::string(styled.GetDescription()), "\"Courier New\" 10.5 b:1 i:0 u:1 str:0 out:0 shd:2 aa:1");
  EXPECT_EQ(std::string(font_def_c(nullptr, 1.0f).GetDescription()),
            "\"(Unnamed)\" 1 b:0 i:0 u:0 str:0 out:0 shd:0 aa:0");
  geometry_def_c unnamed;
  unnamed.vertex_format = vertex_format_t(1, 0, 0, 1, 1, 1);
  EXPECT_EQ(std::string(unnamed.GetDescription()), "\"(Unnamed)\" p:1 w:0 i:0 n:1 c:1 uv:1");
  geometry_def_c named("hull");
  // Mostly distinct numbers, so that two fields swapped in the key would show.
  named.vertex_format = vertex_format_t(1, 2, 3, 0, 2, 8);
  EXPECT_EQ(std::string(named.GetDescription()), "\"hull\" p:1 w:2 i:3 n:0 c:2 uv:8");
}

TEST(Registry, DescriptionBlocksRoundTrip) {
  font_def_c font("Arial", 7.5f);
  font.italic = font.strikeout = font.outline = 1;
  font.shadow = 1;
  font.antialias = 2;
  effect_ref_c effect("fx/glow.fx");
  effect.SetSource(new string_c("text"));
  ofs_file_c out;
  out << font << effect;
  ifs_file_c in(out.GetData(), out.GetSize());
  font_def_c font_back;
  effect_ref_c effect_back;
  // Gives the target a source beforehand, so that the null check after reading shows it was
  // cleared and not merely absent.
  effect_back.SetSource(new string_c("old"));
  in >> font_back >> effect_back;
  EXPECT_EQ(std::string(font_back.GetDescription()), std::string(font.GetDescription()));
  EXPECT_EQ(std::string(effect_back.name), "fx/glow.fx");
  // The source is never stored, and reading drops the one held.
  EXPECT_EQ(effect_back.GetSource(), nullptr);
  ofs_file_c again;
  again << font_back << effect_back;
  // Writing the values read back must reproduce the same bytes, which also covers stored data that
  // the descriptions leave out. The sizes are compared first so that memcmp stays within both
  // buffers.
  ASSERT_EQ(again.GetSize(), out.GetSize());
  EXPECT_EQ(0, std::memcmp(again.GetData(), out.GetData(), out.GetSize()));
}

TEST(Registry, GeometryValidityAndSharedParts) {
  geometry_def_c empty("e");
  EXPECT_FALSE(empty.IsValid());
  geometry_def_c g = TriangleGeometry("g");
  EXPECT_TRUE(g.IsValid());
  EXPECT_EQ(g.GetVertexCount(), 3u);
  EXPECT_EQ(g.GetPrimitiveCount(0), 1u);
  geometry_def_c copy(g);
  ASSERT_EQ(copy.parts.size(), 1u);
  // Copying a geometry shares its parts instead of duplicating them: both definitions point at one
  // part, which therefore no longer counts as alone.
  EXPECT_EQ(copy.parts[0].Get(), g.parts[0].Get());
  EXPECT_FALSE(g.parts[0].IsAlone());
  // Only the definition's vertex format changes here, not its part, and that is enough to make the
  // geometry invalid.
  g.vertex_format.blend_indices = 3;
  EXPECT_FALSE(g.IsValid());
}

TEST(Registry, ReloadTextureKeepsCountAndStamp) {
  const std::string dir = test_support::ScratchDir();
  const std::string path = MakeImageFile(dir, "r.png");
  recording_renderer_c r;
  testing::internal::CaptureStdout();
  texture_res_c* t = r.DefineTexture(texture_def_c(path.c_str(), bgr, false), true);
  ASSERT_NE(t, nullptr);
  const uint32_t stamp = t->GetLastUse();
  // The definition above succeeds and must print nothing, since the captured output is expected to
  // hold just the one line from the failed reload.
  r.texture_result = false;
  r.ReloadTexture(t);
  r.ReloadTexture(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not define texture [\"" + path + "\" 0x0x0 f:3 m:0 c:0]\n");
  EXPECT_EQ(r.Count("LoadTexture"), 2u);
  EXPECT_EQ(r.Count("CreateTexture"), 1u);
  EXPECT_EQ(t->GetReferenceCount(), 1);
  // An unchanged stamp means a reload does not count as a use and cannot shift the texture's place
  // in the purge order.
  EXPECT_EQ(t->GetLastUse(), stamp);
}

TEST(Registry, RecordingRendererHandsListedObjectsToTheirPass) {
  recording_renderer_c r;
  std::vector<null_object_c*> lists[4];
  // Made-up addresses serve as identities; the test only compares these pointers and does not look
  // behind them.
  null_object_c* a = reinterpret_cast<null_object_c*>(0x1000);
  null_object_c* b = reinterpret_cast<null_object_c*>(0x2000);
  lists[0] = {a, b};
  lists[2] = {b};
  std::vector<std::pair<null_object_c*, int>> drawn;
  // The callback receives the index of the list as the pass. Objects come pass by pass and in list
  // order within each: a and b in pass 0, then b in pass 2.
  r.render_object = [&](null_object_c* _object, int _pass) { drawn.emplace_back(_object, _pass); };
  r.RenderScene(nullptr, {}, lists, {a});
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], std::make_pair(a, 0));
  EXPECT_EQ(drawn[1], std::make_pair(b, 0));
  EXPECT_EQ(drawn[2], std::make_pair(b, 2));
  EXPECT_EQ(r.calls.back().find("RenderScene"), 0u);
  // The record gives the length of each list and the number of visible objects. The visible a adds
  // no drawing of its own, which is why three calls were expected above.
  EXPECT_NE(r.calls.back().find("lists:2,0,1,0 visible:1"), std::string::npos);
}

}  // namespace
