/*
 * Owns the COM session, the A3D object and, for a 3-D system, its listener, and keeps a record of
 * each live A3D source. Sound sources come back here to create and release their A3D sources; the
 * records let static ones share sample data and tell the distance settings whether they may still
 * change. Idle has to be called regularly, since it commits frames at the chosen rate.
 */
#include "audio/a3d/a3d_sound_system.h"

#include <strings.h>

#include <algorithm>

#include "audio/a3d/a3d_error.h"
#include "audio/a3d/a3d_static_source.h"
#include "audio/a3d/a3d_stream.h"
#include "audio/decibel.h"
#include "core/matrix.h"

namespace {

// The engine's initialisation value when the flag is not given: A3D may pick its own output.
constexpr DWORD k_default_features = 0x80;

// NaN fails both comparisons and comes back unchanged, so callers have to test for it themselves.
float Clamp(float _value, float _low, float _high) {
  if (_value <= _low) return _low;
  if (_value >= _high) return _high;
  return _value;
}

}  // namespace

bool RegisterA3dServer(const char* _library) {
  HMODULE library = LoadLibraryA(_library);
  if (!library) return false;
  using register_f = HRESULT (*)();
  // A library without this entry point counts as a failure, and it is unloaded in either case.
  auto registration = reinterpret_cast<register_f>(GetProcAddress(library, "DllRegisterServer"));
  const HRESULT result = registration ? registration() : E_FAIL;
  FreeLibrary(library);
  return SUCCEEDED(result);
}

// A refresh frequency of 50 gives an interval of 0.02 s; zero or less is treated as 1, which also
// avoids a division by zero. Starting last_commit_ one interval in the past lets the first Idle
// commit at once. It is computed from commit_interval_, which must therefore stay declared before
// it.
a3d_sound_system_c::a3d_sound_system_c(HWND _window, int32_t _first_setting, int32_t _second_setting,
                                       int32_t _refresh_frequency, uint32_t _flags, bool _initialization_flag)
    : sound_system_c(_flags),
      cutoff_gain_(float(DecibelToGain(-20.0f))),
      commit_interval_(1.0 / double(std::max(_refresh_frequency, 1))),
      last_commit_(-commit_interval_) {
  if (FAILED(CoInitialize(nullptr))) throw a3d_error_c();
  RegisterA3dServer("a3d.dll");
  RegisterA3dServer("a3dapi.dll");
  RegisterA3dClass();  // the built-in server stands for the library
  void* object = nullptr;
  if (FAILED(CoCreateInstance(CLSID_A3dApi, nullptr, CLSCTX_INPROC_SERVER, IID_IA3d5, &object))) {
    // Fail cannot be used yet, because it releases a3d_, which is still null here.
    CoUninitialize();
    throw a3d_error_c();
  }
  a3d_ = static_cast<IA3d5*>(object);
  if (_first_setting >= 0 && FAILED(a3d_->SetFirstOption(DWORD(_first_setting)))) Fail();
  if (FAILED(a3d_->Init(nullptr, _initialization_flag ? 0 : k_default_features, 0, _window, 3))) Fail();
  if (_flags & k_system_3d) {
    if (FAILED(a3d_->QueryInterface(IID_IA3dListener, &object))) Fail();
    listener_ = static_cast<IA3dListener*>(object);
  }
  if (_second_setting >= 0 && FAILED(a3d_->SetSecondOption(DWORD(_second_setting)))) Fail();
  a3d_->Start(1);
  // Opens the first frame, which the first Commit then flushes.
  a3d_->Clear();
}

// The destructor does not run when the constructor throws, so everything acquired so far is
// released here. Call it only once a3d_ is set; listener_ may still be null.
void a3d_sound_system_c::Fail() {
  if (listener_) listener_->Release();
  a3d_->Release();
  listener_ = nullptr;
  a3d_ = nullptr;
  CoUninitialize();
  throw a3d_error_c();
}

a3d_sound_system_c::~a3d_sound_system_c() {
  // This comes first because the destructor of a sound source calls ReleaseSource on this object,
  // which needs sources_. COM is closed last, after its objects are released.
  DeleteAllSources();
  if (listener_) listener_->Release();
  a3d_->Shutdown();
  a3d_->Release();
  CoUninitialize();
}

sound_source_c* a3d_sound_system_c::CreateStaticSource(const char* _name, uint32_t _flags) {
  return new a3d_static_source_c(this, _name, _flags);
}

sound_source_c* a3d_sound_system_c::CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags) {
  return new a3d_mp3_stream_c(this, _name, _seconds, _flags);
}

sound_source_c* a3d_sound_system_c::CreateOggStream(const char* _name, float _seconds, uint32_t _flags) {
  return new a3d_ogg_stream_c(this, _name, _seconds, _flags);
}

