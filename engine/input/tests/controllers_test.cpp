/*
 * Tests how controllers_c turns device input into action values, captures new bindings, and
 * carries them through a byte stream, a file and the registry. Most tests share a fixture with a
 * fake keyboard, mouse and stick: they set the fake's state, let Update or DetectInput poll it,
 * and compare the actions. The stream helpers build and read the chunks by hand, so that damaged
 * input can be made byte by byte. The store tests put the registry on a scratch file and cut saves
 * short, to show that what remains still loads.
 */
#include "input/controllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/registry_key.h"
#include "input_test_local.h"
#include "stopped_child.h"
#include "support.h"
#include "win32/registry_api.h"

namespace {

using dinput_fake::fake_input_c;
using input_test::Action;

// Object ids on the keyboard are DirectInput's key codes, so they also index the fake's key state.
constexpr uint32_t k_key_a = 0x1E, k_key_s = 0x1F, k_key_esc = 0x01;

// Keyboard, mouse and a stick of range -100..100, with controllers over them.
class actions_fixture_c {
 public:
  // The devices are added before controllers is constructed, since its manager enumerates them at
  // that moment and would not notice a later one.
  actions_fixture_c()
      : keyboard(fake.AddKeyboard()),
        mouse(fake.AddMouse()),
        stick(fake.AddJoystick(1, DI8DEVTYPE_JOYSTICK, input_test::StickObjects(-100, 100))),
        controllers(nullptr) {}

  // These give the manager's own device objects, for binding actions. They are not the fakes of
  // the same name below, through which a test moves the input.
  controller_device_c* Keyboard() { return controllers.DeviceManager().FindDevice(GUID_SysKeyboard); }
  controller_device_c* Mouse() { return controllers.DeviceManager().FindDevice(GUID_SysMouse); }
  controller_device_c* Stick() { return controllers.DeviceManager().FindDevice(stick.instance); }
  std::vector<input_action_t>& Actions() { return controllers.Actions(); }
  float Value(int _action) const { return controllers.GetValue(_action); }

