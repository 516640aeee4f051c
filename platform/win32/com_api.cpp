/*
 * Keeps a table from class GUID to factory function, plus a count of open initializations, in one
 * state object behind one mutex. Creating an object needs at least one open initialization and a
 * registered class; the factory found in the table then makes the object. The seam functions
 * switch failures on and read the count through the same state.
 */
#include "win32/com_api.h"

#include <mutex>
#include <vector>

namespace {

struct com_state_t {
  std::mutex mutex;
  std::vector<std::pair<GUID, com_factory_f>> classes;
  int initializations = 0;
  bool initialize_fails = false;
  bool create_fails = false;
};

com_state_t& State() {
  static com_state_t state;
  return state;
}

}  // namespace

HRESULT CoInitialize(void*) {
  com_state_t& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.initialize_fails) return E_FAIL;
  ++s.initializations;
  return S_OK;
}

void CoUninitialize() {
  com_state_t& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Surplus calls are ignored, so the count stays at zero or above.
  if (s.initializations > 0) --s.initializations;
}

HRESULT CoCreateInstance(const GUID& _class, IUnknown* _outer, DWORD, const GUID& _iid, void** _object) {
  if (!_object) return E_POINTER;
  *_object = nullptr;
  com_factory_f factory = nullptr;
  {
    com_state_t& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initializations == 0) return CO_E_NOTINITIALIZED;
    if (s.create_fails) return E_FAIL;
    for (const auto& c : s.classes)
      if (c.first == _class) factory = c.second;
  }
  // Aggregation is not supported: an outer object gets the same answer as an unknown class.
  if (!factory || _outer) return REGDB_E_CLASSNOTREG;
  // Called after the lock is released, so a factory may itself create or register classes.
  return factory(_iid, _object);
}

HMODULE LoadLibraryA(const char*) { return nullptr; }
FARPROC GetProcAddress(HMODULE, const char*) { return nullptr; }
BOOL FreeLibrary(HMODULE _module) { return _module ? TRUE : FALSE; }

void RegisterComClass(const GUID& _class, com_factory_f _factory) {
  com_state_t& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Registering a class again replaces its factory, which keeps one entry for each GUID.
  for (auto& c : s.classes)
    if (c.first == _class) {
      c.second = _factory;
      return;
    }
  s.classes.push_back({_class, _factory});
}

namespace win32_com_seam {
void SetInitializeFails(bool _fails) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().initialize_fails = _fails;
}
void SetCreateInstanceFails(bool _fails) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().create_fails = _fails;
}
int OpenInitializations() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().initializations;
}
}  // namespace win32_com_seam
