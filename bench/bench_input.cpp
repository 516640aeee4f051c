// One frame of the controller library over a full keyboard, the mouse and two sticks of eight axes and 32
// buttons on the fake back end: the update of 60 actions (every stick axis read asks its range) and one capture
// test that finds nothing, so it scans every object.
#include <benchmark/benchmark.h>

#include <vector>

#include "dinput/fake_dinput.h"
#include "input/controllers.h"

namespace {

using dinput_fake::object_t;

// Axes take offsets 0, 4 and so on to 28, buttons 48 to 79, as in DirectInput's DIJOYSTATE, where
// the four hats fill 32 to 47. The actions made in rig_t use these offsets as object ids, so the
// two must change together.
std::vector<object_t> Stick() {
  std::vector<object_t> objects;
  for (DWORD i = 0; i < 8; ++i) objects.push_back({4 * i, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i), "Axis", 0, 65535});
  for (DWORD i = 0; i < 32; ++i) objects.push_back({48 + i, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i), "Button"});
  return objects;
}

struct rig_t {
  rig_t() {
    std::vector<object_t> keys;
    // Below 0x59 each code gets a key, above it just the even ones: 88 and 61 (0x5A to 0xD2), 149
    // keys in all.
    for (DWORD code = 1; code <= 0xD3; ++code)
      if (code < 0x59 || code % 2 == 0) keys.push_back({code, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(code), "Key"});
    fake.Add(GUID_SysKeyboard, "Keyboard", DI8DEVTYPE_KEYBOARD, keys);
    fake.AddMouse();
    fake.AddJoystick(1, DI8DEVTYPE_JOYSTICK, Stick());
    fake.AddJoystick(2, DI8DEVTYPE_GAMEPAD, Stick());
    // The fake devices are added first, because FindDevice is asked right after construction, with
    // no step between that could pick up later ones.
    controllers.reset(new controllers_c(nullptr));
    input_device_manager_c& manager = controllers->DeviceManager();
    controller_device_c* keyboard = manager.FindDevice(GUID_SysKeyboard);
    controller_device_c* mouse = manager.FindDevice(GUID_SysMouse);
    controller_device_c* sticks[] = {manager.FindDevice(dinput_fake::JoystickGuid(1)),
                                     manager.FindDevice(dinput_fake::JoystickGuid(2))};
    std::vector<input_action_t>& actions = controllers->Actions();
    auto add = [&](controller_device_c* _device, uint32_t _id, bool _connected) {
      input_action_t action;
      action.device = _device;
      action.device_guid = _device->instance_guid;
      action.object_id = _id;
      action.connected = _connected;
      // The ids spread the timing cases: 18 divides by 3 and by 2 and gets both times, 21 just
      // max_time, 16 just centre_time, 17 neither.
      action.max_time = _id % 3 ? 0.0f : 0.5f;
      action.centre_time = _id % 2 ? 0.0f : 1.0f;
      actions.push_back(action);
    };
    // 30 keys, 6 mouse objects and 12 objects on each of two sticks make the 60 actions that
    // BM_ControllersUpdate expects.
    for (uint32_t i = 0; i < 30; ++i) add(keyboard, 0x10 + i, i % 2 == 0);
    for (uint32_t id : {0u, 4u, 8u, 12u, 13u, 14u}) add(mouse, id, false);
    for (int s = 0; s < 2; ++s) {
      for (uint32_t i = 0; i < 8; ++i) add(sticks[s], 4 * i, false);
      for (uint32_t i = 0; i < 4; ++i) add(sticks[s], 48 + i, i % 2 == 0);
    }
  }
  // Declared before the controllers, so it is destroyed after them and outlives the devices they
  // hold.
  dinput_fake::fake_input_c fake;
  std::unique_ptr<controllers_c> controllers;
};

void BM_ControllersUpdate(benchmark::State& _state) {
  rig_t rig;
  // A changed rig would make timings incomparable; after SkipWithError the loop below runs no
  // iteration.
  if (rig.controllers->GetActionCount() != 60) _state.SkipWithError("not 60 actions");
  for (auto _ : _state) {
    rig.controllers->Update(1.0f / 60.0f);
    benchmark::DoNotOptimize(rig.controllers->GetValue(59));
  }
}
BENCHMARK(BM_ControllersUpdate);

void BM_ControllersDetectInput(benchmark::State& _state) {
  rig_t rig;
  // Done once before the loop, so the capture test alone is timed.
  rig.controllers->ResetActions(0);
  for (auto _ : _state) benchmark::DoNotOptimize(rig.controllers->DetectInput());
}
BENCHMARK(BM_ControllersDetectInput);

}  // namespace

BENCHMARK_MAIN();
