// The built-in A3D server: its object, listener and sources are DirectSound objects of our own layer.
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "audio/a3d.h"
#include "audio/dsound.h"

namespace {

// Both switches are read at the moment of the call, so setting one affects servers that already
// exist: a set g_init_fails stops Init, and a set g_new_source_fails stops NewSource and
// DuplicateSource alike.
std::atomic<bool> g_init_fails{false};
std::atomic<bool> g_new_source_fails{false};
// One value shared by all servers, kept as the caller gave it: a factor of 15 is remembered here
// as 15 while the listener receives 10.
std::atomic<float> g_last_rolloff{1.0f};

constexpr HRESULT A3DERROR_INVALID_PARAMETER = E_INVALIDARG;

// Turns a linear gain into hundredths of a decibel, the unit of SetVolume and
// SetConeOutsideVolume. A gain of 1 gives 0, 0.5 gives 2000 * log10(0.5) = -602 and 0.1 gives
// -2000.
LONG Hundredths(float _gain) {
  // Zero has no logarithm, so it goes straight to the minimum; written as a negated comparison,
  // the test sends a NaN the same way.
  if (!(_gain > 0.0f)) return DSBVOLUME_MIN;
  const double v = std::round(2000.0 * std::log10(std::min(1.0, double(_gain))));
  // Gains under 0.00001 would fall below -10000, so the result is held at DSBVOLUME_MIN.
  return LONG(std::max(double(DSBVOLUME_MIN), v));
}

// One sound over one secondary DirectSound buffer. The source exists before its buffer does:
// SetWaveFormat, then AllocateWaveData, and only then do locking, playing, pitch and gain work.
// Position, velocity, orientation, cone and distances also need buffer_3d_. Setters pass the value
// to the buffer first and store it only on success, so the getters return the last value that was
// accepted.
class a3d_source_c final : public IA3dSource, private ref_counted_c {
 public:
  // Holds its own reference to the device, so a source stays usable after the server that made it
  // has been shut down.
  a3d_source_c(IDirectSound* _device, DWORD _type) : device_(_device), type_(_type) { device_->AddRef(); }

  // A duplicate shares the original's wave data.
  a3d_source_c(IDirectSound* _device, const a3d_source_c& _original, IDirectSoundBuffer* _buffer)
      : a3d_source_c(_device, _original.type_) {
    // The format must come along because SetPitch and SetWaveTime calculate from it, and a
    // duplicate never goes through SetWaveFormat.
    format_ = _original.format_;
    Attach(_buffer);
  }

  // A source offers no further interfaces; the out pointer is still cleared so that a caller never
  // reads a stale one.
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

  // Lends the pointer without adding a reference; null until wave data is allocated.
  // DuplicateSource uses it to reach the original's buffer.
  IDirectSoundBuffer* Buffer() const { return buffer_; }

