// Our declarations of the DirectSound interfaces the game calls, with only the members it uses. Every object is
// served by the software mixer of software_mixer.h.
#pragma once

#include "audio/wave_format.h"
#include "win32/com_api.h"
#include "win32/windows_types.h"

// These identifiers are passed to QueryInterface on a buffer: the listener is asked of the primary
// buffer, the other two of a secondary one.
constexpr GUID IID_IDirectSound3DListener = {
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr GUID IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr GUID IID_IDirectSoundNotify = {0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

// The buffer description; dwSize is the 36 bytes the record had on 32-bit Windows (the pointer makes it larger
// here, so sizes are never taken from sizeof).
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  // Zero for a primary buffer, whose lpwfxFormat is null as well; its format is set later through
  // SetFormat.
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};
constexpr DWORD k_dsbufferdesc_size = 36;

// One event to signal when playing reaches a byte offset of the buffer.
struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
};
// Used in place of an offset, it asks for the event when the buffer stops.
constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFFu;

// SetFormat on the primary buffer needs at least DSSCL_PRIORITY, so the level has to be set before
// it.
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Bits combined in dwFlags when a buffer is made; they cannot be added afterwards. A 3-D source of
// the A3D server, for example, asks for 0x301B8, and a native one for 0x101A8, without the 3-D
// control and the muting.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;
constexpr DWORD DSBCAPS_LOCDEFER = 0x40000;

constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBPLAY_TERMINATEBY_TIME = 0x8;
constexpr DWORD DSBPLAY_TERMINATEBY_DISTANCE = 0x10;
constexpr DWORD DSBPLAY_TERMINATEBY_PRIORITY = 0x20;

constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;

// Deferred settings take effect together at the listener's CommitDeferredSettings, so a frame's
// changes are not heard one by one.
constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;

// Zero is not a very low rate but a request for the rate of the buffer's format, so code that
// calculates a frequency must clamp it to DSBFREQUENCY_MIN.
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
// Volumes are hundredths of a decibel of attenuation: 0 is the sound as recorded, -602 about half
// its amplitude and -10000 silence. Amplification is not possible.
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr DWORD DS3D_MINCONEANGLE = 0;
constexpr DWORD DS3D_MAXCONEANGLE = 360;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT DS_OK = S_OK;
// The top bit is set in each of these codes, which makes the HRESULT negative and is what FAILED
// tests.
constexpr HRESULT DSERR_BUFFERLOST = MakeHresult(0x88780096u);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = MakeHresult(0x88780032u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeHresult(0x8878001Eu);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeHresult(0x88780046u);
constexpr HRESULT DSERR_NODRIVER = MakeHresult(0x88780078u);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// Positions, offsets and sizes are in bytes, not samples. The protected destructor here and in the
// other interfaces keeps callers from using delete; objects end through Release.
struct IDirectSoundBuffer : IUnknown {
  virtual HRESULT GetCurrentPosition(DWORD* _play, DWORD* _write) = 0;
  virtual HRESULT GetVolume(LONG* _volume) = 0;
  virtual HRESULT GetFrequency(DWORD* _frequency) = 0;
  virtual HRESULT GetStatus(DWORD* _status) = 0;
  // The buffer is circular, so a region may come back in two parts: 200 bytes at offset 900 of a
  // 1000-byte buffer are 100 bytes at 900 and 100 at the start. Both parts go back to Unlock.
  virtual HRESULT Lock(DWORD _offset, DWORD _bytes, void** _part1, DWORD* _bytes1, void** _part2, DWORD* _bytes2,
                       DWORD _flags) = 0;
  virtual HRESULT Play(DWORD _reserved, DWORD _priority, DWORD _flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD _position) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* _format) = 0;
  virtual HRESULT SetVolume(LONG _volume) = 0;
  virtual HRESULT SetFrequency(DWORD _frequency) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* _part1, DWORD _bytes1, void* _part2, DWORD _bytes2) = 0;
  // Brings back the memory of a lost buffer but not its contents, which the caller must write
  // again.
  virtual HRESULT Restore() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

struct IDirectSound3DListener : IUnknown {
  virtual HRESULT SetPosition(float _x, float _y, float _z, DWORD _apply) = 0;
  virtual HRESULT SetVelocity(float _x, float _y, float _z, DWORD _apply) = 0;
  virtual HRESULT SetOrientation(float _front_x, float _front_y, float _front_z, float _top_x, float _top_y,
                                 float _top_z, DWORD _apply) = 0;
  virtual HRESULT SetRolloffFactor(float _factor, DWORD _apply) = 0;
  virtual HRESULT SetDopplerFactor(float _factor, DWORD _apply) = 0;
  virtual HRESULT CommitDeferredSettings() = 0;

 protected:
  ~IDirectSound3DListener() = default;
};

struct IDirectSound3DBuffer : IUnknown {
  virtual HRESULT GetMinDistance(float* _distance) = 0;
  virtual HRESULT GetMaxDistance(float* _distance) = 0;
  virtual HRESULT GetPosition(D3DVECTOR* _position) = 0;
  virtual HRESULT GetVelocity(D3DVECTOR* _velocity) = 0;
  virtual HRESULT GetConeOrientation(D3DVECTOR* _orientation) = 0;
  virtual HRESULT GetConeAngles(DWORD* _inside, DWORD* _outside) = 0;
  virtual HRESULT GetConeOutsideVolume(LONG* _volume) = 0;
  virtual HRESULT SetMinDistance(float _distance, DWORD _apply) = 0;
  virtual HRESULT SetMaxDistance(float _distance, DWORD _apply) = 0;
  virtual HRESULT SetPosition(float _x, float _y, float _z, DWORD _apply) = 0;
  virtual HRESULT SetVelocity(float _x, float _y, float _z, DWORD _apply) = 0;
  virtual HRESULT SetConeOrientation(float _x, float _y, float _z, DWORD _apply) = 0;
  virtual HRESULT SetConeAngles(DWORD _inside, DWORD _outside, DWORD _apply) = 0;
  virtual HRESULT SetConeOutsideVolume(LONG _volume, DWORD _apply) = 0;

 protected:
  ~IDirectSound3DBuffer() = default;
};

struct IDirectSoundNotify : IUnknown {
  // Replaces the whole list, so events to be kept must be passed again; a count of 0 removes them
  // all.
  virtual HRESULT SetNotificationPositions(DWORD _count, const DSBPOSITIONNOTIFY* _positions) = 0;

 protected:
  ~IDirectSoundNotify() = default;
};

struct IDirectSound : IUnknown {
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* _description, IDirectSoundBuffer** _buffer,
                                    IUnknown* _outer) = 0;
  // The duplicate shares the original's sample memory but plays, stops and keeps its position
  // independently.
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* _original, IDirectSoundBuffer** _duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND _window, DWORD _level) = 0;

 protected:
  ~IDirectSound() = default;
};

// The default device (_device null) over a new software mixer whose sink audio_output.h chooses.
HRESULT DirectSoundCreate(const GUID* _device, IDirectSound** _sound, IUnknown* _outer);
