// What the two back ends share: the device object that keeps the objects, the data format the caller set and
// the acquisition state, and fills state buffers from the values a back end samples.
#pragma once

#include <string>
#include <vector>

#include "dinput/dinput.h"
#include "dinput/fake_dinput.h"

namespace dinput_detail {

// IUnknown for our objects: one interface (or none beyond IUnknown's calls), counted references.
template <class I>
class com_object_c : public I, protected ref_counted_c {
 public:
  HRESULT QueryInterface(const GUID& _iid, void** _object) override {
    if (!_object) return E_POINTER;
    *_object = nullptr;
    if (!iid_ || _iid != *iid_) return E_NOINTERFACE;
    AddRef();
    *_object = static_cast<I*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override {
    const ULONG left = DropReference();
    if (!left) delete this;
    return left;
  }

 protected:
  explicit com_object_c(const GUID* _iid = nullptr) : iid_(_iid) {}
  virtual ~com_object_c() = default;

 private:
  const GUID* iid_;
};

struct object_t {
  DWORD ofs;
  DWORD type;
  std::string name;
  int32_t min;
  int32_t max;
};

class device_base_c : public com_object_c<IDirectInputDevice8A> {
 public:
  device_base_c(const DIDEVICEINSTANCEA& _instance, std::vector<object_t> _objects);

  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA _callback, void* _ref, DWORD _flags) override;
  HRESULT GetProperty(DIPROPERTY _property, DIPROPHEADER* _header) override;
  HRESULT Acquire() override;
  HRESULT Unacquire() override;
  HRESULT GetDeviceState(DWORD _size, void* _data) override;
  HRESULT SetDataFormat(const DIDATAFORMAT* _format) override;
  HRESULT SetCooperativeLevel(HWND _window, DWORD _flags) override;
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* _instance) override;
  HRESULT CreateEffect(const GUID& _effect, const DIEFFECT* _params, IDirectInputEffect** _out,
                       IUnknown* _outer) override;
  HRESULT Poll() override;
  HRESULT EnumEffectsInFile(const char* _path, LPDIENUMEFFECTSINFILECALLBACK _callback, void* _ref,
                            DWORD _flags) override;

 protected:
  // A failure the back end injects into a call, or DI_OK.
  virtual HRESULT Injected(dinput_fake::call_e) { return DI_OK; }
  // The raw value of each object: an axis position or relative count, 0x80 for a pressed button; _take consumes
  // relative movement.
  virtual int32_t Value(size_t _object, bool _take) = 0;
  // DI_OK for a polled device, DI_NOEFFECT for one that needs no poll.
  virtual HRESULT PollDevice() { return DI_NOEFFECT; }
  virtual HRESULT MakeEffect(const GUID& _effect, const DIEFFECT* _params, IDirectInputEffect** _out);
  virtual void CooperativeLevelSet(DWORD) {}
  virtual void FormatSet(const DIDATAFORMAT&) {}

  const std::vector<object_t>& Objects() const { return objects_; }

 private:
  struct entry_t {
    DWORD ofs;
    int object;  // -1: no such object; the bytes stay 0
    bool axis;
  };

  DIDEVICEINSTANCEA instance_;
  std::vector<object_t> objects_;
  bool format_set_ = false;
  bool acquired_ = false;
  DWORD data_size_ = 0;
  std::vector<entry_t> entries_;
};

// An effect that plays nowhere: for devices without force feedback.
IDirectInputEffect* MakeSilentEffect();

// The instance record of a device.
DIDEVICEINSTANCEA Instance(const GUID& _guid, DWORD _dev_type, const std::string& _name);

// The real back end, for DirectInput8Create when no fake is in force.
HRESULT CreateRealDirectInput(IDirectInput8A** _out);
HRESULT CreateFakeDirectInput(dinput_fake::fake_input_c& _fake, IDirectInput8A** _out);

}  // namespace dinput_detail
