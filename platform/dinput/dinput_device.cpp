// The device object both back ends share.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crt/file_io.h"
#include "dinput/dinput_local.h"
#include "dinput/effect_file.h"

namespace dinput_detail {

using dinput_fake::call_e;

namespace {

// Keeps the kind byte and the instance in bits 8..23, and drops flags above them. An axis typed
// 0x01000002, with DIDFT_FFACTUATOR set, thus compares equal to 0x00000002.
constexpr DWORD k_kind_bits = 0x00FFFFFF;

// Answers success without playing anything, so callers need no special case for a device without
// force feedback. It passes no interface id to its base, so QueryInterface on it gives
// E_NOINTERFACE.
class silent_effect_c final : public com_object_c<IDirectInputEffect> {
 public:
  HRESULT Start(DWORD, DWORD) override { return DI_OK; }
  HRESULT Stop() override { return DI_OK; }
};

// The whole file through the run-time library's path rules, or false.
bool ReadWhole(const char* _path, std::vector<uint8_t>* _bytes) {
  const int handle = crt_open(_path, CRT_O_RDONLY | CRT_O_BINARY);
  if (handle < 0) return false;
  // Seeking to the end (whence 2) yields the size. The limit is tested before the buffer is sized,
  // and the seek back to 0 is needed because the read would otherwise start at the end.
  const long size = crt_lseek(handle, 0, 2);
  bool ok = size >= 0 && size <= long(k_ffe_max_file) && crt_lseek(handle, 0, 0) == 0;
  if (ok) {
    _bytes->resize(size_t(size));
    // An empty file succeeds without a read; a short read counts as failure, and the buffer's
    // contents are then not to be used.
    ok = size == 0 || crt_read(handle, _bytes->data(), unsigned(size)) == int(size);
  }
  crt_close(handle);
  return ok;
}

}  // namespace

IDirectInputEffect* MakeSilentEffect() { return new silent_effect_c; }

DIDEVICEINSTANCEA Instance(const GUID& _guid, DWORD _dev_type, const std::string& _name) {
  DIDEVICEINSTANCEA instance{};
  instance.dwSize = sizeof instance;
  instance.guidInstance = _guid;
  instance.guidProduct = _guid;
  instance.dwDevType = _dev_type;
  // Names longer than 259 characters are cut, and the field is still terminated.
  std::snprintf(instance.tszInstanceName, sizeof instance.tszInstanceName, "%s", _name.c_str());
  std::snprintf(instance.tszProductName, sizeof instance.tszProductName, "%s", _name.c_str());
  return instance;
}

device_base_c::device_base_c(const DIDEVICEINSTANCEA& _instance, std::vector<object_t> _objects)
    : com_object_c(&IID_IDirectInputDevice8A), instance_(_instance), objects_(std::move(_objects)) {}

HRESULT device_base_c::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA _callback, void* _ref, DWORD _flags) {
  // An injected code is returned before the arguments are looked at. Any nonzero value ends the
  // call, even a success code such as DI_NOEFFECT.
  if (const HRESULT injected = Injected(call_e::enum_objects)) return injected;
  if (!_callback) return DIERR_INVALIDPARAM;
  for (const object_t& object : objects_) {
    // One shared bit in the kind byte is enough: DIDFT_AXIS (3) selects both relative (1) and
    // absolute (2) axes. Bits above the low byte take no part in the filter.
    if (_flags != DIDFT_ALL && !(object.type & _flags & 0xFF)) continue;
    DIDEVICEOBJECTINSTANCEA info{};
    info.dwSize = sizeof info;
    info.dwOfs = object.ofs;
    info.dwType = object.type;
    std::snprintf(info.tszName, sizeof info.tszName, "%s", object.name.c_str());
    if (_callback(&info, _ref) == DIENUM_STOP) break;
  }
  return DI_OK;
}

