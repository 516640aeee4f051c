/*
 * Opens a DirectInput device, lays out a packed state buffer for its axes and buttons, and decodes
 * that buffer into button, axis and mouse readings. Setup must come first: it enumerates the
 * objects twice, hands the resulting layout to DirectInput, acquires the device and loads its
 * effects. Poll then refreshes current_state, where ReadObject finds an object by its id and
 * offset. The enumeration callbacks get their context through the void pointer. object_formats,
 * object_names and object_ids run in parallel, so one index serves all three.
 */
#include "input/controller_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "crt/file_io.h"
#include "crt/text.h"

namespace {

// Hats and other objects have neither bit, so they get no slot in the state buffer.
constexpr DWORD k_usable = DIDFT_AXIS | DIDFT_BUTTON;
// The level the game asks of joysticks, pads and wheels, as the number it always passed.
constexpr DWORD k_cooperative_level = 5;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint32_t AlignAxis(uint32_t _offset) { return (_offset + 3u) & ~3u; }

const char* BaseName(const char* _path) {
  const char* base = _path ? _path : "";
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

struct layout_t {
  controller_device_c* device;
  uint32_t offset;
  uint32_t count;
};

// First pass: only the count is carried into the second, where it caps what FillObject may add.
BOOL CountObject(const DIDEVICEOBJECTINSTANCEA* _object, void* _ref) {
  layout_t& layout = *static_cast<layout_t*>(_ref);
  if (!(_object->dwType & k_usable)) return DIENUM_CONTINUE;
  if (_object->dwType & DIDFT_AXIS) layout.offset = AlignAxis(layout.offset) + 4;
  else
    layout.offset += 1;
  ++layout.count;
  return DIENUM_CONTINUE;
}

BOOL FillObject(const DIDEVICEOBJECTINSTANCEA* _object, void* _ref);

struct effect_load_t {
  controller_device_c* device;
  int created;
};

BOOL CreateFileEffect(const DIFILEEFFECT* _effect, void* _ref);

}  // namespace

void CheckDirectInputResult(const char* _file, int _line, HRESULT _result) {
  // Success codes other than 0 raise as well, so this is stricter than FAILED.
  if (_result == 0) return;
  char message[1024];
  std::snprintf(message, sizeof message, "Description:\n%s\n\nFile <%s>\nLine %d", DXGetErrorDescription8A(_result),
                BaseName(_file), _line);
  throw std::runtime_error(message);
}

controller_device_c::controller_device_c(const char* _name, const GUID& _instance)
    : instance_guid(_instance), name(_name ? _name : "") {}

controller_device_c::~controller_device_c() {
  // The effects were created from the device, so they go before it.
  ReleaseEffects();
  if (device) {
    device->Unacquire();
    device->Release();
  }
}

void controller_device_c::ReleaseEffects() {
  for (ff_effect_group_t& group : effect_groups)
    for (IDirectInputEffect* effect : group.effects) effect->Release();
  effect_groups.clear();
}

namespace {

// Second pass: gives an object its place in the buffer and appends to the three parallel vectors.
// Buttons take one byte and axes four on a 4-byte boundary, so button, button, axis land at 0, 1
// and 4, and the next free offset is 8.
BOOL FillObject(const DIDEVICEOBJECTINSTANCEA* _object, void* _ref) {
  layout_t& layout = *static_cast<layout_t*>(_ref);
  if (!(_object->dwType & k_usable)) return DIENUM_CONTINUE;
  // A device listing more objects the second time than the first cannot grow the format counted for it.
  if (layout.device->object_formats.size() >= layout.count) return DIENUM_STOP;
  const bool axis = (_object->dwType & DIDFT_AXIS) != 0;
  if (axis) layout.offset = AlignAxis(layout.offset);
  // The null GUID puts no demand on the kind of object; dwType, with its instance number, picks
  // the object that fills this slot.
  layout.device->object_formats.push_back({nullptr, layout.offset, _object->dwType, _object->dwFlags});
  layout.device->object_names.emplace_back(_object->tszName);
  layout.device->object_ids.push_back(_object->dwOfs);
  layout.offset += axis ? 4 : 1;
  return DIENUM_CONTINUE;
}

}  // namespace

void controller_device_c::Setup(IDirectInput8A* _input, HWND _window) {
  // Stays false if a call below raises, so ReadObject gives 0 for a half-built device.
  ready = false;
  if (device) {
    ReleaseEffects();
    device->Unacquire();
    device->Release();
    device = nullptr;
  }
  CheckDirectInputResult(__FILE__, __LINE__, _input->CreateDevice(instance_guid, &device, nullptr));

  layout_t layout{this, 0, 0};
  CheckDirectInputResult(__FILE__, __LINE__, device->EnumObjects(CountObject, &layout, DIDFT_ALL));
  const uint32_t count = layout.count;
  object_formats.clear();
  object_names.clear();
  object_ids.clear();
  object_formats.reserve(count);
  layout = {this, 0, count};
  CheckDirectInputResult(__FILE__, __LINE__, device->EnumObjects(FillObject, &layout, DIDFT_ALL));
  // Taken from what the second pass stored, since it may have listed fewer objects than the first.
  object_count = uint32_t(object_formats.size());
  // DirectInput wants a data size that is a multiple of 4: two axes and three buttons use 11
  // bytes, so the size is 12.
  state_size = AlignAxis(layout.offset);

  DIDEVICEINSTANCEA info{};
  info.dwSize = sizeof info;
  CheckDirectInputResult(__FILE__, __LINE__, device->GetDeviceInfo(&info));
  const DWORD type = GET_DIDEVICE_TYPE(info.dwDevType);
  if (type != DI8DEVTYPE_KEYBOARD && type != DI8DEVTYPE_MOUSE)
    CheckDirectInputResult(__FILE__, __LINE__, device->SetCooperativeLevel(_window, k_cooperative_level));

  DIDATAFORMAT format{};
  format.dwSize = sizeof format;
  format.dwObjSize = sizeof(DIOBJECTDATAFORMAT);
  // The mouse reports counts moved since the last read; other devices report positions, which
  // ReadObject scales by their range.
  format.dwFlags = type == DI8DEVTYPE_MOUSE ? DIDF_RELAXIS : DIDF_ABSAXIS;
  format.dwDataSize = state_size;
  format.dwNumObjs = object_count;
  format.rgodf = object_formats.data();
  // The format must be set before Acquire, and AxisRange's lookup by offset depends on it too.
  CheckDirectInputResult(__FILE__, __LINE__, device->SetDataFormat(&format));
  CheckDirectInputResult(__FILE__, __LINE__, device->Acquire());

  current_state.assign(state_size, 0);
  reference_state.assign(state_size, 0);
  ready = true;
  LoadForceFeedbackEffects(*this);
}

bool controller_device_c::Poll() {
  if (!device) return false;
  HRESULT result = device->Poll();
  // DI_NOEFFECT only says that the device needs no polling, so it counts as success.
  if (result != DI_OK && result != DI_NOEFFECT) {
    device->Unacquire();
    // A device left unacquired by an earlier poll that gave up is acquired again too.
    if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
      result = device->Acquire();
      // Counting the call above, Acquire runs at most 50 times with a 10 ms wait after each
      // lost-input answer, so a lost device can hold up the caller for about half a second.
      for (int attempt = 1; result == DIERR_INPUTLOST; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (attempt >= k_max_acquire_attempts) return false;
        result = device->Acquire();
      }
    }
    device->Poll();
    if (result != DI_OK && result != DI_NOEFFECT) return false;
  }
  // Into a scratch buffer, so a failed read keeps the last state.
  std::vector<uint8_t> state(state_size);
  if (device->GetDeviceState(state_size, state.data()) != DI_OK) return false;
  current_state.swap(state);
  return true;
}

