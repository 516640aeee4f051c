/*
 * Turns device readings into a value for each bound action, captures new bindings from the player,
 * and loads and saves them. Update polls the devices, reads the object bound to an action and lets
 * connected neighbours drive each other in opposite directions. Capture starts with ResetActions,
 * which records reference states, and goes on with repeated DetectInput calls that compare against
 * them. Registry and file loading both end in Serialize, which puts the new actions in place after
 * the whole stream has parsed. Actions borrow their device pointers from device_manager and do not
 * keep the devices alive.
 */
#include "input/controllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "core/registry_key.h"

namespace {

// Each stored action is at least six chunk headers.
constexpr uint32_t k_min_action_bytes = 6 * 8;
// In counts; the reference for mouse axes is zero, so a single poll must report at least 16.
constexpr int32_t k_mouse_threshold = 15;
// On the -1..1 scale, so 0.15 is 7.5% of the axis's full range.
constexpr float k_axis_threshold = 0.15f;

// Reads four bytes, so the id must have at least four characters.
uint32_t Tag(const char* _id) { return GetLe32(reinterpret_cast<const uint8_t*>(_id)); }

// A fixed layout of 16 bytes: fields of 4, 2 and 2 bytes in little-endian order, then 8 bytes as
// they stand. DecodeGuid must mirror it.
void EncodeGuid(const GUID& _guid, uint8_t* _out) {
  PutLe32(_out, _guid.Data1);
  PutLe16(_out + 4, _guid.Data2);
  PutLe16(_out + 6, _guid.Data3);
  std::memcpy(_out + 8, _guid.Data4, 8);
}

GUID DecodeGuid(const uint8_t* _in) {
  GUID guid;
  guid.Data1 = GetLe32(_in);
  guid.Data2 = GetLe16(_in + 4);
  guid.Data3 = GetLe16(_in + 6);
  std::memcpy(guid.Data4, _in + 8, 8);
  return guid;
}

// A u32 or float as its four little-endian bytes in a chunk.
void DataU32(CChunkSaver& _saver, const char* _id, uint32_t* _value) {
  // The buffer starts as the current value, so if the saver leaves it alone the value comes back
  // unchanged.
  uint8_t bytes[4];
  PutLe32(bytes, *_value);
  _saver.Data(Tag(_id), bytes, 4);
  *_value = GetLe32(bytes);
}

// Goes through the bit pattern, so the float is stored exactly, with no rounding or text form.
void DataFloat(CChunkSaver& _saver, const char* _id, float* _value) {
  uint32_t bits;
  std::memcpy(&bits, _value, 4);
  DataU32(_saver, _id, &bits);
  std::memcpy(_value, &bits, 4);
}

// Loading and saving both build their key here, so they agree on it even when a long one is cut at
// 511 characters.
std::string KeyOf(const char* _maker, const char* _product) {
  char key[512];
  std::snprintf(key, sizeof key, "Software\\%s\\%s", _maker ? _maker : "", _product ? _product : "");
  return key;
}

}  // namespace

controllers_c::controllers_c(HWND _window) : device_manager(new input_device_manager_c) {
  device_manager->Init(_window);
}

controllers_c::~controllers_c() = default;