HRESULT device_base_c::GetProperty(DIPROPERTY _property, DIPROPHEADER* _header) {
  if (const HRESULT injected = Injected(call_e::get_property)) return injected;
  // The property is compared as a pointer value and must not be dereferenced, since DIPROP_RANGE
  // is just the address 4. The size test matters because the header is later written to as a whole
  // DIPROPRANGE.
  if (_property != DIPROP_RANGE || !_header || _header->dwSize != sizeof(DIPROPRANGE) ||
      _header->dwHeaderSize != sizeof(DIPROPHEADER))
    return DIERR_INVALIDPARAM;
  int found = -1;
  if (_header->dwHow == DIPH_BYOFFSET) {
    // Offsets here are those of the caller's own data format, so they mean nothing until one is
    // set. An entry that matched no device object leaves found at -1 and ends in DIERR_NOTFOUND.
    if (!format_set_) return DIERR_INVALIDPARAM;
    for (const entry_t& entry : entries_)
      if (entry.ofs == _header->dwObj) found = entry.object;
  } else if (_header->dwHow == DIPH_BYID) {
    for (size_t i = 0; i < objects_.size(); ++i)
      if ((objects_[i].type & k_kind_bits) == (_header->dwObj & k_kind_bits)) found = int(i);
  } else {
    return DIERR_UNSUPPORTED;
  }
  if (found < 0) return DIERR_NOTFOUND;
  if (!(objects_[size_t(found)].type & DIDFT_ABSAXIS)) return DIERR_UNSUPPORTED;
  DIPROPRANGE* range = reinterpret_cast<DIPROPRANGE*>(_header);
  range->lMin = objects_[size_t(found)].min;
  range->lMax = objects_[size_t(found)].max;
  return DI_OK;
}

HRESULT device_base_c::Acquire() {
  if (const HRESULT injected = Injected(call_e::acquire)) return injected;
  // Acquiring needs a data format first, and SetDataFormat refuses while acquired, so the layout
  // cannot change under a reader between Acquire and Unacquire.
  if (!format_set_) return DIERR_INVALIDPARAM;
  if (acquired_) return DI_NOEFFECT;  // already acquired
  acquired_ = true;
  return DI_OK;
}

HRESULT device_base_c::Unacquire() {
  if (const HRESULT injected = Injected(call_e::unacquire)) return injected;
  if (!acquired_) return DI_NOEFFECT;
  acquired_ = false;
  return DI_OK;
}

HRESULT device_base_c::GetDeviceState(DWORD _size, void* _data) {
  if (const HRESULT injected = Injected(call_e::get_device_state)) return injected;
  // The size must equal the format's dwDataSize exactly, because the entry offsets were checked
  // against that size and are not checked again here.
  if (!_data || !format_set_ || _size != data_size_) return DIERR_INVALIDPARAM;
  if (!acquired_) return DIERR_NOTACQUIRED;
  uint8_t* bytes = static_cast<uint8_t*>(_data);
  // Clearing first makes gaps and entries without a device object read as 0.
  std::memset(bytes, 0, _size);
  for (const entry_t& entry : entries_) {
    if (entry.object < 0) continue;
    // Passing true consumes relative movement, so a count is reported by one read and not repeated
    // by the next.
    const int32_t value = Value(size_t(entry.object), true);
    if (entry.axis) {
      const uint32_t bits = uint32_t(value);
      // Written low byte first, whatever the buffer's alignment: 300 (0x12C) becomes 2C 01 00 00.
      for (int i = 0; i < 4; ++i) bytes[entry.ofs + i] = uint8_t(bits >> (8 * i));
    } else {
      bytes[entry.ofs] = uint8_t(value);
    }
  }
  return DI_OK;
}

