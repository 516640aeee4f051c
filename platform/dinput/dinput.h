// Our declarations of the DirectInput 8 calls and records the controller library uses, with only the members it
// reads. Two back ends serve them: the real one (the window's keyboard and mouse, SDL2 joysticks and haptics) and a
// scripted fake for tests (fake_dinput.h). Records holding pointers are larger here than on 32-bit Windows, so their
// size fields always take sizeof; the instance record has none and keeps its 580 bytes.
#pragma once

#include <cstdint>

#include "win32/com_api.h"
#include "win32/windows_types.h"

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

constexpr GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
constexpr GUID IID_IDirectInputDevice8A = {
    0x54D41080, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
constexpr GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Effect kinds an effect file names.
constexpr GUID GUID_ConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
constexpr GUID GUID_RampForce = {0x13541C21, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
constexpr GUID GUID_Square = {0x13541C22, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
constexpr GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
constexpr GUID GUID_Triangle = {0x13541C24, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

// Device classes, enumeration flags and device types (the low byte of dwDevType).
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DIEDFL_ALLDEVICES = 0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 1;
constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
constexpr DWORD DI8DEVTYPE_DRIVING = 0x16;
constexpr DWORD DI8DEVTYPE_FLIGHT = 0x17;
constexpr DWORD DI8DEVTYPE_1STPERSON = 0x18;
constexpr DWORD GET_DIDEVICE_TYPE(DWORD _dev_type) { return _dev_type & 0xFF; }

constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

// Object types: the low byte holds the kind, bits 8..23 the instance.
constexpr DWORD DIDFT_ALL = 0x00000000;
constexpr DWORD DIDFT_RELAXIS = 0x00000001;
constexpr DWORD DIDFT_ABSAXIS = 0x00000002;
constexpr DWORD DIDFT_AXIS = 0x00000003;
constexpr DWORD DIDFT_PSHBUTTON = 0x00000004;
constexpr DWORD DIDFT_TGLBUTTON = 0x00000008;
constexpr DWORD DIDFT_BUTTON = 0x0000000C;
constexpr DWORD DIDFT_POV = 0x00000010;
constexpr DWORD DIDFT_COLLECTION = 0x00000040;
constexpr DWORD DIDFT_NODATA = 0x00000080;
constexpr DWORD DIDFT_FFACTUATOR = 0x01000000;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD _n) { return (_n & 0xFFFF) << 8; }
constexpr DWORD DIDFT_GETINSTANCE(DWORD _type) { return (_type >> 8) & 0xFFFF; }

constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;

constexpr DWORD DIDF_ABSAXIS = 1;
constexpr DWORD DIDF_RELAXIS = 2;

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPH_BYID = 2;

constexpr DWORD DIES_SOLO = 0x1;
constexpr DWORD DIFEF_DEFAULT = 0x0;
constexpr DWORD DI_FFNOMINALMAX = 10000;

// Results. Polling an object that needs no poll answers DI_NOEFFECT (1), which counts as success.
constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = 1;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DIERR_UNSUPPORTED = MakeHresult(0x80004001u);
constexpr HRESULT DIERR_NOTFOUND = MakeHresult(0x80070002u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = MakeHresult(0x80070005u);
constexpr HRESULT DIERR_NOTACQUIRED = MakeHresult(0x8007000Cu);
constexpr HRESULT DIERR_OUTOFMEMORY = MakeHresult(0x8007000Eu);
constexpr HRESULT DIERR_NOTINITIALIZED = MakeHresult(0x80070015u);
constexpr HRESULT DIERR_INPUTLOST = MakeHresult(0x8007001Eu);
constexpr HRESULT DIERR_BADDRIVERVER = MakeHresult(0x80070077u);
constexpr HRESULT DIERR_ACQUIRED = MakeHresult(0x800700AAu);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = MakeHresult(0x8007047Eu);
constexpr HRESULT DIERR_ALREADYINITIALIZED = MakeHresult(0x800704DFu);
constexpr HRESULT DIERR_DEVICENOTREG = MakeHresult(0x80040154u);
constexpr HRESULT DIERR_INSUFFICIENTPRIVS = MakeHresult(0x80040200u);
constexpr HRESULT DIERR_DEVICEFULL = MakeHresult(0x80040201u);
constexpr HRESULT DIERR_MOREDATA = MakeHresult(0x80040202u);
constexpr HRESULT DIERR_NOTDOWNLOADED = MakeHresult(0x80040203u);
constexpr HRESULT DIERR_HASEFFECTS = MakeHresult(0x80040204u);
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = MakeHresult(0x80040205u);
constexpr HRESULT DIERR_INCOMPLETEEFFECT = MakeHresult(0x80040206u);
constexpr HRESULT DIERR_NOTBUFFERED = MakeHresult(0x80040207u);
constexpr HRESULT DIERR_EFFECTPLAYING = MakeHresult(0x80040208u);
constexpr HRESULT DIERR_UNPLUGGED = MakeHresult(0x80040209u);
constexpr HRESULT DIERR_REPORTFULL = MakeHresult(0x8004020Au);
constexpr HRESULT DIERR_MAPFILEFAIL = MakeHresult(0x8004020Bu);

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  char tszInstanceName[260];
  char tszProductName[260];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
static_assert(sizeof(DIDEVICEINSTANCEA) == 580, "the instance record keeps its Windows size");

struct DIDEVICEOBJECTINSTANCEA {
  DWORD dwSize;
  GUID guidType;
  DWORD dwOfs;  // the object's offset in the device's standard data format: the id bindings store
  DWORD dwType;
  DWORD dwFlags;
  char tszName[260];
};

struct DIOBJECTDATAFORMAT {
  const GUID* pguid;
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
};

struct DIDATAFORMAT {
  DWORD dwSize;     // sizeof(DIDATAFORMAT)
  DWORD dwObjSize;  // sizeof(DIOBJECTDATAFORMAT)
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  DIOBJECTDATAFORMAT* rgodf;
};

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};

struct DIPROPRANGE {
  DIPROPHEADER diph;
  int32_t lMin;
  int32_t lMax;
};

// Properties are small numbers passed where a GUID reference goes.
using DIPROPERTY = const GUID*;
inline DIPROPERTY const DIPROP_RANGE = reinterpret_cast<const GUID*>(uintptr_t{4});

struct DIENVELOPE {
  DWORD dwSize;
  DWORD dwAttackLevel;
  DWORD dwAttackTime;
  DWORD dwFadeLevel;
  DWORD dwFadeTime;
};

struct DICONSTANTFORCE {
  int32_t lMagnitude;
};

struct DIPERIODIC {
  DWORD dwMagnitude;
  int32_t lOffset;
  DWORD dwPhase;
  DWORD dwPeriod;
};

struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;  // microseconds
  DWORD dwSamplePeriod;
  DWORD dwGain;
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  DWORD* rgdwAxes;
  int32_t* rglDirection;
  DIENVELOPE* lpEnvelope;
  DWORD cbTypeSpecificParams;
  void* lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

struct DIFILEEFFECT {
  DWORD dwSize;
  GUID GuidEffect;
  const DIEFFECT* lpDiEffect;
  char szFriendlyName[260];
};

struct IDirectInputEffect : IUnknown {
  virtual HRESULT Start(DWORD _iterations, DWORD _flags) = 0;
  virtual HRESULT Stop() = 0;

 protected:
  ~IDirectInputEffect() = default;
};

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* _instance, void* _ref);
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(const DIDEVICEOBJECTINSTANCEA* _object, void* _ref);
using LPDIENUMEFFECTSINFILECALLBACK = BOOL (*)(const DIFILEEFFECT* _effect, void* _ref);

struct IDirectInputDevice8A : IUnknown {
  virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA _callback, void* _ref, DWORD _flags) = 0;
  virtual HRESULT GetProperty(DIPROPERTY _property, DIPROPHEADER* _header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT GetDeviceState(DWORD _size, void* _data) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* _format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND _window, DWORD _flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* _instance) = 0;
  virtual HRESULT CreateEffect(const GUID& _effect, const DIEFFECT* _params, IDirectInputEffect** _out,
                               IUnknown* _outer) = 0;
  virtual HRESULT Poll() = 0;
  // Reads the effect file (effect_file.h) and calls back once for each effect it holds; a file that does not
  // read calls back for none.
  virtual HRESULT EnumEffectsInFile(const char* _path, LPDIENUMEFFECTSINFILECALLBACK _callback, void* _ref,
                                    DWORD _flags) = 0;

 protected:
  ~IDirectInputDevice8A() = default;
};

struct IDirectInput8A : IUnknown {
  virtual HRESULT CreateDevice(const GUID& _instance, IDirectInputDevice8A** _device, IUnknown* _outer) = 0;
  virtual HRESULT EnumDevices(DWORD _class, LPDIENUMDEVICESCALLBACKA _callback, void* _ref, DWORD _flags) = 0;

 protected:
  ~IDirectInput8A() = default;
};

HRESULT DirectInput8Create(HINSTANCE _instance, DWORD _version, const GUID& _iid, void** _out, IUnknown* _outer);

// The description text of a result code: the DIERR_* codes from a table, others as "0x%08X".
const char* DXGetErrorDescription8A(HRESULT _result);
