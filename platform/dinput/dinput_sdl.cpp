// The real back end: the system keyboard and mouse read from the window's input, joysticks, pads and wheels from
// SDL2, force feedback through SDL2 haptics where a device has it.
#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "dinput/dinput_local.h"
#include "win32/window_api.h"

namespace dinput_detail {

namespace {

struct key_t {
  DWORD scan_code;
  int virtual_key;
  const char* name;
};

// The keyboard's objects: the scan codes bindings store, in scan-code order, with the window's key for each.
const key_t k_keys[] = {
    {0x01, VK_ESCAPE, "Esc"},       {0x02, '1', "1"},
    {0x03, '2', "2"},               {0x04, '3', "3"},
    {0x05, '4', "4"},               {0x06, '5', "5"},
    {0x07, '6', "6"},               {0x08, '7', "7"},
    {0x09, '8', "8"},               {0x0A, '9', "9"},
    {0x0B, '0', "0"},               {0x0C, 0xBD, "-"},
    {0x0D, 0xBB, "="},              {0x0E, VK_BACK, "Backspace"},
    {0x0F, VK_TAB, "Tab"},          {0x10, 'Q', "Q"},
    {0x11, 'W', "W"},               {0x12, 'E', "E"},
    {0x13, 'R', "R"},               {0x14, 'T', "T"},
    {0x15, 'Y', "Y"},               {0x16, 'U', "U"},
    {0x17, 'I', "I"},               {0x18, 'O', "O"},
    {0x19, 'P', "P"},               {0x1A, 0xDB, "["},
    {0x1B, 0xDD, "]"},              {0x1C, VK_RETURN, "Enter"},
    {0x1D, VK_CONTROL, "Ctrl"},     {0x1E, 'A', "A"},
    {0x1F, 'S', "S"},               {0x20, 'D', "D"},
    {0x21, 'F', "F"},               {0x22, 'G', "G"},
    {0x23, 'H', "H"},               {0x24, 'J', "J"},
    {0x25, 'K', "K"},               {0x26, 'L', "L"},
    {0x27, 0xBA, ";"},              {0x28, 0xDE, "'"},
    {0x29, 0xC0, "`"},              {0x2A, VK_SHIFT, "Shift"},
    {0x2B, 0xDC, "\\"},             {0x2C, 'Z', "Z"},
    {0x2D, 'X', "X"},               {0x2E, 'C', "C"},
    {0x2F, 'V', "V"},               {0x30, 'B', "B"},
    {0x31, 'N', "N"},               {0x32, 'M', "M"},
    {0x33, 0xBC, ","},              {0x34, 0xBE, "."},
    {0x35, 0xBF, "/"},              {0x36, VK_SHIFT, "Right Shift"},
    {0x37, 0x6A, "Num *"},          {0x38, VK_MENU, "Alt"},
    {0x39, VK_SPACE, "Space"},      {0x3A, 0x14, "Caps Lock"},
    {0x3B, VK_F1, "F1"},            {0x3C, VK_F1 + 1, "F2"},
    {0x3D, VK_F1 + 2, "F3"},        {0x3E, VK_F1 + 3, "F4"},
    {0x3F, VK_F1 + 4, "F5"},        {0x40, VK_F1 + 5, "F6"},
    {0x41, VK_F1 + 6, "F7"},        {0x42, VK_F1 + 7, "F8"},
    {0x43, VK_F1 + 8, "F9"},        {0x44, VK_F1 + 9, "F10"},
    {0x45, 0x90, "Num Lock"},       {0x46, 0x91, "Scroll Lock"},
    {0x47, VK_NUMPAD0 + 7, "Num 7"}, {0x48, VK_NUMPAD0 + 8, "Num 8"},
    {0x49, VK_NUMPAD0 + 9, "Num 9"}, {0x4A, 0x6D, "Num -"},
    {0x4B, VK_NUMPAD0 + 4, "Num 4"}, {0x4C, VK_NUMPAD0 + 5, "Num 5"},
    {0x4D, VK_NUMPAD0 + 6, "Num 6"}, {0x4E, 0x6B, "Num +"},
    {0x4F, VK_NUMPAD0 + 1, "Num 1"}, {0x50, VK_NUMPAD0 + 2, "Num 2"},
    {0x51, VK_NUMPAD0 + 3, "Num 3"}, {0x52, VK_NUMPAD0, "Num 0"},
    {0x53, 0x6E, "Num ."},          {0x57, VK_F1 + 10, "F11"},
    {0x58, VK_F1 + 11, "F12"},      {0x9C, VK_RETURN, "Num Enter"},
    {0x9D, VK_CONTROL, "Right Ctrl"}, {0xB5, 0x6F, "Num /"},
    {0xB8, VK_MENU, "Right Alt"},   {0xC5, VK_PAUSE, "Pause"},
    {0xC7, VK_HOME, "Home"},        {0xC8, VK_UP, "Up"},
    {0xC9, VK_PRIOR, "Page Up"},    {0xCB, VK_LEFT, "Left"},
    {0xCD, VK_RIGHT, "Right"},      {0xCF, VK_END, "End"},
    {0xD0, VK_DOWN, "Down"},        {0xD1, VK_NEXT, "Page Down"},
    {0xD2, VK_INSERT, "Insert"},    {0xD3, VK_DELETE, "Delete"},
};

// The standard joystick state: six axes, two sliders, four hats, then the buttons.
constexpr int k_max_axes = 8;
constexpr int k_max_hats = 4;
constexpr int k_max_buttons = 128;
// Eight 4-byte axis slots end at 32 and four 4-byte hat slots end at 48, where the one-byte
// buttons begin. Raising k_max_axes or k_max_hats means moving these offsets too.
constexpr DWORD k_hat_ofs = 32;
constexpr DWORD k_button_ofs = 48;
const char* const k_axis_names[k_max_axes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                              "Y Rotation", "Z Rotation", "Slider", "Slider 2"};

// Keys() lists the rows of k_keys in table order, so the object index given to Value() is also the
// row number. Filtering or sorting one without the other would mix up the keys.
class keyboard_c final : public device_base_c {
 public:
  keyboard_c() : device_base_c(Instance(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD | 0x400, "Keyboard"), Keys()) {}

