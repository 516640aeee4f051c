// The scripted DirectInput back end for tests. While a fake_input_c lives, DirectInput8Create serves its devices:
// each has a type, a list of objects with ranges, values the test sets between polls, and failures injectable in
// every call. Relative axes report the counts set since the last state read, as a mouse does.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dinput/dinput.h"

namespace dinput_fake {

enum class call_e {
  create_device,
  enum_objects,
  get_device_info,
  set_cooperative_level,
  set_data_format,
  acquire,
  unacquire,
  poll,
  get_device_state,
  get_property,
  create_effect,
  enum_effects_in_file,
  count
};

struct object_t {
  DWORD ofs;   // the id reported as dwOfs
  DWORD type;  // DIDFT_* kind and instance
  std::string name;
  int32_t min = 0;
  int32_t max = 65535;
};

class device_c {
 public:
  GUID instance{};
  std::string name;
  DWORD dev_type = DI8DEVTYPE_JOYSTICK;
  std::vector<object_t> objects;

  // An axis position, counts for a relative axis (added up until the next state read), 0x80 for a pressed button.
  void Set(DWORD _ofs, int32_t _value);
  void Add(DWORD _ofs, int32_t _counts);
  // The call answers _result for the next _times calls (every call when negative), then succeeds again.
  void Fail(call_e _call, HRESULT _result, int _times = -1);
  int Calls(call_e _call) const { return calls_[int(_call)]; }

  // What the library asked of the device.
  DWORD cooperative_level = 0xFFFFFFFFu;  // never set
  DWORD format_flags = 0xFFFFFFFFu;
  DWORD format_size = 0;
  std::vector<DIOBJECTDATAFORMAT> format;
  int effects_created = 0;
  int effect_starts = 0;
  int effect_stops = 0;
  DWORD last_start_iterations = 0;
  DWORD last_start_flags = 0;
  int open_devices = 0;  // device objects made on this record and not yet released

  // Used by the fake's device objects.
  HRESULT Injected(call_e _call);
  int32_t Value(size_t _object, bool _take);

 private:
  struct failure_t {
    HRESULT result = DI_OK;
    int times = 0;
  };
  failure_t failures_[int(call_e::count)];
  int calls_[int(call_e::count)] = {};
  std::vector<int32_t> values_;
};

class fake_input_c {
 public:
  // Installs the fake as the back end; the destructor goes back to the real one.
  fake_input_c();
  ~fake_input_c();
  fake_input_c(const fake_input_c&) = delete;
  fake_input_c& operator=(const fake_input_c&) = delete;

  // Devices are listed in the order they are added.
  device_c& Add(const GUID& _instance, const std::string& _name, DWORD _dev_type, std::vector<object_t> _objects);
  // The system mouse (X 0, Y 4, wheel 8, three buttons from 12) and keyboard (Esc, 1, 2, A, S on their scan codes).
  device_c& AddMouse();
  device_c& AddKeyboard();
  // A joystick-like device of the given type with the given objects on a made-up GUID numbered _n.
  device_c& AddJoystick(int _n, DWORD _dev_type, std::vector<object_t> _objects, const std::string& _name = "Stick");

  // DirectInput8Create answers this (DI_OK: it succeeds).
  HRESULT create_result = DI_OK;
  // EnumDevices answers this, after listing the devices when it is a success.
  HRESULT enum_devices_result = DI_OK;
  int live_interfaces = 0;

  std::deque<std::unique_ptr<device_c>>& Devices() { return devices_; }
  device_c* Find(const GUID& _instance);

 private:
  std::deque<std::unique_ptr<device_c>> devices_;
};

// The fake in force, or null.
fake_input_c* Current();
// The made-up instance GUID of fake joystick _n.
GUID JoystickGuid(int _n);

}  // namespace dinput_fake
