// One film's filter graph and the steps both film players take with it.
#pragma once

#include "film/filter_graph.h"
#include "win32/window_api.h"

// The film window's private messages: open the film in lParam, close it, the graph has events.
constexpr UINT k_film_open = WM_USER + 1;
constexpr UINT k_film_close = WM_USER + 2;
constexpr UINT k_film_events = WM_USER + 3;

// The input a film takes: Escape, Space, Return and button presses call _stop, other keys, button releases and the
// screen saver are swallowed. False for anything else.
bool TakeFilmInput(HWND _window, UINT _message, WPARAM _wparam, void (*_stop)(HWND));

struct film_graph_t {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaEventEx* events = nullptr;
  IVideoWindow* video = nullptr;

  // Builds the graph for the file and runs it full screen in _window, its events noticed by k_film_events; with
  // _place the video also takes the window's client rectangle. Stops at the first failing step; what was got before
  // stays for Close.
  bool Open(const char* _path, HWND _window, bool _place);
  // Stops the film and releases every interface held; _detach first ends the notices and hides the video.
  void Close(bool _detach);
  // Takes every pending event; true when one said the film completed.
  bool TakeEvents();
  // The video on the window's client rectangle.
  void Place(HWND _window);
};
