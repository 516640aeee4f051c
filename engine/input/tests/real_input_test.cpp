// The real back end under SDL's offscreen video driver: the window's keys and SDL's virtual joysticks.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "input/controllers.h"
#include "input_test_local.h"
#include "offscreen_window.h"
#include "win32/window_api.h"

namespace {

// SDL video starts once per process, on the driver named when it first does: asked for before any test runs.
const bool k_offscreen = setenv("SDL_VIDEODRIVER", "offscreen", 1) == 0;

// Empties the queue, so the input a test has pushed or posted is handed to the window before the
// next Update.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Queues a key event that carries its scancode alone; keysym.sym, the repeat count and the window
// id stay zero from the initialiser.
void PushKey(SDL_Scancode _key, bool _down) {
  SDL_Event event{};
  event.type = _down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = _down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = _key;
  SDL_PushEvent(&event);
}

// Both devices are driven the same way: push an SDL event, Pump it to the window, Update, then
// read the action's value by its index.
TEST(RealInput, ABoundKeysEventGivesItsActionOneAfterUpdate) {
  ASSERT_TRUE(k_offscreen);
  const HWND window = win32_test::MakeOffscreenWindow();
  ASSERT_NE(window, nullptr);
  {
    controllers_c controllers(window);
    controller_device_c* keyboard = controllers.DeviceManager().FindDevice(GUID_SysKeyboard);
    controller_device_c* mouse = controllers.DeviceManager().FindDevice(GUID_SysMouse);
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->ready);
    ASSERT_TRUE(mouse && mouse->ready);
    // Object ids are DirectInput offsets: 0x1E is the A key and 0x39 the space bar, while 12 is
    // the mouse's first button, which follows three 4-byte axes. The order here sets the index
    // GetValue takes, so "shoot" is 2.
    controllers.Actions() = {input_test::Action("fire", keyboard, 0x1E), input_test::Action("jump", keyboard, 0x39),
                             input_test::Action("shoot", mouse, 12)};
    PushKey(SDL_SCANCODE_A, true);
    Pump();
    controllers.Update(0.02f);
    EXPECT_EQ(controllers.GetValue(0), 1.0f);
    // Space was not pressed, so the A event must not show up in another binding on the same
    // keyboard.
    EXPECT_EQ(controllers.GetValue(1), 0.0f);
    PushKey(SDL_SCANCODE_A, false);
    PostMessageA(window, WM_NULL, 0, 0);
    Pump();
    controllers.Update(0.02f);
    EXPECT_EQ(controllers.GetValue(0), 0.0f);

    // The mouse's first button, from the window's button messages.
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    SDL_PushEvent(&click);
    Pump();
    controllers.Update(0.02f);
    EXPECT_EQ(controllers.GetValue(2), 1.0f);
  }
  win32_window_seam::Reset();
  win32_window_seam::SetMode(win32_window_seam::mode_e::automatic);
}

TEST(RealInput, AVirtualJoystickIsListedAsAJoystickAndReadsItsAxis) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 3, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  {
    controllers_c controllers(nullptr);
    controller_device_c* stick = nullptr;
    for (controller_device_c* device : controllers.DeviceManager().Devices())
      if (!device->IsSystemKeyboard() && !device->IsSystemMouse()) stick = device;
    ASSERT_NE(stick, nullptr);
    EXPECT_TRUE(stick->ready);
    DIDEVICEINSTANCEA info{};
    // DirectInput requires dwSize to be filled in before the call.
    info.dwSize = sizeof info;
    ASSERT_EQ(stick->device->GetDeviceInfo(&info), DI_OK);
    EXPECT_EQ(GET_DIDEVICE_TYPE(info.dwDevType), DI8DEVTYPE_JOYSTICK);
    // Two 4-byte axes give 0 and 4; the three buttons take one byte each from 48 on, giving 48, 49
    // and 50.
    EXPECT_EQ(stick->object_ids, (std::vector<uint32_t>{0, 4, 48, 49, 50}));

    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, 0, SDL_JOYSTICK_AXIS_MAX);
    SDL_JoystickSetVirtualAxis(joystick, 1, SDL_JOYSTICK_AXIS_MIN);
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
    // The states set above reach ReadObject through this poll, so it has to follow the three
    // setters.
    controllers.DeviceManager().PollAll();
    int kind = -1;
    EXPECT_EQ(stick->ReadObject(0, &kind), 1.0f);
    EXPECT_EQ(kind, controller_device_c::k_axis);
    EXPECT_EQ(stick->ReadObject(4, &kind), -1.0f);
    // Virtual button 2 is object 48 + 2 = 50; button 0, object 48, was left up and must read 0.
    EXPECT_EQ(stick->ReadObject(50, &kind), 1.0f);
    EXPECT_EQ(stick->ReadObject(48, &kind), 0.0f);
    SDL_JoystickClose(joystick);
  }
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
