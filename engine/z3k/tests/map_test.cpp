/*
 * Checks how texture maps, fog settings and processes behave in memory and as saved bytes. Objects
 * are set through their setters, saved to an in-memory output file, and read back through an input
 * file over the same bytes; the tests then compare fields, raw bytes and the read position. The
 * position matters because records follow one another, so a reader that stops early or late spoils
 * the next record. Renderer tests use a recording renderer whose call counts and texture reference
 * counts show when maps define, share and release textures.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "saved_bytes.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/record.h"
#include "z3k/testing/recording_renderer.h"
#include "support.h"
#include "z3k/fog.h"
#include "z3k/map.h"
#include "z3k/process.h"
#include "z3k/scene.h"
#include "z3k/sequent_map.h"
#include "z3k/still_map.h"

namespace {

// Only one stdout capture may be active at a time in gtest, so actions passed here must not start
// another one.
std::string Logged(const std::function<void()>& _action) {
  testing::internal::CaptureStdout();
  _action();
  return testing::internal::GetCapturedStdout();
}

// The map body of _map as bytes, to see the stored transform and switches.
std::vector<uint8_t> Body(const map_c& _map) {
  ofs_file_c file;
  file << _map;
  return Bytes(file);
}

// The 8 skipped bytes are the four before the block's content and the four of the coordinate set.
// The transform follows as four rows of three floats, so m[r][c] has index 3 * r + c: m[3][1] is
// 10. The copy through memcpy avoids reading a float through a byte pointer.
float BodyFloat(const std::vector<uint8_t>& _body, int _index) {
  float value;
  std::memcpy(&value, _body.data() + 8 + 4 * _index, 4);
  return value;
}

// The number in each name is the position in the list, counted from 0, whatever first frame number
// the sequence is given. A test can therefore tell from the name which position was chosen.
std::vector<texture_def_c> Frames(int _count) {
  std::vector<texture_def_c> frames;
  for (int k = 0; k < _count; ++k) frames.emplace_back(string_c("seq/f%03d.png", k).GetData(), unspecified, false);
  return frames;
}

TEST(MapTest, DefaultsSwitchesAndTransform) {
  still_map_c map(texture_def_c("a.png"), nullptr);
  EXPECT_EQ(map.GetCoordinateSet(), 0);
  EXPECT_EQ(map.GetTransform(), nullptr);
  EXPECT_TRUE(map.GetWrap());
  EXPECT_TRUE(map.GetFiltered());
  EXPECT_TRUE(map.GetMipMapped());
  EXPECT_EQ(map.GetBlendMode(), 0u);
  EXPECT_EQ(map.GetFrameCount(), 1u);
  EXPECT_EQ(map.GetTexture(0.0f), nullptr);
  EXPECT_EQ(std::string(map.GetTextureDef(5.0f)->name), "a.png");

  // Setting 3 first tells a fallback to 0 apart from a setter that ignores a bad value and keeps
  // the old one.
  for (int set : {8, -1, 100}) {
    map.SetCoordinateSet(3);
    map.SetCoordinateSet(set);
    EXPECT_EQ(map.GetCoordinateSet(), 0) << set;
  }
  map.SetCoordinateSet(7);
  EXPECT_EQ(map.GetCoordinateSet(), 7);

  // Within FLT_EPSILON of the identity: not transformed, but the values are kept as given.
  matrix4x3_c m;
  m.SetIdentity();
  m.m[0][0] = 1.0f + FLT_EPSILON / 2;
  m.m[3][1] = FLT_EPSILON / 4;
  EXPECT_FALSE(map.SetTransform(&m));
  EXPECT_EQ(map.GetTransform(), nullptr);
  EXPECT_EQ(BodyFloat(Body(map), 0), 1.0f + FLT_EPSILON / 2);
  // GetTransform gives null for a near-identity matrix, so the stored value can only be seen in
  // the saved body.
  EXPECT_EQ(BodyFloat(Body(map), 10), FLT_EPSILON / 4);

  m.m[3][0] = 0.5f;
  EXPECT_TRUE(map.SetTransform(&m));
  ASSERT_NE(map.GetTransform(), nullptr);
  EXPECT_EQ(map.GetTransform()->m[3][0], 0.5f);
  // A null matrix also resets the stored values to the identity: float 9 is m[3][0], which held
  // 0.5 until now.
  EXPECT_FALSE(map.SetTransform(nullptr));
  EXPECT_EQ(map.GetTransform(), nullptr);
  EXPECT_EQ(BodyFloat(Body(map), 0), 1.0f);
  EXPECT_EQ(BodyFloat(Body(map), 9), 0.0f);

  // The blend mode is stored as its low byte; the switches and the set survive, and the copy is independent.
  map.SetBlendMode(258);
  map.SetWrap(false);
  map.SetMipMapped(false);
  ofs_file_c out;
  map.Save(out);
  ifs_file_c in(out.GetData(), out.GetSize());
  std::unique_ptr<map_c> loaded(LoadMap(in, nullptr));
  ASSERT_NE(loaded, nullptr);
  // 258 is 0x102, so its low byte is 2. The clone below never passes through a file and keeps the
  // full 258.
  EXPECT_EQ(loaded->GetBlendMode(), 2u);
  EXPECT_FALSE(loaded->GetWrap());
  EXPECT_TRUE(loaded->GetFiltered());
  EXPECT_FALSE(loaded->GetMipMapped());
  EXPECT_EQ(loaded->GetCoordinateSet(), 7);
  std::unique_ptr<map_c> clone(map.Clone());
  map.SetFiltered(false);
  EXPECT_TRUE(clone->GetFiltered());
  EXPECT_EQ(clone->GetBlendMode(), 258u);
}

TEST(MapTest, MapBodyReadsShortAndLongBlocksAndRefusesBadSets) {
  // Longer than the known items: the tail is skipped and what follows the block is read next.
  ofs_file_c file, block;
  block << 9u;  // a set out of range counts as 0
  for (int k = 0; k < 12; ++k) block << float(k);
  // In order: the transformed flag, two zeros for wrapping and filtering, mip mapping on, blend
  // mode 3, then two bytes beyond the known items.
  for (uint8_t flag : {1, 0, 0, 1, 3, 77, 78}) block << flag;
  file << block << 0xABCDu;
  ifs_file_c in(file.GetData(), file.GetSize());
  still_map_c map(texture_def_c(), nullptr);
  // A nonzero set beforehand shows that the 0 expected below comes from the read and not from the
  // default.
  map.SetCoordinateSet(5);
  in >> static_cast<map_c&>(map);
  EXPECT_EQ(map.GetCoordinateSet(), 0);
  ASSERT_NE(map.GetTransform(), nullptr);  // the stored flag holds; it is not recomputed
  EXPECT_EQ(map.GetTransform()->m[3][2], 11.0f);
  EXPECT_FALSE(map.GetWrap());
  EXPECT_FALSE(map.GetFiltered());
  EXPECT_TRUE(map.GetMipMapped());
  EXPECT_EQ(map.GetBlendMode(), 3u);
  uint32_t after = 0;
  in >> after;
  EXPECT_EQ(after, 0xABCDu);

  // A block that ends after the set keeps every other field.
  ofs_file_c short_file, short_block;
  short_block << 4u;
  short_file << short_block;
  ifs_file_c short_in(short_file.GetData(), short_file.GetSize());
  still_map_c plain(texture_def_c(), nullptr);
  // 258 does not fit in the single stored byte, so finding it after the read proves that the blend
  // mode was left untouched.
  plain.SetBlendMode(258);
  short_in >> static_cast<map_c&>(plain);
  EXPECT_EQ(plain.GetCoordinateSet(), 4);
  EXPECT_EQ(plain.GetTransform(), nullptr);
  EXPECT_TRUE(plain.GetWrap());
  EXPECT_EQ(plain.GetBlendMode(), 258u);
}

TEST(MapTest, RecordsMatchTheModelAndRoundTrip) {
  const std::string path = test_support::ScratchDir() + "/maps.bin";
  // The expected bytes come from a separate Python model, so an error shared by the writer and the
  // reader cannot hide behind a clean round trip.
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/map_model.py", {path}), 0);
  const std::vector<uint8_t> expected = test_support::ReadBytes(path);

  still_map_c still(texture_def_c("maps/rock.png", dxt1, true), nullptr);
  still.SetCoordinateSet(3);
  matrix4x3_c m;
  m.SetIdentity();
  m.m[1][1] = 2.0f;
  m.m[3][0] = 0.5f;
  m.m[3][1] = 0.25f;
  still.SetTransform(&m);
  still.SetWrap(false);
  still.SetMipMapped(false);
  still.SetBlendMode(258);
  sequent_map_c sequence(Frames(3), 10, 25.0f, true, true, nullptr);
  fog_t fog;
  fog.type = 2;
  fog.red = 0.5f;
  fog.green = 0.25f;
  fog.blue = 0.125f;
  fog.near_distance = 10.0f;
  fog.far_distance = 200.0f;
  fog.last = 0.75f;

  ofs_file_c out;
  still.Save(out);
  sequence.Save(out);
  fog_t::Write(out, fog);
  ASSERT_EQ(Bytes(out), expected);

  // Read back (the still map as 258's low byte) and written again: the same bytes.
  ifs_file_c in(expected.data(), static_cast<uint32_t>(expected.size()));
  std::unique_ptr<map_c> a(LoadMap(in, nullptr));
  std::unique_ptr<map_c> b(LoadMap(in, nullptr));
  fog_t read;
  fog_t::Read(in, read);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  ASSERT_TRUE(dynamic_cast<still_map_c*>(a.get()));
  auto* loaded = dynamic_cast<sequent_map_c*>(b.get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetFrameCount(), 3u);
  EXPECT_EQ(loaded->GetFirstFrame(), 10);
  EXPECT_EQ(loaded->GetFrameRate(), 25.0f);
  EXPECT_TRUE(loaded->GetLoop() && loaded->GetPingPong());
  // 0.5 s at 25 frames per second is 12.5, which gives frame number 12; less the first number 10,
  // that is position 2.
  EXPECT_EQ(std::string(loaded->GetTextureDef(0.5f)->name), "seq/f002.png");
  EXPECT_TRUE(read == fog);
  EXPECT_EQ(read.type, 2u);
  ofs_file_c again;
  a->Save(again);
  b->Save(again);
  fog_t::Write(again, read);
  EXPECT_EQ(Bytes(again), expected);

  // Clones write what their originals write.
  std::unique_ptr<map_c> ca(a->Clone()), cb(b->Clone());
  ofs_file_c clones;
  ca->Save(clones);
  cb->Save(clones);
  fog_t::Write(clones, read);
  EXPECT_EQ(Bytes(clones), expected);
}

// The position is the whole part of time * rate, less the first frame number. Before the start it
// is 0, even when looping; past the end it stays on the last frame unless looping. Plain looping
// wraps at 4. Ping-pong wraps at 8 and runs backwards in the second half, showing both end frames
// twice: 0.56 s gives 14 - 10 = 4, hence frame 3, and 0.6 s gives 5, hence frame 2. Without
// looping the ping-pong switch has no effect, and NaN gives 0.
TEST(MapTest, FrameAtTime) {
  struct case_t {
    float time;
    bool loop, ping_pong;
    int32_t frame;
  } cases[] = {
      // Four frames from number 10 at 25 per second.
      {0.3f, false, false, 0}, {0.5f, false, false, 2},  {1.0f, false, false, 3}, {1.0f, true, false, 3},
      {1.0f, true, true, 0},   {-2.0f, true, true, 0},   {0.4f, true, true, 0},   {0.52f, false, false, 3},
      {0.56f, true, false, 0}, {0.56f, true, true, 3},   {0.68f, true, true, 0},  {0.72f, true, true, 0},
      {0.72f, true, false, 0}, {100.0f, false, true, 3}, {0.6f, true, true, 2},   {1e30f, false, false, 3},
      {-1e30f, true, true, 0}, {NAN, true, true, 0},
  };
  for (const case_t& c : cases) {
    sequent_map_c map(Frames(4), 10, 25.0f, c.loop, c.ping_pong, nullptr);
    EXPECT_EQ(map.FrameAt(c.time), c.frame) << c.time << " " << c.loop << c.ping_pong;
    // Time 0 lies before frame number 10 and so yields the first definition; adding the position
    // works because the definitions are contiguous.
    EXPECT_EQ(map.GetTextureDef(c.time), map.GetTextureDef(0.0f) + c.frame);
  }
  // Huge looping times wrap without overflow.
  sequent_map_c looping(Frames(3), -5, 1000.0f, true, false, nullptr);
  // 1e30 * 1000 is still a finite float but far outside int32_t. Only the range is checked, as the
  // exact frame is lost to rounding at this size.
  const int32_t far = looping.FrameAt(1e30f);
  EXPECT_TRUE(far >= 0 && far < 3);
}

TEST(MapTest, EmptySequenceHasNoTexture) {
  recording_renderer_c renderer;
  for (bool loop : {false, true}) {
    // With no frames there is no length to wrap by, so the looping case must return -1 before any
    // remainder is taken.
    sequent_map_c map({}, 0, 25.0f, loop, true, &renderer);
    EXPECT_EQ(map.GetFrameCount(), 0u);
    for (float t : {-1.0f, 0.0f, 7.5f}) {
      EXPECT_EQ(map.FrameAt(t), -1);
      EXPECT_EQ(map.GetTextureDef(t), nullptr);
      EXPECT_EQ(map.GetTexture(t), nullptr);
    }
    // Changing the renderer walks the frames, so an empty sequence must make no renderer call here
    // or on destruction.
    map.SetRenderer(&renderer);
  }
  EXPECT_TRUE(renderer.calls.empty());

  // A frame count larger than the body holds stops at its end.
  ofs_file_c file, body;
  // The count claims almost 2^32 frames while the body holds one. Reading must be bounded by the
  // body, not by the count.
  body << 0xFFFFFFF0u << texture_def_c("one.png");
  file << RecordTag("SQNT") << 4u << body;
  ifs_file_c in(file.GetData(), file.GetSize());
  std::unique_ptr<map_c> map(LoadMap(in, nullptr));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetFrameCount(), 1u);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
}

// LoadMap tries the still map reader first and the sequence reader second, once each. A reader
// that finds its own tag with a wrong version logs a line and skips the record; one that finds
// another tag consumes nothing. The order of the records written here is chosen to exercise each
// of these paths.
TEST(MapTest, WrongVersionsAndOtherTags) {
  still_map_c still(texture_def_c("s.png"), nullptr);
  sequent_map_c sequence(Frames(2), 0, 10.0f, false, false, nullptr);
  ofs_file_c file, junk;
  junk << 1u << 2u;
  file << RecordTag("STIL") << 4u << junk;
  sequence.Save(file);
  file << RecordTag("SQNT") << 5u << junk;
  still.Save(file);
  file << RecordTag("NULL") << 5u << junk;
  ifs_file_c in(file.GetData(), file.GetSize());
  const std::string line = "[" + std::string(in.GetName()) + "] Invalid version\n";

  // The skipped still map lets the sequence reader take the record after it.
  std::unique_ptr<map_c> first;
  EXPECT_EQ(Logged([&] { first.reset(LoadMap(in, nullptr)); }), line);
  ASSERT_TRUE(dynamic_cast<sequent_map_c*>(first.get()));
  std::unique_ptr<map_c> second;
  // Here the sequence reader does the skipping. The still map reader has already had its turn, so
  // the call returns null and the valid still map waits for the next call.
  EXPECT_EQ(Logged([&] { second.reset(LoadMap(in, nullptr)); }), line);
  EXPECT_EQ(second, nullptr);
  std::unique_ptr<map_c> third(LoadMap(in, nullptr));
  ASSERT_TRUE(dynamic_cast<still_map_c*>(third.get()));
  const uint32_t at_null = in.GetPosition();
  // An unknown tag is neither logged nor consumed, even with an odd version, which leaves the
  // record for some other reader.
  EXPECT_EQ(Logged([&] { EXPECT_EQ(LoadMap(in, nullptr), nullptr); }), "");
  EXPECT_EQ(in.GetPosition(), at_null);
  ifs_file_c empty;
  EXPECT_EQ(LoadMap(empty, nullptr), nullptr);
}

TEST(MapTest, TexturesFollowTheRenderer) {
  // The image files do not exist: each definition reports that and draws a checkerboard.
  testing::internal::CaptureStderr();
  // Both renderers are declared outside the blocks that hold the maps: the maps release their
  // textures on destruction, and the counts are read after that.
  recording_renderer_c one, two;
  {
    still_map_c map(texture_def_c("rock.png"), &one);
    texture_res_c* texture = map.GetTexture(0.0f);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(one.Count("CreateTexture"), 1u);
    EXPECT_EQ(texture->GetReferenceCount(), 1);
    {
      // A copy shares the resource through the registry.
      std::unique_ptr<map_c> clone(map.Clone());
      EXPECT_EQ(clone->GetTexture(3.0f), texture);
      EXPECT_EQ(texture->GetReferenceCount(), 2);
      EXPECT_EQ(one.Count("CreateTexture"), 1u);
    }
    EXPECT_EQ(texture->GetReferenceCount(), 1);
    // The same renderer again reloads.
    map.SetRenderer(&one);
    // One load came from the first definition and one from this reload.
    EXPECT_EQ(one.Count("LoadTexture"), 2u);
    EXPECT_EQ(map.GetTexture(0.0f), texture);
    // Another renderer: released here, defined there.
    map.SetRenderer(&two);
    // The renderer keeps the resource after its last reference is gone, which is why the old
    // pointer can still be read here.
    EXPECT_EQ(texture->GetReferenceCount(), 0);
    ASSERT_NE(map.GetTexture(0.0f), nullptr);
    EXPECT_EQ(map.GetTexture(0.0f)->GetReferenceCount(), 1);
    EXPECT_EQ(two.Count("CreateTexture"), 1u);
    map.SetRenderer(nullptr);
    EXPECT_EQ(map.GetTexture(0.0f), nullptr);
    EXPECT_EQ(two.GetTextures()[0]->GetReferenceCount(), 0);
    // Gives the map a texture again, so that the check after the block tests the release done by
    // the destructor.
    map.SetRenderer(&two);
  }
  EXPECT_EQ(two.GetTextures()[0]->GetReferenceCount(), 0);

  // One texture per frame; a loaded map defines only its stored frames.
  {
    sequent_map_c map(Frames(3), 0, 1.0f, false, false, &one);
    // The three frames join the rock texture, which is still listed although nothing refers to it.
    EXPECT_EQ(one.GetTextures().size(), 4u);
    EXPECT_NE(map.GetTexture(0.0f), map.GetTexture(1.0f));
    // At one frame per second, time 9 is past the end and holds on the last frame, position 2.
    EXPECT_EQ(map.GetTexture(2.0f), map.GetTexture(9.0f));
    ofs_file_c out;
    map.Save(out);
    ifs_file_c in(out.GetData(), out.GetSize());
    // This renderer already created a texture earlier in the test, so only the increase is
    // meaningful.
    const size_t created = two.Count("CreateTexture");
    std::unique_ptr<map_c> loaded(LoadMap(in, &two));
    EXPECT_EQ(two.Count("CreateTexture"), created + 3);
    EXPECT_EQ(loaded->GetTexture(1.0f)->GetTextureDef().name, map.GetTextureDef(1.0f)->name);
    for (texture_res_c* t : one.GetTextures()) EXPECT_LE(t->GetReferenceCount(), 1);
  }
  for (texture_res_c* t : one.GetTextures()) EXPECT_EQ(t->GetReferenceCount(), 0);
  testing::internal::GetCapturedStderr();
}

// Floats compare with a tolerance of about FLT_EPSILON, while the type must match exactly.
TEST(FogTest, EqualityAndShortBlocks) {
  fog_t a, b;
  EXPECT_EQ(a.type, 0u);
  EXPECT_EQ(a.last, 0.0f);
  a.far_distance = b.far_distance = 1.0f;
  b.far_distance += 1e-8f;
  b.near_distance = 1e-8f;
  EXPECT_TRUE(a == b);
  b.type = 1;
  EXPECT_TRUE(a != b);
  // The type is put back so that red alone decides the next comparisons.
  b.type = 0;
  b.red = 2 * FLT_EPSILON;
  EXPECT_TRUE(a != b);
  // Comparisons with NaN are false, so equality must require the difference to be within the
  // tolerance; testing for a difference beyond it would call NaN equal.
  b.red = NAN;
  EXPECT_TRUE(a != b);

  // A block that ends after the type keeps the floats.
  ofs_file_c file, block;
  // The type is stored as a single byte, so this block ends just before the floats; the far
  // distance of 1 set above must survive.
  block << uint8_t(3);
  file << block;
  ifs_file_c in(file.GetData(), file.GetSize());
  fog_t::Read(in, a);
  EXPECT_EQ(a.type, 3u);
  EXPECT_EQ(a.far_distance, 1.0f);
}

// A minimal concrete process. Save writes the bare body with nothing in front of it, which lets
// the test read it back with LoadBody.
class test_process_c : public process_c {
 public:
  using process_c::process_c;
  process_c* Clone() const override { return new test_process_c(*this); }
  void Save(ofs_file_c& _file) const override { SaveBody(_file); }
};

TEST(ProcessTest, BodyCopyAndReader) {
  scene_c scene("s", nullptr);
  test_process_c process("wind");
  ASSERT_EQ(scene.AddProcess(&process), &process);
  std::unique_ptr<process_c> copy(process.Clone());
  // A copy takes the name but not the membership: it belongs to no scene until it is added to one.
  EXPECT_EQ(copy->GetScene(), nullptr);
  // A deleted process leaves its scene's list.
  process_c* added = scene.AddProcess(process.Clone());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(scene.GetProcessCount(), 2u);
  delete added;
  EXPECT_EQ(scene.GetProcessCount(), 1u);
  EXPECT_EQ(scene.GetProcess(0), &process);
  // Removing hands the pointer back without deleting the process, which lives on the stack and is
  // saved below.
  EXPECT_EQ(scene.RemoveProcess(&process), &process);
  EXPECT_EQ(std::string(copy->GetName()), "wind");

  ofs_file_c out;
  process.Save(out);
  ifs_file_c in(out.GetData(), out.GetSize());
  EXPECT_EQ(LoadProcess(in), nullptr);
  // LoadProcess must leave the position at the start, since LoadBody reads the same bytes next.
  EXPECT_EQ(in.GetPosition(), 0u);
  // A different starting name shows that "wind" was read from the body.
  test_process_c loaded("(Unnamed)");
  loaded.LoadBody(in);
  EXPECT_EQ(std::string(loaded.GetName()), "wind");
  EXPECT_EQ(in.GetPosition(), in.GetSize());
}

}  // namespace
