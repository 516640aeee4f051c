#include "z3k/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "field_range.h"
#include "z3k/calculator.h"
#include "z3k/record.h"

namespace {

envelope_key_t Key(float _time, float _value, uint32_t _shape) {
  envelope_key_t k;
  k.time = _time;
  k.value = _value;
  k.shape = _shape;
  return k;
}

std::unique_ptr<envelope_c> MakeEnvelope(const std::vector<envelope_key_t>& _keys, int _pre = 1, int _post = 1) {
  auto envelope = std::make_unique<envelope_c>("e");
  envelope->SetKeyCount(static_cast<uint32_t>(_keys.size()));
  for (size_t i = 0; i < _keys.size(); ++i) envelope->GetKey(static_cast<uint32_t>(i)) = _keys[i];
  envelope->SetPreBehavior(_pre);
  envelope->SetPostBehavior(_post);
  return envelope;
}

// The cubic Hermite blend of two values and two tangents at u.
float Hermite(float _v0, float _v1, float _out, float _in, float _u) {
  const float h2 = 3 * _u * _u - 2 * _u * _u * _u;
  return (1 - h2) * _v0 + h2 * _v1 + (_u * _u * _u - 2 * _u * _u + _u) * _out + (_u * _u * _u - _u * _u) * _in;
}

double Cubic(double _p0, double _p1, double _p2, double _p3, double _u) {
  const double v = 1 - _u;
  return v * v * v * _p0 + 3 * v * v * _u * _p1 + 3 * v * _u * _u * _p2 + _u * _u * _u * _p3;
}

// The Bezier curve through (time, value) control points, its parameter found finely in double precision.
double BezierAt(const double (&_x)[4], const double (&_y)[4], double _time) {
  double low = 0, high = 1;
  for (int i = 0; i < 100; ++i) {
    const double m = (low + high) / 2;
    (Cubic(_x[0], _x[1], _x[2], _x[3], m) > _time ? high : low) = m;
  }
  return Cubic(_y[0], _y[1], _y[2], _y[3], (low + high) / 2);
}

struct behaviour_case_t {
  int pre;
  int post;
  float time;
  float expected;
};

TEST(EnvelopeTest, BehavioursBeforeAndAfterTheKeys) {
  // Keys (10, 0) and (20, 10) with linear segments.
  const behaviour_case_t cases[] = {
      {1, envelope_behavior_repeat, 25, 5},
      {1, envelope_behavior_oscillate, 22, 8},
      {1, envelope_behavior_offset, 25, 15},
      {1, envelope_behavior_offset, 35, 25},
      {envelope_behavior_reset, 1, 5, 0},
      {envelope_behavior_constant, 1, 5, 0},
      {1, envelope_behavior_constant, 30, 10},
      {1, envelope_behavior_reset, 30, 0},
      {envelope_behavior_repeat, 1, 5, 5},
      {envelope_behavior_oscillate, 1, 5, 5},
      {envelope_behavior_oscillate, 1, -3, 7},
      {envelope_behavior_offset, 1, 5, -5},
      {envelope_behavior_linear, 1, 4, -6},
      {1, envelope_behavior_linear, 23, 13},
      // On a key, with the offset of the cycle.
      {1, envelope_behavior_offset, 30, 20},
      {1, envelope_behavior_repeat, 40, 0},
      {envelope_behavior_offset, 1, -10, -20},
      {1, 1, 20, 10},
  };
  for (const behaviour_case_t& c : cases) {
    auto envelope =
        MakeEnvelope({Key(10, 0, envelope_shape_linear), Key(20, 10, envelope_shape_linear)}, c.pre, c.post);
    EXPECT_NEAR(envelope->Evaluate(c.time), c.expected, 1e-5f)
        << "pre " << c.pre << " post " << c.post << " time " << c.time;
  }

  // Linear after the end follows the last segment's incoming slope.
  auto linear =
      MakeEnvelope({Key(0, 0, envelope_shape_linear), Key(10, 5, envelope_shape_linear)}, 1, envelope_behavior_linear);
  EXPECT_NEAR(linear->Evaluate(14), 7, 1e-5f);

  // Keys sharing one time: every wrapping behaviour lands on that time and its first key.
  for (int behaviour : {envelope_behavior_repeat, envelope_behavior_oscillate, envelope_behavior_offset}) {
    auto same =
        MakeEnvelope({Key(5, 3, envelope_shape_linear), Key(5, 7, envelope_shape_linear)}, behaviour, behaviour);
    EXPECT_EQ(same->Evaluate(5), 3);
    EXPECT_EQ(same->Evaluate(-100), 3) << behaviour;
    EXPECT_EQ(same->Evaluate(42), 3) << behaviour;
  }

  // Far from the keys the cycle count passes every integer type; the sanitizers watch these.
  for (int behaviour : {envelope_behavior_repeat, envelope_behavior_oscillate, envelope_behavior_offset}) {
    auto far =
        MakeEnvelope({Key(10, 0, envelope_shape_linear), Key(10.5f, 10, envelope_shape_linear)}, behaviour, behaviour);
    for (float time : {3e38f, -3e38f, 1e12f}) far->Evaluate(time);
  }

  EXPECT_EQ(MakeEnvelope({})->Evaluate(3), 0);
  EXPECT_EQ(MakeEnvelope({Key(1, 4, envelope_shape_tcb)})->Evaluate(-8), 4);
}

TEST(EnvelopeTest, KeyShapes) {
  // Linear and stepped, with a middle key hit exactly.
  auto linear = MakeEnvelope({Key(0, 2, 0), Key(10, 6, envelope_shape_linear), Key(20, 0, envelope_shape_stepped)});
  EXPECT_NEAR(linear->Evaluate(2.5f), 2 + 0.25f * 4, 1e-5f);
  EXPECT_EQ(linear->Evaluate(10), 6);
  EXPECT_EQ(linear->Evaluate(19.9f), 6);
  EXPECT_EQ(linear->Evaluate(20), 0);

  // TCB: keys A(0, 0) plain, B(10, 4) and C(20, 1) with tension, continuity and bias.
  envelope_key_t b = Key(10, 4, envelope_shape_tcb);
  b.tension = 0.2f, b.continuity = -0.3f, b.bias = 0.5f;
  envelope_key_t c = Key(20, 1, envelope_shape_tcb);
  c.tension = -0.1f, c.continuity = 0.4f, c.bias = -0.2f;
  auto tcb = MakeEnvelope({Key(0, 0, envelope_shape_tcb), b, c});
  {
    // A to B at 4: no key before A, so A's outgoing tangent is (B - A); B's incoming one looks ahead to C.
    const float out = 1.0f * (4 - 0);
    const float in = (10.0f - 0) / (20 - 0) *
                     ((1 - 0.2f) * (1 - 0.3f) * (1 - 0.5f) * (1 - 4) + (1 - 0.2f) * (1 + 0.3f) * (1 + 0.5f) * (4 - 0));
    EXPECT_NEAR(tcb->Evaluate(4), Hermite(0, 4, out, in, 0.4f), 1e-5f);
  }
  {
    // B to C at 13: B's outgoing tangent looks back to A; nothing follows C.
    const float a = (1 - 0.2f) * (1 - 0.3f) * (1 + 0.5f), b = (1 - 0.2f) * (1 + 0.3f) * (1 - 0.5f);
    const float out = (20.0f - 10) / (20 - 0) * (a * (4 - 0) + b * (1 - 4));
    const float in = (1 + 0.1f) * (1 - 0.4f) * (1 - 0.2f) * (1 - 4);
    EXPECT_NEAR(tcb->Evaluate(13), Hermite(4, 1, out, in, 0.3f), 1e-5f);
  }

  // Hermite: explicit tangents, scaled by the neighbouring segment where there is one.
  envelope_key_t h0 = Key(0, 1, envelope_shape_hermite);
  h0.param1 = 2;
  envelope_key_t h1 = Key(4, 3, envelope_shape_hermite);
  h1.param0 = -1, h1.param1 = 0.5f;
  envelope_key_t h2 = Key(12, 2, envelope_shape_hermite);
  h2.param0 = 1.5f;
  auto hermite = MakeEnvelope({h0, h1, h2});
  EXPECT_NEAR(hermite->Evaluate(1), Hermite(1, 3, 2, -1 * (4.0f - 0) / (12 - 0), 0.25f), 1e-5f);
  EXPECT_NEAR(hermite->Evaluate(6), Hermite(3, 2, 0.5f * (12.0f - 4) / (12 - 0), 1.5f, 0.25f), 1e-5f);

  // Bezier: handles as (time, value) offsets; a key of another shape lends a third of the segment and a third
  // of its Hermite tangent to the outgoing handle.
  envelope_key_t z0 = Key(0, 0, envelope_shape_bezier);
  z0.param2 = 2, z0.param3 = 2;
  envelope_key_t z1 = Key(3, 1, envelope_shape_bezier);
  z1.param0 = -0.5f, z1.param1 = 0.5f;
  auto bezier = MakeEnvelope({z0, z1});
  for (float time : {0.3f, 1.2f, 2.9f}) {
    EXPECT_NEAR(bezier->Evaluate(time), BezierAt({0, 2, 2.5, 3}, {0, 2, 1.5, 1}, time), 1e-3) << time;
  }
  envelope_key_t y0 = Key(0, 0, envelope_shape_hermite);
  y0.param1 = 1.5f;
  auto mixed = MakeEnvelope({y0, z1});
  EXPECT_NEAR(mixed->Evaluate(1.7f), BezierAt({0, 3 * 0.33333334, 2.5, 3}, {0, 1.5 * 0.33333334, 1.5, 1}, 1.7), 1e-3);

  // Unknown shapes give only the offset.
  EXPECT_EQ(MakeEnvelope({Key(0, 2, 0), Key(1, 3, 9)})->Evaluate(0.5f), 0);
}

// Whether halving [0, 1] in single precision ever brings the curve x(u) within the tolerance of _time.
bool HalvingMeetsTolerance(float _x0, float _x1, float _x2, float _x3, float _time) {
  const float c = 3.0f * (_x1 - _x0), b = 3.0f * (_x2 - _x1) - c, a = _x3 - _x0 - c - b;
  float low = 0, high = 1;
  for (int i = 0; i < 300; ++i) {
    const float m = (low + high) * 0.5f;
    const float x = a * m * m * m + b * m * m + c * m + _x0;
    if (std::fabs(_time - x) <= 0.0001f) return true;
    (x > _time ? high : low) = m;
  }
  return false;
}

TEST(EnvelopeTest, BezierSearchEndsWhereHalvingCannotMeetTheTolerance) {
  // A long segment: neighbouring floats of the times lie far more than the tolerance apart.
  envelope_key_t z0 = Key(0, 0, envelope_shape_bezier);
  z0.param2 = 1e6f, z0.param3 = 0;
  envelope_key_t z1 = Key(3e7f, 1, envelope_shape_bezier);
  z1.param0 = -1e6f, z1.param1 = 0;
  auto envelope = MakeEnvelope({z0, z1});
  int hard = 0;
  for (float time = 1.1e7f; time < 1.1e7f + 64; time += 1) {
    if (HalvingMeetsTolerance(0, 1e6f, 3e7f - 1e6f, 3e7f, time)) continue;
    ++hard;
    EXPECT_NEAR(envelope->Evaluate(time), BezierAt({0, 1e6, 3e7 - 1e6, 3e7}, {0, 0, 1, 1}, time), 1e-4) << time;
  }
  EXPECT_GT(hard, 0);

  // Times off the curve: a behaviour code from a file that names none, and a time that is not a number.
  envelope->SetPreBehavior(9);
  EXPECT_FALSE(HalvingMeetsTolerance(0, 1e6f, 3e7f - 1e6f, 3e7f, -5));
  EXPECT_NEAR(envelope->Evaluate(-5), 0, 1e-4);
  envelope->Evaluate(std::nanf(""));
}

// A record as the engine frames it: tag, version, body block.
std::vector<uint8_t> Record(const char* _tag, uint32_t _version, const std::vector<uint8_t>& _body) {
  ofs_file_c file, body;
  body.Write(_body.data(), static_cast<uint32_t>(_body.size()));
  uint32_t tag = 0;
  std::memcpy(&tag, _tag, 4);
  file << tag << _version << body;
  return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetSize());
}

