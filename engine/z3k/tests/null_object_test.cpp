#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "saved_bytes.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/channel_controller.h"
#include "z3k/envelope.h"
#include "z3k/null_object.h"
#include "z3k/record.h"
#include "z3k/same_bytes.h"
#include "z3k/scene_file.h"

namespace {

// A record of _tag and _version around _body.
void AppendRecord(std::vector<uint8_t>& _out, const char (&_tag)[5], uint32_t _version,
                  const std::vector<uint8_t>& _body) {
  uint8_t head[12];
  PutLe32(head, RecordTag(_tag));
  PutLe32(head + 4, _version);
  PutLe32(head + 8, uint32_t(_body.size()));
  _out.insert(_out.end(), head, head + 12);
  _out.insert(_out.end(), _body.begin(), _body.end());
  while (_out.size() % 4) _out.push_back(0);
}

std::vector<uint8_t> NullBodyOf(const null_object_c& _object) {
  ofs_file_c body;
  _object.WriteNullFields(body);
  return Bytes(body);
}

}  // namespace

TEST(NullObject, DefaultsAndDissolve) {
  null_object_c object("a");
  EXPECT_EQ(object.GetFlags(), 0u);
  EXPECT_EQ(object.GetDissolveValue(), 0.0f);
  EXPECT_EQ(object.GetDistanceDissolveStart(), FLT_MAX);
  EXPECT_EQ(object.GetDistanceDissolveEnd(), FLT_MAX);
  EXPECT_EQ(object.GetDissolve(), 0.0f);
  EXPECT_FALSE(object.GetBoundingBox().IsValid());
  EXPECT_EQ(object.GetBoundingBox().GetMin().x, FLT_MAX);
  EXPECT_EQ(object.GetBoundingBox().GetMax().x, -FLT_MAX);

  object.SetDistanceDissolve(-5, 10);
  EXPECT_EQ(object.GetDistanceDissolveStart(), 0.0f);
  EXPECT_EQ(object.GetDistanceDissolveEnd(), 10.0f);

  // 15 units in front of a camera at the origin, fading from 10 to 20.
  entity_c camera("camera");
  camera.Update();
  object.SetPosition(vector3_c(0, 0, 15));
  object.Update();
  object.UpdateViewMatrix(&camera);
  object.SetDistanceDissolve(10, 20);
  EXPECT_EQ(object.GetDistanceDissolve(), 0.0f);  // flag 8 off
  object.SetFlag(k_render_distance_dissolve, true);
  EXPECT_FLOAT_EQ(object.GetDistanceDissolve(), 0.5f);
  object.SetDissolve(0.5f);
  EXPECT_FLOAT_EQ(object.GetDissolve(), 0.75f);
  object.SetDistanceDissolve(10, 10);
  EXPECT_EQ(object.GetDistanceDissolve(), 0.0f);
  object.SetDistanceDissolve(1, 2);
  EXPECT_EQ(object.GetDistanceDissolve(), 1.0f);

  struct {
    uint32_t mask;
    bool clip;
  } masks[] = {{0, true}, {62, true}, {63, false}, {127, false}};
  for (const auto& m : masks) {
    object.SetClipMask(m.mask);
    EXPECT_EQ(object.NeedsClipping(), m.clip) << m.mask;
  }

  object.SetVisible(true, false);
  EXPECT_EQ(object.GetFlags(), k_render_drawn | k_render_distance_dissolve);
  object.ClearAllFlags();
  EXPECT_EQ(object.GetFlags(), 0u);
}

