// COM and library loading as far as the game uses them: interfaces are reached through IUnknown, and the
// classes a layer of ours registers are served by CoCreateInstance. No outside library is ever loaded.
#pragma once

#include <atomic>

#include "win32/windows_types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
inline bool operator==(const GUID& _a, const GUID& _b) {
  if (_a.Data1 != _b.Data1 || _a.Data2 != _b.Data2 || _a.Data3 != _b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (_a.Data4[i] != _b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& _a, const GUID& _b) { return !(_a == _b); }

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& _iid, void** _object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// The reference count of our COM objects; they start with one reference.
class ref_counted_c {
 protected:
  ULONG AddReference() { return ++references_; }
  ULONG DropReference() { return --references_; }

 private:
  std::atomic<ULONG> references_{1};
};

using HMODULE = struct module_t*;
using FARPROC = void (*)();

constexpr DWORD CLSCTX_INPROC_SERVER = 1;
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0u);

HRESULT CoInitialize(void* _reserved);
void CoUninitialize();
// An object of a registered class; REGDB_E_CLASSNOTREG for others, CO_E_NOTINITIALIZED before CoInitialize.
HRESULT CoCreateInstance(const GUID& _class, IUnknown* _outer, DWORD _context, const GUID& _iid, void** _object);

// Always null: nothing outside the program is loaded.
HMODULE LoadLibraryA(const char* _name);
FARPROC GetProcAddress(HMODULE _module, const char* _name);
BOOL FreeLibrary(HMODULE _module);

// Makes a new object of a class and gives its interface _iid.
using com_factory_f = HRESULT (*)(const GUID& _iid, void** _object);
void RegisterComClass(const GUID& _class, com_factory_f _factory);

namespace win32_com_seam {
// While set, CoInitialize / CoCreateInstance fail (E_FAIL).
void SetInitializeFails(bool _fails);
void SetCreateInstanceFails(bool _fails);
// CoInitialize calls not yet balanced by CoUninitialize.
int OpenInitializations();
}  // namespace win32_com_seam
