// Our declarations of the A3D engine's COM server, by the roles the game gives its calls. The built-in server
// plays through the DirectSound layer, so it has the same software mixer and the same distance model.
#pragma once

#include "audio/wave_format.h"
#include "win32/com_api.h"
#include "win32/windows_types.h"

constexpr GUID CLSID_A3dApi = {0x92FA2C24, 0x253C, 0x11D2, {0x90, 0xFB, 0x00, 0x60, 0x08, 0xA1, 0xF4, 0x41}};
constexpr GUID IID_IA3d5 = {0x9AE07221, 0x8AC4, 0x11D3, {0xB6, 0xAA, 0x00, 0x60, 0x08, 0x79, 0xF3, 0xEE}};
constexpr GUID IID_IA3dListener = {0xC398E563, 0xD90B, 0x11D1, {0x90, 0xFB, 0x00, 0x60, 0x08, 0xA1, 0xF4, 0x41}};

// Source types.
constexpr DWORD A3DSOURCE_TYPE_3D = 0;
constexpr DWORD A3DSOURCE_TYPE_NATIVE = 1;  // not 3-D
// Play modes.
constexpr DWORD A3D_SINGLE = 0;
constexpr DWORD A3D_LOOPED = 1;
// Status bits.
constexpr DWORD A3DSTATUS_PLAYING = 0x1;
// Distance modes.
constexpr DWORD A3D_MUTE = 1;  // silent beyond the maximum distance
// The output the built-in engine mixes into.
constexpr DWORD k_a3d_output_rate = 44100;

constexpr HRESULT A3DERROR_NOT_INITIALIZED = MakeHresult(0x8A3D0001u);
constexpr HRESULT A3DERROR_NO_DATA = MakeHresult(0x8A3D0002u);

struct IA3dSource : IUnknown {
  virtual HRESULT SetWaveFormat(const WAVEFORMATEX* _format) = 0;
  virtual HRESULT AllocateWaveData(DWORD _bytes) = 0;
  virtual HRESULT FreeWaveData() = 0;
  // The whole region lies in the first part unless it wraps past the end.
  virtual HRESULT Lock(DWORD _offset, DWORD _bytes, void** _part1, DWORD* _bytes1, void** _part2, DWORD* _bytes2,
                       DWORD _flags) = 0;
  virtual HRESULT Unlock(void* _part1, DWORD _bytes1, void* _part2, DWORD _bytes2) = 0;
  virtual HRESULT SetPitch(float _factor) = 0;
  virtual HRESULT GetPitch(float* _factor) = 0;
  virtual HRESULT SetGain(float _gain) = 0;
  virtual HRESULT GetGain(float* _gain) = 0;
  virtual HRESULT SetMinMaxDistance(float _min, float _max, DWORD _mode) = 0;
  virtual HRESULT GetMinMaxDistance(float* _min, float* _max, DWORD* _mode) = 0;
  virtual HRESULT SetPosition3fv(const float* _position) = 0;
  virtual HRESULT GetPosition3fv(float* _position) = 0;
  virtual HRESULT SetVelocity3fv(const float* _velocity) = 0;
  virtual HRESULT GetVelocity3fv(float* _velocity) = 0;
  virtual HRESULT SetOrientation6f(float _front_x, float _front_y, float _front_z, float _up_x, float _up_y,
                                   float _up_z) = 0;
  virtual HRESULT GetOrientation6f(float* _front_x, float* _front_y, float* _front_z, float* _up_x, float* _up_y,
                                   float* _up_z) = 0;
  // Angles in degrees, the gain outside linear.
  virtual HRESULT SetCone(float _inside, float _outside, float _outside_gain) = 0;
  virtual HRESULT GetCone(float* _inside, float* _outside, float* _outside_gain) = 0;
  virtual HRESULT SetPriority(float _priority) = 0;
  virtual HRESULT GetPriority(float* _priority) = 0;
  virtual HRESULT SetWaveTime(float _seconds) = 0;
  virtual HRESULT SetWavePosition(DWORD _bytes) = 0;
  virtual HRESULT GetWavePosition(DWORD* _bytes) = 0;
  virtual HRESULT Play(DWORD _mode) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Rewind() = 0;
  virtual HRESULT GetStatus(DWORD* _status) = 0;
  // The event is signalled when playing passes _offset.
  virtual HRESULT SetWaveEvent(DWORD _offset, HANDLE _event) = 0;
  virtual HRESULT ClearWaveEvents() = 0;

 protected:
  ~IA3dSource() = default;
};

struct IA3dListener : IUnknown {
  virtual HRESULT SetPosition3fv(const float* _position) = 0;
  virtual HRESULT SetVelocity3fv(const float* _velocity) = 0;
  virtual HRESULT SetOrientation6f(float _front_x, float _front_y, float _front_z, float _up_x, float _up_y,
                                   float _up_z) = 0;

 protected:
  ~IA3dListener() = default;
};

struct IA3d5 : IUnknown {
  // The two optional settings the game never uses.
  virtual HRESULT SetFirstOption(DWORD _value) = 0;
  virtual HRESULT SetSecondOption(DWORD _value) = 0;
  virtual HRESULT Init(const GUID* _device, DWORD _features, DWORD _reserved, HWND _window, DWORD _level) = 0;
  virtual HRESULT Start(DWORD _mode) = 0;
  // The two frame calls: Flush applies the waiting 3-D settings, Clear opens the next frame.
  virtual HRESULT Flush() = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT SetRolloffFactor(float _factor) = 0;
  virtual HRESULT SetDopplerScale(float _scale) = 0;
  virtual HRESULT NewSource(DWORD _type, IA3dSource** _source) = 0;
  virtual HRESULT DuplicateSource(IA3dSource* _original, IA3dSource** _duplicate) = 0;

 protected:
  ~IA3d5() = default;
};

// Makes the built-in server known to CoCreateInstance, as installing the A3D library would.
void RegisterA3dClass();

namespace a3d_seam {
// While set, Init / NewSource fail.
void SetInitFails(bool _fails);
void SetNewSourceFails(bool _fails);
// The roll-off factor last given to a server (the mixer itself goes no further than 10).
float LastRolloffFactor();
}  // namespace a3d_seam
