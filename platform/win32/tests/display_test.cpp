/*
 * Checks the display calls against a simulated screen whose desktop, mode list and refusals are
 * set through win32_display_seam. A switch must show in the screen metrics and the current
 * settings, a refused one must leave them alone, and a null mode must bring the desktop back.
 * Device contexts are tested for their pairing with a window. The last test creates headless
 * windows and records which of them are told of a new mode.
 */
#include "win32/display_api.h"

#include <gtest/gtest.h>

#include <vector>

#include "win32/window_api.h"

namespace {

// The screen state is shared by the process, so it is restored on both sides of a test: neither an
// earlier test nor a failed assertion can leave a mode or a refusal behind.
class Display : public ::testing::Test {
 protected:
  void SetUp() override { win32_display_seam::Restore(); }
  void TearDown() override { win32_display_seam::Restore(); }

  static DEVMODEA Request(DWORD _width, DWORD _height, DWORD _bits, DWORD _frequency) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    // dmFields says which members count. A frequency of 0 leaves its flag out, so the request
    // matches at whatever frequency the mode has.
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | (_frequency ? DM_DISPLAYFREQUENCY : 0);
    mode.dmBitsPerPel = _bits;
    mode.dmPelsWidth = _width;
    mode.dmPelsHeight = _height;
    mode.dmDisplayFrequency = _frequency;
    return mode;
  }
};

TEST_F(Display, SwitchesAmongItsModesAndRestoresTheDesktop) {
  win32_display_seam::SetDesktop({640, 480, 32, 60});
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  DEVMODEA mode = Request(1024, 768, 32, 75);
  ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  DEVMODEA current = {};
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
  // The structure went in zeroed, so this size was filled in by the call.
  EXPECT_EQ(current.dmSize, 156);
  EXPECT_EQ(current.dmDisplayFrequency, 75u);
  // The full-screen switch is temporary: the registry settings still give the 640 x 480 desktop.
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &current));
  EXPECT_EQ(current.dmPelsWidth, 640u);

  // In turn: a listed size at a frequency it does not have, a size that is not listed, and a
  // structure size 8 bytes short of 156, which is a bad parameter rather than a bad mode.
  struct {
    DEVMODEA mode;
    LONG result;
  } const refused[] = {
      {Request(1024, 768, 32, 85), DISP_CHANGE_BADMODE},
      {Request(1366, 768, 32, 0), DISP_CHANGE_BADMODE},
      {[] {
         DEVMODEA m = Request(800, 600, 32, 0);
         m.dmSize = 148;
         return m;
       }(),
       DISP_CHANGE_BADPARAM},
  };
  // Copied by value because the call takes a non-const pointer and the table is const.
  for (auto c : refused) EXPECT_EQ(ChangeDisplaySettingsA(&c.mode, CDS_FULLSCREEN), c.result) << c.mode.dmPelsWidth;
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);

  mode = Request(800, 600, 16, 0);  // any frequency
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(win32_display_seam::CurrentMode().bits, 16u);
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  // Counts the switches to 1024 x 768, to 800 x 600 and back to the desktop; the three refused
  // requests add nothing.
  EXPECT_EQ(win32_display_seam::SwitchCount(), 3);

  win32_display_seam::RefuseSwitches(true);
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
}

TEST_F(Display, ModesAreListedUntilTheEnd) {
  win32_display_seam::SetModes({{640, 480, 32, 60}, {800, 600, 16, 0}});
  DEVMODEA mode = {};
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 1, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 800u);
  EXPECT_EQ(mode.dmBitsPerPel, 16u);
  // Indexes start at 0, so 2 is just past the two modes; this false is what ends a caller's
  // listing loop.
  EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 2, &mode));
  EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 0, &mode));
}

TEST_F(Display, DeviceContextsAreReleasedOnceByTheirWindow) {
  // A made-up handle is enough, as the test only needs the same value to come back at release.
  HWND window = reinterpret_cast<HWND>(uintptr_t{0x10});
  HDC dc = GetDC(window);
  EXPECT_EQ(win32_display_seam::OpenDeviceContexts(), 1);
  // The wrong window must leave the context open, or the rightful release on the next line would
  // fail.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(ReleaseDC(window, dc), 0);
  EXPECT_EQ(win32_display_seam::OpenDeviceContexts(), 0);
}

// Windows tells its top-level windows of every new mode; the game's full-screen window follows the screen by it.
std::vector<std::pair<HWND, LPARAM>> g_display_changes;

// Window procedures are plain function pointers, so the record is a global. Changes to a depth
// other than 32 bits are passed on unrecorded.
LRESULT NoteDisplayChange(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  if (_message == WM_DISPLAYCHANGE && _wparam == 32) g_display_changes.emplace_back(_window, _lparam);
  return DefWindowProcA(_window, _message, _wparam, _lparam);
}

TEST_F(Display, EveryNewModeIsToldToTheTopLevelWindows) {
  win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &NoteDisplayChange;
  window_class.lpszClassName = "display change";
  ASSERT_NE(RegisterClassExA(&window_class), 0);
  HWND top = CreateWindowExA(0, "display change", "", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
  // For a pop-up the parent argument names an owner, so this window is still top-level; the
  // WS_CHILD one below is not and must hear nothing.
  HWND owned = CreateWindowExA(0, "display change", "", WS_POPUP, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "display change", "", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  g_display_changes.clear();

  DEVMODEA mode = Request(640, 480, 32, 0);
  ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  const LPARAM small = MAKELPARAM(640, 480);
  // No messages are pumped in this test, so both must have been delivered before the switch
  // returned.
  EXPECT_EQ(g_display_changes, (std::vector<std::pair<HWND, LPARAM>>{{top, small}, {owned, small}}));
  // The same mode again, a mode that is not there and a refused switch change nothing, and tell nothing.
  ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  DEVMODEA missing = Request(641, 480, 32, 0);
  EXPECT_EQ(ChangeDisplaySettingsA(&missing, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  win32_display_seam::RefuseSwitches(true);
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_FAILED);
  EXPECT_EQ(g_display_changes.size(), 2u);
  win32_display_seam::RefuseSwitches(false);
  ASSERT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  // Two windows told of two real changes; entry 2 is the first notice of the return to the 1024 x
  // 768 desktop.
  ASSERT_EQ(g_display_changes.size(), 4u);
  EXPECT_EQ(g_display_changes[2].second, MAKELPARAM(1024, 768));

  DestroyWindow(child);
  DestroyWindow(owned);
  DestroyWindow(top);
  // Comes after the windows are destroyed, since a class still in use cannot be unregistered.
  UnregisterClassA("display change", nullptr);
  win32_window_seam::SetMode(win32_window_seam::mode_e::automatic);
}

}  // namespace