 protected:
  // 0x80 is the high bit of the state byte, DirectInput's mark for a pressed key.
  int32_t Value(size_t _object, bool) override { return win32_input::IsKeyDown(k_keys[_object].virtual_key) ? 0x80 : 0; }

 private:
  static std::vector<object_t> Keys() {
    std::vector<object_t> keys;
    for (const key_t& key : k_keys)
      keys.push_back({key.scan_code, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(key.scan_code), key.name, 0, 0});
    return keys;
  }
};

// Value() relies on the order of this object list: indices 0 to 2 are relative axes of four bytes
// each, 3 to 5 are buttons of one byte each.
class mouse_c final : public device_base_c {
 public:
  mouse_c()
      : device_base_c(Instance(GUID_SysMouse, DI8DEVTYPE_MOUSE | 0x100, "Mouse"),
                      {{0, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(0), "X-axis", 0, 0},
                       {4, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(1), "Y-axis", 0, 0},
                       {8, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(2), "Wheel", 0, 0},
                       {12, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(3), "Button 0", 0, 0},
                       {13, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(4), "Button 1", 0, 0},
                       {14, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(5), "Button 2", 0, 0}}) {}

 protected:
  // Reading object 0 with _take set fetches the motion of all three axes, so a pass must read X
  // before the others. Without _take an axis answers with the counts already in motion_.
  int32_t Value(size_t _object, bool _take) override {
    // One state read takes the motion since the last one; the three axes come from the same take.
    if (_object == 0 && _take) win32_input::TakeMouseMotion(&motion_[0], &motion_[1], &motion_[2]);
    static const int k_buttons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    if (_object < 3) return motion_[_object];
    return win32_input::IsKeyDown(k_buttons[_object - 3]) ? 0x80 : 0;
  }