  HRESULT SetWaveFormat(const WAVEFORMATEX* _format) override {
    if (!_format || !IsPlayablePcm(*_format)) return A3DERROR_INVALID_PARAMETER;
    format_ = *_format;
    return S_OK;
  }
  HRESULT AllocateWaveData(DWORD _bytes) override {
    // nBlockAlign is zero only while no format has been accepted, so it serves as the test that
    // SetWaveFormat has been called.
    if (!format_.nBlockAlign) return A3DERROR_NO_DATA;
    // The old buffer goes before the new one is made: if creation then fails, the source is left
    // without wave data, and calls such as Play answer A3DERROR_NO_DATA.
    FreeWaveData();
    // Controls have to be asked for when the buffer is made: SetPitch needs the frequency control,
    // SetGain the volume control and SetWaveEvent the position notification.
    DWORD flags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 |
                  DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_LOCSOFTWARE;
    // Silence beyond the maximum distance is also a creation flag, so it is fixed here for every
    // 3-D source and not by the mode given to SetMinMaxDistance.
    if (type_ == A3DSOURCE_TYPE_3D) flags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
    DSBUFFERDESC description{k_dsbufferdesc_size, flags, _bytes, 0, &format_, {}};
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT result = device_->CreateSoundBuffer(&description, &buffer, nullptr);
    if (FAILED(result)) return result;
    Attach(buffer);
    return S_OK;
  }
  // Drops all three interfaces and nulls them, so it can be called repeatedly or without a buffer.
  // The event list is emptied too, since its offsets belong to the released buffer.
  HRESULT FreeWaveData() override {
    events_.clear();
    if (notify_) notify_->Release();
    if (buffer_3d_) buffer_3d_->Release();
    if (buffer_) buffer_->Release();
    notify_ = nullptr;
    buffer_3d_ = nullptr;
    buffer_ = nullptr;
    return S_OK;
  }
  HRESULT Lock(DWORD _offset, DWORD _bytes, void** _part1, DWORD* _bytes1, void** _part2, DWORD* _bytes2,
               DWORD _flags) override {
    return buffer_ ? buffer_->Lock(_offset, _bytes, _part1, _bytes1, _part2, _bytes2, _flags) : A3DERROR_NO_DATA;
  }
  HRESULT Unlock(void* _part1, DWORD _bytes1, void* _part2, DWORD _bytes2) override {
    return buffer_ ? buffer_->Unlock(_part1, _bytes1, _part2, _bytes2) : A3DERROR_NO_DATA;
  }
  HRESULT SetPitch(float _factor) override {
    if (!buffer_ || !(_factor >= 0.0f)) return A3DERROR_INVALID_PARAMETER;
    // The factor is relative to the rate of the format: 1.5 on 22050 Hz asks for 33075 Hz.
    const double hz = std::round(double(format_.nSamplesPerSec) * double(_factor));
    // The clamp is done in double, before the conversion, so that a huge factor cannot overflow
    // DWORD. A factor of 0 becomes 100 Hz; passing 0 itself would mean DSBFREQUENCY_ORIGINAL, the
    // full normal rate.
    const HRESULT result =
        buffer_->SetFrequency(DWORD(std::min(double(DSBFREQUENCY_MAX), std::max(double(DSBFREQUENCY_MIN), hz))));
    if (SUCCEEDED(result)) pitch_ = _factor;
    return result;
  }
  HRESULT GetPitch(float* _factor) override { return Get(_factor, pitch_); }
  HRESULT SetGain(float _gain) override {
    if (!buffer_ || !(_gain >= 0.0f && _gain <= 1.0f)) return A3DERROR_INVALID_PARAMETER;
    const HRESULT result = buffer_->SetVolume(Hundredths(_gain));
    if (SUCCEEDED(result)) gain_ = _gain;
    return result;
  }
  HRESULT GetGain(float* _gain) override { return Get(_gain, gain_); }
  HRESULT SetMinMaxDistance(float _min, float _max, DWORD _mode) override {
    // The comparisons are negated so that a NaN fails them; an infinite maximum is refused
    // separately because it would pass _max >= _min.
    if (!buffer_3d_ || !(_min >= 0.0f && _max >= _min) || !std::isfinite(_max)) return A3DERROR_INVALID_PARAMETER;
    // Deferred, like all 3-D settings of sources and listener here: the change waits until the
    // server's Flush commits everything together.
    HRESULT result = buffer_3d_->SetMinDistance(_min, DS3D_DEFERRED);
    if (SUCCEEDED(result)) result = buffer_3d_->SetMaxDistance(_max, DS3D_DEFERRED);
    if (SUCCEEDED(result)) {
      min_ = _min;
      max_ = _max;
      mode_ = _mode;
    }
    return result;
  }
  HRESULT GetMinMaxDistance(float* _min, float* _max, DWORD* _mode) override {
    if (!buffer_3d_ || !_min || !_max || !_mode) return A3DERROR_INVALID_PARAMETER;
    *_min = min_;
    *_max = max_;
    *_mode = mode_;
    return S_OK;
  }
  HRESULT SetPosition3fv(const float* _p) override {
    return Set3(_p, position_, [&] { return buffer_3d_->SetPosition(_p[0], _p[1], _p[2], DS3D_DEFERRED); });
  }
  HRESULT GetPosition3fv(float* _p) override { return Get3(_p, position_); }
  HRESULT SetVelocity3fv(const float* _v) override {
    return Set3(_v, velocity_, [&] { return buffer_3d_->SetVelocity(_v[0], _v[1], _v[2], DS3D_DEFERRED); });
  }
  HRESULT GetVelocity3fv(float* _v) override { return Get3(_v, velocity_); }
  HRESULT SetOrientation6f(float _fx, float _fy, float _fz, float _ux, float _uy, float _uz) override {
    if (!buffer_3d_) return A3DERROR_INVALID_PARAMETER;
    // The buffer takes only the front vector, which is the axis of its cone. The up vector is
    // merely stored so that GetOrientation6f can return it.
    const HRESULT result = buffer_3d_->SetConeOrientation(_fx, _fy, _fz, DS3D_DEFERRED);
    if (SUCCEEDED(result)) {
      const float o[6] = {_fx, _fy, _fz, _ux, _uy, _uz};
      std::copy(o, o + 6, orientation_);
    }
    return result;
  }
  HRESULT GetOrientation6f(float* _fx, float* _fy, float* _fz, float* _ux, float* _uy, float* _uz) override {
    if (!buffer_3d_ || !_fx || !_fy || !_fz || !_ux || !_uy || !_uz) return A3DERROR_INVALID_PARAMETER;
    *_fx = orientation_[0];
    *_fy = orientation_[1];
    *_fz = orientation_[2];
    *_ux = orientation_[3];
    *_uy = orientation_[4];
    *_uz = orientation_[5];
    return S_OK;
  }
  HRESULT SetCone(float _inside, float _outside, float _gain) override {
    if (!buffer_3d_ || !(_inside >= 0.0f && _inside <= 360.0f) || !(_outside >= 0.0f && _outside <= 360.0f) ||
        !(_gain >= 0.0f && _gain <= 1.0f))
      return A3DERROR_INVALID_PARAMETER;
    const DWORD inside = DWORD(std::lround(_inside));
    // Rounding comes first, then the outside angle is raised to at least the inside one: 90 and 45
    // are sent as 90 and 90, while GetCone still returns 90 and 45.
    const DWORD outside = std::max(inside, DWORD(std::lround(_outside)));
    HRESULT result = buffer_3d_->SetConeAngles(inside, outside, DS3D_DEFERRED);
    if (SUCCEEDED(result)) result = buffer_3d_->SetConeOutsideVolume(Hundredths(_gain), DS3D_DEFERRED);
    if (SUCCEEDED(result)) {
      cone_[0] = _inside;
      cone_[1] = _outside;
      cone_[2] = _gain;
    }
    return result;
  }
  HRESULT GetCone(float* _inside, float* _outside, float* _gain) override {
    if (!buffer_3d_ || !_inside || !_outside || !_gain) return A3DERROR_INVALID_PARAMETER;
    *_inside = cone_[0];
    *_outside = cone_[1];
    *_gain = cone_[2];
    return S_OK;
  }
  HRESULT SetPriority(float _priority) override {
    if (!(_priority >= 0.0f && _priority <= 1.0f)) return A3DERROR_INVALID_PARAMETER;
    // Only stored: no buffer is needed, and nothing is passed on to one.
    priority_ = _priority;
    return S_OK;
  }
  HRESULT GetPriority(float* _priority) override { return Get(_priority, priority_); }
  HRESULT SetWaveTime(float _seconds) override {
    if (!buffer_ || !(_seconds >= 0.0f)) return A3DERROR_INVALID_PARAMETER;
    // Truncating to whole samples before multiplying keeps the offset on a block boundary: 0.1 s
    // at 11025 Hz is 1102 samples, or 2204 bytes for 16-bit mono.
    const double bytes = std::trunc(double(format_.nSamplesPerSec) * double(_seconds)) * format_.nBlockAlign;
    // Checked in double, as converting a value beyond the DWORD range would be undefined; an
    // infinite time is refused here as well.
    if (bytes > 4294967295.0) return A3DERROR_INVALID_PARAMETER;
    return buffer_->SetCurrentPosition(DWORD(bytes));
  }
  HRESULT SetWavePosition(DWORD _bytes) override {
    return buffer_ ? buffer_->SetCurrentPosition(_bytes) : A3DERROR_NO_DATA;
  }
  HRESULT GetWavePosition(DWORD* _bytes) override {
    return buffer_ ? buffer_->GetCurrentPosition(_bytes, nullptr) : A3DERROR_NO_DATA;
  }
  HRESULT Play(DWORD _mode) override {
    // Any mode other than A3D_LOOPED plays once.
    return buffer_ ? buffer_->Play(0, 0, _mode == A3D_LOOPED ? DSBPLAY_LOOPING : 0) : A3DERROR_NO_DATA;
  }
  HRESULT Stop() override { return buffer_ ? buffer_->Stop() : A3DERROR_NO_DATA; }
  HRESULT Rewind() override { return SetWavePosition(0); }
  HRESULT GetStatus(DWORD* _status) override {
    if (!_status) return A3DERROR_INVALID_PARAMETER;
    DWORD status = 0;
    // Without a buffer the local status stays 0, so the caller gets a defined "not playing" along
    // with the error.
    const HRESULT result = buffer_ ? buffer_->GetStatus(&status) : A3DERROR_NO_DATA;
    *_status = (status & DSBSTATUS_PLAYING) ? A3DSTATUS_PLAYING : 0;
    return result;
  }
  HRESULT SetWaveEvent(DWORD _offset, HANDLE _event) override {
    if (!notify_) return A3DERROR_NO_DATA;
    // Each call hands the buffer the complete list again, so earlier events are kept by sending
    // them along with the new one. On failure the new entry is removed, or the next call would
    // send it again.
    events_.push_back({_offset, _event});
    const HRESULT result = notify_->SetNotificationPositions(DWORD(events_.size()), events_.data());
    if (FAILED(result)) events_.pop_back();
    return result;
  }
  HRESULT ClearWaveEvents() override {
    events_.clear();
    return notify_ ? notify_->SetNotificationPositions(0, nullptr) : S_OK;
  }