// The connected flag on action i ties it to action i + 1, and each half of the pair mirrors the
// other. The later half runs second, so its reading has the last word when both are non-zero.
void controllers_c::Update(float _dt) {
  device_manager->PollAll();
  const size_t count = actions.size();
  for (size_t i = 0; i < count; ++i) {
    input_action_t& action = actions[i];
    const bool after_pair = i > 0 && actions[i - 1].connected;
    // The last action has no neighbour to drive, even if its flag is set.
    const bool before_pair = action.connected && i + 1 < count;
    // An unbound action keeps its value, though a partner can still write to it.
    if (!action.device) continue;
    int kind = controller_device_c::k_button;
    float r = action.device->ReadObject(action.object_id, &kind);
    if (kind == controller_device_c::k_axis) {
      // An axis gives a position, so it replaces the value instead of adding to it, with the sign
      // flipped.
      action.value = -r;
      action.input = -3.0f * r;
    } else if (kind == controller_device_c::k_mouse_axis) {
      if (after_pair) r = -r;
      // Mouse counts are relative, so they add up: at the default scale of 500, 250 counts move
      // the value by 0.5. A scale of 0 leaves the value alone.
      if (mouse_scale != 0.0f) action.value += r / mouse_scale;
      action.input = r;
    } else {
      // In a pair, a button pushes its own action towards -1 and its partner towards 1.
      if (before_pair || after_pair) r = -r;
      // max_time is how long a held button takes to move the value by 1: with _dt 0.02 and
      // max_time 0.5 a frame moves it 0.04, so 25 frames cover the way from 0. With max_time 0, a
      // lone button is the value itself and a paired one jumps a full step.
      if (action.max_time != 0.0f)
        action.value += _dt * r / action.max_time;
      else if (!before_pair && !after_pair)
        action.value = r;
      else
        action.value += r;
      action.input = 3.0f * r;
      // With the button up, the value drifts back and stops at 0: with _dt 0.02 and centre_time
      // 0.4 the step is 0.05, so 0.03 becomes 0 and not -0.02.
      if (action.centre_time != 0.0f && r == 0.0f) {
        const float s = _dt / action.centre_time;
        if (action.value > 0.0f) action.value = std::max(action.value - s, 0.0f);
        if (action.value < 0.0f) action.value = std::min(action.value + s, 0.0f);
      }
    }
    action.value = std::min(std::max(action.value, -1.0f), 1.0f);
    // Only a non-zero reading is copied over, so an idle half cannot overwrite the one in use.
    if (before_pair && r != 0.0f) actions[i + 1].value = -action.value;
    if (after_pair && r != 0.0f) actions[i - 1].value = -action.value;
  }
}

void controllers_c::ResetActions(int _action) {
  device_manager->PollAll();
  capture_action = _action;
  for (controller_device_c* device : device_manager->Devices()) {
    // Mouse axes give movement, not position, so the comparison starts from no movement instead of
    // the last counts.
    if (device->IsSystemMouse())
      std::fill(device->reference_state.begin(), device->reference_state.end(), uint8_t(0));
    else
      device->reference_state = device->current_state;
  }
}

// Tells whether another action already holds the object. capture_action must be a valid index,
// which DetectInput checks first.
bool controllers_c::Conflicts(controller_device_c* _device, uint32_t _id, bool _axis) const {
  const int capture = capture_action;
  for (int k = 0; k < int(actions.size()); ++k) {
    if (k == capture) continue;
    // The two halves of a pair may share one axis: while action 4 is captured and connected,
    // action 5 may already hold it. Buttons get no such exception.
    if (_axis && ((k == capture + 1 && actions[size_t(capture)].connected) ||
                  (k == capture - 1 && actions[size_t(k)].connected)))
      continue;
    if (actions[size_t(k)].device == _device && actions[size_t(k)].object_id == _id) return true;
  }
  return false;
}

// Binds at most one object per call: the first that qualifies, in device order and then object
// order. A button counts when it is let go, an axis once it is far enough from its reference.
bool controllers_c::DetectInput() {
  device_manager->PollAll();
  if (capture_action < 0 || capture_action >= int(actions.size())) return false;
  controller_device_c* found = nullptr;
  int object = -1;
  for (controller_device_c* device : device_manager->Devices()) {
    if (!device->ready) continue;
    for (int j = 0; j < int(device->object_count) && !found; ++j) {
      const uint32_t ofs = device->object_formats[size_t(j)].dwOfs;
      if (device->IsButton(j)) {
        if (ofs >= device->current_state.size()) continue;
        if (device->current_state[ofs] & 0x80) {
          // Remembers the press; a later call finds the release when the button is up but this
          // mark remains.
          device->reference_state[ofs] = 0x80;
          continue;
        }
        if (!(device->reference_state[ofs] & 0x80)) continue;
      } else if (device->IsSystemMouse()) {
        const int64_t moved = int64_t(device->AxisValue(device->current_state, j)) -
                              device->AxisValue(device->reference_state, j);
        if (std::llabs(moved) <= k_mouse_threshold) continue;
      } else {
        int32_t min = 0, max = 0;
        // An empty range would make the divisions below divide by zero.
        if (!device->AxisRange(j, &min, &max) || max <= min) continue;
        const double span = double(max) - min;
        // With a range of 0 to 1000 and a reference of 500, a position of 580 gives a difference
        // of 0.16 and passes, while 570 gives 0.14 and does not.
        const double now = 2.0 * (device->AxisValue(device->current_state, j) - double(min)) / span - 1.0;
        const double then = 2.0 * (device->AxisValue(device->reference_state, j) - double(min)) / span - 1.0;
        if (std::fabs(now - then) <= k_axis_threshold) continue;
      }
      found = device;
      object = j;
    }
    if (found) break;
  }
  if (!found) return false;
  const bool axis = !found->IsButton(object);
  // Cleared even if the binding is refused below, so one release is not found twice.
  if (!axis) found->reference_state[found->object_formats[size_t(object)].dwOfs] = 0;
  const uint32_t id = found->object_ids[size_t(object)];
  if (Conflicts(found, id, axis)) return false;
  input_action_t& action = actions[size_t(capture_action)];
  action.device = found;
  action.device_guid = found->instance_guid;
  action.object_id = id;
  action.object_name = found->object_names[size_t(object)];
  return true;
}