bool a3d_sound_system_c::SetCutoffGain(float _gain) {
  if (!(GetFlags() & k_system_3d) || !sources_.empty()) return false;
  const float gain = Clamp(_gain, 0.0f, 1.0f);
  // Clamp lets NaN through, so it is caught here before the member changes.
  if (gain != gain) return false;
  cutoff_gain_ = gain;
  return true;
}

bool a3d_sound_system_c::SetRolloffFactor(float _factor) {
  if (!(GetFlags() & k_system_3d) || !sources_.empty() || _factor != _factor) return false;
  rolloff_factor_ = _factor <= 0.0f ? 0.0f : _factor;
  return SUCCEEDED(a3d_->SetRolloffFactor(rolloff_factor_));
}

bool a3d_sound_system_c::SetDopplerFactor(float _factor) {
  // Allowed while sources are alive, unlike the rolloff factor, because the maximum distance ratio
  // does not depend on it.
  if (!(GetFlags() & k_system_3d) || _factor != _factor) return false;
  return SUCCEEDED(a3d_->SetDopplerScale(_factor <= 0.0f ? 0.0f : _factor));
}

bool a3d_sound_system_c::SetListenerPosition(const vector3_c& _p) {
  const float v[3] = {_p.x, _p.y, _p.z};
  return listener_ && SUCCEEDED(listener_->SetPosition3fv(v));
}

bool a3d_sound_system_c::SetListenerVelocity(const vector3_c& _v) {
  const float v[3] = {_v.x, _v.y, _v.z};
  return listener_ && SUCCEEDED(listener_->SetVelocity3fv(v));
}

bool a3d_sound_system_c::SetListenerRotation(const matrix3x3_c& _m) {
  return listener_ &&
         SUCCEEDED(listener_->SetOrientation6f(_m[2][0], _m[2][1], _m[2][2], _m[1][0], _m[1][1], _m[1][2]));
}

bool a3d_sound_system_c::Idle() {
  const double now = timer_.GetTime();
  // With an interval of 0.02 s, calls 0.01 s apart commit about every second time. The next
  // interval counts from the actual commit, so a long pause is followed by one commit and not a
  // burst.
  if (now - last_commit_ >= commit_interval_) {
    Commit();
    last_commit_ = now;
  }
  return true;
}

void a3d_sound_system_c::Commit() {
  // Flush ends the current frame and Clear opens the next, so the order matters.
  a3d_->Flush();
  a3d_->Clear();
}

IA3dSource* a3d_sound_system_c::CreateSource(const char* _name, const WAVEFORMATEX& _format, uint32_t _bytes,
                                             uint32_t _type, bool _streamed) {
  IA3dSource* source = nullptr;
  const a3d_source_record_t* shared = nullptr;
  // Streams are never shared, since each needs a buffer of its own to refill as it plays. Static
  // sources must agree in name, format, size and type, so a 3-D and a native source of one sample
  // stay apart.
  if (!_streamed) {
    for (const a3d_source_record_t& r : sources_)
      if (strcasecmp(r.name.GetData(), _name) == 0 && SameWaveFormat(r.format, _format) && r.size == _bytes &&
          r.type == _type && !r.streamed) {
        shared = &r;
        break;
      }
  }
  if (shared) {
    if (FAILED(a3d_->DuplicateSource(shared->source, &source))) return nullptr;
    // Resets the duplicate's playback settings and position, so that it does not start with those
    // of the source it was made from.
    if (FAILED(source->SetPitch(1.0f)) || FAILED(source->SetGain(1.0f)) || FAILED(source->SetPriority(0.5f)) ||
        FAILED(source->Rewind())) {
      source->Release();
      return nullptr;
    }
  } else {
    if (FAILED(a3d_->NewSource(_type, &source))) return nullptr;
    if (FAILED(source->SetWaveFormat(&_format)) || FAILED(source->AllocateWaveData(_bytes))) {
      source->Release();
      return nullptr;
    }
  }
  // Duplicates get a record too, so data can still be shared through them after the first source
  // is released.
  sources_.push_back({string_c(_name), _format, _bytes, _type, _streamed, source});
  return source;
}

void a3d_sound_system_c::ReleaseSource(IA3dSource* _source) {
  if (!_source) return;
  _source->FreeWaveData();
  _source->Release();
  // The pointer is only compared here, not followed, as the source has already been released. Once
  // the last record is gone, the cutoff gain and rolloff factor can be changed again.
  auto found = std::find_if(sources_.begin(), sources_.end(),
                            [_source](const a3d_source_record_t& r) { return r.source == _source; });
  if (found != sources_.end()) sources_.erase(found);
}

// Both inputs are fixed while any source is alive, so the result holds for all of them.
float a3d_sound_system_c::GetMaxDistanceRatio() const { return MaxDistanceRatio(cutoff_gain_, rolloff_factor_); }
