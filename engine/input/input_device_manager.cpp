/*
 * Creates the DirectInput interface, wraps each attached device of five kinds in a heap object it
 * owns, and sets up, finds and polls those objects. Init must run before FindDevice or PollAll has
 * anything to work on, and it lists all devices before it sets up the first.
 */
#include "input/input_device_manager.h"

#include <exception>

#include "win32/window_api.h"

input_device_manager_c::input_device_manager_c() {
  void* input = nullptr;
  created = DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A, &input,
                               nullptr) == DI_OK &&
            input;
  direct_input = created ? static_cast<IDirectInput8A*>(input) : nullptr;
}

// The devices go before the interface they were set up with.
input_device_manager_c::~input_device_manager_c() {
  for (controller_device_c* device : devices) delete device;
  devices.clear();
  if (direct_input) direct_input->Release();
}

// Runs inside EnumDevices, with the manager passed through _ref. The type macro keeps the low byte
// alone, so subtype bits such as 0x100 do not matter.
BOOL input_device_manager_c::AddDevice(const DIDEVICEINSTANCEA* _instance, void* _ref) {
  switch (GET_DIDEVICE_TYPE(_instance->dwDevType)) {
    case DI8DEVTYPE_MOUSE:
    case DI8DEVTYPE_KEYBOARD:
    case DI8DEVTYPE_JOYSTICK:
    case DI8DEVTYPE_GAMEPAD:
    case DI8DEVTYPE_DRIVING:
      static_cast<input_device_manager_c*>(_ref)->devices.push_back(
          new controller_device_c(_instance->tszInstanceName, _instance->guidInstance));
      break;
    default:
      break;
  }
  return DIENUM_CONTINUE;
}

void input_device_manager_c::Init(HWND _window) {
  if (!created) return;
  direct_input->EnumDevices(DI8DEVCLASS_ALL, AddDevice, this, DIEDFL_ATTACHEDONLY);
  // The try block sits inside the loop, so one device that throws does not keep the later ones
  // from their setup.
  for (controller_device_c* device : devices) {
    try {
      device->Setup(direct_input, _window);
    } catch (const std::exception&) {
      // The device stays listed, not ready.
    }
  }
}

controller_device_c* input_device_manager_c::FindDevice(const GUID& _instance) const {
  for (controller_device_c* device : devices)
    if (device->instance_guid == _instance) return device;
  return nullptr;
}

void input_device_manager_c::PollAll() {
  for (controller_device_c* device : devices)
    if (device->ready) device->Poll();
}