 private:
  int motion_[3] = {};
};

struct joystick_info_t {
  // SDL's device index, which can change as devices come and go, so it is for use right after
  // Joysticks() returns; the GUID is the lasting identity.
  int index;
  GUID guid;
  DWORD dev_type;
  std::string name;
};

DWORD DeviceType(int _index) {
  switch (SDL_JoystickGetDeviceType(_index)) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
      return DI8DEVTYPE_GAMEPAD | 0x100;
    case SDL_JOYSTICK_TYPE_WHEEL:
      return DI8DEVTYPE_DRIVING | 0x100;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE:
      return DI8DEVTYPE_FLIGHT | 0x100;
    default:
      return DI8DEVTYPE_JOYSTICK | 0x100;
  }
}

// The attached joysticks. An instance GUID is SDL's GUID of the model, its first word raised by the device's
// index among equal models, so two equal pads keep apart and keep their GUIDs from run to run.
std::vector<joystick_info_t> Joysticks() {
  std::vector<joystick_info_t> found;
  // Without the joystick subsystem the list is empty, which leaves the mouse and keyboard usable.
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return found;
  const int count = SDL_NumJoysticks();
  std::vector<SDL_JoystickGUID> models;
  for (int i = 0; i < count; ++i) {
    const SDL_JoystickGUID model = SDL_JoystickGetDeviceGUID(i);
    uint32_t same = 0;
    // Counts equal models seen earlier, so it must run before this model is added. Three equal
    // pads get 0, 1 and 2.
    for (const SDL_JoystickGUID& other : models) same += std::memcmp(other.data, model.data, 16) == 0;
    models.push_back(model);
    joystick_info_t info{i, {}, DeviceType(i), SDL_JoystickNameForIndex(i) ? SDL_JoystickNameForIndex(i) : "Joystick"};
    const uint8_t* b = model.data;
    // SDL's bytes are joined low byte first. If they start 03 00 00 00, the first pad gets Data1 =
    // 3 and a second of the same model gets 4.
    info.guid.Data1 = (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24) + same;
    info.guid.Data2 = uint16_t(b[4] | b[5] << 8);
    info.guid.Data3 = uint16_t(b[6] | b[7] << 8);
    std::memcpy(info.guid.Data4, b + 8, 8);
    found.push_back(info);
  }
  return found;
}

// Owns the effect id and frees it on destruction, but only borrows the SDL_Haptic handle, which
// joystick_c opens and closes. The handle must still be open for each call here, the destructor
// included.
class haptic_effect_c final : public com_object_c<IDirectInputEffect> {
 public:
  haptic_effect_c(SDL_Haptic* _haptic, int _id) : haptic_(_haptic), id_(_id) {}
  ~haptic_effect_c() override { SDL_HapticDestroyEffect(haptic_, id_); }
  HRESULT Start(DWORD _iterations, DWORD) override {
    return SDL_HapticRunEffect(haptic_, id_, _iterations) == 0 ? DI_OK : DIERR_GENERIC;
  }
  HRESULT Stop() override { return SDL_HapticStopEffect(haptic_, id_) == 0 ? DI_OK : DIERR_GENERIC; }

