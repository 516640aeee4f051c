// The attached mice, keyboards, joysticks, game pads and driving controllers, found through DirectInput 8 and set
// up one by one; a device whose setup fails stays listed but not ready.
#pragma once

#include <vector>

#include "dinput/dinput.h"
#include "input/controller_device.h"

class input_device_manager_c {
 public:
  // Creates DirectInput; when that fails there are no devices and no error.
  input_device_manager_c();
  ~input_device_manager_c();
  input_device_manager_c(const input_device_manager_c&) = delete;
  input_device_manager_c& operator=(const input_device_manager_c&) = delete;

  void Init(HWND _window);
  controller_device_c* FindDevice(const GUID& _instance) const;
  void PollAll();

  const std::vector<controller_device_c*>& Devices() const { return devices; }
  bool IsCreated() const { return created; }

 private:
  static BOOL AddDevice(const DIDEVICEINSTANCEA* _instance, void* _ref);

  IDirectInput8A* direct_input = nullptr;
  bool created = false;
  std::vector<controller_device_c*> devices;
};
