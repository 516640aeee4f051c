/*
 * Checks the window layer: the message queue, window procedures, window and class facts, scripted
 * input and the translation of SDL events. Most work runs headless through a fixture whose window
 * uses RecordingProc, which logs what arrives, counts ticks and answers a few private messages.
 * Posted messages wait in the queue until a peek takes them and a dispatch runs the procedure,
 * while sent ones run it at once. The globals behind the procedure are shared by the tests and
 * cleared in SetUp. Input scripts are named by an environment variable, which has to be set before
 * the window layer is reset.
 */
#include "win32/window_api.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "offscreen_window.h"
#include "win32/clock.h"
#include "support.h"

namespace {

constexpr UINT WM_TICK = WM_USER + 2;

struct seen_t {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<seen_t> g_seen;
// Counts WM_TICK. When it reaches g_quit_after the window destroys itself; 0 means it does not,
// since the count is raised before it is compared.
int g_ticks = 0;
int g_quit_after = 0;

// Ticks and the two question messages return early and are not logged, so g_seen shows just the
// remaining traffic. Destroying the window posts the quit that ends RunGameLoop.
LRESULT RecordingProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  switch (_message) {
    case WM_TICK:
      if (++g_ticks == g_quit_after) DestroyWindow(_window);
      return 0;
    case WM_USER + 5:  // asks itself
      // Sends from inside a procedure, so the same function is entered again before this call
      // returns: 4 becomes 4 * 10 + 1 = 41.
      return SendMessageA(_window, WM_USER + 6, _wparam, 0) + 1;
    case WM_USER + 6:
      return static_cast<LRESULT>(_wparam) * 10;
    case WM_DESTROY:
      g_seen.push_back({_message, _wparam, _lparam});
      PostQuitMessage(0);
      return 0;
    default:
      g_seen.push_back({_message, _wparam, _lparam});
      return DefWindowProcA(_window, _message, _wparam, _lparam);
  }
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode first, then Reset, so the state built afterwards is headless. Reset must also forget
    // the classes of the test before, as a second registration of the same name returns 0.
    win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
    win32_window_seam::Reset();
    g_seen.clear();
    g_ticks = 0;
    g_quit_after = 0;
    WNDCLASSEXA type{};
    type.cbSize = sizeof type;
    type.style = CS_CLASSDC;
    type.lpfnWndProc = RecordingProc;
    type.lpszClassName = "Vellorin_GameWindowClass";
    ASSERT_NE(RegisterClassExA(&type), 0);
    // The class was registered with capitals and is found in lower case: class names ignore case.
    window_ = CreateWindowExA(0, "vellorin_gamewindowclass", "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                              640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    // Drops what creating the window sent, so that tests can index g_seen from 0.
    g_seen.clear();
  }
  void TearDown() override { win32_window_seam::Reset(); }

  // The game's loop: a tick whenever the queue is empty, until WM_QUIT.
  static int RunGameLoop(HWND _window) {
    MSG message;
    for (;;) {
      if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
        TranslateMessage(&message);
        DispatchMessageA(&message);
      } else {
        SendMessageA(_window, WM_TICK, 0, 0);
      }
    }
  }

  HWND window_ = nullptr;
};

TEST_F(Window, TheGameLoopQuitsAfterItsTicks) {
  g_quit_after = 25;
  EXPECT_EQ(RunGameLoop(window_), 0);
  EXPECT_EQ(g_ticks, 25);
  EXPECT_FALSE(IsWindow(window_));
  // Both messages are sent by DestroyWindow during the 25th tick; the ticks themselves are not
  // logged.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, WM_DESTROY);
  EXPECT_EQ(g_seen[1].message, WM_NCDESTROY);
}

