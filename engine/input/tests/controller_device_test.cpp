/*
 * Runs input_device_manager_c and controller_device_c against a fake DirectInput whose devices,
 * states and failures each test scripts. A test adds fake devices first, since Init enumerates
 * once, then builds the manager, changes the fake's state, polls and compares what ReadObject
 * gives. The fake also counts calls, which shows retries and skipped work that the values alone
 * would hide. The tests cover the data format, the reading of values, the choice of devices,
 * failed setup, lost input, error texts and force feedback files.
 */
#include "input/controller_device.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dinput/effect_file.h"
#include "input/input_device_manager.h"
#include "input_test_local.h"
#include "support.h"

namespace {

using dinput_fake::call_e;
using dinput_fake::fake_input_c;
using input_test::object_t;

constexpr DWORD k_button = DIDFT_PSHBUTTON;
constexpr DWORD k_axis = DIDFT_ABSAXIS;

// In these layouts a button takes one byte and an axis four, aligned to four, and the total is
// rounded up to a multiple of four. An axis and two buttons lie at 0, 4 and 5, which ends at 6 and
// gives a size of 8. The mixed layout reports five objects but has three entries, so not every
// object gets a place. A device with no objects still becomes ready, with a size of 0.
TEST(ControllerDevice, BuildsItsOwnFormatFromTheObjectsItReports) {
  struct layout_t {
    std::vector<DWORD> types;
    std::vector<DWORD> offsets;
    DWORD size;
  } layouts[] = {
      {{k_button, k_axis}, {0, 4}, 8},
      {{k_axis, k_button, k_button}, {0, 4, 5}, 8},
      {{k_button}, {0}, 4},
      {{k_button, k_button, k_button, k_button, k_button}, {0, 1, 2, 3, 4}, 8},
      {{k_axis, DIDFT_POV, DIDFT_COLLECTION | DIDFT_NODATA, DIDFT_TGLBUTTON, DIDFT_RELAXIS}, {0, 4, 8}, 12},
      {{}, {}, 0},
  };
  for (const layout_t& layout : layouts) {
    // Declared inside the loop and before the manager, the fake gives each layout a device list of
    // its own and outlives the manager that uses it.
    fake_input_c fake;
    std::vector<object_t> objects;
    for (size_t i = 0; i < layout.types.size(); ++i)
      objects.push_back({DWORD(100 + i), layout.types[i] | DIDFT_MAKEINSTANCE(DWORD(i)), "o" + std::to_string(i)});
    dinput_fake::device_c& stick = fake.AddJoystick(1, DI8DEVTYPE_JOYSTICK, objects);
    input_device_manager_c manager;
    manager.Init(nullptr);
    ASSERT_EQ(manager.Devices().size(), 1u);
    const controller_device_c& device = *manager.Devices()[0];
    EXPECT_TRUE(device.ready);
    // Both sides are checked: the format the fake was handed, and the size and count the device
    // object keeps for itself.
    std::vector<DWORD> offsets;
    for (const DIOBJECTDATAFORMAT& format : stick.format) offsets.push_back(format.dwOfs);
    EXPECT_EQ(offsets, layout.offsets);
    EXPECT_EQ(stick.format_size, layout.size);
    EXPECT_EQ(device.state_size, layout.size);
    EXPECT_EQ(device.object_count, layout.offsets.size());
  }
}

TEST(ControllerDevice, ReadsAxesOverTheirRangeMouseCountsAndUnknownIdsAsZero) {
  fake_input_c fake;
  dinput_fake::device_c& wide = fake.AddJoystick(1, DI8DEVTYPE_JOYSTICK, input_test::StickObjects(0, 65535));
  dinput_fake::device_c& narrow = fake.AddJoystick(2, DI8DEVTYPE_GAMEPAD, input_test::StickObjects(-100, 100));
  dinput_fake::device_c& mouse = fake.AddMouse();
  input_device_manager_c manager;
  manager.Init(nullptr);
  controller_device_c& first = *manager.FindDevice(wide.instance);
  controller_device_c& second = *manager.FindDevice(narrow.instance);
  struct read_t {
    int32_t wide, narrow;
    float value;
  } reads[] = {{32768, 0, 0.0f}, {0, -100, -1.0f}, {65535, 100, 1.0f}, {49151, 50, 0.5f}};
  for (const read_t& read : reads) {
    wide.Set(0, read.wide);
    narrow.Set(0, read.narrow);
    manager.PollAll();
    int kind = -1;
    // The wide range has no exact middle: 32768 reads as about 0.000015, hence the looser
    // tolerance here than for the narrow stick.
    EXPECT_NEAR(first.ReadObject(0, &kind), read.value, 2e-5f) << read.wide;
    EXPECT_EQ(kind, controller_device_c::k_axis);
    EXPECT_NEAR(second.ReadObject(0, &kind), read.value, 1e-6f) << read.narrow;
  }
  const int asked = wide.Calls(call_e::get_property);
  int kind = -1;
  first.ReadObject(0, &kind);
  first.ReadObject(0, &kind);
  EXPECT_EQ(wide.Calls(call_e::get_property), asked + 2);  // the range is asked on every read

  controller_device_c& rodent = *manager.FindDevice(GUID_SysMouse);
  // Mouse axes come back as plain counts since the last poll, not scaled to -1..1. The 20 counts
  // are therefore gone after a second poll without movement.
  mouse.Add(0, 20);
  manager.PollAll();
  EXPECT_EQ(rodent.ReadObject(0, &kind), 20.0f);
  EXPECT_EQ(kind, controller_device_c::k_mouse_axis);
  manager.PollAll();
  EXPECT_EQ(rodent.ReadObject(0, &kind), 0.0f);
  // An id the device does not have reads as zero and reports the button kind, so the caller gets a
  // defined kind as well as a value.
  EXPECT_EQ(rodent.ReadObject(77, &kind), 0.0f);
  EXPECT_EQ(kind, controller_device_c::k_button);
  // DirectInput marks a pressed button by the high bit of its byte, and ReadObject turns that into
  // 1.0. The neighbour 49 stays 0, so the two buttons do not share a byte.
  wide.Set(48, 0x80);
  manager.PollAll();
  EXPECT_EQ(first.ReadObject(48, &kind), 1.0f);
  EXPECT_EQ(first.ReadObject(49, &kind), 0.0f);
}

// Seven devices are attached and five are listed: the flight and first person types fall to the
// default case of AddDevice. The stick is listed although its type carries 0x100, because only the
// low byte decides.
TEST(ControllerDevice, ListsOnlyMiceKeyboardsJoysticksPadsAndWheelsWithTheirOwnLevelsAndFormats) {
  fake_input_c fake;
  dinput_fake::device_c& mouse = fake.AddMouse();
  dinput_fake::device_c& keyboard = fake.AddKeyboard();
  fake.AddJoystick(1, DI8DEVTYPE_FLIGHT | 0x100, input_test::StickObjects());
  fake.AddJoystick(2, DI8DEVTYPE_1STPERSON, input_test::StickObjects());
  dinput_fake::device_c& stick = fake.AddJoystick(3, DI8DEVTYPE_JOYSTICK | 0x100, input_test::StickObjects());
  dinput_fake::device_c& pad = fake.AddJoystick(4, DI8DEVTYPE_GAMEPAD, input_test::StickObjects());
  dinput_fake::device_c& wheel = fake.AddJoystick(5, DI8DEVTYPE_DRIVING, input_test::StickObjects());
  input_device_manager_c manager;
  manager.Init(nullptr);
  ASSERT_EQ(manager.Devices().size(), 5u);
  EXPECT_EQ(manager.FindDevice(dinput_fake::JoystickGuid(1)), nullptr);
  // The list keeps the order of enumeration, so index 2 is the stick: the two skipped devices
  // before it leave no gap.
  EXPECT_STREQ(manager.Devices()[2]->name.GetData(), "Stick");
  for (dinput_fake::device_c* device : {&mouse, &keyboard})
    EXPECT_EQ(device->cooperative_level, 0xFFFFFFFFu) << device->name;
  for (dinput_fake::device_c* device : {&stick, &pad, &wheel}) EXPECT_EQ(device->cooperative_level, 5u);
  // The mouse alone is asked for relative axes, which is why its reads are counts that return to
  // zero. The others report positions.
  EXPECT_EQ(mouse.format_flags, DWORD(DIDF_RELAXIS));
  for (dinput_fake::device_c* device : {&keyboard, &stick, &pad, &wheel})
    EXPECT_EQ(device->format_flags, DWORD(DIDF_ABSAXIS));
}

// When DirectInput cannot be created, Init returns before it touches the null interface, so the
// attached keyboard is never found and PollAll has an empty list to walk.
TEST(ControllerDevice, NoDirectInputGivesNoDevices) {
  fake_input_c fake;
  fake.AddKeyboard();
  fake.create_result = DIERR_OLDDIRECTINPUTVERSION;
  input_device_manager_c manager;
  manager.Init(nullptr);
  manager.PollAll();
  EXPECT_FALSE(manager.IsCreated());
  EXPECT_TRUE(manager.Devices().empty());
  EXPECT_EQ(manager.FindDevice(GUID_SysKeyboard), nullptr);

  // Bindings must survive a machine without DirectInput: they are written and read back with no
  // device to resolve them to, and Update has to cope with an action whose device is null.
  controllers_c controllers(nullptr);
  controllers.Actions() = {input_test::Action("fire", nullptr, 0x1E)};
  CChunkSaver out;
  out.Open(CChunkSaver::k_write, nullptr, 0);
  controllers.Serialize(out);
  controllers_c again(nullptr);
  std::vector<uint8_t> bytes(out.GetOutputFile()->GetData(),
                             out.GetOutputFile()->GetData() + out.GetOutputFile()->GetSize());
  CChunkSaver in;
  ASSERT_TRUE(in.Open(CChunkSaver::k_read, bytes.data(), uint32_t(bytes.size())));
  ASSERT_TRUE(again.Serialize(in));
  again.Update(0.1f);
  EXPECT_EQ(again.GetAction(0).device, nullptr);
  EXPECT_EQ(again.GetValue(0), 0.0f);
}

// Each call that setup depends on is made to fail in turn. Init catches the exception of the first
// device, so the second must still become ready and be the only one polled.
TEST(ControllerDevice, AFailedSetupLeavesTheDeviceListedNotReadyAndNeverPolled) {
  for (call_e call : {call_e::create_device, call_e::enum_objects, call_e::get_device_info,
                      call_e::set_cooperative_level, call_e::set_data_format, call_e::acquire}) {
    fake_input_c fake;
    dinput_fake::device_c& broken = fake.AddJoystick(1, DI8DEVTYPE_JOYSTICK, input_test::StickObjects());
    dinput_fake::device_c& good = fake.AddJoystick(2, DI8DEVTYPE_JOYSTICK, input_test::StickObjects());
    // Without a count the failure lasts, so the device cannot recover at a later attempt.
    broken.Fail(call, DIERR_OTHERAPPHASPRIO);
    input_device_manager_c manager;
    manager.Init(nullptr);
    ASSERT_EQ(manager.Devices().size(), 2u);
    EXPECT_FALSE(manager.Devices()[0]->ready) << int(call);
    EXPECT_TRUE(manager.Devices()[1]->ready);
    manager.PollAll();
    broken.Set(0, 65535);
    int kind;
    EXPECT_EQ(manager.Devices()[0]->ReadObject(0, &kind), 0.0f);
    EXPECT_EQ(broken.Calls(call_e::poll), 0);
    EXPECT_EQ(good.Calls(call_e::poll), 1);
  }
}

// A poll that reports lost input releases the device once and then tries to acquire it until that
// works or the limit is reached. Whenever Poll returns false, the state of the last good poll must
// stay readable.
TEST(ControllerDevice, LostInputIsAcquiredAgainAtMostFiftyTimesAndAFailedPollKeepsTheLastState) {
  fake_input_c fake;
  dinput_fake::device_c& stick = fake.AddJoystick(1, DI8DEVTYPE_JOYSTICK, input_test::StickObjects(-100, 100));
  input_device_manager_c manager;
  manager.Init(nullptr);
  controller_device_c& device = *manager.Devices()[0];
  const int acquired = stick.Calls(call_e::acquire);

  stick.Set(0, 100);
  stick.Fail(call_e::poll, DIERR_INPUTLOST, 1);
  // The third argument is the number of calls that fail. Three refusals and then a success make
  // four acquire calls, and the same Poll still delivers the new position.
  stick.Fail(call_e::acquire, DIERR_INPUTLOST, 3);
  EXPECT_TRUE(device.Poll());
  EXPECT_EQ(stick.Calls(call_e::acquire), acquired + 4);
  EXPECT_EQ(stick.Calls(call_e::unacquire), 1);
  int kind;
  EXPECT_EQ(device.ReadObject(0, &kind), 1.0f);

  // The stick now stands at its minimum, yet the read below must still give 1.0, the position from
  // before the loss.
  stick.Set(0, -100);
  stick.Fail(call_e::poll, DIERR_INPUTLOST, 1);
  stick.Fail(call_e::acquire, DIERR_INPUTLOST);
  EXPECT_FALSE(device.Poll());
  EXPECT_EQ(stick.Calls(call_e::acquire), acquired + 4 + controller_device_c::k_max_acquire_attempts);
  EXPECT_EQ(device.ReadObject(0, &kind), 1.0f);

  // Given up, the device is acquired again by the next poll.
  stick.Fail(call_e::acquire, DI_OK, 0);
  EXPECT_TRUE(device.Poll());
  EXPECT_EQ(device.ReadObject(0, &kind), -1.0f);

  stick.Set(0, 100);
  stick.Fail(call_e::poll, DIERR_GENERIC, 1);  // not lost: no acquire, a failure
  EXPECT_FALSE(device.Poll());
  EXPECT_EQ(device.ReadObject(0, &kind), -1.0f);
  // Poll has two steps that can fail, the device's poll and the fetch of its state. Here the
  // second fails, and the old -1.0 must not be overwritten.
  stick.Fail(call_e::get_device_state, DIERR_GENERIC, 1);
  EXPECT_FALSE(device.Poll());
  EXPECT_EQ(device.ReadObject(0, &kind), -1.0f);
  EXPECT_TRUE(device.Poll());
  EXPECT_EQ(device.ReadObject(0, &kind), 1.0f);
}

// The text holds the description, the file name without its directories, and the line. Both slash
// kinds end a directory, and a code without a known description is printed in hexadecimal.
// DI_NOEFFECT is a success code and throws all the same, so the check is stricter than FAILED().
TEST(ControllerDevice, TheExceptionNamesTheCodeTheSourceFileAndTheLine) {
  EXPECT_NO_THROW(CheckDirectInputResult(__FILE__, __LINE__, DI_OK));
  struct case_t {
    const char* file;
    HRESULT code;
    const char* text;
  } cases[] = {
      {"/build/tree/engine/input/controller_device.cpp", DIERR_INPUTLOST,
       "Description:\nAccess to the input device has been lost. It must be reacquired.\n\n"
       "File <controller_device.cpp>\nLine 42"},
      {"d:\\src\\advanced_controllers_device.cpp", MakeHresult(0x80990001u),
       "Description:\n0x80990001\n\nFile <advanced_controllers_device.cpp>\nLine 42"},
      {"plain.cpp", DI_NOEFFECT, "Description:\nThe operation had no effect.\n\nFile <plain.cpp>\nLine 42"},
  };
  for (const case_t& c : cases) {
    try {
      CheckDirectInputResult(c.file, 42, c.code);
      ADD_FAILURE() << c.file;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
}

// Writes an effect file of _count constant force effects, whose other fields are
// value-initialised.
void WriteEffects(const std::string& _path, int _count) {
  std::vector<ffe_effect_t> effects(static_cast<size_t>(_count));
  for (ffe_effect_t& effect : effects) effect.kind = GUID_ConstantForce;
  test_support::WriteBytes(_path, EncodeEffectFile(effects));
}

// Four files lie in the folder. The extension is matched without regard to case, the text file is
// left out, and the groups come sorted by name. A file that does not parse still yields a group,
// an empty one, and a line in the log.
TEST(ControllerDevice, AWheelLoadsEachEffectFileAsAGroupAndStartsItsFirstEffectOnce) {
  const std::string dir = test_support::ScratchDir();
  test_support::RunCommand("mkdir -p " + test_support::ShellQuote(dir + "/FFEffects"));
  WriteEffects(dir + "/FFEffects/Kick.FFE", 2);
  WriteEffects(dir + "/FFEffects/Buzz.ffe", 1);
  test_support::WriteText(dir + "/FFEffects/notes.txt", "not an effect");
  test_support::WriteText(dir + "/FFEffects/Broken.ffe", "RIFF....FFE ");
  input_test::folder_c folder(dir);

  fake_input_c fake;
  dinput_fake::device_c& wheel = fake.AddJoystick(1, DI8DEVTYPE_DRIVING, input_test::StickObjects());
  dinput_fake::device_c& keyboard = fake.AddKeyboard();
  dinput_fake::device_c& mouse = fake.AddMouse();
  std::string log;
  {
    // The inner scope ends the manager's life before the check that the fake has no device left
    // open.
    input_device_manager_c manager;
    testing::internal::CaptureStdout();
    manager.Init(nullptr);
    log = testing::internal::GetCapturedStdout();
    const controller_device_c& device = *manager.FindDevice(wheel.instance);
    EXPECT_TRUE(device.ready);
    ASSERT_EQ(device.effect_groups.size(), 3u);
    std::vector<std::string> names;
    std::vector<size_t> counts;
    for (const ff_effect_group_t& group : device.effect_groups) {
      names.push_back(group.name.GetData());
      counts.push_back(group.effects.size());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Broken", "Buzz", "Kick"}));
    EXPECT_EQ(counts, (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(device.effect_started);
    // Buzz has one effect and Kick two, so three are created. Only one is started, although the
    // first group, Broken, has none to offer.
    EXPECT_EQ(wheel.effects_created, 3);
    EXPECT_EQ(wheel.effect_starts, 1);
    EXPECT_EQ(wheel.effect_stops, 1);
    EXPECT_EQ(wheel.last_start_iterations, 1u);
    EXPECT_EQ(wheel.last_start_flags, DIES_SOLO);
    EXPECT_TRUE(manager.FindDevice(GUID_SysKeyboard)->effect_groups.empty());
    EXPECT_TRUE(manager.FindDevice(GUID_SysMouse)->effect_groups.empty());
    EXPECT_EQ(keyboard.effects_created + mouse.effects_created, 0);
  }
  EXPECT_NE(log.find("FFEffects\\Broken.ffe"), std::string::npos) << log;
  EXPECT_EQ(wheel.open_devices, 0);

  // An effect the device refuses is skipped.
  fake_input_c again;
  dinput_fake::device_c& pad = again.AddJoystick(2, DI8DEVTYPE_GAMEPAD, input_test::StickObjects());
  // Broken creates nothing and Buzz comes next by name, so the single refusal falls on Buzz's
  // effect. Kick's two are created as usual, and one effect is still started.
  pad.Fail(call_e::create_effect, DIERR_DEVICEFULL, 1);
  input_device_manager_c manager;
  testing::internal::CaptureStdout();
  manager.Init(nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(manager.Devices()[0]->effect_groups[1].effects.size(), 0u);  // Buzz's one effect was refused
  EXPECT_EQ(manager.Devices()[0]->effect_groups[2].effects.size(), 2u);
  EXPECT_EQ(pad.effect_starts, 1);
}

}  // namespace