// Every byte counts, the overlapped tail of a record that is not a whole number of lanes too; a zero and a minus
// zero, or two NaNs of one pattern, are told apart or not as bytes are.
template <size_t _size>
void ExpectSameBytesSeesEveryByte() {
  alignas(16) unsigned char a[_size + 1], b[_size + 1];
  for (size_t i = 0; i <= _size; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 37 + 1);
  // Offset by one byte, so that loads are unaligned.
  EXPECT_TRUE(SameBytes<_size>(a + 1, b + 1));
  for (size_t i = 1; i <= _size; ++i) {
    b[i] ^= 0x80;
    EXPECT_FALSE(SameBytes<_size>(a + 1, b + 1)) << _size << " bytes, byte " << i - 1;
    b[i] ^= 0x80;
  }
}

TEST(NullObject, SameBytesSeesEveryByte) {
  ExpectSameBytesSeesEveryByte<12>();
  ExpectSameBytesSeesEveryByte<16>();
  ExpectSameBytesSeesEveryByte<24>();
  ExpectSameBytesSeesEveryByte<48>();
  ExpectSameBytesSeesEveryByte<64>();
  const float zero = 0.0f, minus_zero = -0.0f;
  const float zeros[4] = {zero, zero, zero, zero}, signed_zeros[4] = {zero, zero, zero, minus_zero};
  EXPECT_FALSE(SameBytes<16>(zeros, signed_zeros));
  const float nan = std::nanf(""), nans[4] = {nan, nan, nan, nan};
  EXPECT_TRUE(SameBytes<16>(nans, nans));
}

TEST(SceneFile, NullRecordRoundTripsWithItsFields) {
  null_object_c object("a");
  ofs_file_c out;
  object.Save(out);
  std::vector<uint8_t> bytes = Bytes(out);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(GetLe32(bytes.data()), 0x4C4C554Eu);
  EXPECT_EQ(GetLe32(bytes.data() + 4), 5u);
  EXPECT_EQ(GetLe32(bytes.data() + 8), bytes.size() - 12);

  ifs_file_c in(out.GetData(), out.GetSize());
  null_object_c* loaded = LoadObject(in, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->GetName().GetData(), "a");
  EXPECT_EQ(loaded->GetFlags(), 0u);
  EXPECT_EQ(loaded->GetDissolveValue(), 0.0f);
  EXPECT_EQ(loaded->GetDistanceDissolveStart(), FLT_MAX);
  EXPECT_EQ(loaded->GetDistanceDissolveEnd(), FLT_MAX);
  EXPECT_EQ(loaded->GetEntityFlags(0xFFFFFFFFu), 0x600Cu);
  delete loaded;

  // Every stored field, a channel bound to position x included, comes back and saves to the same bytes.
  null_object_c full("full");
  full.SetPosition(vector3_c(1, 2, 3));
  full.SetRotation(euler_c(0.1f, 0.2f, 0.3f));
  full.SetScale(vector3_c(2, 2, 2));
  full.SetPivotPosition(vector3_c(0.5f, 0, 0));
  full.SetHeadingLimits(-1, 1);
  full.SetPathLookAhead(0.25f);
  full.SetTimeOffset(4);
  full.SetDissolve(0.5f);
  full.SetDistanceDissolve(10, 20);
  full.SetGroupMask(0x42);
  full.SetFlags(k_render_drawn | k_render_lit);
  ASSERT_NE(full.AddChannelById(new envelope_c("x"), 18), nullptr);
  ofs_file_c first;
  full.Save(first);
  ifs_file_c in2(first.GetData(), first.GetSize());
  null_object_c* back = null_object_c::Load(in2, nullptr);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetChannels().size(), 1u);
  EXPECT_EQ(back->GetChannels()[0]->GetChannelId(), 18u);
  EXPECT_EQ(back->GetGroupMask(), 0x42u);
  EXPECT_EQ(back->GetFlags(), k_render_drawn | k_render_lit);
  EXPECT_FLOAT_EQ(back->GetTimeOffset(), 4.0f);
  EXPECT_FLOAT_EQ(back->GetMinimumAngles().heading, -1.0f);
  ofs_file_c second;
  back->Save(second);
  EXPECT_EQ(Bytes(second), Bytes(first));
  delete back;
}

