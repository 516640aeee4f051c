/*
 * Keeps windows, classes, input state and one message queue in a single state_t behind a recursive
 * mutex, and does the work of the Windows window manager with SDL windows or with none. Scripted
 * input goes through PostInput, which updates the key and mouse state and queues a message;
 * PeekMessageA and GetMessageA take it out, and DispatchMessageA hands it to the window's
 * procedure by way of SendMessageA. Polls that find nothing are counted, and that count drives the
 * script and its clock. SendMessageA lets go of its own lock before a procedure runs.
 */
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "win32/clock.h"
#include "win32/clock_local.h"
#include "win32/window_api.h"
#include "win32/window_local.h"

// What an HWND points to. CreateWindowExA fills the members up to rect by position, so their order
// has to match the list there.
struct window_handle_t {
  std::string class_name;
  std::string title;
  WNDPROC procedure;
  DWORD style, ex_style;
  HWND owner;
  RECT rect;
  bool visible = false;
  bool topmost = false;
  intptr_t user_data = 0;
  void* sdl = nullptr;
};

namespace {

using namespace win32_window_detail;

struct class_t {
  WNDPROC procedure;
  UINT style;
};

// An input script line: before the n-th time the queue is found empty, post this.
struct scripted_t {
  // The first empty poll is number 1, as PeekMessageA counts before it runs the script.
  int empty_count;
  std::string event;
  std::vector<std::string> args;
};

struct state_t {
  std::recursive_mutex mutex;  // procedures may post while a message is taken
  std::condition_variable_any posted;
  std::map<std::string, class_t> classes;  // names folded
  // Owns the windows; a handle is valid as long as it is in this list.
  std::vector<window_handle_t*> windows;   // creation order
  std::deque<MSG> queue;
  win32_window_seam::mode_e mode = win32_window_seam::mode_e::automatic;
  HWND focus = nullptr;
  // Indexed by virtual key code; the mouse buttons are kept under their VK codes as well.
  bool keys[256] = {};
  int mouse_dx = 0, mouse_dy = 0, wheel = 0;
  int mouse_x = 0, mouse_y = 0;  // where the last mouse message put the pointer
  int empty_count = 0;
  std::vector<scripted_t> script;
  bool script_read = false;
  uint32_t frame_ms = 0;  // the script's "frame_ms": a manual clock moves this far per empty queue
  // Remembers that the program is in front, so a headless SetForegroundWindow sends WM_ACTIVATEAPP
  // just on the change.
  bool app_active = false;
  void (*grab_hook)(const char*) = nullptr;
};

// The clock of a script with "frame_ms"; the shared clock it drives is made first, so it outlives this one.
std::unique_ptr<manual_clock_c>& ScriptClock() {
  (void)win32_clock_detail::Shared();
  static std::unique_ptr<manual_clock_c> clock;
  return clock;
}

state_t& State() {
  static state_t state;
  return state;
}

std::string Fold(const char* _text) {
  std::string out = _text ? _text : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Compares pointers without reading through them, so a handle whose window is already deleted just
// gives false. The caller holds the mutex.
bool Known(state_t& _state, HWND _window) {
  return _window && std::find(_state.windows.begin(), _state.windows.end(), _window) != _state.windows.end();
}

// Settles automatic mode at its first call and keeps the result: SDL video started later does not
// turn a headless run into a windowed one. In SDL mode the video state is asked again at each
// call.
bool UseSdl(state_t& _state) {
  using win32_window_seam::mode_e;
  if (_state.mode == mode_e::automatic) {
    const char* headless = std::getenv("TAVREL_HEADLESS");
    _state.mode = (headless && *headless) || !SdlVideoStarted() ? mode_e::headless : mode_e::sdl;
  }
  return _state.mode == mode_e::sdl && SdlVideoStarted();
}

// Reads the file named by the environment once until Reset. A script clock is made only when
// frame_ms is not 0 and no manual clock is in use yet.
void ReadScript(state_t& _state) {
  if (_state.script_read) return;
  _state.script_read = true;
  const char* path = std::getenv("TAVREL_INPUT_SCRIPT");
  if (!path || !*path) return;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "[%s] Cannot read the input script\n", path);
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    scripted_t event;
    // A line reads as count, event, arguments: "5 key_down 0x1B" gives 5, key_down and one
    // argument. Lines that do not start with a number are passed over, and so are those whose
    // second word starts with #.
    if (!(words >> event.empty_count >> event.event) || event.event[0] == '#') continue;
    for (std::string arg; words >> arg;) event.args.push_back(arg);
    // A setting for the whole run, not an event: its count is read but not used, and the last such
    // line wins.
    if (event.event == "frame_ms") {
      _state.frame_ms = event.args.empty() ? 0 : static_cast<uint32_t>(std::strtoul(event.args[0].c_str(), nullptr, 0));
      continue;
    }
    _state.script.push_back(std::move(event));
  }
  // Scripted runs repeat: the game's clocks follow the script from the first window on.
  if (_state.frame_ms && !ScriptClock() && !win32_clock::IsManual()) ScriptClock() = std::make_unique<manual_clock_c>();
}

