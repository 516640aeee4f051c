/*
 * An in-memory DirectInput whose devices are scripted by the caller and which records what is done
 * to them. CreateFakeDirectInput() wraps a fake_input_c in an interface; that opens fake_device_c
 * objects, which take their values from a shared device_c and write counts, formats and flags back
 * into it. Set(), Add() and Fail() prepare what later calls return. The interface objects hold
 * plain references, so the fake_input_c and its devices must outlive them.
 */
#include "dinput/fake_dinput.h"

#include "dinput/dinput_local.h"

namespace dinput_fake {

namespace {

fake_input_c* s_current = nullptr;

class fake_effect_c final : public dinput_detail::com_object_c<IDirectInputEffect> {
 public:
  explicit fake_effect_c(device_c& _device) : device_(_device) {}
  HRESULT Start(DWORD _iterations, DWORD _flags) override {
    ++device_.effect_starts;
    device_.last_start_iterations = _iterations;
    device_.last_start_flags = _flags;
    return DI_OK;
  }
  HRESULT Stop() override {
    ++device_.effect_stops;
    return DI_OK;
  }

 private:
  device_c& device_;
};

// Copies the list at opening. Value() later uses the same index into device_.objects, so that list
// must not be reordered while a device is open.
std::vector<dinput_detail::object_t> ListOf(const device_c& _device) {
  std::vector<dinput_detail::object_t> objects;
  for (const object_t& o : _device.objects) objects.push_back({o.ofs, o.type, o.name, o.min, o.max});
  return objects;
}

class fake_device_c final : public dinput_detail::device_base_c {
 public:
  explicit fake_device_c(device_c& _device)
      : device_base_c(dinput_detail::Instance(_device.instance, _device.dev_type, _device.name), ListOf(_device)),
        device_(_device) {
    ++device_.open_devices;
  }
  ~fake_device_c() override { --device_.open_devices; }

 protected:
  HRESULT Injected(call_e _call) override { return device_.Injected(_call); }
  int32_t Value(size_t _object, bool _take) override { return device_.Value(_object, _take); }
  HRESULT PollDevice() override {
    // GET_DIDEVICE_TYPE drops the subtype byte, so DI8DEVTYPE_MOUSE | 0x100 still matches
    // DI8DEVTYPE_MOUSE. DI_NOEFFECT is a success code: these devices need no polling.
    const DWORD type = GET_DIDEVICE_TYPE(device_.dev_type);
    return type == DI8DEVTYPE_MOUSE || type == DI8DEVTYPE_KEYBOARD ? DI_NOEFFECT : DI_OK;
  }
  HRESULT MakeEffect(const GUID&, const DIEFFECT*, IDirectInputEffect** _out) override {
    ++device_.effects_created;
    *_out = new fake_effect_c(device_);
    return DI_OK;
  }
  void CooperativeLevelSet(DWORD _flags) override { device_.cooperative_level = _flags; }
  void FormatSet(const DIDATAFORMAT& _format) override {
    device_.format_flags = _format.dwFlags;
    device_.format_size = _format.dwDataSize;
    device_.format.assign(_format.rgodf, _format.rgodf + _format.dwNumObjs);
  }

 private:
  device_c& device_;
};

class fake_direct_input_c final : public dinput_detail::com_object_c<IDirectInput8A> {
 public:
  explicit fake_direct_input_c(fake_input_c& _fake) : com_object_c(&IID_IDirectInput8A), fake_(_fake) {
    ++fake_.live_interfaces;
  }
  ~fake_direct_input_c() override { --fake_.live_interfaces; }

  HRESULT CreateDevice(const GUID& _instance, IDirectInputDevice8A** _device, IUnknown*) override {
    if (!_device) return DIERR_INVALIDPARAM;
    *_device = nullptr;
    device_c* device = fake_.Find(_instance);
    if (!device) return DIERR_DEVICENOTREG;
    // Any nonzero result stops the call, success codes such as DI_NOEFFECT included. The lookup
    // comes first, so an unknown GUID is not counted as a call.
    if (const HRESULT injected = device->Injected(call_e::create_device)) return injected;
    *_device = new fake_device_c(*device);
    return DI_OK;
  }
  HRESULT EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA _callback, void* _ref, DWORD) override {
    if (!_callback) return DIERR_INVALIDPARAM;
    // A failure code skips the callbacks; a success code other than DI_OK lets them run and is
    // returned at the end.
    if (FAILED(fake_.enum_devices_result)) return fake_.enum_devices_result;
    for (const auto& device : fake_.Devices()) {
      const DIDEVICEINSTANCEA instance = dinput_detail::Instance(device->instance, device->dev_type, device->name);
      if (_callback(&instance, _ref) == DIENUM_STOP) break;
    }
    return fake_.enum_devices_result;
  }