 private:
  // Private, so a source can only end through Release. The buffer's interfaces are released before
  // the device they came from.
  ~a3d_source_c() {
    FreeWaveData();
    device_->Release();
  }

  // Takes over the caller's reference to the buffer instead of adding one; FreeWaveData gives it
  // back. The two queries add references of their own. A query that fails leaves its pointer null,
  // and the methods that depend on it then return an error.
  void Attach(IDirectSoundBuffer* _buffer) {
    buffer_ = _buffer;
    void* object = nullptr;
    if (SUCCEEDED(buffer_->QueryInterface(IID_IDirectSound3DBuffer, &object)))
      buffer_3d_ = static_cast<IDirectSound3DBuffer*>(object);
    if (SUCCEEDED(buffer_->QueryInterface(IID_IDirectSoundNotify, &object)))
      notify_ = static_cast<IDirectSoundNotify*>(object);
  }
  template <class T>
  HRESULT Get(T* _out, T _value) {
    if (!_out) return A3DERROR_INVALID_PARAMETER;
    *_out = _value;
    return S_OK;
  }
  // Common path of the position and velocity setters. _set runs only after both pointers are
  // checked, so the lambdas may use buffer_3d_ and the vector unchecked.
  template <class F>
  HRESULT Set3(const float* _v, float* _store, F _set) {
    if (!buffer_3d_ || !_v) return A3DERROR_INVALID_PARAMETER;
    const HRESULT result = _set();
    if (SUCCEEDED(result)) std::copy(_v, _v + 3, _store);
    return result;
  }
  HRESULT Get3(float* _out, const float* _value) {
    if (!buffer_3d_ || !_out) return A3DERROR_INVALID_PARAMETER;
    std::copy(_value, _value + 3, _out);
    return S_OK;
  }