TEST_F(Window, MessagesAndProcedures) {
  EXPECT_EQ(SendMessageA(window_, WM_USER + 5, 4, 0), 41);  // a procedure that sends to itself

  for (WPARAM i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageA(window_, WM_USER + 10, i, -static_cast<LPARAM>(i)));
  MSG message;
  // Looks without removing, so the loop below still has to find five messages, beginning with 0.
  EXPECT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  for (WPARAM i = 0; i < 5; ++i) {
    ASSERT_TRUE(PeekMessageA(&message, window_, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, i);
    EXPECT_EQ(message.lParam, -static_cast<LPARAM>(i));
  }
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

  // A replaced procedure answers until it is given back.
  static int s_replaced = 0;
  WNDPROC replacement = [](HWND, UINT _message, WPARAM, LPARAM) -> LRESULT {
    return _message == WM_USER ? ++s_replaced : 0;
  };
  const auto before =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(replacement)));
  // SetWindowLongPtrA returns the procedure it replaces, which is what the test hands back later
  // to restore it.
  EXPECT_EQ(before, &RecordingProc);
  EXPECT_EQ(SendMessageA(window_, WM_USER, 0, 0), 1);
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(before));
  EXPECT_EQ(SendMessageA(window_, WM_USER + 6, 3, 0), 30);

  // WM_CLOSE through the default procedure destroys the window and drops what was queued for it.
  PostMessageA(window_, WM_USER + 11, 0, 0);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window_));
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, WM_CLOSE);
  EXPECT_EQ(g_seen[1].message, WM_DESTROY);
  // The quit belongs to the thread and not to the window, so it outlives the window, while the
  // WM_USER + 11 posted before the close is gone.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  // A window that no longer exists answers 0, where RecordingProc would have answered 30.
  EXPECT_EQ(SendMessageA(window_, WM_USER + 6, 3, 0), 0);
  EXPECT_FALSE(PostMessageA(window_, WM_USER, 0, 0));
}

TEST_F(Window, AFilmLoopsQuitEndsOnlyThatLoop) {
  // The film loop runs inside a dispatched message and waits for its own quit.
  static int s_film_messages = 0;
  WNDPROC film = [](HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) -> LRESULT {
    // Everything but the film message goes on to RecordingProc, so ticks and the final destroy
    // behave as in the other tests.
    if (_message != WM_USER + 20) return RecordingProc(_window, _message, _wparam, _lparam);
    PostMessageA(_window, WM_USER + 21, 0, 0);
    // The quit is asked for before the loop starts, yet the messages already queued come first;
    // GetMessageA returns 0 once it reaches the quit and takes it off the queue.
    PostQuitMessage(0);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
      ++s_film_messages;
      DispatchMessageA(&message);
    }
    return 0;
  };
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(film));
  PostMessageA(window_, WM_USER + 20, 0, 0);
  PostMessageA(window_, WM_USER + 30, 0, 0);  // behind the film in the queue
  g_quit_after = 3;
  EXPECT_EQ(RunGameLoop(window_), 0);
  // WM_USER + 30 was queued before WM_USER + 21, so it runs first, although it was meant for the
  // outer loop.
  EXPECT_EQ(s_film_messages, 2);  // WM_USER + 30 and WM_USER + 21 ran inside the film loop
  // Had the film's quit reached the outer loop, that loop would have ended without a tick.
  EXPECT_EQ(g_ticks, 3);
}

