// A virtual display: the desktop mode, the modes it can switch to and the current one. Nothing here touches a real
// screen; a test seam sets the desktop and the modes and can make every switch fail.
#pragma once

#include <cstddef>
#include <vector>

#include "win32/windows_types.h"

using HDC = struct device_context_t*;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

constexpr DWORD CDS_FULLSCREEN = 0x4;
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;
constexpr LONG DISP_CHANGE_BADPARAM = -5;

// The 156-byte mode record; only the display fields are named, the printer fields are kept as reserved bytes.
struct DEVMODEA {
  BYTE dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  BYTE reserved_printer[58];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  BYTE reserved_tail[32];
};
static_assert(sizeof(DEVMODEA) == 156, "DEVMODEA is 156 bytes");
static_assert(offsetof(DEVMODEA, dmBitsPerPel) == 104 && offsetof(DEVMODEA, dmDisplayFrequency) == 120,
              "DEVMODEA display fields");

int GetSystemMetrics(int _index);
// Mode _mode_number of the list, or the current or desktop mode; false past the end of the list.
BOOL EnumDisplaySettingsA(const char* _device, DWORD _mode_number, DEVMODEA* _mode);
// A null mode goes back to the desktop mode.
LONG ChangeDisplaySettingsA(DEVMODEA* _mode, DWORD _flags);
// Device contexts of windows: a token per call, released once.
HDC GetDC(HWND _window);
int ReleaseDC(HWND _window, HDC _dc);

namespace win32_display_seam {
struct display_mode_t {
  DWORD width, height, bits, frequency;
};
// Back to a 1024x768 32-bit 60 Hz desktop with the usual modes, switches allowed, nothing counted.
void Restore();
// Also makes it the current mode and adds it to the list when missing.
void SetDesktop(const display_mode_t& _mode);
void SetModes(const std::vector<display_mode_t>& _modes);
void RefuseSwitches(bool _refuse);
display_mode_t CurrentMode();
// Successful ChangeDisplaySettingsA calls, restores included.
int SwitchCount();
int OpenDeviceContexts();
}  // namespace win32_display_seam