HRESULT device_base_c::SetDataFormat(const DIDATAFORMAT* _format) {
  if (const HRESULT injected = Injected(call_e::set_data_format)) return injected;
  if (acquired_) return DIERR_ACQUIRED;
  if (!_format || _format->dwSize != sizeof(DIDATAFORMAT) || _format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) ||
      _format->dwDataSize % 4 != 0 || (_format->dwNumObjs && !_format->rgodf))
    return DIERR_INVALIDPARAM;
  // Entries are gathered aside and stored only once all have passed, so a refused format leaves
  // the previous one in force.
  std::vector<entry_t> entries;
  for (DWORD i = 0; i < _format->dwNumObjs; ++i) {
    const DIOBJECTDATAFORMAT& item = _format->rgodf[i];
    entry_t entry{item.dwOfs, -1, (item.dwType & DIDFT_AXIS) != 0};
    // The sum is taken in 64 bits because a button at offset 0xFFFFFFFF would wrap to 0 in 32 bits
    // and pass. This check is what keeps GetDeviceState inside the caller's buffer.
    const uint64_t width = entry.axis ? 4 : 1;
    if ((entry.axis && item.dwOfs % 4) || uint64_t(item.dwOfs) + width > _format->dwDataSize)
      return DIERR_INVALIDPARAM;
    // Kind and instance must both be equal. An item the device lacks keeps -1 and is accepted, so
    // one format can serve devices with fewer objects.
    for (size_t k = 0; k < objects_.size(); ++k)
      if ((objects_[k].type & k_kind_bits) == (item.dwType & k_kind_bits)) entry.object = int(k);
    entries.push_back(entry);
  }
  entries_ = std::move(entries);
  data_size_ = _format->dwDataSize;
  format_set_ = true;
  // The back end is told last, when the new format is already stored.
  FormatSet(*_format);
  return DI_OK;
}

HRESULT device_base_c::SetCooperativeLevel(HWND, DWORD _flags) {
  if (const HRESULT injected = Injected(call_e::set_cooperative_level)) return injected;
  // Only contradictory pairs are refused; leaving out both flags of a pair is accepted.
  if ((_flags & DISCL_EXCLUSIVE) && (_flags & DISCL_NONEXCLUSIVE)) return DIERR_INVALIDPARAM;
  if ((_flags & DISCL_FOREGROUND) && (_flags & DISCL_BACKGROUND)) return DIERR_INVALIDPARAM;
  CooperativeLevelSet(_flags);
  return DI_OK;
}

HRESULT device_base_c::GetDeviceInfo(DIDEVICEINSTANCEA* _instance) {
  if (const HRESULT injected = Injected(call_e::get_device_info)) return injected;
  if (!_instance || _instance->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
  *_instance = instance_;
  return DI_OK;
}

HRESULT device_base_c::CreateEffect(const GUID& _effect, const DIEFFECT* _params, IDirectInputEffect** _out,
                                    IUnknown*) {
  // The out pointer is checked and nulled ahead of the injected failure, so a failed call does not
  // leave a stale effect in it.
  if (!_out) return DIERR_INVALIDPARAM;
  *_out = nullptr;
  if (const HRESULT injected = Injected(call_e::create_effect)) return injected;
  if (!_params || _params->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
  return MakeEffect(_effect, _params, _out);
}

// Used unless a back end overrides it: the effect's kind and parameters are ignored and creation
// succeeds.
HRESULT device_base_c::MakeEffect(const GUID&, const DIEFFECT*, IDirectInputEffect** _out) {
  *_out = MakeSilentEffect();
  return DI_OK;
}

HRESULT device_base_c::Poll() {
  if (const HRESULT injected = Injected(call_e::poll)) return injected;
  if (!acquired_) return DIERR_NOTACQUIRED;
  return PollDevice();
}

HRESULT device_base_c::EnumEffectsInFile(const char* _path, LPDIENUMEFFECTSINFILECALLBACK _callback, void* _ref,
                                         DWORD) {
  if (const HRESULT injected = Injected(call_e::enum_effects_in_file)) return injected;
  if (!_path || !_callback) return DIERR_INVALIDPARAM;
  std::vector<uint8_t> bytes;
  if (!ReadWhole(_path, &bytes)) return DIERR_NOTFOUND;
  std::vector<ffe_effect_t> effects;
  // The whole file is parsed before the first callback, so a malformed one reports an error
  // without having delivered some of its effects.
  if (!ParseEffectFile(bytes.data(), bytes.size(), &effects)) return DIERR_INVALIDPARAM;
  for (const ffe_effect_t& effect : effects) {
    // The view and the record are rebuilt for each effect, so a callback must copy what it wants
    // to keep after returning.
    const ffe_view_c view(effect);
    DIFILEEFFECT item{};
    item.dwSize = sizeof item;
    item.GuidEffect = effect.kind;
    item.lpDiEffect = view.Get();
    std::snprintf(item.szFriendlyName, sizeof item.szFriendlyName, "%s", effect.name.c_str());
    if (_callback(&item, _ref) == DIENUM_STOP) break;
  }
  return DI_OK;
}

}  // namespace dinput_detail