 private:
  fake_input_c& fake_;
};

}  // namespace

// Sizing here, in Add() and in Value() lets objects be appended later; new entries start at 0. An
// offset that matches no object changes nothing.
void device_c::Set(DWORD _ofs, int32_t _value) {
  values_.resize(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].ofs == _ofs) values_[i] = _value;
}

void device_c::Add(DWORD _ofs, int32_t _counts) {
  values_.resize(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].ofs == _ofs) values_[i] += _counts;
}

// Replaces any earlier failure set for the same call. A negative _times fails until replaced, and
// 0 cancels.
void device_c::Fail(call_e _call, HRESULT _result, int _times) { failures_[int(_call)] = {_result, _times}; }

// The call is counted whether or not it fails. After Fail() with _times = 2, the next two calls
// return the set result and the third returns DI_OK.
HRESULT device_c::Injected(call_e _call) {
  ++calls_[int(_call)];
  failure_t& failure = failures_[int(_call)];
  if (failure.times == 0) return DI_OK;
  if (failure.times > 0) --failure.times;
  return failure.result;
}

int32_t device_c::Value(size_t _object, bool _take) {
  values_.resize(objects.size());
  const int32_t value = values_[_object];
  // Only a take empties a relative axis: after Add() of 5 and then 3, a take returns 8 and the
  // next one 0. Buttons and absolute axes keep their value until it is changed.
  if (_take && (objects[_object].type & DIDFT_RELAXIS)) values_[_object] = 0;
  return value;
}

fake_input_c::fake_input_c() { s_current = this; }

fake_input_c::~fake_input_c() {
  // A newer fake may have taken the slot, and destroying an older one must not clear it.
  if (s_current == this) s_current = nullptr;
}

device_c& fake_input_c::Add(const GUID& _instance, const std::string& _name, DWORD _dev_type,
                            std::vector<object_t> _objects) {
  // Each device has its own allocation, so references returned here and held by open devices stay
  // valid when the vector grows.
  devices_.push_back(std::make_unique<device_c>());
  device_c& device = *devices_.back();
  device.instance = _instance;
  device.name = _name;
  device.dev_type = _dev_type;
  device.objects = std::move(_objects);
  return device;
}

device_c& fake_input_c::AddMouse() {
  return Add(GUID_SysMouse, "Mouse", DI8DEVTYPE_MOUSE | 0x100,
             {{0, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(0), "X-axis"},
              {4, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(1), "Y-axis"},
              {8, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(2), "Wheel"},
              {12, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(3), "Button 0"},
              {13, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(4), "Button 1"},
              {14, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(5), "Button 2"}});
}

device_c& fake_input_c::AddKeyboard() {
  std::vector<object_t> keys;
  for (const auto& key : {std::pair<DWORD, const char*>{0x01, "Esc"}, {0x02, "1"}, {0x03, "2"}, {0x1E, "A"},
                          {0x1F, "S"}})
    keys.push_back({key.first, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(key.first), key.second});
  return Add(GUID_SysKeyboard, "Keyboard", DI8DEVTYPE_KEYBOARD | 0x400, std::move(keys));
}

device_c& fake_input_c::AddJoystick(int _n, DWORD _dev_type, std::vector<object_t> _objects,
                                    const std::string& _name) {
  return Add(JoystickGuid(_n), _name, _dev_type, std::move(_objects));
}

device_c* fake_input_c::Find(const GUID& _instance) {
  for (const auto& device : devices_)
    if (device->instance == _instance) return device.get();
  return nullptr;
}

fake_input_c* Current() { return s_current; }

GUID JoystickGuid(int _n) {
  // The number goes into the first word, so JoystickGuid(1) starts with 0x3A8F0001 and different
  // numbers give different GUIDs.
  return {0x3A8F0000u + uint32_t(_n), 0x1234, 0x11D9, {0x80, 0x01, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
}

}  // namespace dinput_fake

namespace dinput_detail {

HRESULT CreateFakeDirectInput(dinput_fake::fake_input_c& _fake, IDirectInput8A** _out) {
  if (FAILED(_fake.create_result)) return _fake.create_result;
  *_out = new dinput_fake::fake_direct_input_c(_fake);
  return DI_OK;
}

}  // namespace dinput_detail