 private:
  SDL_Haptic* haptic_;
  int id_;
};

// Scales the nominal -10000..10000 to SDL's signed 16-bit levels, rounding toward zero: 5000 gives
// 16383. Larger values are clamped, symmetrically at -32767 and 32767.
int16_t Level(long _value) {
  const long scaled = _value * 32767 / long(DI_FFNOMINALMAX);
  return int16_t(scaled > 32767 ? 32767 : scaled < -32767 ? -32767 : scaled);
}

// 1500000 microseconds become 1500 milliseconds. The all-ones value means endless and is tested
// first, since dividing it would give a finite length.
uint32_t Milliseconds(DWORD _microseconds) {
  return _microseconds == 0xFFFFFFFFu ? SDL_HAPTIC_INFINITY : _microseconds / 1000;
}

// The SDL form of an effect: constant and periodic forces where the device has them, else a rumble.
bool HapticEffect(SDL_Haptic* _haptic, const GUID& _kind, const DIEFFECT& _params, SDL_HapticEffect* _out) {
  // SDL_HapticEffect is a union; clearing it whole leaves the fields not set below, such as delay
  // and envelope, at zero in whichever member is used.
  std::memset(_out, 0, sizeof *_out);
  const unsigned supported = SDL_HapticQuery(_haptic);
  const uint32_t length = Milliseconds(_params.dwDuration);
  const int32_t direction = _params.cAxes && _params.rglDirection ? _params.rglDirection[0] : 0;
  // A constant force on a device without SDL_HAPTIC_CONSTANT falls through to the rumble at the
  // end, as do waves that the device or the table below lacks.
  if (_kind == GUID_ConstantForce && (supported & SDL_HAPTIC_CONSTANT)) {
    DICONSTANTFORCE force{};
    // Missing or short parameters leave force zeroed: the effect is still made, with level 0.
    if (_params.cbTypeSpecificParams >= sizeof force && _params.lpvTypeSpecificParams)
      std::memcpy(&force, _params.lpvTypeSpecificParams, sizeof force);
    _out->type = SDL_HAPTIC_CONSTANT;
    _out->constant.direction.type = SDL_HAPTIC_POLAR;
    _out->constant.direction.dir[0] = direction;
    _out->constant.length = length;
    // Gain is applied before scaling: magnitude 5000 at gain 5000 gives 2500, which Level() turns
    // into 8191.
    _out->constant.level = Level(long(force.lMagnitude) * long(_params.dwGain) / long(DI_FFNOMINALMAX));
    return true;
  }
  const struct {
    const GUID* kind;
    unsigned type;
  } periodic[] = {{&GUID_Sine, SDL_HAPTIC_SINE}, {&GUID_Triangle, SDL_HAPTIC_TRIANGLE}};
  for (const auto& p : periodic) {
    if (_kind != *p.kind || !(supported & p.type)) continue;
    DIPERIODIC wave{};
    if (_params.cbTypeSpecificParams >= sizeof wave && _params.lpvTypeSpecificParams)
      std::memcpy(&wave, _params.lpvTypeSpecificParams, sizeof wave);
    _out->type = uint16_t(p.type);
    _out->periodic.direction.type = SDL_HAPTIC_POLAR;
    _out->periodic.direction.dir[0] = direction;
    _out->periodic.length = length;
    _out->periodic.period = uint16_t(wave.dwPeriod / 1000);
    _out->periodic.magnitude = Level(long(wave.dwMagnitude) * long(_params.dwGain) / long(DI_FFNOMINALMAX));
    _out->periodic.offset = Level(wave.lOffset);
    _out->periodic.phase = uint16_t(wave.dwPhase);
    return true;
  }
  if (!(supported & SDL_HAPTIC_LEFTRIGHT)) return false;
  _out->type = SDL_HAPTIC_LEFTRIGHT;
  _out->leftright.length = length;
  // A rumble takes its strength from the gain alone; direction and the kind's parameters play no
  // part. Level() stops at 32767, half the unsigned range, hence the doubling: gain 10000 gives
  // 65534.
  _out->leftright.large_magnitude = uint16_t(Level(long(_params.dwGain)) * 2);
  _out->leftright.small_magnitude = _out->leftright.large_magnitude;
  return true;
}

// Owns the SDL_Joystick handle it is given and, where force feedback is available, a haptic
// handle. ObjectsOf() fixes the object list at opening, and Value() finds the SDL control again
// from an object's type and instance number.
class joystick_c final : public device_base_c {
 public:
  joystick_c(const joystick_info_t& _info, SDL_Joystick* _joystick)
      : device_base_c(Instance(_info.guid, _info.dev_type, _info.name), ObjectsOf(_joystick)), joystick_(_joystick) {
    // haptic_ stays null if the subsystem is down, the device has no force feedback or opening
    // fails; MakeEffect() then makes silent effects.
    if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joystick_) == SDL_TRUE)
      haptic_ = SDL_HapticOpenFromJoystick(joystick_);
  }
  ~joystick_c() override {
    // The haptic handle was opened from the joystick, so it is closed before it.
    if (haptic_) SDL_HapticClose(haptic_);
    SDL_JoystickClose(joystick_);
  }

 protected:
  HRESULT PollDevice() override {
    // Loss of the device is reported before anything is refreshed. Value() reads only the state
    // SDL last stored.
    if (SDL_JoystickGetAttached(joystick_) != SDL_TRUE) return DIERR_UNPLUGGED;
    SDL_JoystickUpdate();
    return DI_OK;
  }
  int32_t Value(size_t _object, bool) override {
    const object_t& object = Objects()[_object];
    // The instance number is the SDL index that ObjectsOf() packed into the type. Axis 2, hat 2
    // and button 2 all carry 2; the type flags tell them apart.
    const int n = int(DIDFT_GETINSTANCE(object.type));
    // Shifts SDL's -32768..32767 to the 0..65535 that ObjectsOf() declares as the range; a centred
    // stick reads 32768.
    if (object.type & DIDFT_ABSAXIS) return int32_t(SDL_JoystickGetAxis(joystick_, n)) + 32768;
    if (object.type & DIDFT_POV) return HatValue(SDL_JoystickGetHat(joystick_, n));
    return SDL_JoystickGetButton(joystick_, n) ? 0x80 : 0;
  }
  HRESULT MakeEffect(const GUID& _effect, const DIEFFECT* _params, IDirectInputEffect** _out) override {
    SDL_HapticEffect effect;
    // No haptic device, an effect without an SDL form and a refused upload all end in a negative
    // id, and the caller gets a silent effect with DI_OK. The null test comes first because
    // HapticEffect() queries the device.
    const int id = haptic_ && HapticEffect(haptic_, _effect, *_params, &effect) ? SDL_HapticNewEffect(haptic_, &effect)
                                                                                : -1;
    *_out = id >= 0 ? new haptic_effect_c(haptic_, id) : MakeSilentEffect();
    return DI_OK;
  }

 private:
  // Angles are hundredths of a degree clockwise from up, so right is 9000. Centred needs -1
  // because 0 already means up.
  static int32_t HatValue(uint8_t _hat) {
    static const struct {
      uint8_t hat;
      int32_t hundredths;
    } k_hats[] = {{SDL_HAT_UP, 0},          {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
                  {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},    {SDL_HAT_LEFTDOWN, 22500},
                  {SDL_HAT_LEFT, 27000},    {SDL_HAT_LEFTUP, 31500}};
    for (const auto& h : k_hats)
      if (h.hat == _hat) return h.hundredths;
    return -1;  // centred
  }
  static std::vector<object_t> ObjectsOf(SDL_Joystick* _joystick) {
    std::vector<object_t> objects;
    const int axes = SDL_JoystickNumAxes(_joystick), hats = SDL_JoystickNumHats(_joystick);
    const int buttons = SDL_JoystickNumButtons(_joystick);
    // Controls beyond the slots of the state are dropped. Axis i lies at offset 4 * i, so axis 5,
    // "Z Rotation", is at 20.
    for (int i = 0; i < axes && i < k_max_axes; ++i)
      objects.push_back({DWORD(4 * i), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DWORD(i)), k_axis_names[i], 0, 65535});
    for (int i = 0; i < hats && i < k_max_hats; ++i)
      objects.push_back({k_hat_ofs + DWORD(4 * i), DIDFT_POV | DIDFT_MAKEINSTANCE(DWORD(i)),
                         "Hat Switch " + std::to_string(i + 1), 0, 0});
    for (int i = 0; i < buttons && i < k_max_buttons; ++i)
      objects.push_back({k_button_ofs + DWORD(i), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(DWORD(i)),
                         "Button " + std::to_string(i + 1), 0, 0});
    return objects;
  }

  SDL_Joystick* joystick_;
  SDL_Haptic* haptic_ = nullptr;
};