void controllers_c::BindStored(input_action_t& _action) const {
  if (controller_device_c* device = device_manager->FindDevice(_action.device_guid)) {
    _action.device = device;
    const int object = device->FindObject(_action.object_id);
    // An id that the attached device lacks still binds to that device: ReadObject then gives 0,
    // and the label falls back to the first object's name.
    if (object >= 0)
      _action.object_name = device->object_names[size_t(object)];
    else
      _action.object_name = device->object_names.empty() ? string_c() : device->object_names.front();
    return;
  }
  // A device that is not attached falls back to the keyboard; the stored GUID and id stay, so they are written back.
  if (controller_device_c* keyboard = device_manager->FindDevice(GUID_SysKeyboard)) {
    _action.device = keyboard;
    _action.object_name = keyboard->object_names.size() > 1 ? keyboard->object_names[1] : string_c();
    return;
  }
  _action.device = nullptr;
  _action.object_name = string_c();
}

bool controllers_c::Serialize(CChunkSaver& _saver) {
  const bool reading = _saver.GetMode() == CChunkSaver::k_read;
  if (!_saver.OpenChunk("acac")) {
    _saver.CloseChunk();
    return !reading;
  }
  if (!reading) {
    float scale = mouse_scale;
    uint32_t count = uint32_t(actions.size());
    DataFloat(_saver, "musS", &scale);
    DataU32(_saver, "nuac", &count);
    // These six chunks are read back below in the same order, so both loops must change together,
    // and k_min_action_bytes with them.
    for (input_action_t& action : actions) {
      uint8_t guid[16];
      EncodeGuid(action.device_guid, guid);
      _saver.Data(Tag("name"), action.name);
      _saver.Data(Tag("devg"), guid, 16);
      DataU32(_saver, "objn", &action.object_id);
      uint8_t connected = action.connected ? 1 : 0;
      _saver.Data(Tag("conn"), &connected, 1);
      DataFloat(_saver, "cent", &action.centre_time);
      DataFloat(_saver, "mmxt", &action.max_time);
    }
    _saver.CloseChunk();
    return true;
  }

  // Read into copies, so a stream that does not parse changes nothing.
  float scale = mouse_scale;
  uint8_t count_bytes[4] = {};
  DataFloat(_saver, "musS", &scale);
  const bool has_count = _saver.DoChunk(2, Tag("nuac"), 4, count_bytes, 0);
  const uint32_t count = GetLe32(count_bytes);
  // Measures the bytes left by seeking to the end and back, so reading goes on from the same
  // place.
  const uint32_t here = _saver.Tell();
  const uint32_t end = _saver.Seek(0, 2);
  _saver.Seek(int(here), 0);
  // The count must fit in the bytes left at 48 each, so 100 actions need 4800. Checked before the
  // resize, so an impossible count allocates nothing.
  if (!std::isfinite(scale) || !has_count || count > k_max_actions || uint64_t(count) * k_min_action_bytes > uint64_t(end) - here) {
    _saver.CloseChunk();
    return false;
  }
  // Starts from the present actions, so fields that are not stored, such as value and input, carry
  // over by index.
  std::vector<input_action_t> loaded = actions;
  loaded.resize(count);
  for (input_action_t& action : loaded) {
    uint8_t guid[16];
    EncodeGuid(action.device_guid, guid);
    _saver.Data(Tag("name"), action.name);
    _saver.Data(Tag("devg"), guid, 16);
    action.device_guid = DecodeGuid(guid);
    DataU32(_saver, "objn", &action.object_id);
    // Looks up the device by GUID and the object by id, so it has to follow both reads.
    BindStored(action);
    uint8_t connected = action.connected ? 1 : 0;
    _saver.Data(Tag("conn"), &connected, 1);
    action.connected = connected != 0;
    DataFloat(_saver, "cent", &action.centre_time);
    DataFloat(_saver, "mmxt", &action.max_time);
    // A time that is no number would make every value of the action one.
    if (!std::isfinite(action.centre_time) || !std::isfinite(action.max_time)) {
      _saver.CloseChunk();
      return false;
    }
  }
  _saver.CloseChunk();
  mouse_scale = scale;
  actions = std::move(loaded);
  return true;
}