TEST(EnvelopeTest, RecordRoundTripsByteForByte) {
  envelope_key_t k0 = Key(-1.5f, 2.25f, envelope_shape_bezier);
  k0.tension = 0.1f, k0.continuity = 0.2f, k0.bias = 0.3f;
  k0.param0 = 0.4f, k0.param1 = 0.5f, k0.param2 = 0.6f, k0.param3 = 0.7f;
  envelope_key_t k1 = Key(4, -8, envelope_shape_stepped);
  k1.param3 = 1e-7f;
  auto envelope =
      MakeEnvelope({k0, k1, Key(9, 1, envelope_shape_hermite)}, envelope_behavior_oscillate, envelope_behavior_linear);
  envelope->SetName("light.intensity");
  envelope->SetBinding(nullptr, 21);

  ofs_file_c first;
  envelope->Save(first);
  const uint8_t* data = first.GetData();
  ASSERT_GE(first.GetSize(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "ENVL");
  EXPECT_EQ(GetLe32(data + 4), 4u);
  EXPECT_EQ(GetLe32(data + 8), first.GetSize() - 12);
  // The controller block (name of 15 characters, its 0, padding, the channel id), the key count, then keys of
  // 40 bytes with the shape as one byte and three fill bytes.
  const uint8_t* body = data + 12;
  EXPECT_EQ(GetLe32(body), 4u + 16 + 4);
  EXPECT_EQ(GetLe32(body + 4), 15u);
  EXPECT_EQ(GetLe32(body + 24), 21u);
  EXPECT_EQ(GetLe32(body + 28), 3u);
  const uint8_t* key = body + 32;
  EXPECT_EQ(key[8], envelope_shape_bezier);
  EXPECT_EQ(key[9] | key[10] | key[11], 0);
  EXPECT_EQ(key[40 + 8], envelope_shape_stepped);
  EXPECT_EQ(first.GetSize() - 12, 32u + 3 * 40 + 2);
  EXPECT_EQ(data[first.GetSize() - 2], envelope_behavior_oscillate);
  EXPECT_EQ(data[first.GetSize() - 1], envelope_behavior_linear);

  ifs_file_c in(first.GetData(), first.GetSize());
  std::unique_ptr<channel_controller_c> loaded(LoadChannelController(in));
  auto* copy = dynamic_cast<envelope_c*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_EQ(std::string(copy->GetName()), "light.intensity");
  EXPECT_EQ(copy->GetChannelId(), 21u);
  EXPECT_EQ(copy->GetOwner(), nullptr);
  ASSERT_EQ(copy->GetKeyCount(), 3u);
  EXPECT_EQ(std::memcmp(&copy->GetKey(0), &k0, sizeof k0), 0);
  EXPECT_EQ(copy->GetKey(1).param3, 1e-7f);
  EXPECT_EQ(copy->GetPreBehavior(), envelope_behavior_oscillate);
  EXPECT_EQ(copy->GetPostBehavior(), envelope_behavior_linear);

  std::unique_ptr<channel_controller_c> clone(copy->Clone());
  for (channel_controller_c* c : {static_cast<channel_controller_c*>(copy), clone.get()}) {
    ofs_file_c again;
    c->Save(again);
    ASSERT_EQ(again.GetSize(), first.GetSize());
    EXPECT_EQ(std::memcmp(again.GetData(), first.GetData(), first.GetSize()), 0);
  }
}

TEST(EnvelopeTest, ReaderRefusals) {
  // A wrong version costs one log line and exactly its record; the next record still loads.
  ofs_file_c stale_body, file;
  stale_body << uint8_t{1} << uint8_t{2} << uint8_t{3} << uint8_t{4} << uint8_t{5};
  file << envelope_c::k_tag << 3u << stale_body;
  const uint32_t skipped_end = file.GetPosition();
  MakeEnvelope({Key(0, 1, 0), Key(1, 2, 3)})->Save(file);
  ifs_file_c in(file.GetData(), file.GetSize());
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadChannelController(in), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[" + std::string(in.GetName()) + "] Invalid version\n");
  EXPECT_EQ(in.GetPosition(), skipped_end);
  std::unique_ptr<channel_controller_c> next(LoadChannelController(in));
  ASSERT_NE(dynamic_cast<envelope_c*>(next.get()), nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());

  // Another tag, or nothing at all: none, nothing read, nothing logged.
  const std::vector<uint8_t> other = Record("NULL", 5, {});
  ifs_file_c null_in(other.data(), static_cast<uint32_t>(other.size()));
  ifs_file_c empty_in;
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadChannelController(null_in), nullptr);
  EXPECT_EQ(LoadChannelController(empty_in), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(null_in.GetPosition(), 0u);

  // Every cut of a record reads safely: a body that runs past the end reads as empty.
  ofs_file_c whole;
  MakeEnvelope({Key(0, 1, 2), Key(1, 2, 3)}, 2, 4)->Save(whole);
  calculator_c calculator("c");
  calculator.SetExpression("t*3");
  calculator.Save(whole);
  for (uint32_t size = 0; size < whole.GetSize(); ++size) {
    std::vector<uint8_t> cut(whole.GetData(), whole.GetData() + size);
    ifs_file_c cut_in(cut.data(), size);
    std::unique_ptr<channel_controller_c> c(LoadChannelController(cut_in));
    if (size >= 12) {
      EXPECT_NE(c, nullptr) << size;
    }
    std::unique_ptr<channel_controller_c> second(LoadChannelController(cut_in));
  }

  // A key count far beyond the body keeps only the keys that are there.
  ofs_file_c part, body;
  part << "big" << 0u;
  body << part << 0xFFFFFFFFu << 1.0f << 2.0f;
  ofs_file_c record;
  record << envelope_c::k_tag << 4u << body;
  ifs_file_c big_in(record.GetData(), record.GetSize());
  std::unique_ptr<envelope_c> big(envelope_c::Load(big_in));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->GetKeyCount(), 0u);
  EXPECT_EQ(std::string(big->GetName()), "big");
}