// Base 0 takes decimal, 0x hexadecimal and leading-0 octal, so 0x10 is 16 and 010 is 8. A missing
// argument counts as 0.
long Arg(const scripted_t& _event, size_t _index) {
  return _index < _event.args.size() ? std::strtol(_event.args[_index].c_str(), nullptr, 0) : 0;
}

UINT ButtonMessage(const std::string& _button, bool _down) {
  if (_button == "right") return _down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  if (_button == "middle") return _down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  return _down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
}

// The window that takes scripted input: the first made that still exists.
void RunScript(state_t& _state) {
  ReadScript(_state);
  HWND target = _state.windows.empty() ? nullptr : _state.windows.front();
  for (const scripted_t& event : _state.script) {
    if (event.empty_count != _state.empty_count) continue;
    const std::string& e = event.event;
    if (e == "key_down" || e == "key_up") {
      const int key = static_cast<int>(Arg(event, 0)) & 0xFF;
      const bool down = e == "key_down";
      // Built before PostInput changes the key state. Bit 0 is a repeat count of 1, bit 30 tells
      // that the key was down before and bit 31 that it is released: a first press gives 1, a
      // repeated one 0x40000001, a release 0xC0000001.
      LPARAM bits = 1 | (KeyWasDown(key) ? 1 << 30 : 0) | (down ? 0 : static_cast<LPARAM>(3u << 30));
      PostInput(target, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(key), bits);
    } else if (e == "mouse_move") {
      PostInput(target, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<int>(Arg(event, 0)), static_cast<int>(Arg(event, 1))));
    } else if (e == "button_down" || e == "button_up") {
      PostInput(target, ButtonMessage(event.args.empty() ? "" : event.args[0], e == "button_down"), 0, 0);
    } else if (e == "wheel") {
      // The signed distance goes in the high 16 bits: with a WHEEL_DELTA of 120, an argument of -1
      // becomes 0xFF88 there, which reads back as -120.
      PostInput(target, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(Arg(event, 0) * WHEEL_DELTA)) << 16,
                0);
    } else if (e == "activate") {
      // Kept in step with the message so that a later SetForegroundWindow knows whether there is a
      // change to announce.
      _state.app_active = Arg(event, 0) == 1;
      PostMessageA(target, WM_ACTIVATEAPP, static_cast<WPARAM>(Arg(event, 0)), 0);
    } else if (e == "close") {
      PostMessageA(target, WM_CLOSE, 0, 0);
    } else if (e == "message") {
      // From WM_USER up the numbers are the program's own, whose parameters may be pointers: never made up here.
      const UINT number = static_cast<UINT>(Arg(event, 0));
      if (number >= WM_USER)
        std::fprintf(stderr, "Input script message %u refused: from %u up messages are the program's own\n", number,
                     static_cast<unsigned>(WM_USER));
      else
        PostMessageA(target, number, static_cast<WPARAM>(Arg(event, 1)), Arg(event, 2));
    } else if (e == "grab") {
      // The hook runs with the mutex held and in the middle of the walk over the script, so it
      // must not wait for a thread that needs the window state, nor call Reset, which empties the
      // list.
      if (_state.grab_hook && !event.args.empty()) _state.grab_hook(event.args[0].c_str());
    } else {
      std::fprintf(stderr, "Unknown input script event \"%s\"\n", e.c_str());
    }
  }
}

