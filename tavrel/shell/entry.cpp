/*
 * Runs the program from its entry to its exit code. WinMain sets up the process, creates the
 * window, may play the intro film, then sends the start message and, whenever the message queue is
 * empty, a tick. GameWindowProc turns those messages into making, ticking and deleting the
 * application and its states, which are shared through the globals below, and gathers input into
 * the application's input record. A normal end goes through DestroyWindow: WM_DESTROY deletes the
 * game and posts the WM_QUIT that stops the loop. An exception caught in WinMain goes to ShowError
 * and gives status 1.
 */
#include "shell/entry.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/archive_access.h"
#include "core/file_error.h"
#include "crt/file_io.h"
#include "film/outside_player.h"
#include "shell/application.h"
#include "shell/state_game.h"
#include "win32/display_api.h"
#include "win32/time_api.h"
#include "world/class_id.h"

HINSTANCE g_instance = nullptr;
uint32_t g_start_stamp = 0;
bool g_skip_films = false;
bool g_quit_on_destroy = true;
bool g_window_active = false;
application_c* g_game_application = nullptr;
state_game_c* g_playing_state = nullptr;
app_state_c* g_menu_state = nullptr;

namespace {

constexpr const char* k_archive_name = "data.rlx";
constexpr const char* k_skip_films_word = "skipmovies";
constexpr const char* k_mission_word = "mission ";
constexpr int k_game_icon = 102;
constexpr int k_queue_size = app_input_t::k_queue_size;

// Read once, by StartGame, so both must be set before the start message; a null maker leaves its
// state pointer null.
level_maker_f g_level_maker = nullptr;
state_maker_f g_menu_maker = nullptr;
std::string g_program_path;

// glibc's bad_alloc names itself "std::bad_alloc".
class bad_allocation_c : public std::bad_alloc {
 public:
  // WinMain's std::exception handler puts this text in the error box.
  const char* what() const noexcept override { return "bad allocation"; }
};

// Anything of that name, a folder or a file we may not read included; not a link that leads nowhere.
bool ArchiveExists() {
  // Called while WinMain handles a file_error_c; the overload with an error code does not throw,
  // so a failing query cannot replace that error with another.
  std::error_code error;
  return std::filesystem::exists(crt_host_path(k_archive_name), error);
}

void MakeProgramFolderCurrent() {
  std::string path = g_program_path;
  if (path.empty()) {
    char own[4096];
    GetModuleFileNameA(nullptr, own, sizeof own);
    path = own;
  }
  // The cut keeps the separator: "/opt/game/run" gives "/opt/game/" and "/run" gives "/" rather
  // than an empty path. A path without a separator leaves the current directory alone.
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return;
  crt_chdir(path.substr(0, slash + 1).c_str());
}

// The states go before the application, so their destructors can still reach it through its
// global. Each pointer is cleared after its delete, which makes a second call harmless:
// k_message_delete may be followed by WM_DESTROY.
void DeleteGame() {
  delete g_playing_state;
  g_playing_state = nullptr;
  delete g_menu_state;
  g_menu_state = nullptr;
  delete g_game_application;
  g_game_application = nullptr;
}

void StartGame(HWND _window, const char* _command_line) {
  // Made before the states, so that their makers find the application in the global.
  g_game_application = new application_c({g_instance, _window, true});
  application_c& application = *g_game_application;
  application.ClearScreen();
  if (g_level_maker) g_playing_state = g_level_maker(MakeClassId("level"));
  if (g_menu_maker) g_menu_state = g_menu_maker(MakeClassId("menu"));

  // Everything after the word goes to the level unparsed: "skipmovies mission m01" passes "m01",
  // while "mission m01 skipmovies" passes "m01 skipmovies".
  const char* mission = _command_line ? std::strstr(_command_line, k_mission_word) : nullptr;
  if (mission) {
    // Widens char by char, which is right only while the default name is plain ASCII.
    const std::u16string name(k_default_player, k_default_player + std::strlen(k_default_player));
    application.profiles.AddPlayer(name.c_str());
    application.SwitchState(MakeClassId("level"), mission + std::strlen(k_mission_word));
  } else {
    application.SwitchState(MakeClassId("menu"), _command_line ? _command_line : "");
  }
  // A WM_ACTIVATEAPP that came before the application existed could only set the flag, so the
  // pause state is brought into line here.
  application.SetPaused(!g_window_active);
}

// The signals that end a run (kill, timeout, Ctrl+C, a closed terminal). Their handler only notes the signal;
// the main loop turns it into the game's own quit. One that comes while that quit runs (a save or a state's
// leave that hangs) ends the process at once, as the signal does by default.
constexpr int k_end_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t k_end_signal_count = sizeof k_end_signals / sizeof k_end_signals[0];
// 0, the signal to act on, or k_quit_under_way. Lock-free, so a handler may run on any thread, the audio
// workers' too.
constexpr int k_quit_under_way = -1;
std::atomic<int> g_end_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may use only lock-free atomics");

void NoteEndSignal(int _signal) {
  // The exchange stores the signal only over 0; otherwise it puts the value found into noted. A
  // second signal before the loop reacts therefore changes nothing, and only one that finds
  // k_quit_under_way goes on to the default action.
  int noted = 0;
  if (g_end_signal.compare_exchange_strong(noted, _signal) || noted != k_quit_under_way) return;
  // The default action has to be back before the raise, or the raised signal would enter this
  // handler again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(_signal, &fallback, nullptr);
  raise(_signal);  // delivered as the handler returns
}

// Installed before anything starts SDL, which then leaves them alone (it takes only signals nobody handles, and
// headless nothing would pump the quit event it makes of them). The handlers found come back at the end; a signal
// found ignored (nohup) stays ignored.
class end_signals_c {
 public:
  end_signals_c() {
    // A previous run in the same process may have left k_quit_under_way here, which would make the
    // first signal of this run fatal. Cleared before any handler is installed.
    g_end_signal = 0;
    struct sigaction ours {};
    ours.sa_handler = NoteEndSignal;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;  // reads and writes under way go on
    for (size_t i = 0; i < k_end_signal_count; ++i) {
      // The first call only asks for the present handler; the second replaces it unless it is
      // SIG_IGN. installed_ is true only where ours went in, so the destructor puts back just
      // those.
      installed_[i] = sigaction(k_end_signals[i], nullptr, &found_[i]) == 0 && found_[i].sa_handler != SIG_IGN &&
                      sigaction(k_end_signals[i], &ours, nullptr) == 0;
    }
  }
  ~end_signals_c() {
    for (size_t i = 0; i < k_end_signal_count; ++i)
      if (installed_[i]) sigaction(k_end_signals[i], &found_[i], nullptr);
  }
  end_signals_c(const end_signals_c&) = delete;
  end_signals_c& operator=(const end_signals_c&) = delete;