  // The order of these members matters: they are initialised from top to bottom, so the fake and
  // its devices exist before controllers, and controllers is destroyed before the fake.
  fake_input_c fake;
  dinput_fake::device_c& keyboard;
  dinput_fake::device_c& mouse;
  dinput_fake::device_c& stick;
  controllers_c controllers;
};

// Plays twelve frames with five kinds of action side by side. All of them keep their state from
// frame to frame, so each row depends on the rows above it.
TEST(ControllerActions, ValuesFollowTheirInputAsTheRulesSay) {
  actions_fixture_c f;
  auto& actions = f.Actions();
  // 0/1: a connected pair on A and S; 2: a ramped and centred key; 3: the mouse's X; 4: the stick's X.
  actions = {Action("left", f.Keyboard(), k_key_a, 0, 0, true), Action("right", f.Keyboard(), k_key_s),
             Action("fire", f.Keyboard(), k_key_esc, 0.5f, 1.0f), Action("turn", f.Mouse(), 0),
             Action("roll", f.Stick(), 0)};
  // One step is one frame of 0.05 s: the inputs first, then the values expected after Update. The
  // key with a ramp rises by 0.05 / 0.5 = 0.1 a frame while held and falls by 0.05 / 1.0 = 0.05
  // after release. The mouse adds up, 250 counts being worth 0.5, and stays where it is without
  // movement. The stick is read afresh each frame and its sign is turned.
  struct step_t {
    bool a, s, esc;
    int32_t counts, stick;
    float left, right, fire, turn, roll;
  } steps[] = {
      {false, true, false, 0, 0, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f},     // the second key: second -1, first +1
      {false, false, false, 0, 0, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f},    // released: kept
      {true, false, false, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},      // the first key: a frame to cross zero,
      {true, false, false, 0, 0, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f},     // then it wins
      {false, false, false, 0, 0, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
      {false, false, true, 250, 100, -1.0f, 1.0f, 0.1f, 0.5f, -1.0f},  // stick at its maximum reads -1
      {false, false, true, 0, -100, -1.0f, 1.0f, 0.2f, 0.5f, 1.0f},
      {false, false, true, 500, 0, -1.0f, 1.0f, 0.3f, 1.0f, 0.0f},     // clamped at 1
      {false, false, true, 0, 0, -1.0f, 1.0f, 0.4f, 1.0f, 0.0f},
      {false, false, true, -250, 0, -1.0f, 1.0f, 0.5f, 0.5f, 0.0f},   // held 0.25 s
      {false, false, false, 0, 0, -1.0f, 1.0f, 0.45f, 0.5f, 0.0f},   // falls 0.05 a frame
      {false, false, false, 0, 0, -1.0f, 1.0f, 0.4f, 0.5f, 0.0f},
  };
  int frame = 0;
  for (const step_t& step : steps) {
    f.keyboard.Set(k_key_a, step.a ? 0x80 : 0);
    f.keyboard.Set(k_key_s, step.s ? 0x80 : 0);
    f.keyboard.Set(k_key_esc, step.esc ? 0x80 : 0);
    // Mouse counts are added, as relative movement, while the stick is set to a position.
    f.mouse.Add(0, step.counts);
    f.stick.Set(0, step.stick);
    f.controllers.Update(0.05f);
    EXPECT_NEAR(f.Value(0), step.left, 1e-5f) << frame;
    EXPECT_NEAR(f.Value(1), step.right, 1e-5f) << frame;
    EXPECT_NEAR(f.Value(2), step.fire, 1e-5f) << frame;
    EXPECT_NEAR(f.Value(3), step.turn, 1e-5f) << frame;
    EXPECT_NEAR(f.Value(4), step.roll, 1e-5f) << frame;
    ++frame;
  }
  EXPECT_EQ(actions[4].input, -0.0f);
  // The input field is the last raw reading, apart from the value: the key is up, so its input is
  // 0 while the ramped value is still at 0.4.
  EXPECT_EQ(actions[2].input, 0.0f);
  EXPECT_EQ(f.Value(5), 0.0f);  // no such action
}

TEST(ControllerActions, AnActionWithoutADeviceKeepsItsValueAndADeviceNotReadyReadsZero) {
  fake_input_c fake;
  dinput_fake::device_c& stick = fake.AddJoystick(1, DI8DEVTYPE_JOYSTICK, input_test::StickObjects());
  stick.Fail(dinput_fake::call_e::acquire, DIERR_OTHERAPPHASPRIO);
  controllers_c controllers(nullptr);
  controllers.Actions() = {Action("free", nullptr, 0), Action("stuck", controllers.DeviceManager().Devices()[0], 0)};
  controllers.Actions()[0].value = 0.25f;
  controllers.Update(0.1f);
  EXPECT_EQ(controllers.GetValue(0), 0.25f);
  EXPECT_EQ(controllers.GetValue(1), 0.0f);
}

// ResetActions picks the action to bind and notes where the inputs stand, and each DetectInput
// polls once and compares. It returns true only in the call that makes a binding.
TEST(ControllerCapture, ButtonsBindOnReleaseAndAxesPastTheirThresholds) {
  actions_fixture_c f;
  f.Actions() = {Action("a", nullptr, 0), Action("b", nullptr, 0)};

  // A key held when the capture starts binds when it is let go.
  f.keyboard.Set(k_key_s, 0x80);
  f.controllers.ResetActions(1);
  // The key is down but not yet let go, so nothing is bound. Binding on release keeps the key from
  // acting in its new role while it is still held.
  EXPECT_FALSE(f.controllers.DetectInput());
  f.keyboard.Set(k_key_s, 0);
  ASSERT_TRUE(f.controllers.DetectInput());
  // A capture fills in the device, its GUID, the object id and the object's name together, as the
  // stream and the display need all of them.
  EXPECT_EQ(f.Actions()[1].device, f.Keyboard());
  EXPECT_EQ(f.Actions()[1].object_id, k_key_s);
  EXPECT_STREQ(f.Actions()[1].object_name.GetData(), "S");
  EXPECT_TRUE(f.Actions()[1].device_guid == GUID_SysKeyboard);
  EXPECT_FALSE(f.controllers.DetectInput());  // the release was taken

  // The mouse counts from zero at the capture start: 15 is not enough, 16 is.
  f.controllers.ResetActions(0);
  f.mouse.Add(4, 15);
  EXPECT_FALSE(f.controllers.DetectInput());
  // The second reset drops the 15 counts, so that -16 is judged by itself. It also shows that the
  // direction does not matter.
  f.controllers.ResetActions(0);
  f.mouse.Add(4, -16);
  ASSERT_TRUE(f.controllers.DetectInput());
  EXPECT_EQ(f.Actions()[0].device, f.Mouse());
  EXPECT_EQ(f.Actions()[0].object_id, 4u);
  EXPECT_STREQ(f.Actions()[0].object_name.GetData(), "Y-axis");

  // Another axis moves by its normalised position from where it was at the start.
  f.stick.Set(4, 20);
  // Starting away from the centre matters: 34 is a position of 0.34, but only 0.14 from the start
  // at 0.20, and that is too little.
  f.controllers.ResetActions(0);
  f.stick.Set(4, 20 + 14);  // 0.14
  EXPECT_FALSE(f.controllers.DetectInput());
  f.stick.Set(4, 20 - 16);  // 0.16
  ASSERT_TRUE(f.controllers.DetectInput());
  EXPECT_EQ(f.Actions()[0].device, f.Stick());
  EXPECT_EQ(f.Actions()[0].object_id, 4u);
}

// The connected flag ties an action to the one after it, so "down" is the partner of "up" and
// "jump" the partner of "fire". Partners may share an axis, which has two directions, but not a
// key.
TEST(ControllerCapture, AnObjectBoundElsewhereIsRefusedUnlessItIsTheAxisPartner) {
  actions_fixture_c f;
  f.Actions() = {Action("up", f.Stick(), 4, 0, 0, true), Action("down", nullptr, 0),
                 Action("fire", f.Keyboard(), k_key_a, 0, 0, true), Action("jump", nullptr, 0)};
  // The partner's axis: taken.
  f.controllers.ResetActions(1);
  f.stick.Set(4, 80);
  EXPECT_TRUE(f.controllers.DetectInput());
  EXPECT_EQ(f.Actions()[1].device, f.Stick());
  // An axis bound to an action that is not the partner: refused, nothing changes.
  f.controllers.ResetActions(3);
  // The stick goes from 80 to -80, far past the threshold, so the refusal can only come from the
  // binding that "up" holds.
  f.stick.Set(4, -80);
  EXPECT_FALSE(f.controllers.DetectInput());
  EXPECT_EQ(f.Actions()[3].device, nullptr);
  // A key is refused even from the partner.
  f.controllers.ResetActions(3);
  f.keyboard.Set(k_key_a, 0x80);
  EXPECT_FALSE(f.controllers.DetectInput());
  // A key binds on release, so the refusal has to be checked here as well as while the key is
  // down.
  f.keyboard.Set(k_key_a, 0);
  EXPECT_FALSE(f.controllers.DetectInput());
  EXPECT_EQ(f.Actions()[3].device, nullptr);
}

// The binding stream the registry value and "actions.accfg" hold.
std::vector<uint8_t> Stream(controllers_c& _controllers) {
  // Opened for writing with neither data nor size, the saver builds the stream in memory.
  CChunkSaver saver;
  saver.Open(CChunkSaver::k_write, nullptr, 0);
  EXPECT_TRUE(_controllers.Serialize(saver));
  const ofs_file_c* out = saver.GetOutputFile();
  // Copied out while the saver is still in scope.
  return std::vector<uint8_t>(out->GetData(), out->GetData() + out->GetSize());
}

// False when the saver will not open the bytes or when Serialize refuses their content. The bytes
// are taken by value, so they stay alive for the whole read.
bool Read(controllers_c& _controllers, std::vector<uint8_t> _bytes) {
  CChunkSaver saver;
  if (!saver.Open(CChunkSaver::k_read, _bytes.data(), uint32_t(_bytes.size()))) return false;
  return _controllers.Serialize(saver);
}

// Builds one chunk: four id characters without a terminator, the payload size in four bytes,
// lowest first, then the payload. The size leaves out the 8 bytes of the header, so a payload of 4
// bytes makes a chunk of 12 that says 4.
std::vector<uint8_t> Chunk(const char* _id, const std::vector<uint8_t>& _payload) {
  std::vector<uint8_t> out(_id, _id + 4);
  const uint32_t size = uint32_t(_payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
  out.insert(out.end(), _payload.begin(), _payload.end());
  return out;
}

// Lowest byte first: 0x43FA0000 becomes 00 00 FA 43.
std::vector<uint8_t> Le32(uint32_t _value) {
  return {uint8_t(_value), uint8_t(_value >> 8), uint8_t(_value >> 16), uint8_t(_value >> 24)};
}

// Four bindings stand for four outcomes on loading: a device that is found, a key with times, a
// device that is not attached, and an object id the device lacks. After that, streams that do not
// hold together must be refused as a whole.
TEST(ControllerBindings, AStreamRebindsByGuidFallsBackToTheKeyboardAndRefusesWhatDoesNotParse) {
  actions_fixture_c f;
  const GUID gone = dinput_fake::JoystickGuid(9);
  f.Actions() = {Action("roll", f.Stick(), 4, 0.0f, 0.0f, true), Action("fire", f.Keyboard(), k_key_s, 0.25f, 2.0f),
                 Action("lost", nullptr, 48), Action("odd", f.Stick(), 1234)};
  // The action has no device to take a GUID from, so the GUID of an absent stick is put in by
  // hand.
  f.Actions()[2].device_guid = gone;
  f.controllers.SetMouseScale(321.0f);
  const std::vector<uint8_t> bytes = Stream(f.controllers);

  // A second object over the same fake finds the same devices, but starts without actions.
  controllers_c other(nullptr);
  ASSERT_TRUE(Read(other, bytes));
  ASSERT_EQ(other.GetActionCount(), 4);
  EXPECT_EQ(other.GetMouseScale(), 321.0f);
  EXPECT_STREQ(other.GetAction(0).object_name.GetData(), "Y Axis");
  EXPECT_TRUE(other.GetAction(0).connected);
  EXPECT_EQ(other.GetAction(1).max_time, 0.25f);
  EXPECT_EQ(other.GetAction(1).centre_time, 2.0f);
  EXPECT_STREQ(other.GetAction(1).object_name.GetData(), "S");
  // A device that is not attached: the keyboard, named by its second object, the stored binding kept.
  EXPECT_EQ(other.GetAction(2).device, other.DeviceManager().FindDevice(GUID_SysKeyboard));
  EXPECT_STREQ(other.GetAction(2).object_name.GetData(), "1");
  EXPECT_TRUE(other.GetAction(2).device_guid == gone);
  EXPECT_EQ(other.GetAction(2).object_id, 48u);
  EXPECT_STREQ(other.GetAction(3).object_name.GetData(), "X Axis");  // an id the device lacks: its first object
  // Saving again gives the same bytes, so standing in the keyboard for an absent stick does not
  // overwrite the stored binding, and the stick works again once it is attached.
  EXPECT_EQ(Stream(other), bytes);
  // Action names are found without regard to case.
  EXPECT_EQ(other.FindAction("FIRE"), 1);

  // "nuac" 0 leaves no actions; refused streams change nothing.
  const std::vector<uint8_t> musS = Chunk("musS", Le32(0x43FA0000u));  // 500.0f
  // Builds a whole stream with the given action count and _padding zero bytes where the actions
  // should be, so that the count can be made to disagree with the room. With 16 bytes of padding
  // it is 8 + 12 + 12 + 16 = 48 bytes long.
  auto Acac = [&](uint32_t _count, size_t _padding) {
    std::vector<uint8_t> payload = musS;
    const std::vector<uint8_t> nuac = Chunk("nuac", Le32(_count));
    payload.insert(payload.end(), nuac.begin(), nuac.end());
    payload.resize(payload.size() + _padding, 0);
    return Chunk("acac", payload);
  };
  ASSERT_EQ(Acac(1000000, 16).size(), 48u);
  // The refused streams are a million actions in 48 bytes, 4097 actions with 48 bytes of room for
  // each, two actions one byte short of that room, a wrong outer id, and a stream without its
  // count.
  for (const std::vector<uint8_t>& refused :
       {Acac(1000000, 16), Acac(4097, 4097 * 48), Acac(2, 2 * 48 - 1), Chunk("acaz", {}), Chunk("acac", musS)}) {
    EXPECT_FALSE(Read(other, refused));
    EXPECT_EQ(other.GetActionCount(), 4);
    // Most of these streams carry a scale of 500, so an unchanged 321 shows that nothing is taken
    // over before the whole stream has been accepted.
    EXPECT_EQ(other.GetMouseScale(), 321.0f);
  }
  // Times and scales that are no numbers.
  std::vector<uint8_t> nan_time = bytes;
  const std::vector<uint8_t> cent = {'c', 'e', 'n', 't', 4, 0, 0, 0};
  // Finds the header of the first "cent" chunk. Its value begins 8 bytes later, after the id and
  // the size.
  const auto at = std::search(nan_time.begin(), nan_time.end(), cent.begin(), cent.end()) - nan_time.begin();
  // Writes 00 00 C0 7F, which is a quiet NaN as a little-endian float.
  for (int i = 0; i < 4; ++i) nan_time[size_t(at) + 8 + size_t(i)] = i < 2 ? 0 : i == 2 ? 0xC0 : 0x7F;
  EXPECT_FALSE(Read(other, nan_time));
  std::vector<uint8_t> nan_scale = Acac(0, 0);
  // The scale follows two headers of 8 bytes, so its top two bytes are at 19 and 18. With the
  // zeros already below them they turn 500.0f into a NaN.
  nan_scale[8 + 8 + 3] = 0x7F;
  nan_scale[8 + 8 + 2] = 0xC0;
  EXPECT_FALSE(Read(other, nan_scale));
  EXPECT_EQ(other.GetActionCount(), 4);
  // The same stream with its scale intact is accepted, so it was the NaN that had it refused. An
  // empty list replaces the four actions.
  ASSERT_TRUE(Read(other, Acac(0, 0)));
  EXPECT_EQ(other.GetActionCount(), 0);
  EXPECT_EQ(other.GetMouseScale(), 500.0f);
}

// Puts the registry on a file in the scratch directory, so that these tests leave the real one
// alone and can cut the writing of that file short.
class ControllerStore : public testing::Test {
 protected:
  void SetUp() override { win32_registry_seam::UseStoreFile(test_support::ScratchDir() + "/registry.txt"); }
  void TearDown() override { win32_registry_seam::UseStoreFile(""); }

  // The path follows from the first two arguments the tests pass to SaveToRegistry and
  // LoadFromRegistry.
  static constexpr const char* k_key = "Software\\Vellorin\\Pelmar";
  // Writes the three values directly instead of through SaveToRegistry, so that the size, version
  // and stream can contradict each other.
  static void Store(const std::vector<uint8_t>& _bytes, uint32_t _size, uint32_t _version) {
    registry_writer_c writer(HKEY_CURRENT_USER, k_key);
    ASSERT_TRUE(writer.WriteDword("controllers_size", _size));
    ASSERT_TRUE(writer.WriteDword("controllers_version", _version));
    ASSERT_TRUE(writer.WriteBinary("controllers", _bytes.data(), uint32_t(_bytes.size())));
  }
  static std::vector<uint8_t> Stored() {
    registry_reader_c reader(HKEY_CURRENT_USER, k_key);
    std::vector<uint8_t> bytes(reader.BinarySize("controllers"));
    reader.ReadBinary("controllers", bytes.data(), uint32_t(bytes.size()));
    return bytes;
  }
};

// A load needs all three values to agree: the version must not be older than the one asked for,
// the size must fit the stored value, and the stream must parse.
TEST_F(ControllerStore, TheStoreKeepsSizeVersionAndStreamAndRefusesOldOrOversizedOnes) {
  actions_fixture_c f;
  f.Actions() = {Action("fire", f.Keyboard(), k_key_a)};
  f.controllers.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
  const std::vector<uint8_t> bytes = Stream(f.controllers);
  EXPECT_EQ(Stored(), bytes);
  uint32_t size = 0, version = 0;
  registry_reader_c reader(HKEY_CURRENT_USER, k_key);
  EXPECT_TRUE(reader.ReadDword("controllers_size", &size));
  EXPECT_TRUE(reader.ReadDword("controllers_version", &version));
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(version, 100u);

  controllers_c other(nullptr);
  EXPECT_TRUE(other.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 100));
  EXPECT_EQ(other.GetActionCount(), 1);
  // The values stored under version 100 are intact, so only the version asked for can cause this
  // refusal.
  EXPECT_FALSE(other.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 101));
  EXPECT_FALSE(other.LoadFromRegistry("Vellorin", "Other", "controllers", 100));

  // Each row spoils one thing and leaves the rest right, so a refusal points to its cause.
  struct stored_t {
    std::vector<uint8_t> bytes;
    uint32_t size, version;
  } refused[] = {
      {bytes, uint32_t(bytes.size()), 99},
      {bytes, 0x80000000u, 100},               // no allocation of 2 GiB
      {bytes, uint32_t(bytes.size()) + 1, 100},  // longer than the value
      {{'x', 'x', 'x', 'x', 0, 0, 0, 0}, 8, 100},  // no "acac"
  };
  for (const stored_t& s : refused) {
    Store(s.bytes, s.size, s.version);
    // A new object for each row, so that a count of 0 shows the refused load left nothing behind.
    controllers_c fresh(nullptr);
    EXPECT_FALSE(fresh.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 100)) << s.size;
    EXPECT_EQ(fresh.GetActionCount(), 0);
  }
}