bool Matches(const MSG& _message, HWND _window, UINT _first, UINT _last) {
  if (_window && _message.hwnd != _window) return false;
  if (_first || _last) return _message.message >= _first && _message.message <= _last;
  return true;
}

// Hands out the oldest match and leaves the messages before it where they are. Without _remove the
// same message is found again next time.
bool Take(state_t& _state, MSG* _message, HWND _window, UINT _first, UINT _last, bool _remove) {
  for (auto it = _state.queue.begin(); it != _state.queue.end(); ++it) {
    // WM_QUIT belongs to no window, so a filtered loop takes it too.
    if (it->message != WM_QUIT && !Matches(*it, _window, _first, _last)) continue;
    *_message = *it;
    if (_remove) _state.queue.erase(it);
    return true;
  }
  return false;
}

void Post(state_t& _state, HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  _state.queue.push_back(MSG{_window, _message, _wparam, _lparam, 0, {0, 0}});
  _state.posted.notify_all();
}

}  // namespace

namespace win32_window_detail {

// Falls back to the oldest window when no SDL id fits, and to null when there is no window.
HWND WindowOfSdl(uint32_t _sdl_id) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  for (HWND window : state.windows)
    if (window->sdl && SdlWindowId(window->sdl) == _sdl_id) return window;
  return state.windows.empty() ? nullptr : state.windows.front();
}

void* SdlWindowOf(HWND _window) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return Known(state, _window) ? _window->sdl : nullptr;
}

bool KeyWasDown(int _virtual_key) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.keys[_virtual_key & 0xFF];
}

// Updates the state at once, ahead of the queue: IsKeyDown can tell of a press whose message has
// not been taken yet. Without a window the state still changes but nothing is queued.
void PostInput(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (_message == WM_KEYDOWN || _message == WM_SYSKEYDOWN) state.keys[_wparam & 0xFF] = true;
  if (_message == WM_KEYUP || _message == WM_SYSKEYUP) state.keys[_wparam & 0xFF] = false;
  if (_message == WM_MOUSEWHEEL) state.wheel += GET_WHEEL_DELTA_WPARAM(_wparam);
  if (_message == WM_LBUTTONDOWN || _message == WM_LBUTTONUP) state.keys[VK_LBUTTON] = _message == WM_LBUTTONDOWN;
  if (_message == WM_RBUTTONDOWN || _message == WM_RBUTTONUP) state.keys[VK_RBUTTON] = _message == WM_RBUTTONDOWN;
  if (_message == WM_MBUTTONDOWN || _message == WM_MBUTTONUP) state.keys[VK_MBUTTON] = _message == WM_MBUTTONDOWN;
  if (_message == WM_MOUSEMOVE) {
    const int x = GET_X_LPARAM(_lparam), y = GET_Y_LPARAM(_lparam);
    // Positions are turned into distances from the last one: moves to (100, 50) and then (90, 60),
    // from the start at (0, 0), leave sums of 90 and 60.
    state.mouse_dx += x - state.mouse_x;
    state.mouse_dy += y - state.mouse_y;
    state.mouse_x = x;
    state.mouse_y = y;
  }
  if (_window) Post(state, _window, _message, _wparam, _lparam);
}

void SendToTopLevelWindows(UINT _message, WPARAM _wparam, LPARAM _lparam) {
  std::vector<HWND> windows;
  {
    state_t& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    for (HWND window : state.windows)
      if (!(window->style & WS_CHILD)) windows.push_back(window);
  }
  // A procedure may destroy windows; SendMessageA passes over those that are gone.
  for (HWND window : windows) SendMessageA(window, _message, _wparam, _lparam);
}

}  // namespace win32_window_detail

ATOM RegisterClassExA(const WNDCLASSEXA* _class) {
  if (!_class || !_class->lpszClassName || !*_class->lpszClassName || !_class->lpfnWndProc) return 0;
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  const std::string name = Fold(_class->lpszClassName);
  if (state.classes.count(name)) return 0;
  state.classes[name] = class_t{_class->lpfnWndProc, _class->style};
  return static_cast<ATOM>(0xC000 + state.classes.size());
}

