/*
 * Checks that effect lists survive encoding and parsing while damaged bytes are refused, that
 * error codes turn into texts, and that DirectInput devices keep to the order create, set format,
 * acquire, read state. Both device tests start from the same DirectInput8Create: while a
 * fake_input_c is alive its scripted devices answer, otherwise the real back end does. Interfaces
 * come back as raw pointers, so the tests release devices and then the input object by hand.
 */
#include "dinput/dinput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dinput/effect_file.h"
#include "dinput/fake_dinput.h"

namespace {

// The magnitude becomes the parameter bytes whatever the kind, so the sine effect below carries a
// constant force block too. The 4 is the size of DICONSTANTFORCE, a single LONG.
ffe_effect_t Effect(const GUID& _kind, const std::string& _name, int32_t _magnitude) {
  ffe_effect_t effect;
  effect.kind = _kind;
  effect.duration = 250000;
  effect.gain = 8000;
  effect.axes = {0, 4};
  effect.directions = {9000, -300};
  effect.has_envelope = true;
  effect.envelope = {sizeof(DIENVELOPE), 1000, 2000, 3000, 4000};
  const DICONSTANTFORCE force{_magnitude};
  effect.params.assign(reinterpret_cast<const uint8_t*>(&force), reinterpret_cast<const uint8_t*>(&force) + 4);
  effect.name = _name;
  return effect;
}

// Writes the low byte first on any host: 0x1234 becomes 34 12 00 00. The four bytes from _at must
// already exist.
void PutLe32(std::vector<uint8_t>& _bytes, size_t _at, uint32_t _value) {
  for (int i = 0; i < 4; ++i) _bytes[_at + size_t(i)] = uint8_t(_value >> (8 * i));
}

TEST(EffectFile, ReadsWhatIsWrittenAndRefusesEveryCutAndBadCount) {
  const std::vector<ffe_effect_t> written = {Effect(GUID_ConstantForce, "Kick", -5000), Effect(GUID_Sine, "Hum", 7)};
  const std::vector<uint8_t> bytes = EncodeEffectFile(written);
  std::vector<ffe_effect_t> read;
  ASSERT_TRUE(ParseEffectFile(bytes.data(), bytes.size(), &read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_TRUE(read[1].kind == GUID_Sine);
  EXPECT_EQ(read[0].name, "Kick");
  EXPECT_EQ(read[0].directions, (std::vector<int32_t>{9000, -300}));
  EXPECT_EQ(read[0].envelope.dwFadeTime, 4000u);
  EXPECT_EQ(read[0].params, written[0].params);

  // Every cut is refused once the form's size is mended to fit it, but for the last byte: it pads the odd last
  // chunk, and may be left out.
  ASSERT_EQ(bytes.back(), 0);
  // A cut of 20 bytes gets 12 in the size field at byte 4, which counts what follows the first 8
  // bytes. Cuts under 8 have no whole size field to mend.
  for (size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
    if (cut >= 8) PutLe32(part, 4, uint32_t(cut - 8));
    // A cut at the end of the first effect's chunk can leave a well-formed shorter file, so what
    // must not happen is a successful parse that still yields both effects.
    EXPECT_FALSE(ParseEffectFile(part.data(), part.size(), &read) && read.size() == 2) << cut;
  }
  // Counts past their limits, and a chunk longer than its form.
  const size_t payload = 12 + 8;
  // Byte 16 is the first chunk's size field, made huge. Byte 4 is the form's, where the file's
  // full length is 8 more than the bytes that follow it.
  struct bad_t {
    size_t at;
    uint32_t value;
  } bad[] = {{payload + 16 + 28, 7}, {12 + 4, 0x7FFFFFF0u}, {4, uint32_t(bytes.size())}};
  for (const bad_t& b : bad) {
    std::vector<uint8_t> broken = bytes;
    PutLe32(broken, b.at, b.value);
    EXPECT_FALSE(ParseEffectFile(broken.data(), broken.size(), &read)) << b.at;
    // The list may still hold effects from an earlier parse, so a refusal has to clear it as well.
    EXPECT_TRUE(read.empty());
  }
  // Chunks of other ids are skipped.
  std::vector<uint8_t> extra = bytes;
  // The chunk's length is 3, so a zero byte pads it to an even size. The form's size must grow by
  // these 12 bytes, or the chunk would lie outside the form.
  extra.insert(extra.end(), {'n', 'o', 't', 'e', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  PutLe32(extra, 4, uint32_t(extra.size() - 8));
  ASSERT_TRUE(ParseEffectFile(extra.data(), extra.size(), &read));
  EXPECT_EQ(read.size(), 2u);
}

TEST(DirectInputErrors, KnownCodesHaveTextsOthersTheirHexSpelling) {
  EXPECT_STREQ(DXGetErrorDescription8A(DIERR_INPUTLOST), "Access to the input device has been lost. It must be reacquired.");
  EXPECT_STREQ(DXGetErrorDescription8A(MakeHresult(0x80001234u)), "0x80001234");
  EXPECT_STREQ(DXGetErrorDescription8A(0x12AB), "0x000012AB");
  EXPECT_EQ(DIERR_INPUTLOST, -2147024866);  // signed, as the codes are compared
}

struct objects_t {
  std::vector<DIDEVICEOBJECTINSTANCEA> list;
};

// Copies the record, so the list stays usable after the enumeration.
BOOL Collect(const DIDEVICEOBJECTINSTANCEA* _object, void* _ref) {
  static_cast<objects_t*>(_ref)->list.push_back(*_object);
  return DIENUM_CONTINUE;
}

// EXPECT instead of ASSERT, because ASSERT needs a function returning void; on failure the result
// may be null. The caller owns the interface.
IDirectInput8A* Create() {
  void* input = nullptr;
  EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &input, nullptr), DI_OK);
  return static_cast<IDirectInput8A*>(input);
}

TEST(DirectInputFake, TheCallersFormatPlacesValuesAndRelativeCountsAreTakenOnce) {
  dinput_fake::fake_input_c fake;
  dinput_fake::device_c& stick = fake.AddJoystick(
      1, DI8DEVTYPE_JOYSTICK, {{0, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), "X"}, {48, DIDFT_PSHBUTTON, "Fire"}});
  dinput_fake::device_c& mouse = fake.AddMouse();
  IDirectInput8A* input = Create();
  IDirectInputDevice8A* device = nullptr;
  ASSERT_EQ(input->CreateDevice(dinput_fake::JoystickGuid(1), &device, nullptr), DI_OK);

  // The format puts the button at 0 and the axis at 4, while the device reports X at 0 and Fire at
  // 48, so the reads below show that the caller's offsets decide the layout.
  DIOBJECTDATAFORMAT objects[] = {{nullptr, 0, DIDFT_PSHBUTTON, 0}, {nullptr, 4, DIDFT_ABSAXIS, 0}};
  DIDATAFORMAT format{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, 8, 2, objects};
  DIDATAFORMAT wrong = format;
  wrong.dwObjSize = 16;  // the 32-bit size
  EXPECT_EQ(device->SetDataFormat(&wrong), DIERR_INVALIDPARAM);
  objects[1].dwOfs = 6;  // an axis off its alignment
  EXPECT_EQ(device->SetDataFormat(&format), DIERR_INVALIDPARAM);
  objects[1].dwOfs = 4;
  // Neither refused format was kept, so there is still none to acquire with.
  EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM);
  ASSERT_EQ(device->SetDataFormat(&format), DI_OK);
  uint8_t state[8];
  EXPECT_EQ(device->GetDeviceState(8, state), DIERR_NOTACQUIRED);
  ASSERT_EQ(device->Acquire(), DI_OK);
  stick.Set(0, 40000);
  stick.Set(48, 0x80);
  ASSERT_EQ(device->GetDeviceState(8, state), DI_OK);
  EXPECT_EQ(state[0], 0x80);
  // 40000 is 0x9C40, so bytes 4 to 6 read 40 9C 00.
  EXPECT_EQ(state[4] | state[5] << 8 | state[6] << 16, 40000);
  EXPECT_EQ(device->GetDeviceState(4, state), DIERR_INVALIDPARAM);
  // The offset is the caller's too: 4 means the X axis and 0 the button. 65535 is the default
  // maximum of object_t.
  DIPROPRANGE range{{sizeof range, sizeof range.diph, 4, DIPH_BYOFFSET}, 0, 0};
  ASSERT_EQ(device->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  EXPECT_EQ(range.lMax, 65535);
  range.diph.dwObj = 0;
  EXPECT_EQ(device->GetProperty(DIPROP_RANGE, &range.diph), DIERR_UNSUPPORTED);  // a button has no range
  device->Release();
  EXPECT_EQ(stick.open_devices, 0);

  IDirectInputDevice8A* rodent = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &rodent, nullptr), DI_OK);
  DIOBJECTDATAFORMAT axis[] = {{nullptr, 0, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(0), 0}};
  DIDATAFORMAT mouse_format{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 4, 1, axis};
  ASSERT_EQ(rodent->SetDataFormat(&mouse_format), DI_OK);
  ASSERT_EQ(rodent->Acquire(), DI_OK);
  mouse.Add(0, 12);
  mouse.Add(0, 8);
  int32_t counts[2] = {};
  ASSERT_EQ(rodent->GetDeviceState(4, counts), DI_OK);
  EXPECT_EQ(counts[0], 20);
  ASSERT_EQ(rodent->GetDeviceState(4, counts + 1), DI_OK);
  EXPECT_EQ(counts[1], 0);
  rodent->Release();
  input->Release();
  EXPECT_EQ(fake.live_interfaces, 0);
}

