/*
 * Plays a film through a DirectShow filter graph and sorts the window messages that arrive
 * meanwhile. Open builds the graph, ties its video to a window and starts it; the graph then
 * announces its events to that window, whose procedure is expected to call TakeEvents and, at the
 * end, Close. Close must follow a failed Open as well, since the interfaces got so far are still
 * held.
 */
#include "shell/film_graph.h"

#include "crt/codepage.h"

namespace {

template <typename interface_t>
void ReleaseAndClear(interface_t** _pointer) {
  // The null left behind lets Close run again, or after an Open that got only some of the
  // interfaces.
  if (*_pointer) (*_pointer)->Release();
  *_pointer = nullptr;
}

OAHWND Handle(HWND _window) { return reinterpret_cast<OAHWND>(_window); }

}  // namespace

namespace {

enum class film_input_e { other, stop, swallowed };

film_input_e FilmInput(UINT _message, WPARAM _wparam) {
  switch (_message) {
    // Return pressed with Alt arrives as WM_SYSKEYDOWN and stops the film too.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return _wparam == VK_ESCAPE || _wparam == VK_SPACE || _wparam == VK_RETURN ? film_input_e::stop
                                                                                 : film_input_e::swallowed;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      return film_input_e::stop;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      return film_input_e::swallowed;
    case WM_SYSCOMMAND:
      return (_wparam & 0xFFF0) == SC_SCREENSAVE || (_wparam & 0xFFF0) == SC_MONITORPOWER ? film_input_e::swallowed
                                                                                          : film_input_e::other;
    default:
      return film_input_e::other;
  }
}

}  // namespace

bool TakeFilmInput(HWND _window, UINT _message, WPARAM _wparam, void (*_stop)(HWND)) {
  const film_input_e input = FilmInput(_message, _wparam);
  if (input == film_input_e::stop) _stop(_window);
  return input != film_input_e::other;
}

bool film_graph_t::Open(const char* _path, HWND _window, bool _place) {
  RegisterFilterGraphClass();
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))))
    return false;
  // A path that does not fit is refused rather than cut.
  char16_t path[260];
  // The length -1 converts the terminator as well, so at most 259 characters fit; a longer path
  // makes the call return 0.
  if (!_path || !MultiByteToWideChar(CP_ACP, 0, _path, -1, path, 260)) return false;
  if (FAILED(graph->RenderFile(path, nullptr))) return false;
  if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) ||
      FAILED(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events))) ||
      FAILED(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))))
    return false;
  video->put_Owner(Handle(_window));
  video->put_WindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  if (_place) Place(_window);
  // The video window passes its mouse and keyboard messages on to _window; without this the keys
  // that stop a film would not get there.
  video->put_MessageDrain(Handle(_window));
  video->put_FullScreenMode(OATRUE);
  // Set before Run, so that even a very short film has its completion announced.
  if (FAILED(events->SetNotifyWindow(Handle(_window), k_film_events, 0))) return false;
  return SUCCEEDED(control->Run());
}

void film_graph_t::Close(bool _detach) {
  if (control) control->Stop();
  if (_detach && events) events->SetNotifyWindow(0, 0, 0);
  if (video) {
    if (_detach) video->put_Visible(OAFALSE);
    // The owner is taken away before the release, because an owned video window goes on sending
    // messages to its owner.
    video->put_Owner(0);
  }
  ReleaseAndClear(&events);
  ReleaseAndClear(&control);
  ReleaseAndClear(&video);
  ReleaseAndClear(&graph);
}

bool film_graph_t::TakeEvents() {
  // A notice may still be in the queue after Close has released the interface.
  if (!events) return false;
  bool complete = false;
  LONG code;
  LONG_PTR param1, param2;
  // A timeout of 0 never waits: the loop ends when the queue is empty. One notice can stand for
  // several events, and each event's parameters must be freed.
  while (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
    events->FreeEventParams(code, param1, param2);
    if (code == EC_COMPLETE) complete = true;
  }
  return complete;
}

void film_graph_t::Place(HWND _window) {
  RECT client{};
  GetClientRect(_window, &client);
  video->SetWindowPosition(client.left, client.top, client.right, client.bottom);
}