BOOL UnregisterClassA(const char* _name, HINSTANCE) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  const std::string name = Fold(_name);
  for (HWND window : state.windows)
    if (Fold(window->class_name.c_str()) == name) return FALSE;  // still in use
  return state.classes.erase(name) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD _ex_style, const char* _class, const char* _title, DWORD _style, int _x, int _y, int _width,
                     int _height, HWND _owner, HMENU, HINSTANCE, void*) {
  state_t& state = State();
  HWND window;
  {
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    auto found = state.classes.find(Fold(_class));
    if (found == state.classes.end()) return nullptr;
    // The procedure is copied from the class, so SetWindowLongPtrA can later replace it for this
    // window alone.
    window = new window_handle_t{_class,
                                 _title ? _title : "",
                                 found->second.procedure,
                                 _style,
                                 _ex_style,
                                 _owner,
                                 RECT{_x, _y, _x + _width, _y + _height}};
    window->topmost = (_ex_style & WS_EX_TOPMOST) != 0;
    window->visible = (_style & WS_VISIBLE) != 0;
    if (UseSdl(state)) {
      window->sdl = SdlCreateWindow(window->title.c_str(), _width, _height);
      if (!window->sdl) {
        delete window;
        return nullptr;
      }
    }
    state.windows.push_back(window);
    // In both modes, so that a scripted run's clock starts with the first window.
    ReadScript(state);
  }
  // Sent after the window is in the list, since SendMessageA ignores unknown handles, and outside
  // the lock. A procedure that answers -1 refuses the window.
  if (SendMessageA(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

// Sends both farewell messages while the window is still known, then looks it up again, because a
// procedure may have destroyed it in the meantime. Only after that is it taken out of the list and
// deleted.
BOOL DestroyWindow(HWND _window) {
  state_t& state = State();
  {
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (!Known(state, _window)) return FALSE;
  }
  SendMessageA(_window, WM_DESTROY, 0, 0);
  SendMessageA(_window, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!Known(state, _window)) return TRUE;  // destroyed from its own WM_DESTROY
  state.windows.erase(std::find(state.windows.begin(), state.windows.end(), _window));
  // Its waiting messages go too, so no loop takes a message for a deleted window. WM_QUIT has a
  // null window and stays.
  state.queue.erase(std::remove_if(state.queue.begin(), state.queue.end(),
                                   [&](const MSG& _message) { return _message.hwnd == _window; }),
                    state.queue.end());
  if (state.focus == _window) state.focus = nullptr;
  if (state.windows.empty()) state.app_active = false;  // a program without windows is not in front
  if (_window->sdl) SdlDestroyWindow(_window->sdl);
  delete _window;
  return TRUE;
}

BOOL IsWindow(HWND _window) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return Known(state, _window) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND _window, int _command) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!Known(state, _window)) return FALSE;
  const BOOL was = _window->visible ? TRUE : FALSE;
  _window->visible = _command != SW_HIDE;
  return was;
}

BOOL UpdateWindow(HWND _window) { return IsWindow(_window); }

BOOL SetForegroundWindow(HWND _window) {
  state_t& state = State();
  {
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (!Known(state, _window)) return FALSE;
    // With a display the window takes the input focus and SDL's focus events tell; headless, the program comes to
    // the front as Windows would do it.
    if (UseSdl(state)) {
      if (_window->sdl) SdlFocusWindow(_window->sdl);
      return TRUE;
    }
    if (state.app_active) return TRUE;
    // Set before the message goes out, so a procedure that calls SetForegroundWindow again does
    // not send a second one.
    state.app_active = true;
  }
  SendMessageA(_window, WM_ACTIVATEAPP, 1, 0);
  return TRUE;
}

// Records the window and sends no focus messages. Null clears the focus; an unknown window leaves
// it as it was and gives null.
HWND SetFocus(HWND _window) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  const HWND before = state.focus;
  if (_window && !Known(state, _window)) return nullptr;
  state.focus = _window;
  return before;
}

HWND GetFocus() {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.focus;
}

BOOL MoveWindow(HWND _window, int _x, int _y, int _width, int _height, BOOL) {
  return SetWindowPos(_window, nullptr, _x, _y, _width, _height, SWP_NOZORDER);
}