 private:
  struct sigaction found_[k_end_signal_count] {};
  bool installed_[k_end_signal_count] = {};
};

// An ending signal quits as the game does: the settings saved, the state left, then the window's end (the states,
// the application and its profiler's report) and WM_QUIT.
void QuitOnSignal(HWND _window) {
  // Set before the quit starts, so that a signal during the save already takes the fatal path in
  // NoteEndSignal.
  g_end_signal = k_quit_under_way;
  // A game that is already quitting is not told to quit a second time.
  if (g_game_application && g_game_application->GetRunState() != application_c::quitting) g_game_application->Quit();
  // Destroying the window normally posts WM_QUIT from WM_DESTROY. When it fails that message never
  // comes, so the quit is posted here, or the loop would keep ticking.
  if (!DestroyWindow(_window)) PostQuitMessage(0);
}

// Uses g_game_application unchecked; TakeInput calls it only when there is one.
void MouseButton(bool& _changed, bool& _down, bool _pressed) {
  app_input_t& input = g_game_application->input;
  input.mouse_event = input.button_changed = _changed = true;
  _down = _pressed;
}

// The input messages; false for any other.
bool TakeInput(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  // Null before the start message and after DeleteGame. Input messages still count as taken then,
  // but are dropped.
  app_input_t* input = g_game_application ? &g_game_application->input : nullptr;
  switch (_message) {
    case WM_MOUSEMOVE: {
      if (!input) return true;
      RECT client{};
      GetClientRect(_window, &client);
      const float width = float(client.right - client.left), height = float(client.bottom - client.top);
      // Positions are stored as fractions of the client area: x 400 in a window 800 wide gives
      // 0.5.
      input->mouse_x = float(LOWORD(uintptr_t(_lparam))) / width;
      input->mouse_y = float(HIWORD(uintptr_t(_lparam))) / height;
      input->mouse_event = input->mouse_moved = true;
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (input) MouseButton(input->left_changed, input->left_down, _message == WM_LBUTTONDOWN);
      return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      if (input) MouseButton(input->right_changed, input->right_down, _message == WM_RBUTTONDOWN);
      return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (input) MouseButton(input->middle_changed, input->middle_down, _message == WM_MBUTTONDOWN);
      return true;
    case WM_MOUSEWHEEL: {
      if (!input) return true;
      // The high word is a signed delta of 120 per notch, so it must pass through int16_t: 120
      // gives 1 and -240 gives -2.
      const float notches = float(int16_t(HIWORD(_wparam))) * 0.008333334f;
      // Turns add up while wheel_moved stays set; the first turn after it was cleared overwrites
      // the old sum.
      if (input->wheel_moved) {
        input->wheel += notches;
      } else {
        input->wheel = notches;
        input->mouse_event = input->wheel_moved = true;
      }
      return true;
    }
    case WM_KEYDOWN:
      // With a full queue the press is dropped whole, key_down included.
      if (!input || input->key_count >= k_queue_size) return true;
      // The low 16 bits of lParam are the repeat count and bit 30 says the key was already down:
      // 0x40000001 gives count 1 and flag 1.
      input->keys[input->key_count++] = {int32_t(_wparam), int32_t(_lparam & 0xFFFF), uint8_t((_lparam >> 30) & 1)};
      if (_wparam < 256) input->key_down[_wparam] = true;
      return true;
    case WM_KEYUP:
      if (!input) return true;
      // Unlike a press, a release that finds its queue full still clears key_down below, so the
      // key does not stay held.
      if (input->release_count < k_queue_size) input->releases[input->release_count++] = uint32_t(_wparam);
      if (_wparam < 256) input->key_down[_wparam] = false;
      return true;
    default:
      return false;
  }
}

void ShowError(HWND _window, const std::string& _text, const char* _caption) {
  std::fputs(_text.c_str(), stderr);
  std::fflush(stderr);
  // Cleared before DestroyWindow, so that WM_DESTROY deletes the game without posting WM_QUIT; a
  // pending quit would end the message box's own loop. The quit is posted once the box is closed.
  g_quit_on_destroy = false;
  if (_window) DestroyWindow(_window);
  MessageBoxA(nullptr, _text.c_str(), _caption, k_error_box_type);
  PostQuitMessage(0);
}

}  // namespace

void SetStateMakers(level_maker_f _level, state_maker_f _menu) {
  g_level_maker = _level;
  g_menu_maker = _menu;
}

void ThrowBadAlloc() { throw bad_allocation_c(); }

HWND CreateGameWindow(HINSTANCE _instance) {
  WNDCLASSEXA type{};
  type.cbSize = sizeof type;
  type.style = CS_CLASSDC;
  type.lpfnWndProc = GameWindowProc;
  type.hInstance = _instance;
  // The icon's resource number travels in the pointer argument, as MAKEINTRESOURCE does it.
  type.hIcon = LoadIconA(_instance, reinterpret_cast<const char*>(uintptr_t{k_game_icon}));
  type.lpszClassName = k_game_window_class;
  if (!RegisterClassExA(&type)) throw std::runtime_error("Unable to register window class!");
  // Messages reach GameWindowProc before this call returns, while g_game_application is still
  // null.
  HWND window = CreateWindowExA(0, k_game_window_class, "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                _instance, nullptr);
  if (!window) throw std::runtime_error("Unable to create main application window!");
  return window;
}

int WinMain(HINSTANCE _instance, HINSTANCE, char* _command_line, int _show) {
  g_instance = _instance;
  // The process runs the entry once; tests run it again and again.
  g_skip_films = false;
  g_quit_on_destroy = true;
  g_window_active = false;
  const std::new_handler previous = std::set_new_handler(ThrowBadAlloc);
  const end_signals_c signals;
  std::unique_ptr<archive_access_c> archive;
  // Declared outside the try so that the handlers can destroy the window; still null when the
  // failure came before its creation.
  HWND window = nullptr;
  int status = 0;
  const char* line = _command_line ? _command_line : "";
  try {
    try {
      // When the handler below rethrows, the outer file_error_c handler shows the error with its
      // path.
      archive = std::make_unique<archive_access_c>(k_archive_name);
    } catch (const file_error_c&) {
      // Without the archive every file comes from the disk; one that is there but does not open is named.
      if (ArchiveExists()) throw;
    }
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    g_start_stamp = uint32_t(counter.QuadPart);
    MakeProgramFolderCurrent();

    window = CreateGameWindow(_instance);
    ShowWindow(window, _show);
    UpdateWindow(window);
    SetForegroundWindow(window);
    SetFocus(window);

    const bool skip = std::strstr(line, k_skip_films_word) != nullptr;
    if (skip) g_skip_films = true;
    // A mission start skips the intro too, but without setting g_skip_films.
    if (!skip && !std::strstr(line, k_mission_word)) {
      play(k_intro_film, window);
      SetForegroundWindow(window);
    }
    // SendMessageA returns only after StartGame has run, so the first tick finds the application
    // made. The command line may be null here; StartGame checks it.
    SendMessageA(window, k_message_start, 0, reinterpret_cast<LPARAM>(_command_line));

    MSG message{};
    for (bool running = true; running;) {
      // The queue is emptied before each tick, so a tick sees all input that was waiting. The
      // break leaves only this inner loop; running ends the outer one.
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          running = false;
          break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      if (!running) break;
      // The quit runs here because saving and deleting are not allowed in a signal handler. The
      // test is for positive values: k_quit_under_way is negative and must not start the quit
      // again.
      if (g_end_signal > 0)
        QuitOnSignal(window);
      else
        SendMessageA(window, k_message_tick, 0, 0);
    }
  } catch (const file_error_c& _error) {
    ShowError(window,
              std::string(k_product_name) + " critical error: " + _error.what() + ", file path: \"" +
                  _error.GetPath().GetData() + "\"\n",
              "File Exception");
    status = 1;
  } catch (const std::exception& _error) {
    ShowError(window, std::string(k_product_name) + " critical error: " + _error.what() + "\n", "Exception");
    status = 1;
  }
  archive.reset();
  // Done after errors too: a class left registered would make RegisterClassExA fail in the next
  // run within the same process.
  UnregisterClassA(k_game_window_class, _instance);
  std::set_new_handler(previous);
  return status;
}

LRESULT GameWindowProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  if (TakeInput(_window, _message, _wparam, _lparam)) return 0;
  switch (_message) {
    case k_message_start:
      StartGame(_window, reinterpret_cast<const char*>(_lparam));
      return 0;
    case k_message_tick:
      if (!g_game_application) return 0;
      g_game_application->Tick();
      // The window is destroyed only after Tick has returned, because WM_DESTROY deletes the
      // application whose method was running.
      if (g_game_application->GetRunState() == application_c::quitting) DestroyWindow(_window);
      return 0;
    case k_message_delete:
      DeleteGame();
      return 0;
    case WM_DESTROY:
      DeleteGame();
      if (g_quit_on_destroy) PostQuitMessage(0);
      return 0;
    case WM_ACTIVATEAPP:
      // wParam is 1 when the program becomes the active one; losing the focus pauses the game.
      g_window_active = _wparam == 1;
      if (g_game_application) g_game_application->SetPaused(!g_window_active);
      return 0;
    case WM_SETCURSOR:
      if (!g_window_active) return DefWindowProcA(_window, _message, _wparam, _lparam);
      // Applies the current cursor again; TRUE tells the system that the cursor is set, so it does
      // not put the class cursor in its place.
      if (g_game_application) g_game_application->SetCursor(g_game_application->GetCursorIndex());
      return TRUE;
    case WM_ERASEBKGND:
      return 0;
    case WM_DISPLAYCHANGE:
      // lParam holds the new screen size, width in the low word: 0x03000400 makes the window 1024
      // by 768.
      MoveWindow(_window, 0, 0, LOWORD(uintptr_t(_lparam)), HIWORD(uintptr_t(_lparam)), FALSE);
      return DefWindowProcA(_window, _message, _wparam, _lparam);
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off. Answering 0
      // keeps the screen saver and the monitor's power saving from starting during play.
      if ((_wparam & 0xFFF0) == SC_SCREENSAVE || (_wparam & 0xFFF0) == SC_MONITORPOWER) return 0;
      return DefWindowProcA(_window, _message, _wparam, _lparam);
    default:
      return DefWindowProcA(_window, _message, _wparam, _lparam);
  }
}

namespace entry_seam {
// Null becomes an empty path, on which MakeProgramFolderCurrent asks the system for the program's
// own path.
void SetProgramPath(const char* _path) { g_program_path = _path ? _path : ""; }
}  // namespace entry_seam