int controller_device_c::FindObject(uint32_t _id) const {
  for (uint32_t i = 0; i < object_count; ++i)
    if (object_ids[i] == _id) return int(i);
  return -1;
}

int32_t controller_device_c::AxisValue(const std::vector<uint8_t>& _state, int _object) const {
  const uint32_t ofs = object_formats[size_t(_object)].dwOfs;
  // Widened to 64 bits so that adding 4 cannot wrap round.
  if (uint64_t(ofs) + 4 > _state.size()) return 0;
  const uint8_t* p = _state.data() + ofs;
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

bool controller_device_c::AxisRange(int _object, int32_t* _min, int32_t* _max) const {
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof range;
  range.diph.dwHeaderSize = sizeof range.diph;
  range.diph.dwObj = object_formats[size_t(_object)].dwOfs;
  // dwObj is an offset in the format given to SetDataFormat, not the object's id.
  range.diph.dwHow = DIPH_BYOFFSET;
  if (!device || FAILED(device->GetProperty(DIPROP_RANGE, &range.diph))) return false;
  *_min = range.lMin;
  *_max = range.lMax;
  return true;
}

float controller_device_c::ReadObject(uint32_t _id, int* _kind) const {
  *_kind = k_button;
  const int object = FindObject(_id);
  if (object < 0 || !ready) return 0.0f;
  if (IsButton(object)) {
    const uint32_t ofs = object_formats[size_t(object)].dwOfs;
    // DirectInput marks a pressed button with the high bit of its byte.
    return ofs < current_state.size() && (current_state[ofs] & 0x80) ? 1.0f : 0.0f;
  }
  const int32_t value = AxisValue(current_state, object);
  if (IsSystemMouse()) {
    *_kind = k_mouse_axis;
    return float(value);
  }
  *_kind = k_axis;
  int32_t min = 0, max = 0;
  // A device that gives no range, or an empty one, reads as centred.
  if (!AxisRange(object, &min, &max) || max <= min) return 0.0f;
  // Maps min..max to -1..1: in a range of 0 to 1000, 750 gives 0.5. Doubles keep the subtractions
  // from overflowing 32 bits.
  return float((double(value) - min) / (double(max) - min)) * 2.0f - 1.0f;
}

namespace {

// Adds to the last group, so the caller must append the group before it enumerates the file. An
// effect the device refuses is skipped and the enumeration goes on.
BOOL CreateFileEffect(const DIFILEEFFECT* _effect, void* _ref) {
  effect_load_t& load = *static_cast<effect_load_t*>(_ref);
  controller_device_c& device = *load.device;
  IDirectInputEffect* effect = nullptr;
  if (FAILED(device.device->CreateEffect(_effect->GuidEffect, _effect->lpDiEffect, &effect, nullptr)) || !effect)
    return DIENUM_CONTINUE;
  device.effect_groups.back().effects.push_back(effect);
  // The first effect created in a load is started once and stopped at once; the flag spares the
  // later ones, across files as well.
  if (!device.effect_started) {
    effect->Start(1, DIES_SOLO);
    effect->Stop();
    device.effect_started = true;
  }
  return DIENUM_CONTINUE;
}

bool IsEffectFile(const std::string& _name) {
  // A bare ".ffe" is refused, so the group name cut from a file name is never empty.
  return _name.size() > 4 && stricmp(_name.c_str() + _name.size() - 4, ".ffe") == 0;
}

}  // namespace

// Groups are appended, not replaced; on a repeated Setup, ReleaseEffects has emptied the list
// first.
void LoadForceFeedbackEffects(controller_device_c& _device) {
  if (_device.IsSystemKeyboard() || _device.IsSystemMouse() || !_device.device) return;
  _device.effect_started = false;
  // The folder's letter case follows the run-time library's rules; the names are sorted for a stable order.
  const std::string folder = crt_host_path("FFEffects");
  std::vector<std::string> files;
  std::error_code error;
  // A missing folder sets error, and the loop ends with no files.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error) && IsEffectFile(it->path().filename().string()))
      files.push_back(it->path().filename().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string path = "FFEffects\\" + file;
    ff_effect_group_t group;
    group.name = string_c(file.substr(0, file.size() - 4).c_str());
    // Added before the file is read, so a file that fails leaves an empty group and the groups
    // stay in name order.
    _device.effect_groups.push_back(std::move(group));
    effect_load_t load{&_device, 0};
    const HRESULT result = _device.device->EnumEffectsInFile(path.c_str(), CreateFileEffect, &load, DIFEF_DEFAULT);
    if (FAILED(result))
      std::printf("[%s] force-feedback effects not read for \"%s\": %s\n", path.c_str(), _device.name.GetData(),
                  DXGetErrorDescription8A(result));
  }
}
