// The waveOut device: a queue of headers that a software mixer in the device's own format plays as they come.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "audio/audio_sink.h"
#include "audio/software_mixer.h"
#include "audio/waveout.h"

namespace audio_detail {
std::unique_ptr<audio_sink_c> MakeConfiguredSink();
}  // namespace audio_detail

namespace {
// One store clears WHDR_INQUEUE and sets WHDR_DONE, so a poller never sees a header both done and
// queued. The release pairs with the acquire in HeaderFlags: whoever sees the header done knows
// its bytes have been read. Called with the mixer's mutex held.
void MarkDone(WAVEHDR* _header) {
  __atomic_store_n(&_header->dwFlags, (_header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE, __ATOMIC_RELEASE);
}
}  // namespace

// What an HWAVEOUT points to. The queue, played and paused are guarded by the mixer's mutex, since
// MixInto runs under it and the calls below take it before they touch them. The headers stay the
// caller's; the queue only points to them.
struct waveout_device_t final : mixer_input_c {
  std::unique_ptr<software_mixer_c> mixer;
  WAVEFORMATEX format{};
  std::deque<WAVEHDR*> queue;
  DWORD played = 0;  // bytes of the front header already played
  bool paused = false;

  // The queued bytes, sample for sample: the device's format is the mixer's.
  void MixInto(int32_t* _accumulator, uint32_t _frames, const WAVEFORMATEX& _format) override {
    const uint32_t align = _format.nBlockAlign;
    const bool sixteen = _format.wBitsPerSample == 16, stereo = _format.nChannels == 2;
    // i moves on only when a frame was added. Dropping a finished header repeats the same output
    // frame with the next one, so queued headers join without a gap. Once paused or out of
    // headers, the rest of the accumulator is left as it is.
    for (uint32_t i = 0; i < _frames && !paused && !queue.empty();) {
      WAVEHDR* h = queue.front();
      // Less than one whole frame left ends the header. With 4-byte frames and 10 bytes, frames
      // are read at 0 and 4 and the last 2 bytes are dropped; an empty header is done at once. A
      // header that ends exactly with a render is marked done by the next one.
      if (h->dwBufferLength - played < align) {
        MarkDone(h);
        queue.pop_front();
        played = 0;
        continue;
      }
      const uint8_t* p = reinterpret_cast<const uint8_t*>(h->lpData) + played;
      // 8-bit samples are centred on 0 and scaled to the 16-bit range: 0x80 gives 0 and 0xFF gives
      // 32512.
      int32_t v[2];
      for (int c = 0; c < (stereo ? 2 : 1); ++c)
        v[c] = sixteen ? int16_t(uint16_t(p[2 * c] | p[2 * c + 1] << 8)) : (int32_t(p[c]) - 128) * 256;
      _accumulator[2 * i] += v[0];
      // The accumulator holds stereo pairs even for a mono output, so a mono sample goes to both
      // sides.
      _accumulator[2 * i + 1] += stereo ? v[1] : v[0];
      played += align;
      ++i;
    }
  }
};

namespace {

// Shared by the whole process, under its own mutex. That mutex and a mixer's are never held
// together here: one is released before the other is taken, which rules out a deadlock between
// them.
struct waveout_state_t {
  std::mutex mutex;
  waveout_device_t* open = nullptr;
  std::array<MMRESULT, waveout_seam::k_call_count> results{};
  MMRESULT text_result = MMSYSERR_NOERROR;
};

waveout_state_t& State() {
  static waveout_state_t state;
  return state;
}

// The result set for this call. Zero, the starting value, is MMSYSERR_NOERROR and lets the caller
// carry on; anything else is returned as the call's answer.
MMRESULT Seam(waveout_seam::call_e _call) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().results[_call];
}

// The device when it is the open one.
bool Valid(HWAVEOUT _device) {
  std::lock_guard<std::mutex> lock(State().mutex);
  return _device && State().open == _device;
}

// Compares with the 32 bytes of the 32-bit record, not with sizeof(WAVEHDR), which is 48 with
// 8-byte pointers.
bool ValidHeader(const WAVEHDR* _header, UINT _size) { return _header && _size >= k_wavehdr_size; }

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* _device, UINT _device_id, const WAVEFORMATEX* _format, uintptr_t _callback, uintptr_t,
                     DWORD _flags) {
  if (!_device || !_format || _callback || _flags != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
  *_device = nullptr;
  if (_device_id != WAVE_MAPPER && _device_id != 0) return MMSYSERR_BADDEVICEID;
  if (const MMRESULT r = Seam(waveout_seam::k_open)) return r;
  if (!IsPlayablePcm(*_format)) return WAVERR_BADFORMAT;
  {
    // Looked at before anything is built, so a refused call starts no second mixer or sink.
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().open) return MMSYSERR_ALLOCATED;
  }
  auto device = std::make_unique<waveout_device_t>();
  device->format = *_format;
  device->mixer = std::make_unique<software_mixer_c>(audio_detail::MakeConfiguredSink());
  device->mixer->SetOutputFormat(*_format);
  {
    // Joined after the format is set, so MixInto meets the device's own format and not the one the
    // mixer starts with.
    std::lock_guard<std::mutex> lock(device->mixer->Mutex());
    device->mixer->AddInput(device.get());
  }
  std::lock_guard<std::mutex> lock(State().mutex);
  // From here the state owns the device, until waveOutClose deletes it.
  State().open = device.release();
  *_device = State().open;
  return MMSYSERR_NOERROR;
}