// The file comes from a separate Python script, so an error made alike in the reader and the
// writer here would still show up.
TEST_F(ControllerStore, ADefaultFileFromAnIndependentWriterLoadsAndIsStoredByteForByte) {
  const std::string path = test_support::ScratchDir() + "/actions.accfg";
  ASSERT_EQ(test_support::RunPython(std::string(INPUT_TEST_DIR) + "/accfg_writer.py", {path}), 0);
  actions_fixture_c f;
  ASSERT_TRUE(f.controllers.LoadFromFile(path.c_str()));
  // A file that cannot be found gives false and leaves the loaded bindings alone, as the count
  // below confirms.
  EXPECT_FALSE(f.controllers.LoadFromFile((path + ".missing").c_str()));
  ASSERT_EQ(f.controllers.GetActionCount(), 3);
  EXPECT_EQ(f.controllers.GetMouseScale(), 450.0f);
  const input_action_t& left = f.controllers.GetAction(0);
  EXPECT_STREQ(left.name.GetData(), "left");
  EXPECT_EQ(left.device, f.Keyboard());
  EXPECT_EQ(left.object_id, 0x1Eu);
  EXPECT_STREQ(left.object_name.GetData(), "A");
  EXPECT_TRUE(left.connected);
  EXPECT_EQ(left.max_time, 0.5f);
  EXPECT_EQ(left.centre_time, 0.25f);
  EXPECT_EQ(f.controllers.GetAction(1).device, f.Keyboard());
  EXPECT_EQ(f.controllers.GetAction(2).device, f.Mouse());
  EXPECT_STREQ(f.controllers.GetAction(2).object_name.GetData(), "X-axis");
  f.controllers.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
  // Loading and saving again loses nothing: the registry holds the same bytes as the file.
  EXPECT_EQ(Stored(), test_support::ReadBytes(path));
}