BOOL SetWindowPos(HWND _window, HWND _after, int _x, int _y, int _width, int _height, UINT _flags) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!Known(state, _window)) return FALSE;
  RECT& r = _window->rect;
  if (!(_flags & SWP_NOMOVE)) {
    // Right and bottom shift by the distance moved, so they must change before left and top: {10,
    // 20, 110, 70} moved to (50, 60) becomes {50, 60, 150, 110} and keeps its size.
    r.right += _x - r.left;
    r.bottom += _y - r.top;
    r.left = _x;
    r.top = _y;
  }
  if (!(_flags & SWP_NOSIZE)) {
    r.right = r.left + _width;
    r.bottom = r.top + _height;
  }
  if (!(_flags & SWP_NOZORDER)) {
    if (_after == HWND_TOPMOST) _window->topmost = true;
    if (_after == HWND_NOTOPMOST) _window->topmost = false;
  }
  return TRUE;
}

// The client area is the whole window, as no border or caption is taken off: {100, 50, 740, 530}
// gives {0, 0, 640, 480}.
BOOL GetClientRect(HWND _window, RECT* _rect) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!_rect || !Known(state, _window)) return FALSE;
  *_rect = RECT{0, 0, _window->rect.right - _window->rect.left, _window->rect.bottom - _window->rect.top};
  return TRUE;
}

int GetWindowTextA(HWND _window, char* _text, int _size) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!_text || _size <= 0) return 0;
  _text[0] = '\0';
  if (!Known(state, _window)) return 0;
  // One byte is kept for the terminator: a title of 10 characters in a buffer of 6 gives 5
  // characters and returns 5.
  const int length = std::min(static_cast<int>(_window->title.size()), _size - 1);
  std::memcpy(_text, _window->title.data(), static_cast<size_t>(length));
  _text[length] = '\0';
  return length;
}

intptr_t SetWindowLongPtrA(HWND _window, int _index, intptr_t _value) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!Known(state, _window)) return 0;
  intptr_t before = 0;
  // A null procedure is not stored, since SendMessageA calls the pointer without a check.
  if (_index == GWLP_WNDPROC && _value) {
    before = reinterpret_cast<intptr_t>(_window->procedure);
    _window->procedure = reinterpret_cast<WNDPROC>(_value);
  } else if (_index == GWLP_USERDATA) {
    before = _window->user_data;
    _window->user_data = _value;
  }
  return before;
}

intptr_t GetWindowLongPtrA(HWND _window, int _index) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (!Known(state, _window)) return 0;
  if (_index == GWLP_WNDPROC) return reinterpret_cast<intptr_t>(_window->procedure);
  if (_index == GWLP_USERDATA) return _window->user_data;
  return 0;
}

LRESULT CallWindowProcA(WNDPROC _procedure, HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  return _procedure ? _procedure(_window, _message, _wparam, _lparam) : 0;
}

LRESULT DefWindowProcA(HWND _window, UINT _message, WPARAM, LPARAM) {
  if (_message == WM_CLOSE) DestroyWindow(_window);
  return 0;
}

// Runs the procedure in the calling thread and gives its result. The pointer is copied under this
// lock, which is then released so that other threads can post while the procedure runs.
LRESULT SendMessageA(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  WNDPROC procedure;
  {
    state_t& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (!Known(state, _window)) return 0;
    procedure = _window->procedure;
  }
  return procedure(_window, _message, _wparam, _lparam);
}

BOOL PostMessageA(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  // A null window is allowed: such a message can be taken from the queue, but DispatchMessageA
  // drops it.
  if (_window && !Known(state, _window)) return FALSE;
  Post(state, _window, _message, _wparam, _lparam);
  return TRUE;
}

void PostQuitMessage(int _exit_code) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  Post(state, nullptr, WM_QUIT, static_cast<WPARAM>(_exit_code), 0);
}