class direct_input_c final : public com_object_c<IDirectInput8A> {
 public:
  direct_input_c() : com_object_c(&IID_IDirectInput8A) {
    joysticks_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // Haptics are tried only once joysticks are up, and each flag records a successful init so
    // that the destructor undoes just those. SDL counts inits per subsystem, so an unmatched quit
    // could shut one down for another user.
    haptics_ = joysticks_ && SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
  }
  ~direct_input_c() override {
    if (haptics_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (joysticks_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  HRESULT CreateDevice(const GUID& _instance, IDirectInputDevice8A** _device, IUnknown*) override {
    if (!_device) return DIERR_INVALIDPARAM;
    *_device = nullptr;
    if (_instance == GUID_SysKeyboard) {
      *_device = new keyboard_c;
      return DI_OK;
    }
    if (_instance == GUID_SysMouse) {
      *_device = new mouse_c;
      return DI_OK;
    }
    // The list is built afresh, so info.index is current when the joystick is opened. A GUID that
    // is listed but cannot be opened gives DIERR_UNPLUGGED, an unlisted one DIERR_DEVICENOTREG.
    for (const joystick_info_t& info : Joysticks()) {
      if (info.guid != _instance) continue;
      SDL_Joystick* joystick = SDL_JoystickOpen(info.index);
      if (!joystick) return DIERR_UNPLUGGED;
      *_device = new joystick_c(info, joystick);
      return DI_OK;
    }
    return DIERR_DEVICENOTREG;
  }
  HRESULT EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA _callback, void* _ref, DWORD) override {
    if (!_callback) return DIERR_INVALIDPARAM;
    // The devices are gathered before the first callback, so nothing the callback opens or closes
    // disturbs the walk. The type filter and the flags are ignored: mouse, keyboard and joysticks
    // are offered in that order.
    std::vector<DIDEVICEINSTANCEA> devices = {Instance(GUID_SysMouse, DI8DEVTYPE_MOUSE | 0x100, "Mouse"),
                                              Instance(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD | 0x400, "Keyboard")};
    for (const joystick_info_t& info : Joysticks()) devices.push_back(Instance(info.guid, info.dev_type, info.name));
    for (const DIDEVICEINSTANCEA& device : devices)
      if (_callback(&device, _ref) == DIENUM_STOP) break;
    return DI_OK;
  }

 private:
  bool joysticks_ = false;
  bool haptics_ = false;
};

}  // namespace

HRESULT CreateRealDirectInput(IDirectInput8A** _out) {
  *_out = new direct_input_c;
  return DI_OK;
}

}  // namespace dinput_detail
