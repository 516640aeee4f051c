// Our declarations of the waveOut calls the game makes: one output device over its own software mixer, which
// plays the queued headers in order, unconverted, in the format the device was opened with.
#pragma once

#include <cstdint>

#include "audio/wave_format.h"
#include "win32/time_api.h"
#include "win32/windows_types.h"

using HWAVEOUT = struct waveout_device_t*;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD CALLBACK_NULL = 0;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr DWORD WHDR_DONE = 0x1;
constexpr DWORD WHDR_PREPARED = 0x2;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  uintptr_t dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  uintptr_t reserved;
};
// The device sets WHDR_DONE from its own thread, as a driver does; read the flags of a queued header with this.
inline DWORD HeaderFlags(const WAVEHDR* _header) { return __atomic_load_n(&_header->dwFlags, __ATOMIC_ACQUIRE); }

// The size the calls are given: the record's size on 32-bit Windows.
constexpr UINT k_wavehdr_size = 32;

// Only WAVE_MAPPER or device 0, without callback; MMSYSERR_ALLOCATED while the device is open.
MMRESULT waveOutOpen(HWAVEOUT* _device, UINT _device_id, const WAVEFORMATEX* _format, uintptr_t _callback,
                     uintptr_t _instance, DWORD _flags);
MMRESULT waveOutClose(HWAVEOUT _device);
MMRESULT waveOutPause(HWAVEOUT _device);
MMRESULT waveOutRestart(HWAVEOUT _device);
// Marks every queued header done and empties the queue.
MMRESULT waveOutReset(HWAVEOUT _device);
MMRESULT waveOutPrepareHeader(HWAVEOUT _device, WAVEHDR* _header, UINT _size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT _device, WAVEHDR* _header, UINT _size);
MMRESULT waveOutWrite(HWAVEOUT _device, WAVEHDR* _header, UINT _size);
MMRESULT waveOutGetErrorTextA(MMRESULT _error, char* _text, UINT _size);

namespace waveout_seam {
enum call_e { k_open, k_pause, k_restart, k_prepare, k_write, k_call_count };
// The call answers _result (MMSYSERR_NOERROR: works again) until changed.
void SetResult(call_e _call, MMRESULT _result);
// waveOutGetErrorTextA answers _result (MMSYSERR_NOERROR: the text of the error) until changed.
void SetErrorTextResult(MMRESULT _result);
// Headers queued and not yet played on the open device.
int QueuedHeaders();
}  // namespace waveout_seam
