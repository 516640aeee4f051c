/*
 * Turns a time into a value along a curve of keys. A time outside the keys is first mapped back
 * inside, or answered at once, by the behaviour of that side; then the segment holding it is found
 * and its two end keys are blended by the shape of the later one. A caller's cursor carries the
 * segment found from one evaluation to the next. Keys are written field by field and read back
 * either the same way or straight from the file's memory, so the writer and both readers must
 * agree on one layout.
 */
#include "z3k/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/record.h"
#include "z3k/scene_file.h"

namespace {

// Size of a stored key under 4-byte alignment: value and time take 8 bytes, the shape 1 plus 3 of
// padding, and the seven remaining floats 28.
constexpr uint32_t k_key_bytes = 40;

// _v wrapped into [_lo, _hi]; *_cycles is the number of whole ranges from _lo to _v (negative before _lo). The count
// stays a floating value: far from the keys it exceeds every integer type.
float WrapTime(float _v, float _lo, float _hi, double* _cycles) {
  const float range = _hi - _lo;
  // All keys at one time leave no range to wrap into, and the division below would be by zero.
  if (range == 0.0f) {
    *_cycles = 0;
    return _lo;
  }
  const float inverse = 1.0f / range;
  // With keys from 0 to 10, time 23 gives floor(2.3) = 2 and wraps to 3; time -3 gives floor(-0.3)
  // = -1 and wraps to 7.
  const float w = _v - range * static_cast<float>(std::floor(static_cast<double>((_v - _lo) * inverse)));
  *_cycles = -std::round(static_cast<double>((w - _v) / range));
  return w;
}

// The slope with which the curve leaves _k0, scaled to the length of the segment, as the Hermite
// blend expects: a change of value per whole segment, not per unit of time. The shape of _k0
// itself picks the formula, even though the segment is blended by the shape of _k1. Without a
// previous key the tangent comes from this segment alone.
float OutgoingTangent(const envelope_key_t& _k0, const envelope_key_t& _k1, const envelope_key_t* _previous) {
  const float d = _k1.value - _k0.value;
  switch (_k0.shape) {
    case envelope_shape_tcb: {
      const float a = (1.0f - _k0.tension) * (1.0f + _k0.continuity) * (1.0f + _k0.bias);
      const float b = (1.0f - _k0.tension) * (1.0f - _k0.continuity) * (1.0f - _k0.bias);
      if (!_previous) return b * d;
      // The time ratio is this segment's share of the span from the previous key to _k1, which
      // evens out unequal spacing. With tension, continuity and bias 0, times 0, 1, 4 and values
      // 0, 2, 5 give 3/4 * (2 + 3) = 3.75.
      return (_k1.time - _k0.time) / (_k1.time - _previous->time) * (a * (_k0.value - _previous->value) + b * d);
    }
    case envelope_shape_hermite:
      if (!_previous) return _k0.param1;
      return _k0.param1 * (_k1.time - _k0.time) / (_k1.time - _previous->time);
    case envelope_shape_bezier:
      // A handle with almost no time offset would divide by zero; the fixed factor gives a very
      // steep but finite tangent instead.
      if (std::fabs(_k0.param2) <= 0.00001f) return (_k1.time - _k0.time) * _k0.param3 * 100000.0f;
      return (_k1.time - _k0.time) * _k0.param3 / _k0.param2;
    case envelope_shape_linear:
      if (!_previous) return d;
      return (_k1.time - _k0.time) / (_k1.time - _previous->time) * ((_k0.value - _previous->value) + d);
    default:
      return 0.0f;
  }
}

// The mirror of OutgoingTangent for the end of the segment: the shape of _k1 picks the formula,
// and the key after it, if there is one, shares in the slope.
float IncomingTangent(const envelope_key_t& _k0, const envelope_key_t& _k1, const envelope_key_t* _next) {
  const float d = _k1.value - _k0.value;
  switch (_k1.shape) {
    case envelope_shape_tcb: {
      const float a = (1.0f - _k1.tension) * (1.0f - _k1.continuity) * (1.0f + _k1.bias);
      const float b = (1.0f - _k1.tension) * (1.0f + _k1.continuity) * (1.0f - _k1.bias);
      if (!_next) return a * d;
      return (_k1.time - _k0.time) / (_next->time - _k0.time) * (b * (_next->value - _k1.value) + a * d);
    }
    case envelope_shape_hermite:
      if (!_next) return _k1.param0;
      return _k1.param0 * (_k1.time - _k0.time) / (_next->time - _k0.time);
    case envelope_shape_bezier:
      if (std::fabs(_k1.param0) <= 0.00001f) return (_k1.time - _k0.time) * _k1.param1 * 100000.0f;
      return (_k1.time - _k0.time) * _k1.param1 / _k1.param0;
    case envelope_shape_linear:
      if (!_next) return d;
      return (_k1.time - _k0.time) / (_next->time - _k0.time) * ((_next->value - _k1.value) + d);
    default:
      return 0.0f;
  }
}

// One coordinate of a cubic Bezier in power form. It starts at _x0 and ends at _x3, since a + b +
// c + _x0 adds up to _x3; times and values both go through it.
float BezierValue(float _x0, float _x1, float _x2, float _x3, float _t) {
  const float c = 3.0f * (_x1 - _x0);
  const float b = 3.0f * (_x2 - _x1) - c;
  const float a = _x3 - _x0 - c - b;
  return a * _t * _t * _t + b * _t * _t + c * _t + _x0;
}

// Halves [0, 1] until x(m) is within the tolerance of _time. Long segments can put the tolerance below the
// float spacing of the times, so the search also ends once the middle no longer splits the interval.
float BezierTimeToParameter(float _x0, float _x1, float _x2, float _x3, float _time) {
  float low = 0.0f;
  float high = 1.0f;
  for (;;) {
    const float m = (low + high) * 0.5f;
    const float x = BezierValue(_x0, _x1, _x2, _x3, m);
    if (std::fabs(_time - x) <= 0.0001f) return m;
    if (!(m > low && m < high)) return m;
    // Discarding a half is right only while x rises with the parameter, so the handles must not
    // make the curve run backwards in time.
    if (x > _time) {
      high = m;
    } else {
      low = m;
    }
  }
}

// Finds the curve parameter from the times first, then evaluates the values at that parameter. _k1
// must be a Bezier key, as its param0 and param1 are taken as the incoming handle.
float EvaluateBezierSegment(const envelope_key_t& _k0, const envelope_key_t& _k1, float _time) {
  const bool bezier = _k0.shape == envelope_shape_bezier;
  // When _k0 is not a Bezier key, its handle goes a third of the way into the segment, with a
  // third of param1 as value offset. A cubic Bezier starts with three times its first handle
  // offset, so this yields param1 as the starting tangent.
  const float x1 = _k0.time + (bezier ? _k0.param2 : (_k1.time - _k0.time) * 0.33333334f);
  const float x2 = _k1.time + _k1.param0;
  const float u = BezierTimeToParameter(_k0.time, x1, x2, _k1.time, _time);
  const float y1 = _k0.value + (bezier ? _k0.param3 : _k0.param1 * 0.33333334f);
  const float y2 = _k1.value + _k1.param1;
  return BezierValue(_k0.value, y1, y2, _k1.value, u);
}

}  // namespace

