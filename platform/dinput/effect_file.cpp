/*
 * Converts force-feedback effects between file bytes and ffe_effect_t records, and presents a
 * record as a DIEFFECT. ParseEffectFile() walks the chunks and hands each effect payload to
 * ParseEffect(), which reads it field by field through reader_c; one failed read rejects the whole
 * file. EncodeEffectFile() writes the same fields in the same order, so a change to the layout has
 * to be made in both. ffe_view_c copies a record's arrays and points its DIEFFECT at the copies.
 */
#include "dinput/effect_file.h"

#include <cstring>

namespace {

uint32_t Le32(const uint8_t* _p) {
  return uint32_t(_p[0]) | uint32_t(_p[1]) << 8 | uint32_t(_p[2]) << 16 | uint32_t(_p[3]) << 24;
}

void PutLe(std::vector<uint8_t>& _out, uint32_t _value, int _bytes = 4) {
  for (int i = 0; i < _bytes; ++i) _out.push_back(uint8_t(_value >> (8 * i)));
}

bool IsTag(const uint8_t* _p, const char* _tag) { return std::memcmp(_p, _tag, 4) == 0; }

// Reads from a payload, refusing to run past its end.
class reader_c {
 public:
  reader_c(const uint8_t* _data, size_t _size) : data_(_data), left_(_size) {}
  bool U32(uint32_t* _out) {
    // A failed read leaves the output and the position untouched.
    if (left_ < 4) return false;
    *_out = Le32(data_);
    Skip(4);
    return true;
  }
  bool Bytes(void* _out, size_t _size) {
    if (left_ < _size) return false;
    // An empty destination vector may give a null pointer, which memcpy must not get even for size
    // 0.
    if (_size) std::memcpy(_out, data_, _size);
    Skip(_size);
    return true;
  }
  bool Guid(GUID* _out) {
    uint8_t raw[16];
    if (!Bytes(raw, 16)) return false;
    _out->Data1 = Le32(raw);
    _out->Data2 = uint16_t(raw[4] | raw[5] << 8);
    _out->Data3 = uint16_t(raw[6] | raw[7] << 8);
    std::memcpy(_out->Data4, raw + 8, 8);
    return true;
  }
  size_t Left() const { return left_; }

 private:
  void Skip(size_t _n) {
    data_ += _n;
    left_ -= _n;
  }
  const uint8_t* data_;
  size_t left_;
};

bool ParseEffect(const uint8_t* _data, size_t _size, ffe_effect_t* _effect) {
  reader_c in(_data, _size);
  uint32_t count = 0, present = 0, params = 0, name = 0;
  if (!in.Guid(&_effect->kind)) return false;
  for (DWORD* field : {&_effect->flags, &_effect->duration, &_effect->sample_period, &_effect->gain,
                       &_effect->trigger_button, &_effect->trigger_repeat, &_effect->start_delay})
    if (!in.U32(field)) return false;
  if (!in.U32(&count) || count > k_ffe_max_axes) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t axis = 0, direction = 0;
    if (!in.U32(&axis) || !in.U32(&direction)) return false;
    _effect->axes.push_back(axis);
    _effect->directions.push_back(int32_t(direction));
  }
  if (!in.U32(&present) || present > 1) return false;
  _effect->has_envelope = present == 1;
  if (_effect->has_envelope) {
    _effect->envelope.dwSize = sizeof(DIENVELOPE);
    for (DWORD* field : {&_effect->envelope.dwAttackLevel, &_effect->envelope.dwAttackTime,
                         &_effect->envelope.dwFadeLevel, &_effect->envelope.dwFadeTime})
      if (!in.U32(field)) return false;
  }
  // Both limits are checked before the resize, so a damaged length never causes a large
  // allocation.
  if (!in.U32(&params) || params > k_ffe_max_params || params > in.Left()) return false;
  _effect->params.resize(params);
  if (!in.Bytes(_effect->params.data(), params)) return false;
  if (!in.U32(&name) || name > k_ffe_max_name || name > in.Left()) return false;
  _effect->name.resize(name);
  // Bytes left after the name mean the payload does not fit the layout, so it is rejected.
  return in.Bytes(&_effect->name[0], name) && in.Left() == 0;
}

}  // namespace