// An animated object with two consecutive fields on the last index of the table.
struct pair_object_c : channel_animation_c {
  float fields[2] = {-1, -1};
};

float* PairField(channel_animation_c& _object, uint32_t) {
  auto* pair = dynamic_cast<pair_object_c*>(&_object);
  return pair ? pair->fields : nullptr;
}

TEST(ChannelControllerTest, BoundControllersDriveTheirFieldAndUnbindWhenDeleted) {
  scoped_field_range_c range(47, PairField);
  pair_object_c object;
  auto* envelope = new envelope_c("e");
  envelope->SetKeyCount(2);
  envelope->GetKey(0) = Key(0, 3, 0);
  envelope->GetKey(1) = Key(2, 5, envelope_shape_linear);
  ASSERT_EQ(object.AddChannelById(envelope, 47), envelope);
  object.ResetChannels();
  EXPECT_EQ(object.fields[0], 3);
  object.SetTimeOffset(1);
  object.Animate(2);
  EXPECT_EQ(object.fields[0], 4);

  delete envelope;
  EXPECT_TRUE(object.GetChannels().empty());

  auto* calculator = new calculator_c("c");
  calculator->SetExpression("t, t*2");
  ASSERT_EQ(object.AddChannelById(calculator, 47), calculator);
  object.Animate(4);
  EXPECT_EQ(object.fields[0], 3);
  EXPECT_EQ(object.fields[1], 6);
  object.ResetChannels();
  EXPECT_EQ(object.fields[0], 0);
  EXPECT_EQ(object.fields[1], 0);
}

