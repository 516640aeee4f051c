// The PCM format record of the Windows sound calls: 18 bytes, as the calls and the stored records expect.
#pragma once

#include "win32/windows_types.h"

constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the 18-byte record");

// Field by field, so no padding or stray bytes take part.
inline bool SameWaveFormat(const WAVEFORMATEX& _a, const WAVEFORMATEX& _b) {
  return _a.wFormatTag == _b.wFormatTag && _a.nChannels == _b.nChannels && _a.nSamplesPerSec == _b.nSamplesPerSec &&
         _a.nAvgBytesPerSec == _b.nAvgBytesPerSec && _a.nBlockAlign == _b.nBlockAlign &&
         _a.wBitsPerSample == _b.wBitsPerSample && _a.cbSize == _b.cbSize;
}

// PCM with 1 or 2 channels of 8 or 16 bits whose block align and byte rate agree: what the mixer plays.
inline bool IsPlayablePcm(const WAVEFORMATEX& _f) {
  return _f.wFormatTag == WAVE_FORMAT_PCM && (_f.nChannels == 1 || _f.nChannels == 2) &&
         (_f.wBitsPerSample == 8 || _f.wBitsPerSample == 16) && _f.nSamplesPerSec >= 100 &&
         _f.nSamplesPerSec <= 200000 && _f.nBlockAlign == _f.nChannels * _f.wBitsPerSample / 8 &&
         _f.nAvgBytesPerSec == _f.nBlockAlign * _f.nSamplesPerSec;
}

// A PCM format from its channels, rate and bits.
inline WAVEFORMATEX PcmFormat(WORD _channels, DWORD _rate, WORD _bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = _channels;
  f.nSamplesPerSec = _rate;
  f.wBitsPerSample = _bits;
  f.nBlockAlign = WORD(_channels * _bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * _rate;
  return f;
}