bool ParseEffectFile(const uint8_t* _data, size_t _size, std::vector<ffe_effect_t>* _effects) {
  _effects->clear();
  if (!_data || _size < 12 || _size > k_ffe_max_file || !IsTag(_data, "RIFF") || !IsTag(_data + 8, "FFE "))
    return false;
  // The form size counts the 4 bytes of "FFE ", so the chunks take form - 4. A bare 12-byte header
  // has form 4 and parses as no effects. Bytes beyond the form are ignored.
  const uint64_t form = Le32(_data + 4);
  if (form < 4 || form > _size - 8) return false;
  const uint8_t* p = _data + 12;
  uint64_t left = form - 4;
  std::vector<ffe_effect_t> effects;
  while (left > 0) {
    if (left < 8) return false;
    // 64-bit sizes keep 8 + size + pad from wrapping when a chunk claims nearly 4 GiB.
    const uint64_t size = Le32(p + 4);
    if (size > left - 8) return false;
    if (IsTag(p, "effe")) {
      ffe_effect_t effect;
      if (!ParseEffect(p + 8, size_t(size), &effect)) return false;
      effects.push_back(std::move(effect));
    }
    const uint64_t step = 8 + size + (size & 1);
    // A 5-byte chunk spans 8 + 5 + 1 = 14 bytes. If it is last and 13 remain, only the pad is
    // missing and the chunk, already parsed, stands.
    if (step > left) {
      if (step - left != 1) return false;
      break;  // a last odd chunk may lack its pad
    }
    p += step;
    left -= step;
  }
  *_effects = std::move(effects);
  return true;
}

std::vector<uint8_t> EncodeEffectFile(const std::vector<ffe_effect_t>& _effects) {
  // The four zero bytes hold the place of the form size, which is known only after the last chunk
  // and is filled in at the end.
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'F', 'F', 'E', ' '};
  for (const ffe_effect_t& effect : _effects) {
    std::vector<uint8_t> body;
    PutLe(body, effect.kind.Data1);
    PutLe(body, effect.kind.Data2, 2);
    PutLe(body, effect.kind.Data3, 2);
    body.insert(body.end(), effect.kind.Data4, effect.kind.Data4 + 8);
    for (DWORD field : {effect.flags, effect.duration, effect.sample_period, effect.gain, effect.trigger_button,
                        effect.trigger_repeat, effect.start_delay})
      PutLe(body, field);
    PutLe(body, uint32_t(effect.axes.size()));
    for (size_t i = 0; i < effect.axes.size(); ++i) {
      PutLe(body, effect.axes[i]);
      // An axis without a direction gets 0, so that the pairs stay whole. Directions beyond the
      // axis count are not written.
      PutLe(body, uint32_t(i < effect.directions.size() ? effect.directions[i] : 0));
    }
    PutLe(body, effect.has_envelope ? 1 : 0);
    if (effect.has_envelope)
      for (DWORD field : {effect.envelope.dwAttackLevel, effect.envelope.dwAttackTime, effect.envelope.dwFadeLevel,
                          effect.envelope.dwFadeTime})
        PutLe(body, field);
    PutLe(body, uint32_t(effect.params.size()));
    body.insert(body.end(), effect.params.begin(), effect.params.end());
    PutLe(body, uint32_t(effect.name.size()));
    body.insert(body.end(), effect.name.begin(), effect.name.end());
    out.insert(out.end(), {'e', 'f', 'f', 'e'});
    PutLe(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The pad counts toward the form's size but not the chunk's: a 63-byte body is stored with
    // size 63 and takes 8 + 63 + 1 = 72 bytes.
    if (body.size() & 1) out.push_back(0);
  }
  const uint32_t form = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(form >> (8 * i));
  return out;
}

ffe_view_c::ffe_view_c(const ffe_effect_t& _effect)
    : envelope_(_effect.envelope), axes_(_effect.axes), directions_(_effect.directions), params_(_effect.params) {
  // cAxes covers both arrays, so directions are padded with 0 or cut to the axis count. This must
  // precede taking the pointers below, since a resize can move the data.
  directions_.resize(axes_.size());
  effect_.dwSize = sizeof(DIEFFECT);
  effect_.dwFlags = _effect.flags;
  effect_.dwDuration = _effect.duration;
  effect_.dwSamplePeriod = _effect.sample_period;
  effect_.dwGain = _effect.gain;
  effect_.dwTriggerButton = _effect.trigger_button;
  effect_.dwTriggerRepeatInterval = _effect.trigger_repeat;
  effect_.cAxes = DWORD(axes_.size());
  effect_.rgdwAxes = axes_.empty() ? nullptr : axes_.data();
  effect_.rglDirection = directions_.empty() ? nullptr : directions_.data();
  effect_.lpEnvelope = _effect.has_envelope ? &envelope_ : nullptr;
  effect_.cbTypeSpecificParams = DWORD(params_.size());
  effect_.lpvTypeSpecificParams = params_.empty() ? nullptr : params_.data();
  effect_.dwStartDelay = _effect.start_delay;
}