envelope_c::envelope_c(const string_c& _name) : channel_controller_c(_name) {}

channel_controller_c* envelope_c::Clone() const { return new envelope_c(*this); }

void envelope_c::GetInitialValue(float* _field) {
  if (_field) *_field = keys.empty() ? 0.0f : keys[0].value;
}

void envelope_c::Evaluate(float* _field, float _time) {
  if (_field) *_field = Evaluate(_time);
}

float envelope_c::Evaluate(float _time) const { return EvaluateFrom(_time, nullptr); }

float envelope_c::Evaluate(float _time, envelope_cursor_t& _cursor) const { return EvaluateFrom(_time, &_cursor); }

float envelope_c::EvaluateFrom(float _time, envelope_cursor_t* _cursor) const {
  const size_t count = keys.size();
  if (count == 0) return 0.0f;
  // A single key holds for all times, whatever the behaviours. The code below relies on at least
  // two keys: it reads keys[1] and subtracts 2 from the unsigned count.
  if (count == 1) return keys[0].value;
  const envelope_key_t& first = keys[0];
  const envelope_key_t& last = keys[count - 1];
  float time = _time;
  float offset = 0.0f;
  double cycles = 0;

  if (time < first.time || time > last.time) {
    const bool before = time < first.time;
    switch (before ? pre_behavior : post_behavior) {
      case envelope_behavior_reset:
        return 0.0f;
      case envelope_behavior_constant:
        return before ? first.value : last.value;
      case envelope_behavior_repeat:
        time = WrapTime(time, first.time, last.time, &cycles);
        break;
      case envelope_behavior_oscillate:
        time = WrapTime(time, first.time, last.time, &cycles);
        // Every odd cycle runs backwards. With keys from 0 to 10, time 13 wraps to 3 in cycle 1
        // and becomes 7; time -3 wraps to 7 in cycle -1 and becomes 3.
        if (std::fmod(cycles, 2.0) != 0) time = first.time + last.time - time;
        break;
      case envelope_behavior_offset:
        time = WrapTime(time, first.time, last.time, &cycles);
        // Each cycle continues from where the one before ended. If the value goes from 1 to 4 over
        // times 0 to 10, time 23 is evaluated at 3 and raised by 2 * 3 = 6.
        offset = static_cast<float>(cycles) * (last.value - first.value);
        break;
      case envelope_behavior_linear:
        if (before) {
          const envelope_key_t& second = keys[1];
          // The tangent covers a whole segment, so dividing by the segment's length turns it into
          // a slope per unit of time.
          return first.value +
                 (time - first.time) * OutgoingTangent(first, second, nullptr) / (second.time - first.time);
        } else {
          const envelope_key_t& previous = keys[count - 2];
          return last.value +
                 (time - last.time) * IncomingTangent(previous, last, nullptr) / (last.time - previous.time);
        }
      default:
        // An unknown behaviour, which a loaded byte can hold, leaves the time outside; the first
        // or last segment is then evaluated beyond its end.
        break;
    }
  }

  // The segment [key, next] holding the time; the last segment catches anything beyond. The first segment whose
  // end is not below the time: every key the cursor passed ends below an earlier time, so below this one too,
  // whether or not the keys ascend.
  size_t i = 0;
  // A new cursor starts at minus infinity with segment 0, so it searches from the first key. The
  // limit keeps the segment's end key within the list.
  if (_cursor && time >= _cursor->time) i = std::min(_cursor->segment, count - 2);
  while (i + 2 < count && time > keys[i + 1].time) ++i;
  // The cursor keeps the wrapped time. When a repeating curve jumps back to its start, the time
  // drops and the next search begins at the first key again.
  if (_cursor) *_cursor = envelope_cursor_t{time, i};
  const envelope_key_t& key = keys[i];
  const envelope_key_t& next = keys[i + 1];
  // Exact hits skip the blend. With ascending keys and a time within them, a segment of zero
  // length is reached only at its own time, so the division below never gets a zero length.
  if (time == key.time) return key.value + offset;
  if (time == next.time) return next.value + offset;

  const float t = (time - key.time) / (next.time - key.time);
  switch (next.shape) {
    case envelope_shape_tcb:
    case envelope_shape_hermite: {
      const float t2 = t * t;
      const float t3 = t2 * t;
      // Hermite weights: h1 and h2 blend the values and add up to 1, h3 and h4 weigh the tangents.
      // At t = 0.5 they are 0.5, 0.5, 0.125 and -0.125, so equal tangents cancel out in the
      // middle.
      const float h2 = 3.0f * t2 - 2.0f * t3;
      const float h1 = 1.0f - h2;
      const float h3 = t3 - 2.0f * t2 + t;
      const float h4 = t3 - t2;
      const float out = OutgoingTangent(key, next, i > 0 ? &keys[i - 1] : nullptr);
      const float in = IncomingTangent(key, next, i + 2 < count ? &keys[i + 2] : nullptr);
      return h1 * key.value + h2 * next.value + h3 * out + h4 * in + offset;
    }
    case envelope_shape_bezier:
      return EvaluateBezierSegment(key, next, time) + offset;
    case envelope_shape_linear:
      return key.value + t * (next.value - key.value) + offset;
    case envelope_shape_stepped:
      // The value holds until the next key's exact time, where the check above already returns the
      // new value.
      return key.value + offset;
    default:
      return offset;
  }
}