TEST(ChannelControllerTest, ChannelBlockRoundTrip) {
  scoped_field_range_c range(47, PairField);
  pair_object_c object;
  object.SetTimeOffset(0.25f);
  auto* envelope = new envelope_c("e");
  envelope->SetKeyCount(1);
  envelope->GetKey(0) = Key(0, 7, 0);
  auto* calculator = new calculator_c("c");
  calculator->SetExpression("t + 1");
  ASSERT_TRUE(object.AddChannelById(envelope, 47) && object.AddChannelById(calculator, 47));
  ofs_file_c first;
  object.SaveBody(first);

  // In a block of its own: a stale record, the two controllers, an unbindable one, then a record of no
  // controller kind and whatever follows it.
  ofs_file_c stale_body, block;
  stale_body << 1u;
  block << 0.25f << envelope_c::k_tag << 3u << stale_body;
  ifs_file_c saved(first.GetData() + 8, first.GetSize() - 8);
  block.Write(saved.GetData(), saved.GetSize());
  envelope_c unbound("u");
  unbound.SetBinding(nullptr, 60);
  unbound.Save(block);
  block << RecordTag("NULL") << 5u << stale_body;
  envelope->Save(block);
  ofs_file_c file;
  file << block;

  pair_object_c loaded;
  loaded.AddChannelById(new envelope_c("old"), 47);
  ifs_file_c in(file.GetData(), file.GetSize());
  testing::internal::CaptureStdout();
  loaded.LoadBody(in);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[" + std::string(in.GetName()) + "] Invalid version\n");
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_EQ(loaded.GetTimeOffset(), 0.25f);
  ASSERT_EQ(loaded.GetChannels().size(), 2u);
  EXPECT_EQ(std::string(loaded.GetChannels()[0]->GetName()), "e");
  EXPECT_EQ(loaded.GetChannels()[1]->GetOwner(), &loaded);
  loaded.Animate(1.25f);
  EXPECT_EQ(loaded.fields[0], 2);

  ofs_file_c again;
  loaded.SaveBody(again);
  ASSERT_EQ(again.GetSize(), first.GetSize());
  EXPECT_EQ(std::memcmp(again.GetData(), first.GetData(), first.GetSize()), 0);
}

}  // namespace