TEST(DirectInputReal, TheSystemKeyboardAndMouseKeepTheirStandardIds) {
  IDirectInput8A* input = Create();
  ASSERT_NE(input, nullptr);
  IDirectInputDevice8A* keyboard = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  objects_t keys;
  ASSERT_EQ(keyboard->EnumObjects(Collect, &keys, DIDFT_ALL), DI_OK);
  ASSERT_GE(keys.list.size(), 100u);
  EXPECT_EQ(keys.list[0].dwOfs, 0x01u);  // Esc
  EXPECT_STREQ(keys.list[1].tszName, "1");
  // Strictly rising offsets also rule out duplicates.
  for (size_t i = 1; i < keys.list.size(); ++i) EXPECT_LT(keys.list[i - 1].dwOfs, keys.list[i].dwOfs);
  keyboard->Release();

  IDirectInputDevice8A* mouse = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  objects_t parts;
  ASSERT_EQ(mouse->EnumObjects(Collect, &parts, DIDFT_ALL), DI_OK);
  std::vector<DWORD> offsets;
  for (const auto& part : parts.list) offsets.push_back(part.dwOfs);
  EXPECT_EQ(offsets, (std::vector<DWORD>{0, 4, 8, 12, 13, 14}));
  mouse->Release();
  input->Release();
}

}  // namespace