// A save killed or refused at any point leaves bindings that load, the old ones or the new: never a size that
// does not match the stream.
TEST_F(ControllerStore, ASaveKilledOrRefusedPartWayLeavesBindingsThatLoad) {
  actions_fixture_c f;
  f.Actions() = {Action("fire", f.Keyboard(), k_key_a), Action("left", f.Keyboard(), k_key_s)};
  f.controllers.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
  const std::vector<uint8_t> old_stream = Stored();
  const std::string file = win32_registry_seam::StoreFile();
  // Measured after a complete save, as the unit for the disk space each round is given. If the
  // file had 400 bytes, the shares would leave room for 200, 600 and 1000.
  const double store_size = double(test_support::ReadBytes(file).size());
  f.Actions().push_back(Action("pause", f.Keyboard(), k_key_esc));
  const std::vector<uint8_t> new_stream = Stream(f.controllers);
  // A refused write lets the save carry on and clean up, while a killed one stops on the spot, so
  // the file must be loadable at each point in between.
  for (const bool kill : {false, true}) {
    // Room for half the store's file, one and a half, two and a half: the cut falls inside each rewrite of it.
    for (const double share : {0.5, 1.5, 2.5}) {
      SCOPED_TRACE(std::string(kill ? "killed" : "refused") + " after " + std::to_string(share) + " files");
      // An earlier round may have stored the new bindings, so each round starts from the old ones
      // again.
      Store(old_stream, uint32_t(old_stream.size()), 100);
      const long long room = static_cast<long long>(store_size * share);
      testing::internal::CaptureStdout();
      if (kill) {
        // The limit is set inside the callback that gets killed, so it needs no lifting here. The
        // other branch lifts it by hand, before later writes to the store.
        test_support::KillWhenStopped([&] {
          crt_limit_disk_space(room);
          crt_stop_at_disk_limit(true);
          f.controllers.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
        });
      } else {
        crt_limit_disk_space(room);
        f.controllers.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
        crt_limit_disk_space(-1);
      }
      testing::internal::GetCapturedStdout();
      // Opens the file anew, so the checks see what reached the disk and not what the store still
      // holds in memory.
      win32_registry_seam::UseStoreFile(file);  // what the next start finds
      controllers_c next(nullptr);
      EXPECT_TRUE(next.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 100));
      const std::vector<uint8_t> stored = Stored();
      // Either complete stream will do. A mixture would differ from both, and a size that belongs
      // to the other stream can make the load above fail.
      EXPECT_TRUE(stored == old_stream || stored == new_stream) << stored.size();
    }
  }
}

