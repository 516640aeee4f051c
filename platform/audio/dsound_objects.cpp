// The DirectSound objects over the software mixer: the device, its primary buffer with the 3-D listener, and
// secondary buffers with their 3-D and notification interfaces.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/audio_output.h"
#include "audio/audio_sink.h"
#include "audio/dsound.h"
#include "audio/software_mixer.h"
#include "win32/thread_api.h"

namespace audio_detail {
// Stop calls this long before its definition near the end. The mixer source repeats the
// declaration, so a change of signature has to be made in both places.
audio_signal_f NotificationSignal();
std::unique_ptr<audio_sink_c> MakeConfiguredSink();
}  // namespace audio_detail

namespace {

// Process-wide settings. The sink choice and the creation failure are read when a device is
// created, the restore failures at each Restore, and the signal each time notifications are looked
// at.
struct output_config_t {
  std::mutex mutex;
  audio_sink_e sink = audio_sink_default;
  std::string wav_path;
  bool creation_fails = false;
  // Above zero, that many Restore calls fail and each one counts it down; below zero, Restore
  // fails until the value is set again; zero lets it succeed.
  int restore_failures = 0;
  // Atomic because Stop and the mixing code read it through NotificationSignal without taking the
  // mutex above.
  std::atomic<audio_signal_f> signal{nullptr};
};

// Built on first use, so a call made during static initialisation finds it constructed.
output_config_t& Config() {
  static output_config_t config;
  return config;
}

class ds_buffer_c;
class ds_device_c;

// Live objects, for the seams.
struct live_objects_t {
  // Guards both lists. LoseAllBuffers holds it while it takes a mixer's mutex, so code that holds
  // a mixer's mutex must not go on to take this one.
  std::mutex mutex;
  std::vector<ds_buffer_c*> buffers;
  std::vector<ds_device_c*> devices;
};

live_objects_t& Live() {
  static live_objects_t live;
  return live;
}

template <class T>
void Enlist(std::vector<T*>& _list, T* _object) {
  std::lock_guard<std::mutex> lock(Live().mutex);
  _list.push_back(_object);
}

// Removes the object wherever it stands in the list; an object that is not listed leaves the list
// as it was.
template <class T>
void Delist(std::vector<T*>& _list, T* _object) {
  std::lock_guard<std::mutex> lock(Live().mutex);
  _list.erase(std::remove(_list.begin(), _list.end(), _object), _list.end());
}

bool ValidApply(DWORD _apply) { return _apply == DS3D_IMMEDIATE || _apply == DS3D_DEFERRED; }
// Range tests such as _d < 0.0f let NaN through because the comparison is false, so setters call
// this first. One infinite or NaN coordinate would spread into the distance and gain arithmetic.
// Unused arguments default to zero, which passes.
bool Finite(float _a, float _b = 0.0f, float _c = 0.0f) {
  return std::isfinite(_a) && std::isfinite(_b) && std::isfinite(_c);
}

// A 3-D setting goes to the waiting set, and with DS3D_IMMEDIATE to the applied one as well.
template <class S, class F>
HRESULT Apply3d(std::mutex& _mutex, S& _current, S& _pending, DWORD _apply, F _set) {
  if (!ValidApply(_apply)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(_mutex);
  // The waiting set is written in both modes. If an immediate change went only to the applied set,
  // the next commit would copy the older waiting value over it: position 5 set immediately over a
  // waiting 2 would jump back to 2.
  _set(_pending);
  if (_apply == DS3D_IMMEDIATE) _set(_current);
  return DS_OK;
}

// A secondary buffer: one mixer voice behind three COM interfaces with a single reference count.
// The mixer reads voice_ while rendering, so its changing fields are touched only under the
// mixer's mutex. Flags and format stay as constructed, which is why the methods test them without
// the lock.
class ds_buffer_c final : public IDirectSoundBuffer,
                          public IDirectSound3DBuffer,
                          public IDirectSoundNotify,
                          private ref_counted_c {
 public:
  ds_buffer_c(std::shared_ptr<software_mixer_c> _mixer, const WAVEFORMATEX& _format, DWORD _flags,
              std::shared_ptr<std::vector<uint8_t>> _memory)
      : mixer_(std::move(_mixer)) {
    voice_.format = _format;
    voice_.flags = _flags;
    voice_.memory = std::move(_memory);
    // Has to come last: once joined, the voice can be rendered from another thread, so its format
    // and memory must already be in place.
    Join();
  }

  // A duplicate shares the memory and starts stopped at 0 with the original's frequency and volume.
  ds_buffer_c* Duplicate() {
    // Notification positions and 3-D settings are not carried over; the copy has the defaults of a
    // new mixer_voice_t. The lost state is copied, so a duplicate of a lost buffer also needs
    // Restore before it can play.
    mixer_voice_t copy;
    {
      std::lock_guard<std::mutex> lock(mixer_->Mutex());
      copy.format = voice_.format;
      copy.flags = voice_.flags;
      copy.memory = voice_.memory;
      copy.frequency = voice_.frequency;
      copy.volume = voice_.volume;
      copy.lost = voice_.lost;
    }
    // Built after the lock above is released, because the constructor's Join takes the same mutex
    // and a std::mutex cannot be locked twice by one thread.
    return new ds_buffer_c(mixer_, std::move(copy));
  }

  HRESULT QueryInterface(const GUID& _iid, void** _object) override {
    if (!_object) return E_POINTER;
    *_object = nullptr;
    // An interface is offered only if the buffer was created with the matching control flag. The
    // casts matter: each base has its own address inside the object, and storing plain this in a
    // void pointer would give the caller the wrong one.
    if (_iid == IID_IDirectSound3DBuffer && (voice_.flags & DSBCAPS_CTRL3D))
      *_object = static_cast<IDirectSound3DBuffer*>(this);
    else if (_iid == IID_IDirectSoundNotify && (voice_.flags & DSBCAPS_CTRLPOSITIONNOTIFY))
      *_object = static_cast<IDirectSoundNotify*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override {
    // The count is kept in a local because the object, and the counter with it, is gone after the
    // delete.
    const ULONG left = DropReference();
    if (!left) delete this;
    return left;
  }

  HRESULT GetCurrentPosition(DWORD* _play, DWORD* _write) override {
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    if (_play) *_play = voice_.PlayBytes();
    if (_write) *_write = voice_.PlayBytes();
    return DS_OK;
  }
  HRESULT GetVolume(LONG* _volume) override {
    if (!_volume) return DSERR_INVALIDPARAM;
    if (!(voice_.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    *_volume = voice_.volume;
    return DS_OK;
  }
  // A stored frequency of 0 stands for the format's own rate, the same rule MixVoice uses, so the
  // caller gets the rate in effect and not the 0.
  HRESULT GetFrequency(DWORD* _frequency) override {
    if (!_frequency) return DSERR_INVALIDPARAM;
    if (!(voice_.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    *_frequency = voice_.frequency ? voice_.frequency : voice_.format.nSamplesPerSec;
    return DS_OK;
  }
  HRESULT GetStatus(DWORD* _status) override {
    if (!_status) return DSERR_INVALIDPARAM;
    // Looping is reported only together with playing, because Stop and a lost buffer clear playing
    // but leave the looping flag as it was.
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    *_status = (voice_.playing ? DSBSTATUS_PLAYING : 0) | (voice_.playing && voice_.looping ? DSBSTATUS_LOOPING : 0) |
               (voice_.lost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
  }

  // The caller writes into a staging copy; Unlock moves it into the buffer under the mixer's lock.
  HRESULT Lock(DWORD _offset, DWORD _bytes, void** _part1, DWORD* _bytes1, void** _part2, DWORD* _bytes2,
               DWORD _flags) override {
    if (!_part1 || !_bytes1 || _flags) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    if (voice_.lost) return DSERR_BUFFERLOST;
    const DWORD size = DWORD(voice_.memory->size());
    // One lock at a time: a second Lock before Unlock is refused, since both would share the one
    // staging copy. An empty range, or one longer than the buffer, is refused too.
    if (locked_ || !_bytes || _offset >= size || _bytes > size) return DSERR_INVALIDPARAM;
    // A range running past the end is split and continues at the start. With 1000 bytes, offset
    // 900 and 300 wanted, the first part is 100 bytes and the second 200. If the caller passes no
    // _part2, the range stops at the end and only the 100 are locked.
    const DWORD first = std::min(_bytes, size - _offset);
    const DWORD second = _part2 ? _bytes - first : 0;
    // The staging copy starts with the buffer's present contents, so bytes the caller leaves alone
    // go back unchanged. Both parts lie end to end in it, and Unlock relies on that layout to
    // recognise the second pointer.
    staging_.resize(first + second);
    std::memcpy(staging_.data(), voice_.memory->data() + _offset, first);
    std::memcpy(staging_.data() + first, voice_.memory->data(), second);
    lock_offset_ = _offset;
    locked_ = true;
    *_part1 = staging_.data();
    *_bytes1 = first;
    if (_part2) *_part2 = second ? staging_.data() + first : nullptr;
    if (_bytes2) *_bytes2 = second;
    return DS_OK;
  }
  HRESULT Unlock(void* _part1, DWORD _bytes1, void* _part2, DWORD _bytes2) override {
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    const DWORD size = DWORD(voice_.memory->size());
    // The pointers must be the ones Lock handed out, the second one directly after _bytes1 bytes
    // of the first. A refused call leaves locked_ set, so the caller can still unlock correctly.
    if (!locked_ || _part1 != staging_.data() || _bytes1 > size - lock_offset_ ||
        (_part2 && (_part2 != staging_.data() + _bytes1 || _bytes1 + _bytes2 > staging_.size())))
      return DSERR_INVALIDPARAM;
    // Cleared before the test for loss; otherwise a buffer lost while locked would refuse every
    // later Lock, even after Restore.
    locked_ = false;
    if (voice_.lost) return DS_OK;  // lost while locked: the data is gone
    std::memcpy(voice_.memory->data() + lock_offset_, staging_.data(), _bytes1);
    if (_part2) std::memcpy(voice_.memory->data(), staging_.data() + _bytes1, _bytes2);
    return DS_OK;
  }

  HRESULT Play(DWORD _reserved, DWORD _priority, DWORD _flags) override {
    const DWORD voice_management =
        DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_DISTANCE | DSBPLAY_TERMINATEBY_PRIORITY;
    if (_reserved || (_flags & ~(DSBPLAY_LOOPING | voice_management))) return DSERR_INVALIDPARAM;
    // Priority and the voice-management flags are accepted only for buffers created with
    // DSBCAPS_LOCDEFER. They are checked and then have no further effect; only the looping flag is
    // used below.
    if (!(voice_.flags & DSBCAPS_LOCDEFER) && (_priority || (_flags & voice_management))) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    if (voice_.lost) return DSERR_BUFFERLOST;
    // The position is not touched. A stopped buffer goes on where it stopped, one that ran out
    // starts at 0 because mixing put it back there, and Play on a playing buffer just changes the
    // looping flag.
    voice_.playing = true;
    voice_.looping = (_flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    // Remembered so that a second Stop does not signal the stop event again. A voice that runs out
    // by itself is signalled by MixVoice instead.
    const bool was_playing = voice_.playing;
    voice_.playing = false;
    audio_signal_f signal = audio_detail::NotificationSignal();
    // The signal runs with the mixer's mutex held, so a replacement signal function must not call
    // back into a buffer of the same mixer.
    if (was_playing)
      for (const mixer_notification_t& n : voice_.notifications)
        if (n.offset == DSBPN_OFFSETSTOP) signal(n.event);
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD _position) override {
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    if (_position >= voice_.memory->size()) return DSERR_INVALIDPARAM;
    // The cursor counts frames in its upper 32 bits and a fraction of a frame in the lower 32. The
    // division rounds down to a whole frame: with 4-byte frames, position 10 becomes frame 2,
    // which is byte 8.
    voice_.position = uint64_t(_position / voice_.format.nBlockAlign) << 32;
    return DS_OK;
  }
  HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
  HRESULT SetVolume(LONG _volume) override {
    if (!(voice_.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (_volume < DSBVOLUME_MIN || _volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    voice_.volume = _volume;
    return DS_OK;
  }
  HRESULT SetFrequency(DWORD _frequency) override {
    if (!(voice_.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    // Zero skips the range check on purpose of its meaning: it returns the voice to the format's
    // own rate.
    if (_frequency && (_frequency < DSBFREQUENCY_MIN || _frequency > DSBFREQUENCY_MAX)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    voice_.frequency = _frequency;
    return DS_OK;
  }
  HRESULT Restore() override {
    {
      // The settings mutex is released at the end of this block, before the mixer's is taken, so
      // the two are not held together. With restore_failures at 2, two calls fail and the third
      // restores.
      std::lock_guard<std::mutex> lock(Config().mutex);
      int& failures = Config().restore_failures;
      if (failures) {
        if (failures > 0) --failures;
        return DSERR_BUFFERLOST;
      }
    }
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    // Only the flag is cleared. The memory still holds the zeros Lose wrote, and playback does not
    // resume, so the caller has to refill the buffer and call Play.
    voice_.lost = false;
    return DS_OK;
  }

  // Called by LoseAllBuffers with the live list's mutex held. Position and lock state stay, and no
  // stop event is signalled. Duplicates share the memory, so it may be cleared more than once in a
  // pass, with the same result.
  void Lose() {
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    voice_.lost = true;
    voice_.playing = false;
    std::fill(voice_.memory->begin(), voice_.memory->end(), uint8_t(0));
  }

  // IDirectSound3DBuffer
  HRESULT GetMinDistance(float* _d) override {
    return Get3d(_d, [](const mixer_3d_t& s) { return s.min_distance; });
  }
  HRESULT GetMaxDistance(float* _d) override {
    return Get3d(_d, [](const mixer_3d_t& s) { return s.max_distance; });
  }
  HRESULT GetPosition(D3DVECTOR* _v) override { return GetVector(_v, &mixer_3d_t::position); }
  HRESULT GetVelocity(D3DVECTOR* _v) override { return GetVector(_v, &mixer_3d_t::velocity); }
  HRESULT GetConeOrientation(D3DVECTOR* _v) override { return GetVector(_v, &mixer_3d_t::cone_orientation); }
  HRESULT GetConeAngles(DWORD* _inside, DWORD* _outside) override {
    if (!_inside || !_outside) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    *_inside = voice_.pending.cone_inside;
    *_outside = voice_.pending.cone_outside;
    return DS_OK;
  }
  HRESULT GetConeOutsideVolume(LONG* _volume) override {
    return Get3d(_volume, [](const mixer_3d_t& s) { return s.cone_outside_volume; });
  }
  HRESULT SetMinDistance(float _d, DWORD _apply) override {
    if (!Finite(_d) || _d < 0.0f) return DSERR_INVALIDPARAM;
    return Set3d(_apply, [_d](mixer_3d_t& s) { s.min_distance = _d; });
  }
  HRESULT SetMaxDistance(float _d, DWORD _apply) override {
    if (!Finite(_d) || _d < 0.0f) return DSERR_INVALIDPARAM;
    return Set3d(_apply, [_d](mixer_3d_t& s) { s.max_distance = _d; });
  }
  HRESULT SetPosition(float _x, float _y, float _z, DWORD _apply) override {
    return SetVector(_x, _y, _z, _apply, &mixer_3d_t::position);
  }
  HRESULT SetVelocity(float _x, float _y, float _z, DWORD _apply) override {
    return SetVector(_x, _y, _z, _apply, &mixer_3d_t::velocity);
  }
  HRESULT SetConeOrientation(float _x, float _y, float _z, DWORD _apply) override {
    return SetVector(_x, _y, _z, _apply, &mixer_3d_t::cone_orientation);
  }
  HRESULT SetConeAngles(DWORD _inside, DWORD _outside, DWORD _apply) override {
    // Both angles are full cone widths in degrees, and the inner cone may not be wider than the
    // outer one; Gains3d interpolates between them in that order.
    if (_inside > DS3D_MAXCONEANGLE || _outside > DS3D_MAXCONEANGLE || _inside > _outside) return DSERR_INVALIDPARAM;
    return Set3d(_apply, [=](mixer_3d_t& s) {
      s.cone_inside = _inside;
      s.cone_outside = _outside;
    });
  }
  HRESULT SetConeOutsideVolume(LONG _volume, DWORD _apply) override {
    if (_volume < DSBVOLUME_MIN || _volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    return Set3d(_apply, [=](mixer_3d_t& s) { s.cone_outside_volume = _volume; });
  }

  // IDirectSoundNotify
  HRESULT SetNotificationPositions(DWORD _count, const DSBPOSITIONNOTIFY* _positions) override {
    // A count of 0 is valid even with a null pointer and clears the list.
    if (_count && !_positions) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    if (voice_.playing) return DSERR_INVALIDCALL;
    const DWORD size = DWORD(voice_.memory->size());
    // All positions are checked before the old list is dropped, so one bad offset leaves the
    // earlier notifications in force. DSBPN_OFFSETSTOP is a marker and not a byte offset, hence
    // its exemption from the size test.
    for (DWORD i = 0; i < _count; ++i)
      if (_positions[i].dwOffset != DSBPN_OFFSETSTOP && _positions[i].dwOffset >= size) return DSERR_INVALIDPARAM;
    voice_.notifications.clear();
    for (DWORD i = 0; i < _count; ++i)
      voice_.notifications.push_back({_positions[i].dwOffset, _positions[i].hEventNotify});
    return DS_OK;
  }

 private:
  // Used by Duplicate only: it takes over a voice that is already filled in.
  ds_buffer_c(std::shared_ptr<software_mixer_c> _mixer, mixer_voice_t&& _voice)
      : mixer_(std::move(_mixer)), voice_(std::move(_voice)) {
    Join();
  }

  // The mixer's mutex is released before Enlist takes the live list's. Nesting them here would
  // reverse the order LoseAllBuffers uses and could deadlock.
  void Join() {
    {
      std::lock_guard<std::mutex> lock(mixer_->Mutex());
      mixer_->AddVoice(&voice_);
    }
    Enlist(Live().buffers, this);
  }

  // Leaving the live list comes first, so LoseAllBuffers cannot reach a buffer that is being
  // destroyed. The guard ends with the body, before mixer_ gives up its share of the mixer that
  // owns the mutex.
  ~ds_buffer_c() {
    Delist(Live().buffers, this);
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    mixer_->RemoveVoice(&voice_);
  }

  // The 3-D getters read the waiting set, so a value set with DS3D_DEFERRED is read back at once,
  // although it is not heard until the commit.
  template <class T, class F>
  HRESULT Get3d(T* _out, F _get) {
    if (!_out) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    *_out = _get(voice_.pending);
    return DS_OK;
  }
  HRESULT GetVector(D3DVECTOR* _out, mixer_vector_t mixer_3d_t::*_field) {
    if (!_out) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    const mixer_vector_t& v = voice_.pending.*_field;
    *_out = {v.x, v.y, v.z};
    return DS_OK;
  }
  template <class F>
  HRESULT Set3d(DWORD _apply, F _set) {
    return Apply3d(mixer_->Mutex(), voice_.current, voice_.pending, _apply, _set);
  }
  HRESULT SetVector(float _x, float _y, float _z, DWORD _apply, mixer_vector_t mixer_3d_t::*_field) {
    if (!Finite(_x, _y, _z)) return DSERR_INVALIDPARAM;
    return Set3d(_apply, [=](mixer_3d_t& s) { s.*_field = {_x, _y, _z}; });
  }

  // Shared with the device and the other buffers, so a buffer goes on working after the
  // application has released the device.
  std::shared_ptr<software_mixer_c> mixer_;
  // The mixer holds this member's address from Join until the destructor, so the object must not
  // be moved or copied.
  mixer_voice_t voice_;
  std::vector<uint8_t> staging_;
  DWORD lock_offset_ = 0;
  bool locked_ = false;
};

// The primary buffer holds no samples: it sets the mixer's output format and carries the 3-D
// listener. Output runs whatever the application does with it, so Play and Stop succeed without
// effect and the status is constant.
class ds_primary_c final : public IDirectSoundBuffer, public IDirectSound3DListener, private ref_counted_c {
 public:
  ds_primary_c(std::shared_ptr<software_mixer_c> _mixer, DWORD _flags, const DWORD* _level)
      : mixer_(std::move(_mixer)), flags_(_flags), level_(_level) {}

  HRESULT QueryInterface(const GUID& _iid, void** _object) override {
    if (!_object) return E_POINTER;
    *_object = nullptr;
    if (!(_iid == IID_IDirectSound3DListener) || !(flags_ & DSBCAPS_CTRL3D)) return E_NOINTERFACE;
    *_object = static_cast<IDirectSound3DListener*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override;

  HRESULT GetCurrentPosition(DWORD* _play, DWORD* _write) override {
    if (_play) *_play = 0;
    if (_write) *_write = 0;
    return DS_OK;
  }
  HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT GetStatus(DWORD* _status) override {
    if (!_status) return DSERR_INVALIDPARAM;
    *_status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
  }
  HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
  HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT SetFormat(const WAVEFORMATEX* _format) override {
    // Read through the pointer at each call, so a cooperative level set after the buffer was
    // created counts.
    if (*level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (!_format || !IsPlayablePcm(*_format)) return DSERR_INVALIDPARAM;
    // Called without the mixer's mutex, which SetOutputFormat takes itself after waiting for the
    // pacer thread to end.
    return mixer_->SetOutputFormat(*_format) ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT Stop() override { return DS_OK; }
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Restore() override { return DS_OK; }

  // IDirectSound3DListener
  HRESULT SetPosition(float _x, float _y, float _z, DWORD _apply) override {
    if (!Finite(_x, _y, _z)) return DSERR_INVALIDPARAM;
    return Set(_apply, [=](mixer_listener_t& l) { l.position = {_x, _y, _z}; });
  }
  HRESULT SetVelocity(float _x, float _y, float _z, DWORD _apply) override {
    if (!Finite(_x, _y, _z)) return DSERR_INVALIDPARAM;
    return Set(_apply, [=](mixer_listener_t& l) { l.velocity = {_x, _y, _z}; });
  }
  HRESULT SetOrientation(float _fx, float _fy, float _fz, float _tx, float _ty, float _tz, DWORD _apply) override {
    if (!Finite(_fx, _fy, _fz) || !Finite(_tx, _ty, _tz)) return DSERR_INVALIDPARAM;
    return Set(_apply, [=](mixer_listener_t& l) {
      l.front = {_fx, _fy, _fz};
      l.top = {_tx, _ty, _tz};
    });
  }
  HRESULT SetRolloffFactor(float _factor, DWORD _apply) override {
    // Written as a negated range so that NaN is refused as well: each comparison with NaN is
    // false, which makes the whole condition true.
    if (!(_factor >= 0.0f && _factor <= 10.0f)) return DSERR_INVALIDPARAM;
    return Set(_apply, [=](mixer_listener_t& l) { l.rolloff = _factor; });
  }
  HRESULT SetDopplerFactor(float _factor, DWORD _apply) override {
    if (!(_factor >= 0.0f && _factor <= 10.0f)) return DSERR_INVALIDPARAM;
    return Set(_apply, [=](mixer_listener_t& l) { l.doppler = _factor; });
  }
  HRESULT CommitDeferredSettings() override {
    // Held over the whole commit, so a render sees the listener and all voices either before the
    // change or after it, with no mixture.
    std::lock_guard<std::mutex> lock(mixer_->Mutex());
    mixer_->Commit();
    return DS_OK;
  }

 private:
  template <class F>
  HRESULT Set(DWORD _apply, F _set) {
    return Apply3d(mixer_->Mutex(), mixer_->CurrentListener(), mixer_->PendingListener(), _apply, _set);
  }

  std::shared_ptr<software_mixer_c> mixer_;
  DWORD flags_;
  const DWORD* level_;  // the device's cooperative level; the device outlives its primary buffer's use
  friend class ds_device_c;
  // Set by CreateSoundBuffer right after construction, before the buffer is handed out, because
  // Release uses it without a null test.
  ds_device_c* device_ = nullptr;
};

// The device owns no buffers; it passes its mixer to each one it creates. The primary buffer holds
// a reference to the device, while primary_ is a plain pointer back that PrimaryGone clears.
class ds_device_c final : public IDirectSound, private ref_counted_c {
 public:
  explicit ds_device_c(std::unique_ptr<audio_sink_c> _sink)
      : mixer_(std::make_shared<software_mixer_c>(std::move(_sink))) {
    Enlist(Live().devices, this);
  }

  const char* SinkName() const { return mixer_->SinkName(); }

  HRESULT QueryInterface(const GUID&, void** _object) override {
    if (_object) *_object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override {
    const ULONG left = DropReference();
    if (!left) delete this;
    return left;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* _d, IDirectSoundBuffer** _buffer, IUnknown* _outer) override {
    if (!_buffer || _outer || !_d || _d->dwSize != k_dsbufferdesc_size) return DSERR_INVALIDPARAM;
    *_buffer = nullptr;
    // The level is 0 until SetCooperativeLevel succeeds, so no buffer can be created before that
    // call.
    if (!level_) return DSERR_PRIOLEVELNEEDED;
    if (_d->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (_d->dwBufferBytes || _d->lpwfxFormat) return DSERR_INVALIDPARAM;
      // A device has at most one primary buffer. A further request gets the same object with one
      // more reference, and the flags it was first made with stay in force.
      if (primary_) {
        primary_->AddRef();
      } else {
        primary_ = new ds_primary_c(mixer_, _d->dwFlags, &level_);
        primary_->device_ = this;
        AddRef();  // the primary buffer keeps the device
      }
      *_buffer = primary_;
      return DS_OK;
    }
    const DWORD known = DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                        DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 |
                        DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER;
    // Flags outside the known set are refused instead of ignored, and a buffer cannot ask for
    // software mixing and for deferred placement together.
    if ((_d->dwFlags & ~known) || ((_d->dwFlags & DSBCAPS_LOCSOFTWARE) && (_d->dwFlags & DSBCAPS_LOCDEFER)))
      return DSERR_INVALIDPARAM;
    if (!_d->lpwfxFormat || !IsPlayablePcm(*_d->lpwfxFormat)) return DSERR_INVALIDPARAM;
    if (_d->dwBufferBytes < DSBSIZE_MIN || _d->dwBufferBytes > DSBSIZE_MAX ||
        _d->dwBufferBytes < _d->lpwfxFormat->nBlockAlign)
      return DSERR_INVALIDPARAM;
    // The vector starts filled with zeros. It is held by a shared pointer because duplicates play
    // from the same bytes.
    auto memory = std::make_shared<std::vector<uint8_t>>(_d->dwBufferBytes);
    *_buffer = new ds_buffer_c(mixer_, *_d->lpwfxFormat, _d->dwFlags, std::move(memory));
    return DS_OK;
  }

  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* _original, IDirectSoundBuffer** _duplicate) override {
    if (!_duplicate) return DSERR_INVALIDPARAM;
    *_duplicate = nullptr;
    // The cast gives null for a null argument and for the primary buffer, so both end in
    // DSERR_INVALIDCALL.
    ds_buffer_c* original = dynamic_cast<ds_buffer_c*>(_original);
    if (!original) return DSERR_INVALIDCALL;
    *_duplicate = original->Duplicate();
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD _level) override {
    if (_level < DSSCL_NORMAL || _level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    level_ = _level;
    return DS_OK;
  }

  void PrimaryGone() { primary_ = nullptr; }

 private:
  ~ds_device_c() { Delist(Live().devices, this); }

  std::shared_ptr<software_mixer_c> mixer_;
  ds_primary_c* primary_ = nullptr;
  DWORD level_ = 0;
};

// Defined down here because it needs the complete ds_device_c. The device forgets the buffer
// before the delete, so it cannot hand out a dead pointer. Its own reference is dropped last,
// through the local copy, since that may destroy the device.
ULONG ds_primary_c::Release() {
  const ULONG left = DropReference();
  if (!left) {
    ds_device_c* device = device_;
    device->PrimaryGone();
    delete this;
    device->Release();
  }
  return left;
}

}  // namespace

namespace audio_detail {
// Takes the settings mutex itself, so the caller must not hold it. Any choice other than the WAV
// or null sink ends in the SDL one.
std::unique_ptr<audio_sink_c> MakeConfiguredSink() {
  output_config_t& c = Config();
  std::lock_guard<std::mutex> lock(c.mutex);
  switch (c.sink) {
    case audio_sink_wav:
      return MakeWavSink(c.wav_path);
    case audio_sink_null:
      return MakeNullSink();
    default:
      return MakeSdlSink();
  }
}

void SignalEvent(HANDLE _event) { SetEvent(_event); }
// Returns a callable function in every case: without a replacement, notifications set the Win32
// event.
audio_signal_f NotificationSignal() {
  const audio_signal_f signal = Config().signal.load();
  return signal ? signal : &SignalEvent;
}
}  // namespace audio_detail

HRESULT DirectSoundCreate(const GUID* _device, IDirectSound** _sound, IUnknown* _outer) {
  if (!_sound || _outer) return DSERR_INVALIDPARAM;
  *_sound = nullptr;
  {
    // The block ends before the device is built, because MakeConfiguredSink locks the same mutex.
    // Only the default device exists here, so a device GUID gives DSERR_NODRIVER.
    std::lock_guard<std::mutex> lock(Config().mutex);
    if (_device || Config().creation_fails) return DSERR_NODRIVER;
  }
  *_sound = new ds_device_c(audio_detail::MakeConfiguredSink());
  return DS_OK;
}

// Takes effect for devices created afterwards; a live device keeps the sink it was made with.
void SetAudioSink(audio_sink_e _sink, const std::string& _wav_path) {
  std::lock_guard<std::mutex> lock(Config().mutex);
  Config().sink = _sink;
  Config().wav_path = _wav_path;
  ForgetWavCaptures();
}

// Takes effect at the next lookup, on live buffers too; null brings back SetEvent.
void SetAudioNotificationSignal(audio_signal_f _signal) { Config().signal = _signal; }

namespace audio_seam {

void SetDeviceCreationFails(bool _fails) {
  std::lock_guard<std::mutex> lock(Config().mutex);
  Config().creation_fails = _fails;
}

void LoseAllBuffers() {
  // Held for the whole loop. A buffer being released has to leave the list first and waits here,
  // so each pointer stays valid while Lose runs.
  std::lock_guard<std::mutex> lock(Live().mutex);
  for (ds_buffer_c* buffer : Live().buffers) buffer->Lose();
}

void SetRestoreFailures(int _count) {
  std::lock_guard<std::mutex> lock(Config().mutex);
  Config().restore_failures = _count;
}

// Reports the device created last among those still alive, or an empty string when there is none.
std::string ActiveSinkName() {
  std::lock_guard<std::mutex> lock(Live().mutex);
  return Live().devices.empty() ? std::string() : Live().devices.back()->SinkName();
}

}  // namespace audio_seam
