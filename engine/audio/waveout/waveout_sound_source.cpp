/*
 * Feeds sound to a borrowed waveOut device. CreateBuffer borrows the device and allocates one
 * block, WriteSegment fills a part of the block through Read and queues it, and IsSegmentDone
 * polls for its return. ReleaseBuffer undoes all this and also works without a device, so
 * CreateBuffer and the destructor call it unconditionally.
 */
#include "audio/waveout/waveout_sound_source.h"

#include "audio/waveout/waveout_error.h"
#include "audio/waveout/waveout_sound_system.h"

waveout_sound_source_c::waveout_sound_source_c(waveout_sound_system_c* _system, uint32_t _flags)
    : sound_source_c(_system, _flags), waveout_system_(_system) {}

waveout_sound_source_c::waveout_sound_source_c(const waveout_sound_source_c& _other)
    : sound_source_c(_other), waveout_system_(_other.waveout_system_) {}

waveout_sound_source_c::~waveout_sound_source_c() { ReleaseBuffer(); }

void waveout_sound_source_c::CreateBuffer(uint32_t _bytes) {
  ReleaseBuffer();
  device_ = waveout_system_->AcquireDevice();
  if (!device_) throw waveout_error_c();
  block_.reset(new uint8_t[_bytes ? _bytes : 1]());
  block_size_ = _bytes;
  const MMRESULT result = waveOutPause(device_);
  if (result != MMSYSERR_NOERROR) {
    // Gives the device back before the throw; otherwise no other source could borrow it.
    ReleaseBuffer();
    CheckWaveOutResult(result);
  }
}

void waveout_sound_source_c::ReleaseBuffer() {
  // The reset comes before the block is freed, since queued headers still point into it.
  if (device_) waveOutReset(device_);
  block_.reset();
  block_size_ = 0;
  if (device_) waveout_system_->ReleaseDevice();
  device_ = nullptr;
}

uint32_t waveout_sound_source_c::WriteSegment(WAVEHDR* _header, uint32_t _offset, uint32_t _bytes) {
  if (!device_ || !block_) return 0;
  // Cleared first, so that a segment for which Read yields nothing does not look prepared and
  // IsSegmentDone reports it as free.
  _header->dwFlags = 0;
  const uint32_t n = Read(block_.get() + _offset, _bytes);
  if (!n) return 0;
  _header->lpData = reinterpret_cast<char*>(block_.get() + _offset);
  _header->dwBufferLength = n;
  if (waveOutPrepareHeader(device_, _header, k_wavehdr_size) != MMSYSERR_NOERROR) return 0;
  if (waveOutWrite(device_, _header, k_wavehdr_size) == MMSYSERR_NOERROR) return n;
  waveOutUnprepareHeader(device_, _header, k_wavehdr_size);
  return 0;
}

bool waveout_sound_source_c::IsSegmentDone(WAVEHDR* _header) {
  const DWORD flags = HeaderFlags(_header);
  if (!device_ || !block_ || !(flags & WHDR_PREPARED)) return true;
  if (!(flags & WHDR_DONE)) return false;
  waveOutUnprepareHeader(device_, _header, k_wavehdr_size);
  return true;
}

bool waveout_sound_source_c::Play() { return device_ && waveOutRestart(device_) == MMSYSERR_NOERROR; }
bool waveout_sound_source_c::Stop() { return device_ && waveOutPause(device_) == MMSYSERR_NOERROR; }