TEST_F(Window, WindowFacts) {
  RECT client;
  ASSERT_TRUE(GetClientRect(window_, &client));
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  MoveWindow(window_, 10, 20, 800, 600, FALSE);
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right, 800);
  // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; the height
  // must still be 600.
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  GetClientRect(window_, &client);
  EXPECT_EQ(client.bottom, 600);
  // Returns the window that had the focus before, and there was none.
  EXPECT_EQ(SetFocus(window_), nullptr);
  EXPECT_EQ(GetFocus(), window_);

  WNDCLASSEXA type{};
  type.lpfnWndProc = DefWindowProcA;
  type.lpszClassName = "Video Window";
  ASSERT_NE(RegisterClassExA(&type), 0);
  EXPECT_EQ(RegisterClassExA(&type), 0);  // once only
  HWND film = CreateWindowExA(WS_EX_TOPMOST, "Video Window", "a film title longer than it needs to be", WS_POPUP, 0, 0,
                              1, 1, window_, nullptr, nullptr, nullptr);
  char title[8];
  // Eight bytes hold seven characters and the terminator, and the result counts the characters
  // without it.
  EXPECT_EQ(GetWindowTextA(film, title, sizeof title), 7);
  EXPECT_STREQ(title, "a film ");
  // A class cannot be removed while a window of it exists, so the film window has to go first.
  EXPECT_FALSE(UnregisterClassA("Video Window", nullptr));  // still in use
  DestroyWindow(film);
  EXPECT_TRUE(UnregisterClassA("video window", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "Video Window", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);

  char path[4096];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  EXPECT_GT(length, 0u);
  // Tied to the name of the test program: renaming that build target means changing this string.
  EXPECT_EQ(std::string(path).substr(std::string(path).rfind('/') + 1), "platform_win32_tests");
  char small[5];
  // When the path does not fit, the result is the buffer size, 5, and the buffer holds the first
  // four characters and a terminator.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(std::string(small), std::string(path).substr(0, 4));

  testing::internal::CaptureStderr();
  // Headless, the box does not wait for anyone: it prints caption and text to stderr and answers
  // IDOK.
  EXPECT_EQ(MessageBoxA(nullptr, "Bad local strings in line 3.", "Exception", 0x53010), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Exception] Bad local strings in line 3.\n");
}

// A scripted run plays the same with a display: the script's clock runs from the first window on, before any
// message is asked for, as it does headless.
TEST_F(Window, AScriptedClockStartsWithTheFirstWindowInBothModes) {
  const std::string script = test_support::ScratchDir() + "/clock.txt";
  test_support::WriteText(script, "0 frame_ms 20\n");
  // Set before either window is made, because the clock is expected to be manual as soon as the
  // window exists, without a single peek.
  setenv("TAVREL_INPUT_SCRIPT", script.c_str(), 1);
  for (bool sdl : {false, true}) {
    SCOPED_TRACE(sdl);
    HWND window = nullptr;
    if (sdl) {
      window = win32_test::MakeOffscreenWindow();
      if (!window) GTEST_SKIP() << "no SDL offscreen video";
    } else {
      win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
      // Forgets the window SetUp made before the script was named, so that the next one counts as
      // the first.
      win32_window_seam::Reset();
      window = win32_test::MakeGameWindow();
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(win32_clock::IsManual());
    DestroyWindow(window);
  }
  unsetenv("TAVREL_INPUT_SCRIPT");
  win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
  win32_window_seam::Reset();
}

// A global because the grab hook is a plain function without captures.
std::vector<std::string> g_grabs;

// The number that opens a script line is the count of empty-queue peeks at which its event becomes
// due. The test records that count with each message and compares both; the grab posts no message
// and is checked through its hook.
TEST_F(Window, AnInputScriptPostsBeforeTheRightEmptyQueue) {
  const std::string script = test_support::ScratchDir() + "/input.txt";
  test_support::WriteText(script,
                          "# count event arguments\n"
                          "2 key_down 27\n"
                          "2 key_down 27\n"
                          "3 key_up 27\n"
                          "3 mouse_move 100 50\n"
                          "4 button_down left\n"
                          "4 wheel -1\n"
                          "5 grab frame5.png\n"
                          "6 close\n");
  setenv("TAVREL_INPUT_SCRIPT", script.c_str(), 1);
  win32_window_seam::Reset();  // the script is read afresh
  win32_window_seam::SetGrabHook([](const char* _file) { g_grabs.push_back(_file); });
  HWND window = win32_test::MakeGameWindow(RecordingProc);
  g_seen.clear();

  struct arrival_t {
    int empty_count;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  std::vector<arrival_t> arrivals;
  MSG message;
  // Bounded, so that a script whose close does not arrive fails the checks below and does not loop
  // for ever.
  for (int peeks = 0; peeks < 20; ++peeks) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) continue;
    if (message.message == WM_QUIT) break;
    arrivals.push_back({win32_window_seam::EmptyQueueCount(), message.message, message.wParam, message.lParam});
    if (message.message == WM_KEYDOWN) {
      // The key already counts as down when its message is taken, before it is dispatched.
      EXPECT_TRUE(win32_input::IsKeyDown(VK_ESCAPE));
    }
    DispatchMessageA(&message);
  }
  // Bit 30 of lParam says that the key was down before, so it is set for the second press and the
  // release; bit 31 marks the release. A wheel step of -1 is -120 in the high word of wParam.
  // WM_DESTROY is missing because it is sent straight to the procedure and does not pass through a
  // peek.
  const std::vector<arrival_t> expected = {
      {2, WM_KEYDOWN, VK_ESCAPE, 1},
      {2, WM_KEYDOWN, VK_ESCAPE, 1 | 1 << 30},  // already down
      {3, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(1 | 3u << 30)},
      {3, WM_MOUSEMOVE, 0, MAKELPARAM(100, 50)},
      {4, WM_LBUTTONDOWN, 0, 0},
      {4, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16, 0},
      {6, WM_CLOSE, 0, 0},
  };
  ASSERT_EQ(arrivals.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(arrivals[i].empty_count, expected[i].empty_count) << i;
    EXPECT_EQ(arrivals[i].message, expected[i].message) << i;
    EXPECT_EQ(arrivals[i].wparam, expected[i].wparam) << i;
    EXPECT_EQ(arrivals[i].lparam, expected[i].lparam) << i;
  }
  unsetenv("TAVREL_INPUT_SCRIPT");
  EXPECT_EQ(g_grabs, std::vector<std::string>{"frame5.png"});
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(win32_input::IsKeyDown(VK_ESCAPE));
  int dx, dy, wheel;
  win32_input::TakeMouseMotion(&dx, &dy, &wheel);
  EXPECT_EQ(dx, 100);
  EXPECT_EQ(dy, 50);
  EXPECT_EQ(wheel, -120);
  // Taking the motion also resets it, so a second take gives zeros.
  win32_input::TakeMouseMotion(&dx, &dy, &wheel);
  EXPECT_EQ(dx + dy + wheel, 0);
}