// A save the store's file refuses, or whose stream the store refuses after its size and version, leaves the old
// bindings, and its line names the store's file and the cause.
TEST_F(ControllerStore, AFailedSaveKeepsTheOldBindingsAndIsLogged) {
  actions_fixture_c f;
  f.Actions() = {Action("fire", f.Keyboard(), k_key_a)};
  f.controllers.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
  const std::vector<uint8_t> old_stream = Stored();
  const std::string file = win32_registry_seam::StoreFile();
  // The two cases fail at different points: with a full disk the file takes no write at all, while
  // the stream of over 3 MB is refused as a value, after its size and version.
  const struct {
    const char* what;
    bool full_disk;
    std::string cause;
  } k_cases[] = {
      {"a full disk", true, std::strerror(ENOSPC)},
      // A name of 3 MB: more than a value of the store may hold.
      {"a stream too large", false, "the store refused \"controllers\""},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    // Binds another key than the saved one, so the new stream differs from the old and a save that
    // went through by mistake would be noticed.
    f.Actions() = {Action("fire", f.Keyboard(), k_key_s)};
    if (!c.full_disk) f.Actions()[0].name = string_c(std::string(3 << 20, 'x').c_str());
    if (c.full_disk) crt_limit_disk_space(0);  // the store's file takes no more writes
    testing::internal::CaptureStdout();
    f.controllers.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
    const std::string log = testing::internal::GetCapturedStdout();
    // Lifted before the checks, so that the limit applies to the failed save alone.
    crt_limit_disk_space(-1);
    // The whole output is compared, so the failure is reported in exactly one line. The message is
    // cut to 200 characters in case the output is very long.
    EXPECT_EQ(log, "[" + file + "] Controller bindings were not saved: " + c.cause + "\n") << log.substr(0, 200);
    // The first pass reads the store as the failed save left it, the second after opening its file
    // again, so memory and disk must both hold the old bindings.
    for (const bool next_start : {false, true}) {
      if (next_start) win32_registry_seam::UseStoreFile(file);
      controllers_c next(nullptr);
      // This also covers the size: that of the refused stream, left beside the old bytes, would be
      // longer than the value, and the load would fail.
      EXPECT_TRUE(next.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 100)) << next_start;
      EXPECT_EQ(Stored(), old_stream) << next_start;
    }
  }
}

}  // namespace
