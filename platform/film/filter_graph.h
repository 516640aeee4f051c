// The filter graph the game plays its films with, reached through COM: CoCreateInstance(CLSID_FilterGraph) once
// RegisterFilterGraphClass has run. Films are not decoded: a graph renders a file only when it exists and a display
// is there, and such a film completes as soon as it runs.
#pragma once

#include <cstdint>

#include "win32/com_api.h"
#include "win32/window_api.h"

using OAHWND = intptr_t;
using LONG_PTR = intptr_t;

constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;
constexpr LONG EC_COMPLETE = 1;

constexpr HRESULT E_ABORT = MakeHresult(0x80004004u);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHresult(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHresult(0x80040218u);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHresult(0x80040227u);

inline constexpr GUID CLSID_FilterGraph = {
    0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IUnknown = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IGraphBuilder = {
    0x56a868a9, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IMediaControl = {
    0x56a868b1, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IMediaEventEx = {
    0x56a868c0, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID IID_IVideoWindow = {0x56a868b4, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

struct IGraphBuilder : IUnknown {
  virtual HRESULT RenderFile(const char16_t* _file, const char16_t* _play_list) = 0;

 protected:
  ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Stop() = 0;

 protected:
  ~IMediaControl() = default;
};

struct IMediaEventEx : IUnknown {
  // E_ABORT when no event comes within _timeout_ms.
  virtual HRESULT GetEvent(LONG* _code, LONG_PTR* _param1, LONG_PTR* _param2, LONG _timeout_ms) = 0;
  virtual HRESULT FreeEventParams(LONG _code, LONG_PTR _param1, LONG_PTR _param2) = 0;
  // Each new event posts _message (lParam = _instance) to the window; a null window stops that.
  virtual HRESULT SetNotifyWindow(OAHWND _window, LONG _message, LONG_PTR _instance) = 0;

 protected:
  ~IMediaEventEx() = default;
};

struct IVideoWindow : IUnknown {
  virtual HRESULT put_Owner(OAHWND _owner) = 0;
  virtual HRESULT put_WindowStyle(LONG _style) = 0;
  virtual HRESULT SetWindowPosition(LONG _left, LONG _top, LONG _width, LONG _height) = 0;
  virtual HRESULT put_MessageDrain(OAHWND _drain) = 0;
  virtual HRESULT put_FullScreenMode(LONG _mode) = 0;
  virtual HRESULT get_FullScreenMode(LONG* _mode) = 0;
  virtual HRESULT put_Visible(LONG _visible) = 0;
  virtual HRESULT NotifyOwnerMessage(OAHWND _window, LONG _message, LONG_PTR _wparam, LONG_PTR _lparam) = 0;

 protected:
  ~IVideoWindow() = default;
};

// Makes CLSID_FilterGraph known to CoCreateInstance; calling it again changes nothing.
void RegisterFilterGraphClass();

namespace film_graph_seam {
enum class graph_e {
  standard,  // the graph above
  test,      // renders any path; its film completes when CompleteTestFilms says so
  failing    // the class cannot be made: CoCreateInstance gives REGDB_E_CLASSNOTREG
};
void Use(graph_e _graph);
// Every running test film completes: EC_COMPLETE is queued and its notify window told.
void CompleteTestFilms();
// Graphs not yet released.
int LiveGraphs();
// What the newest live graph's video window was given, defaults when no graph lives.
struct video_t {
  HWND owner = nullptr;
  HWND drain = nullptr;
  LONG style = 0;
  LONG full_screen = OAFALSE;
  LONG left = 0, top = 0, width = 0, height = 0;
};
video_t Video();
}  // namespace film_graph_seam