// A private message's parameters may be pointers of the program's own: the script posts system messages only.
TEST_F(Window, AnInputScriptPostsNoPrivateMessage) {
  const std::string script = test_support::ScratchDir() + "/messages.txt";
  // WM_USER is 1024, where private messages begin, and 1026 is this program's own WM_TICK. -1
  // becomes 4294967295 as an unsigned number. 28 is WM_ACTIVATEAPP, a system message, and gets
  // through.
  test_support::WriteText(script,
                          "1 message 1024 0 305419896\n"
                          "1 message 1026 0 0\n"
                          "1 message -1 0 0\n"
                          "1 message 28 1 0\n"
                          "2 close\n");
  setenv("TAVREL_INPUT_SCRIPT", script.c_str(), 1);
  win32_window_seam::Reset();
  HWND window = win32_test::MakeGameWindow(RecordingProc);
  g_seen.clear();
  testing::internal::CaptureStderr();
  MSG message;
  for (int peeks = 0; peeks < 10; ++peeks) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) continue;
    if (message.message == WM_QUIT) break;
    DispatchMessageA(&message);
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  unsetenv("TAVREL_INPUT_SCRIPT");
  EXPECT_FALSE(IsWindow(window));
  std::vector<UINT> seen;
  for (const seen_t& s : g_seen) seen.push_back(s.message);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_ACTIVATEAPP, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  // RecordingProc does not log ticks, so for 1026 the refusal shows in this stderr line and not in
  // g_seen.
  for (const char* number : {"1024", "1026", "4294967295"}) {
    const std::string line = std::string("Input script message ") + number + " refused";
    const size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << errors;  // once
  }
}