  IDirectSound* device_;
  DWORD type_;
  WAVEFORMATEX format_{};
  IDirectSoundBuffer* buffer_ = nullptr;
  IDirectSound3DBuffer* buffer_3d_ = nullptr;
  IDirectSoundNotify* notify_ = nullptr;
  std::vector<DSBPOSITIONNOTIFY> events_;
  float pitch_ = 1.0f, gain_ = 1.0f, priority_ = 0.5f;
  float min_ = 1.0f, max_ = 1000000000.0f;
  DWORD mode_ = 0;
  float position_[3] = {}, velocity_[3] = {};
  float orientation_[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  float cone_[3] = {360.0f, 360.0f, 1.0f};
};

// Server and listener in one object with one reference count, so holding either interface keeps
// both alive. Init must succeed before sources can be made or the listener obtained; Shutdown
// returns the object to its initial state, from which Init may be called again.
class a3d_object_c final : public IA3d5, public IA3dListener, private ref_counted_c {
 public:
  HRESULT QueryInterface(const GUID& _iid, void** _object) override {
    if (!_object) return E_POINTER;
    *_object = nullptr;
    if (_iid == IID_IA3d5)
      *_object = static_cast<IA3d5*>(this);
    else if (_iid == IID_IA3dListener && listener_)
      *_object = static_cast<IA3dListener*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override {
    const ULONG left = DropReference();
    if (!left) delete this;
    return left;
  }

  HRESULT SetFirstOption(DWORD) override { return S_OK; }
  HRESULT SetSecondOption(DWORD) override { return S_OK; }
  HRESULT Init(const GUID*, DWORD, DWORD, HWND _window, DWORD) override {
    // A second Init without a Shutdown between fails and leaves the running device untouched.
    if (g_init_fails || device_) return E_FAIL;
    if (FAILED(DirectSoundCreate(nullptr, &device_, nullptr))) {
      device_ = nullptr;
      return E_FAIL;
    }
    // The primary buffer has no size or format in its description; its format is set afterwards,
    // and it is where the listener is obtained.
    DSBUFFERDESC description{k_dsbufferdesc_size, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    const WAVEFORMATEX format = PcmFormat(2, k_a3d_output_rate, 16);
    void* listener = nullptr;
    // The order is fixed: the cooperative level must be raised before the primary buffer's format
    // may be set, and the listener is queried from that buffer.
    if (FAILED(device_->SetCooperativeLevel(_window, DSSCL_EXCLUSIVE)) ||
        FAILED(device_->CreateSoundBuffer(&description, &primary_, nullptr)) || FAILED(primary_->SetFormat(&format)) ||
        FAILED(primary_->QueryInterface(IID_IDirectSound3DListener, &listener))) {
      // Releases whatever part was already made and nulls device_, so that a later Init is not
      // refused.
      Shutdown();
      return E_FAIL;
    }
    listener_ = static_cast<IDirectSound3DListener*>(listener);
    return S_OK;
  }
  HRESULT Start(DWORD) override { return device_ ? S_OK : A3DERROR_NOT_INITIALIZED; }
  HRESULT Flush() override { return listener_ ? listener_->CommitDeferredSettings() : A3DERROR_NOT_INITIALIZED; }
  HRESULT Clear() override { return device_ ? S_OK : A3DERROR_NOT_INITIALIZED; }
  // Also run by the destructor and by a failed Init, so each pointer is tested and then nulled.
  // Sources keep their own device reference and are not stopped here.
  HRESULT Shutdown() override {
    if (listener_) listener_->Release();
    if (primary_) primary_->Release();
    if (device_) device_->Release();
    listener_ = nullptr;
    primary_ = nullptr;
    device_ = nullptr;
    return S_OK;
  }
  HRESULT SetRolloffFactor(float _factor) override {
    if (!listener_ || !(_factor >= 0.0f)) return A3DERROR_INVALID_PARAMETER;
    g_last_rolloff = _factor;
    // DirectSound's roll-off range ends at 10, so larger factors are cut to it.
    return listener_->SetRolloffFactor(std::min(_factor, 10.0f), DS3D_DEFERRED);
  }
  HRESULT SetDopplerScale(float _scale) override {
    if (!listener_ || !(_scale >= 0.0f)) return A3DERROR_INVALID_PARAMETER;
    return listener_->SetDopplerFactor(std::min(_scale, 10.0f), DS3D_DEFERRED);
  }
  HRESULT NewSource(DWORD _type, IA3dSource** _source) override {
    if (!_source) return A3DERROR_INVALID_PARAMETER;
    *_source = nullptr;
    if (!device_) return A3DERROR_NOT_INITIALIZED;
    if (g_new_source_fails || _type > A3DSOURCE_TYPE_NATIVE) return E_FAIL;
    *_source = new a3d_source_c(device_, _type);
    return S_OK;
  }
  HRESULT DuplicateSource(IA3dSource* _original, IA3dSource** _duplicate) override {
    if (!_original || !_duplicate) return A3DERROR_INVALID_PARAMETER;
    *_duplicate = nullptr;
    if (!device_ || g_new_source_fails) return E_FAIL;
    // The cast is unchecked: _original must be a source made by this built-in server.
    auto* original = static_cast<a3d_source_c*>(_original);
    IDirectSoundBuffer* buffer = nullptr;
    // There is nothing to share until the original has wave data.
    if (!original->Buffer()) return A3DERROR_NO_DATA;
    const HRESULT result = device_->DuplicateSoundBuffer(original->Buffer(), &buffer);
    if (FAILED(result)) return result;
    *_duplicate = new a3d_source_c(device_, *original, buffer);
    return S_OK;
  }

  // IA3dListener
  HRESULT SetPosition3fv(const float* _p) override {
    return listener_ && _p ? listener_->SetPosition(_p[0], _p[1], _p[2], DS3D_DEFERRED) : A3DERROR_INVALID_PARAMETER;
  }
  HRESULT SetVelocity3fv(const float* _v) override {
    return listener_ && _v ? listener_->SetVelocity(_v[0], _v[1], _v[2], DS3D_DEFERRED) : A3DERROR_INVALID_PARAMETER;
  }
  HRESULT SetOrientation6f(float _fx, float _fy, float _fz, float _ux, float _uy, float _uz) override {
    return listener_ ? listener_->SetOrientation(_fx, _fy, _fz, _ux, _uy, _uz, DS3D_DEFERRED)
                     : A3DERROR_INVALID_PARAMETER;
  }

 private:
  ~a3d_object_c() { Shutdown(); }

  IDirectSound* device_ = nullptr;
  IDirectSoundBuffer* primary_ = nullptr;
  IDirectSound3DListener* listener_ = nullptr;
};

// The class factory given to RegisterComClass. The final Release drops the creation reference: on
// success the caller's reference remains, on failure the object is destroyed. A new object has no
// listener yet, so only IID_IA3d5 succeeds.
HRESULT MakeA3d(const GUID& _iid, void** _object) {
  auto* object = new a3d_object_c;
  const HRESULT result = object->QueryInterface(_iid, _object);
  object->Release();
  return result;
}

}  // namespace

void RegisterA3dClass() { RegisterComClass(CLSID_A3dApi, &MakeA3d); }

namespace a3d_seam {
void SetInitFails(bool _fails) { g_init_fails = _fails; }
void SetNewSourceFails(bool _fails) { g_new_source_fails = _fails; }
float LastRolloffFactor() { return g_last_rolloff; }
}  // namespace a3d_seam
