/*
 * Keeps a display in memory behind the Win32 calls for display modes, screen size and device
 * contexts. The state sits in one shared object, and the public calls reach it under its mutex. A
 * mode switch picks an entry of the mode list or goes back to the desktop mode, then tells the
 * top-level windows once the lock is released. The seam functions at the end set up or read the
 * same state, so what they set shows in the next Win32 call.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "win32/display_api.h"
#include "win32/window_local.h"

struct device_context_t {
  HWND window;
};

namespace {

using win32_display_seam::display_mode_t;

struct display_t {
  std::mutex mutex;
  display_mode_t desktop;
  display_mode_t current;
  std::vector<display_mode_t> modes;
  bool refuse = false;
  int switches = 0;
  std::set<HDC> contexts;

  display_t() { Restore(); }
  // Takes no lock itself: the constructor needs none, and the seam's Restore already holds the
  // mutex. Open device contexts stay in the set, so their handles can still be released
  // afterwards.
  void Restore() {
    desktop = current = {1024, 768, 32, 60};
    modes.clear();
    // List order matters, as callers enumerate by index and a search takes the first fit. The six
    // 32-bit modes come first, so index 2 is 1024x768 at 32 bits and index 8 the same size at 16.
    for (DWORD bits : {32u, 16u})
      for (display_mode_t m : {display_mode_t{640, 480, 0, 60},
                               {800, 600, 0, 60},
                               {1024, 768, 0, 60},
                               {1024, 768, 0, 75},
                               {1280, 1024, 0, 60},
                               {1600, 1200, 0, 60}}) {
        m.bits = bits;
        modes.push_back(m);
      }
    refuse = false;
    switches = 0;
  }
};

display_t& Display() {
  static display_t display;
  return display;
}

bool Same(const display_mode_t& _a, const display_mode_t& _b) {
  return _a.width == _b.width && _a.height == _b.height && _a.bits == _b.bits && _a.frequency == _b.frequency;
}

void Fill(const display_mode_t& _mode, DEVMODEA* _out) {
  std::memset(_out, 0, sizeof *_out);
  _out->dmSize = sizeof(DEVMODEA);
  _out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  _out->dmBitsPerPel = _mode.bits;
  _out->dmPelsWidth = _mode.width;
  _out->dmPelsHeight = _mode.height;
  _out->dmDisplayFrequency = _mode.frequency;
}

}  // namespace

int GetSystemMetrics(int _index) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (_index == SM_CXSCREEN) return static_cast<int>(d.current.width);
  if (_index == SM_CYSCREEN) return static_cast<int>(d.current.height);
  return 0;
}

BOOL EnumDisplaySettingsA(const char* _device, DWORD _mode_number, DEVMODEA* _mode) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (_device || !_mode) return FALSE;
  // The two special numbers are compared before the index, because as huge unsigned values they
  // would otherwise just fall past the end of the list.
  if (_mode_number == ENUM_CURRENT_SETTINGS)
    Fill(d.current, _mode);
  else if (_mode_number == ENUM_REGISTRY_SETTINGS)
    Fill(d.desktop, _mode);
  else if (_mode_number < d.modes.size())
    Fill(d.modes[_mode_number], _mode);
  else
    return FALSE;
  return TRUE;
}

namespace {

// The switch itself; _changed tells whether the mode is another one now.
LONG SwitchMode(DEVMODEA* _mode, display_mode_t* _now, bool* _changed) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.refuse) return DISP_CHANGE_FAILED;
  const display_mode_t before = d.current;
  if (!_mode) {
    // The desktop mode is not looked up in the list, so going back works even when SetModes left
    // it out.
    d.current = d.desktop;
  } else {
    if (_mode->dmSize != sizeof(DEVMODEA)) return DISP_CHANGE_BADPARAM;
    // Fields not given keep their current value; a frequency not given takes the first mode that fits.
    const DWORD fields = _mode->dmFields;
    display_mode_t wanted = d.current;
    if (fields & DM_PELSWIDTH) wanted.width = _mode->dmPelsWidth;
    if (fields & DM_PELSHEIGHT) wanted.height = _mode->dmPelsHeight;
    if (fields & DM_BITSPERPEL) wanted.bits = _mode->dmBitsPerPel;
    const bool any_frequency = !(fields & DM_DISPLAYFREQUENCY);
    if (!any_frequency) wanted.frequency = _mode->dmDisplayFrequency;
    // From 1024x768, 32 bits, 75 Hz, a request giving only 16 bits finds the 60 Hz entry first in
    // the default list, so the frequency drops to 60.
    const auto found = std::find_if(d.modes.begin(), d.modes.end(), [&](const display_mode_t& _m) {
      return _m.width == wanted.width && _m.height == wanted.height && _m.bits == wanted.bits &&
             (any_frequency || _m.frequency == wanted.frequency);
    });
    if (found == d.modes.end()) return DISP_CHANGE_BADMODE;
    d.current = *found;
  }
  // Reached only on success. Switching to the mode already set counts too, though it leaves
  // _changed false.
  ++d.switches;
  *_now = d.current;
  *_changed = !Same(before, d.current);
  return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

LONG ChangeDisplaySettingsA(DEVMODEA* _mode, DWORD) {
  display_mode_t now{};
  bool changed = false;
  // The mutex is free again when this returns. It is not recursive, so a window procedure asking
  // for the screen size during the message would otherwise deadlock.
  const LONG result = SwitchMode(_mode, &now, &changed);
  // Windows tells every top-level window of a new mode, so that full-screen windows follow the screen's size.
  if (changed)
    win32_window_detail::SendToTopLevelWindows(WM_DISPLAYCHANGE, now.bits,
                                               MAKELPARAM(static_cast<int>(now.width), static_cast<int>(now.height)));
  return result;
}

HDC GetDC(HWND _window) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  HDC dc = new device_context_t{_window};
  d.contexts.insert(dc);
  return dc;
}

int ReleaseDC(HWND _window, HDC _dc) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Membership is tested first, so a handle already released or never given out is not
  // dereferenced.
  if (!d.contexts.count(_dc) || _dc->window != _window) return 0;
  d.contexts.erase(_dc);
  delete _dc;
  return 1;
}

namespace win32_display_seam {

void Restore() {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.Restore();
}

void SetDesktop(const display_mode_t& _mode) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Sets the mode directly: no switch is counted and no window is told.
  d.desktop = d.current = _mode;
  if (std::none_of(d.modes.begin(), d.modes.end(), [&](const display_mode_t& _m) { return Same(_m, _mode); }))
    d.modes.push_back(_mode);
}

void SetModes(const std::vector<display_mode_t>& _modes) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  // The current and desktop modes stay as they are. With an empty list, only a null mode can still
  // switch.
  d.modes = _modes;
}

void RefuseSwitches(bool _refuse) {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.refuse = _refuse;
}

display_mode_t CurrentMode() {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.current;
}

int SwitchCount() {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.switches;
}

int OpenDeviceContexts() {
  display_t& d = Display();
  std::lock_guard<std::mutex> lock(d.mutex);
  return static_cast<int>(d.contexts.size());
}

}  // namespace win32_display_seam
