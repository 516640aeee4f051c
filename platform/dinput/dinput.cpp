/*
 * Creates the root DirectInput object from the back end in force and turns result codes into text.
 * Creation checks its arguments first, then lets dinput_fake::Current() decide between the
 * scripted fake and the real devices, and hands the object out through a pointer that is nulled
 * before anything else can fail. The text lookup shares nothing with creation: it searches a
 * constant table and falls back to a per-thread buffer for codes the table lacks.
 */
#include "dinput/dinput.h"

#include <cstdio>

#include "dinput/dinput_local.h"
#include "dinput/fake_dinput.h"

HRESULT DirectInput8Create(HINSTANCE, DWORD _version, const GUID& _iid, void** _out, IUnknown* _outer) {
  if (!_out) return DIERR_INVALIDPARAM;
  *_out = nullptr;
  if (_outer) return DIERR_NOINTERFACE;
  if (_iid != IID_IDirectInput8A) return DIERR_NOINTERFACE;
  // Only a version below 0x0800 is refused: 0x0700 gets DIERR_OLDDIRECTINPUTVERSION, while a
  // higher number passes.
  if (_version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  // The back end fills a typed local, so the caller's pointer stays null when creation fails, and
  // the void pointer stored on success is one that casts straight back to IDirectInput8A.
  IDirectInput8A* input = nullptr;
  const HRESULT result = dinput_fake::Current() ? dinput_detail::CreateFakeDirectInput(*dinput_fake::Current(), &input)
                                                : dinput_detail::CreateRealDirectInput(&input);
  if (FAILED(result)) return result;
  *_out = input;
  return result;
}

namespace {

struct description_t {
  HRESULT code;
  const char* text;
};

// Our own wording; several codes share a value and so a text.
const description_t k_descriptions[] = {
    {DI_OK, "The operation completed successfully."},
    {DI_NOEFFECT, "The operation had no effect."},
    {DIERR_GENERIC, "An undetermined error occurred inside the DirectInput subsystem."},
    {DIERR_INVALIDPARAM, "An invalid parameter was passed to the returning function."},
    {DIERR_NOINTERFACE, "The object does not support the specified interface."},
    {DIERR_UNSUPPORTED, "The function called is not supported at this time."},
    {DIERR_NOTFOUND, "The requested object does not exist."},
    {DIERR_OTHERAPPHASPRIO, "Another application has a higher priority level, preventing this call."},
    {DIERR_NOTACQUIRED, "The operation cannot be performed unless the device is acquired."},
    {DIERR_OUTOFMEMORY, "The DirectInput subsystem could not allocate sufficient memory."},
    {DIERR_NOTINITIALIZED, "This object has not been initialized."},
    {DIERR_INPUTLOST, "Access to the input device has been lost. It must be reacquired."},
    {DIERR_BADDRIVERVER, "The device or driver is not compatible with this version of DirectInput."},
    {DIERR_ACQUIRED, "The operation cannot be performed while the device is acquired."},
    {DIERR_OLDDIRECTINPUTVERSION, "The application requires a newer version of DirectInput."},
    {DIERR_ALREADYINITIALIZED, "This object is already initialized."},
    {DIERR_DEVICENOTREG, "The device or device instance is not registered with DirectInput."},
    {DIERR_INSUFFICIENTPRIVS, "The caller lacks the privileges for this operation."},
    {DIERR_DEVICEFULL, "The device is full."},
    {DIERR_MOREDATA, "Not all the requested information fitted into the buffer."},
    {DIERR_NOTDOWNLOADED, "The effect is not downloaded."},
    {DIERR_HASEFFECTS, "The device cannot be reinitialized because effects are attached to it."},
    {DIERR_NOTEXCLUSIVEACQUIRED, "The operation cannot be performed unless the device is acquired exclusively."},
    {DIERR_INCOMPLETEEFFECT, "The effect could not be downloaded because essential information is missing."},
    {DIERR_NOTBUFFERED, "The device is not buffered."},
    {DIERR_EFFECTPLAYING, "The parameters were updated in memory but not downloaded: the effect is playing."},
    {DIERR_UNPLUGGED, "The operation could not be completed because the device is not plugged in."},
    {DIERR_REPORTFULL, "More information was requested to be sent than can be sent to the device."},
    {DIERR_MAPFILEFAIL, "An error occurred while reading or writing the action-mapping file."},
};

}  // namespace

// The caller must not free the text. Table texts last for the whole program, but the text of an
// unlisted code is overwritten by the next unlisted code on the same thread, so copy it to keep
// it.
const char* DXGetErrorDescription8A(HRESULT _result) {
  for (const description_t& description : k_descriptions)
    if (description.code == _result) return description.text;
  // "0x" and eight digits take 10 characters plus the terminator, so 16 bytes hold any 32-bit
  // code; a result of 2 reads "0x00000002".
  static thread_local char s_unknown[16];
  std::snprintf(s_unknown, sizeof s_unknown, "0x%08X", static_cast<unsigned>(_result));
  return s_unknown;
}