TEST(SceneFile, ReadingRulesAndFailures) {
  null_object_c object("n");
  object.SetFlags(k_render_drawn);
  const std::vector<uint8_t> body = NullBodyOf(object);

  // Empty input: nothing, and nothing logged.
  {
    testing::internal::CaptureStdout();
    ifs_file_c in;
    EXPECT_EQ(LoadObject(in, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  // A record of an unknown version, then a valid one: one line and nothing, then the object.
  {
    std::vector<uint8_t> file;
    AppendRecord(file, "NULL", 4, body);
    AppendRecord(file, "NULL", 5, body);
    ifs_file_c in(file.data(), uint32_t(file.size()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadObject(in, nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "[" + std::string(in.GetName().GetData()) + "] Invalid version\n");
    null_object_c* second = LoadObject(in, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName().GetData(), "n");
    EXPECT_EQ(second->GetFlags(), k_render_drawn);
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    delete second;
  }
  // A tag no reader takes: nothing, and the input stays where it was.
  {
    std::vector<uint8_t> file;
    AppendRecord(file, "ABCD", 1, body);
    ifs_file_c in(file.data(), uint32_t(file.size()));
    EXPECT_EQ(LoadObject(in, nullptr), nullptr);
    EXPECT_EQ(LoadObject(in, nullptr), nullptr);
    EXPECT_EQ(in.GetPosition(), 0u);
  }
  // A body that ends after the entity body keeps the defaults of the rest.
  {
    ofs_file_c entity_only;
    SaveEntityBody(entity_only, object);
    std::vector<uint8_t> file;
    AppendRecord(file, "NULL", 5, Bytes(entity_only));
    ifs_file_c in(file.data(), uint32_t(file.size()));
    null_object_c* short_one = LoadObject(in, nullptr);
    ASSERT_NE(short_one, nullptr);
    EXPECT_STREQ(short_one->GetName().GetData(), "n");
    EXPECT_EQ(short_one->GetFlags(), 0u);
    EXPECT_EQ(short_one->GetDissolveValue(), 0.0f);
    delete short_one;
  }
  // A byte count past the end: the body is what the file holds, said in one line; the input is at its end.
  {
    std::vector<uint8_t> file;
    AppendRecord(file, "NULL", 5, body);
    PutLe32(file.data() + 8, 0x7FFFFFF0u);
    ifs_file_c in(file.data(), uint32_t(file.size()));
    testing::internal::CaptureStdout();
    null_object_c* cut = LoadObject(in, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[" + std::string(in.GetName().GetData()) + "] Record NULL cut short\n");
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut->GetName().GetData(), "n");
    EXPECT_EQ(in.GetPosition(), file.size());
    delete cut;
  }
}

TEST(SceneFile, ChannelBlockStopsAtARecordOfNoControllerKind) {
  // An entity body whose channel block holds a foreign record after a valid envelope: the envelope binds, the rest
  // of the block is ignored, and the fields after the block still read.
  null_object_c object("c");
  object.SetPosition(vector3_c(7, 8, 9));
  ASSERT_NE(object.AddChannelById(new envelope_c("x"), 18), nullptr);
  ofs_file_c channels;
  channels << 0.0f;
  object.GetChannels()[0]->Save(channels);
  channels << RecordTag("JUNK") << uint32_t(1) << uint32_t(0);
  ofs_file_c entity;
  {
    ofs_file_c block;
    block << string_c("c") << channels << 7.0f << 8.0f << 9.0f;
    entity << block;
  }
  ifs_file_c in(entity.GetData(), entity.GetSize());
  null_object_c loaded("(Unnamed)");
  LoadEntityBody(in, loaded);
  EXPECT_STREQ(loaded.GetName().GetData(), "c");
  ASSERT_EQ(loaded.GetChannels().size(), 1u);
  EXPECT_FLOAT_EQ(loaded.GetPosition().z, 9.0f);
}