// Succeeds only with an empty queue, so a caller that wants to stop early, or has paused with
// headers waiting, calls waveOutReset first.
MMRESULT waveOutClose(HWAVEOUT _device) {
  if (!Valid(_device)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> lock(_device->mixer->Mutex());
    if (!_device->queue.empty()) return WAVERR_STILLPLAYING;
    // The queue is destroyed before the mixer, whose thread may still render until then, so the
    // device must leave the inputs first. The block also ends the lock before the delete, because
    // the mutex lives in the mixer.
    _device->mixer->RemoveInput(_device);
  }
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().open = nullptr;
  }
  delete _device;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT _device) {
  if (!Valid(_device)) return MMSYSERR_INVALHANDLE;
  if (const MMRESULT r = Seam(waveout_seam::k_pause)) return r;
  std::lock_guard<std::mutex> lock(_device->mixer->Mutex());
  // The queue and played stay as they are, so waveOutRestart goes on at the very next frame.
  _device->paused = true;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT _device) {
  if (!Valid(_device)) return MMSYSERR_INVALHANDLE;
  if (const MMRESULT r = Seam(waveout_seam::k_restart)) return r;
  std::lock_guard<std::mutex> lock(_device->mixer->Mutex());
  _device->paused = false;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT _device) {
  if (!Valid(_device)) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> lock(_device->mixer->Mutex());
  for (WAVEHDR* h : _device->queue) MarkDone(h);
  _device->queue.clear();
  // Belongs to the front header; left over, it would make the next header written start partway
  // in.
  _device->played = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT _device, WAVEHDR* _header, UINT _size) {
  if (!Valid(_device)) return MMSYSERR_INVALHANDLE;
  // The only check of lpData: waveOutWrite relies on WHDR_PREPARED to stand for it.
  if (!ValidHeader(_header, _size) || !_header->lpData) return MMSYSERR_INVALPARAM;
  if (const MMRESULT r = Seam(waveout_seam::k_prepare)) return r;
  std::lock_guard<std::mutex> lock(_device->mixer->Mutex());
  _header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT _device, WAVEHDR* _header, UINT _size) {
  if (!Valid(_device)) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(_header, _size)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(_device->mixer->Mutex());
  // The mixer still reads a queued header, so it has to be played out or reset first. A header
  // that was never prepared passes without error.
  if (_header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  _header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT _device, WAVEHDR* _header, UINT _size) {
  if (!Valid(_device)) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(_header, _size)) return MMSYSERR_INVALPARAM;
  if (const MMRESULT r = Seam(waveout_seam::k_write)) return r;
  std::lock_guard<std::mutex> lock(_device->mixer->Mutex());
  if (!(_header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (_header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // WHDR_DONE from an earlier round must go, or a caller that uses the header again would take it
  // as played at once. The flags change before the push, and the mutex keeps MixInto away until
  // both are done.
  _header->dwFlags = (_header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  _device->queue.push_back(_header);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetErrorTextA(MMRESULT _error, char* _text, UINT _size) {
  if (!_text || !_size) return MMSYSERR_INVALPARAM;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().text_result) return State().text_result;
  }
  const char* text;
  switch (_error) {
    case MMSYSERR_NOERROR:
      text = "The command completed.";
      break;
    case MMSYSERR_ERROR:
      text = "An unspecified error occurred.";
      break;
    case MMSYSERR_BADDEVICEID:
      text = "There is no such output device.";
      break;
    case MMSYSERR_ALLOCATED:
      text = "The output device is already in use.";
      break;
    case MMSYSERR_INVALHANDLE:
      text = "The device handle is not valid.";
      break;
    case MMSYSERR_NODRIVER:
      text = "There is no output driver.";
      break;
    case MMSYSERR_NOMEM:
      text = "There is not enough memory.";
      break;
    case MMSYSERR_INVALPARAM:
      text = "A parameter is not valid.";
      break;
    case WAVERR_BADFORMAT:
      text = "The device cannot play this format.";
      break;
    case WAVERR_STILLPLAYING:
      text = "The device is still playing.";
      break;
    case WAVERR_UNPREPARED:
      text = "The header is not prepared.";
      break;
    // An unknown code leaves the caller's text untouched.
    default:
      return MMSYSERR_BADERRNUM;
  }
  // strncpy writes no terminator when the text fills the space, hence the explicit zero: a size of
  // 4 gives "The", a size of 1 an empty string.
  std::strncpy(_text, text, _size - 1);
  _text[_size - 1] = 0;
  return MMSYSERR_NOERROR;
}

namespace waveout_seam {

// The result outlives the open device, so it has to be set back to MMSYSERR_NOERROR before later
// calls work again.
void SetResult(call_e _call, MMRESULT _result) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().results[_call] = _result;
}

void SetErrorTextResult(MMRESULT _result) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().text_result = _result;
}

// Counts a front header that is partly played as well; 0 when no device is open.
int QueuedHeaders() {
  waveout_device_t* device;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    device = State().open;
  }
  if (!device) return 0;
  std::lock_guard<std::mutex> lock(device->mixer->Mutex());
  return int(device->queue.size());
}

}  // namespace waveout_seam