// A save is three values: for the name "keys" they are "keys_size", "keys_version" and "keys"
// itself. A refusal at any step returns false and leaves the actions as they were.
bool controllers_c::LoadFromRegistry(const char* _maker, const char* _product, const char* _name,
                                     uint32_t _least_version) {
  const std::string name = _name ? _name : "";
  registry_reader_c reader(HKEY_CURRENT_USER, KeyOf(_maker, _product).c_str());
  uint32_t size = 0, version = 0;
  if (!reader.ReadDword((name + "_size").c_str(), &size) || !reader.ReadDword((name + "_version").c_str(), &version) ||
      version < _least_version)
    return false;
  // The stored size must match the value and stay small before anything is allocated for it.
  if (size == 0 || size > k_max_store || reader.BinarySize(name.c_str()) != size) return false;
  // Declared before the saver that reads from it, so it outlives the saver.
  std::vector<uint8_t> bytes(size);
  if (!reader.ReadBinary(name.c_str(), bytes.data(), size)) return false;
  CChunkSaver saver;
  if (!saver.Open(CChunkSaver::k_read, bytes.data(), size)) return false;
  return Serialize(saver);
}

void controllers_c::SaveToRegistry(const char* _maker, const char* _product, const char* _name, uint32_t _version) {
  const std::string name = _name ? _name : "";
  const std::string key = KeyOf(_maker, _product);
  CChunkSaver saver;
  saver.Open(CChunkSaver::k_write, nullptr, 0);
  Serialize(saver);
  const ofs_file_c* out = saver.GetOutputFile();
  const uint32_t size = out ? out->GetSize() : 0;
  // An empty stream leaves what is already stored in place.
  if (size == 0) return;
  // The size, the version and the stream reach the store together, or none of them: a size without its stream
  // is refused at load.
  registry_save_c save;
  registry_writer_c writer(HKEY_CURRENT_USER, key.c_str());
  // Holds the name of the first value refused, which ends the chain, or a whole message when the
  // key did not open.
  std::string refused;
  if (!writer.IsOpen())
    refused = "the key \"" + key + "\" could not be made";
  else if (!writer.WriteDword((name + "_size").c_str(), size))
    refused = name + "_size";
  else if (!writer.WriteDword((name + "_version").c_str(), _version))
    refused = name + "_version";
  else if (!writer.WriteBinary(name.c_str(), out->GetData(), size))
    refused = name;
  if (refused.empty()) {
    save.Commit("Controller bindings");
  } else {
    if (writer.IsOpen()) refused = "the store refused \"" + refused + "\"";
    save.Abandon("Controller bindings", refused.c_str());
  }
}

bool controllers_c::LoadFromFile(const char* _name) {
  CChunkSaver saver;
  if (!saver.Open(CChunkSaver::k_read, _name)) return false;
  return Serialize(saver);
}

// With duplicate names the lowest index wins.
int controllers_c::FindAction(const char* _name) const {
  const string_c wanted(_name ? _name : "");
  for (size_t i = 0; i < actions.size(); ++i)
    if (actions[i].name == wanted) return int(i);
  return -1;
}

// An index out of range reads 0, so the -1 from FindAction can be passed straight in.
float controllers_c::GetValue(int _action) const {
  return _action >= 0 && _action < int(actions.size()) ? actions[size_t(_action)].value : 0.0f;
}