// Pushes events into SDL's own queue and takes them out again through PeekMessageA, as window
// messages. It runs without the fixture and so resets the window layer itself at the end.
TEST(WindowSdl, SdlEventsArriveAsWindowMessages) {
  HWND window = win32_test::MakeOffscreenWindow();
  ASSERT_NE(window, nullptr);
  MSG message;
  // Empties the queue of what making the window caused, so that the first message taken below
  // belongs to the first event pushed.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }

  auto push_key = [](SDL_Scancode _code, bool _down, bool _repeat = false) {
    SDL_Event event{};
    event.type = _down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = _code;
    event.key.repeat = _repeat;
    SDL_PushEvent(&event);
  };
  // On an empty queue it reports a failure and returns a zeroed message, whose fields then fail
  // the caller's checks as well.
  auto next = [&]() {
    MSG m{};
    EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    return m;
  };

  // Letters and digits map to their ASCII capitals and digits, and both shift keys to the one code
  // 16.
  const struct {
    SDL_Scancode code;
    int virtual_key;
  } k_keys[] = {{SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27},
                {SDL_SCANCODE_SPACE, 32},    {SDL_SCANCODE_PAGEUP, 33}, {SDL_SCANCODE_PAGEDOWN, 34},
                {SDL_SCANCODE_LEFT, 37},     {SDL_SCANCODE_UP, 38},     {SDL_SCANCODE_RIGHT, 39},
                {SDL_SCANCODE_DOWN, 40},     {SDL_SCANCODE_DELETE, 46}, {SDL_SCANCODE_0, '0'},
                {SDL_SCANCODE_7, '7'},       {SDL_SCANCODE_A, 'A'},     {SDL_SCANCODE_Z, 'Z'},
                {SDL_SCANCODE_F1, 112},      {SDL_SCANCODE_LSHIFT, 16}, {SDL_SCANCODE_RSHIFT, 16}};
  for (const auto& k : k_keys) {
    push_key(k.code, true);
    push_key(k.code, true, true);
    push_key(k.code, false);
    // The three calls run from left to right, as declarators in one declaration do, which matches
    // the order of the pushes.
    const MSG down = next(), repeat = next(), up = next();
    EXPECT_EQ(down.message, WM_KEYDOWN) << k.virtual_key;
    EXPECT_EQ(down.wParam, static_cast<WPARAM>(k.virtual_key));
    EXPECT_EQ(down.lParam & 0xFFFF, 1);
    // Bit 30 is clear for the first press and set for the repeat, which comes from SDL's repeat
    // flag.
    EXPECT_EQ(down.lParam >> 30 & 1, 0);
    EXPECT_EQ(repeat.lParam >> 30 & 1, 1);
    EXPECT_EQ(up.message, WM_KEYUP);
    EXPECT_EQ(up.wParam, static_cast<WPARAM>(k.virtual_key));
    EXPECT_EQ(down.hwnd, window);
  }

  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = 321;
  event.motion.y = 123;
  event.motion.state = SDL_BUTTON_LMASK;
  SDL_PushEvent(&event);
  event = {};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.button = SDL_BUTTON_RIGHT;
  event.button.x = 5;
  event.button.y = 6;
  SDL_PushEvent(&event);
  event = {};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = 2;
  SDL_PushEvent(&event);
  event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&event);
  // Same event with another kind: losing the focus arrives as WM_ACTIVATEAPP with 0 and gaining it
  // with 1.
  event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&event);
  event = {};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);

  MSG m = next();
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 321);
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 123);
  EXPECT_EQ(m.wParam, MK_LBUTTON);
  m = next();
  EXPECT_EQ(m.message, WM_RBUTTONDOWN);
  EXPECT_EQ(m.lParam, MAKELPARAM(5, 6));
  m = next();
  EXPECT_EQ(m.message, WM_MOUSEWHEEL);
  // Two wheel steps of 120 each.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m.wParam), 240);
  m = next();
  EXPECT_EQ(m.message, WM_ACTIVATEAPP);
  EXPECT_EQ(m.wParam, 0u);
  m = next();
  EXPECT_EQ(m.message, WM_ACTIVATEAPP);
  EXPECT_EQ(m.wParam, 1u);
  m = next();
  EXPECT_EQ(m.message, WM_CLOSE);
  // SDL_QUIT arrives as a mere request; the window goes when WM_CLOSE is dispatched.
  DispatchMessageA(&m);
  EXPECT_FALSE(IsWindow(window));
  win32_window_seam::Reset();
}

}  // namespace