// Tries the queue, and if nothing fits counts an empty poll, runs the script events due at that
// count, moves the script clock and tries once more. So an event scripted for this poll can be
// returned by the same call. A filter that matches nothing counts as an empty poll too, even with
// other messages waiting.
BOOL PeekMessageA(MSG* _message, HWND _window, UINT _first, UINT _last, UINT _remove) {
  if (!_message) return FALSE;
  state_t& state = State();
  std::unique_lock<std::recursive_mutex> lock(state.mutex);
  if (UseSdl(state)) SdlPump(0);
  const bool remove = (_remove & PM_REMOVE) != 0;
  if (Take(state, _message, _window, _first, _last, remove)) return TRUE;
  ++state.empty_count;
  RunScript(state);
  if (state.frame_ms && ScriptClock()) {
    const uint32_t step = state.frame_ms;
    lock.unlock();  // the clock's listeners and threads may post
    ScriptClock()->Advance(step);
    lock.lock();
  }
  return Take(state, _message, _window, _first, _last, remove) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* _message, HWND _window, UINT _first, UINT _last) {
  // -1 is the Windows answer for an error and is not FALSE, so loops must test for it apart from
  // WM_QUIT.
  if (!_message) return -1;
  state_t& state = State();
  std::unique_lock<std::recursive_mutex> lock(state.mutex);
  while (!PeekMessageA(_message, _window, _first, _last, PM_REMOVE)) {
    if (UseSdl(state)) {
      lock.unlock();
      SdlPump(10);
      lock.lock();
    } else {
      // Another thread's post wakes us; the input script is looked at now and then.
      state.posted.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
  return _message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* _message) { return _message && _message->message == WM_KEYDOWN ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* _message) {
  if (!_message || !_message->hwnd) return 0;
  return SendMessageA(_message->hwnd, _message->message, _message->wParam, _message->lParam);
}

int MessageBoxA(HWND, const char* _text, const char* _caption, UINT) {
  std::fprintf(stderr, "[%s] %s\n", _caption ? _caption : "Error", _text ? _text : "");
  std::fflush(stderr);
  return IDOK;
}

DWORD GetModuleFileNameA(HINSTANCE, char* _path, DWORD _size) {
  if (!_path || !_size) return 0;
  char own[4096];
  const ssize_t length = ::readlink("/proc/self/exe", own, sizeof own - 1);
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  const size_t kept = std::min<size_t>(n, _size - 1);
  std::memcpy(_path, own, kept);
  _path[kept] = '\0';
  // A cut path is reported by returning the full buffer size: 20 characters in a buffer of 10 keep
  // 9 and return 10, while a buffer of 21 returns 20.
  return static_cast<DWORD>(n > kept ? _size : kept);
}

HINSTANCE GetModuleHandleA(const char*) {
  static int s_module;
  return reinterpret_cast<HINSTANCE>(&s_module);
}

HICON LoadIconA(HINSTANCE, const char* _name) {
  static int s_application;
  return _name == IDI_APPLICATION ? reinterpret_cast<HICON>(&s_application) : nullptr;
}

namespace win32_input {

bool IsKeyDown(int _virtual_key) { return win32_window_detail::KeyWasDown(_virtual_key); }

// Gives the sums since the last call and starts again at 0; a null pointer skips that value, but
// it is cleared as well. The pointer position stays, so the next move is measured from it.
void TakeMouseMotion(int* _dx, int* _dy, int* _wheel) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (_dx) *_dx = state.mouse_dx;
  if (_dy) *_dy = state.mouse_dy;
  if (_wheel) *_wheel = state.wheel;
  state.mouse_dx = state.mouse_dy = state.wheel = 0;
}

}  // namespace win32_input

namespace win32_window_seam {

void SetMode(mode_e _mode) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.mode = _mode;
}

mode_e CurrentMode() {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  // Called for its effect: it settles automatic mode, so the answer is one that has been decided.
  UseSdl(state);
  return state.mode;
}

// Clears windows without sending them WM_DESTROY, and makes the next window or empty poll read the
// script again. The mode and the grab hook stay as they were set.
void Reset() {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  for (HWND window : state.windows) {
    if (window->sdl) SdlDestroyWindow(window->sdl);
    delete window;
  }
  state.windows.clear();
  state.classes.clear();
  state.queue.clear();
  state.focus = nullptr;
  std::fill(std::begin(state.keys), std::end(state.keys), false);
  state.mouse_dx = state.mouse_dy = state.wheel = 0;
  state.mouse_x = state.mouse_y = 0;
  state.empty_count = 0;
  state.script.clear();
  state.script_read = false;
  state.frame_ms = 0;
  state.app_active = false;
  ScriptClock().reset();
}

void SetGrabHook(void (*_hook)(const char*)) {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.grab_hook = _hook;
}

int EmptyQueueCount() {
  state_t& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.empty_count;
}

}  // namespace win32_window_seam