void envelope_c::Save(ofs_file_c& _file) const { SaveRecord(*this, _file); }

void envelope_c::SaveBody(ofs_file_c& _file) const {
  channel_controller_c::Save(_file);
  SaveKeys(_file);
  _file << static_cast<uint8_t>(pre_behavior) << static_cast<uint8_t>(post_behavior);
}

// The shape goes out as one byte, though the struct holds 32 bits. LoadKeys depends on this field
// order in both of its paths.
void envelope_c::SaveKeys(ofs_file_c& _file) const {
  _file << static_cast<uint32_t>(keys.size());
  for (const envelope_key_t& k : keys) {
    _file << k.value << k.time << static_cast<uint8_t>(k.shape) << k.tension << k.continuity << k.bias << k.param0
          << k.param1 << k.param2 << k.param3;
  }
}

void envelope_c::LoadKeys(ifs_file_c& _file) {
  uint32_t count = 0;
  _file >> count;
  // A count beyond what the input still holds would only add zero keys: keep the keys that are there.
  const uint64_t remaining = _file.GetSize() - _file.GetPosition();
  // The product is formed in 64 bits, as a large count times 40 would wrap around in 32.
  if (static_cast<uint64_t>(count) * k_key_bytes > remaining) count = static_cast<uint32_t>(remaining / k_key_bytes);
  SetKeyCount(count);
  // With 4-byte alignment each key is 40 bytes from an aligned start (3 zero bytes after the shape): the same
  // reads, taken in place. Level files hold many keys.
  const uint8_t* at = count && _file.GetAlignment() >= 4 ? _file.Peek(4) : nullptr;
  const uint32_t start = at ? static_cast<uint32_t>(at - _file.GetData()) : 0;
  // The pointer reads below check nothing themselves, so the whole run of keys must lie inside the
  // file first; otherwise the reads go field by field.
  if (at && static_cast<uint64_t>(start) + static_cast<uint64_t>(count) * k_key_bytes <= _file.GetSize()) {
    auto take = [](const uint8_t* _p) {
      // Assembling the bits as little-endian and copying them into a float gives the same value on
      // any host byte order.
      const uint32_t bits = GetLe32(_p);
      float value;
      std::memcpy(&value, &bits, 4);
      return value;
    };
    for (envelope_key_t& k : keys) {
      k.value = take(at);
      k.time = take(at + 4);
      k.shape = at[8];
      k.tension = take(at + 12);
      k.continuity = take(at + 16);
      k.bias = take(at + 20);
      k.param0 = take(at + 24);
      k.param1 = take(at + 28);
      k.param2 = take(at + 32);
      k.param3 = take(at + 36);
      at += k_key_bytes;
    }
    // Reading through the pointer did not move the file, so step past the keys by hand: from start
    // 8, three keys end at 128.
    _file.Seek(static_cast<int32_t>(start + count * k_key_bytes), 0);
    return;
  }
  for (envelope_key_t& k : keys) {
    // Extracting straight into the 32-bit shape would not match the single byte that SaveKeys
    // writes.
    uint8_t shape = static_cast<uint8_t>(k.shape);
    _file >> k.value >> k.time >> shape >> k.tension >> k.continuity >> k.bias >> k.param0 >> k.param1 >> k.param2 >>
        k.param3;
    k.shape = shape;
  }
}

void envelope_c::LoadBody(ifs_file_c& _file) {
  channel_controller_c::Load(_file);
  LoadKeys(_file);
  uint8_t pre = static_cast<uint8_t>(pre_behavior);
  uint8_t post = static_cast<uint8_t>(post_behavior);
  _file >> pre >> post;
  pre_behavior = pre;
  post_behavior = post;
}

envelope_c* envelope_c::Load(ifs_file_c& _file) {
  // LoadRecord gives null both for a skipped record and for input that is no record; comparing
  // positions afterwards tells the two apart.
  const uint32_t start = _file.GetPosition();
  if (envelope_c* envelope = LoadRecord<envelope_c>(_file, &envelope_c::LoadBody)) return envelope;
  // A record of another version was skipped; only input that is no record at all may be an imported envelope.
  if (_file.GetPosition() != start) return nullptr;
  const import_hooks_t& hooks = GetImportHooks();
  return hooks.load_envelope ? hooks.load_envelope(_file) : nullptr;
}
