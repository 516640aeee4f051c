/*
 * Drives the game's entry point and its window at three levels. The GameWindow tests post or send
 * messages to the window and read the effect on an application_c reached through
 * g_game_application. The Entry tests call WinMain with replacement states: a test sets switches
 * in g_run, the states act on them and record there what happened, so g_run has to be reset before
 * a run. The TavrelProgram tests start the built executable from a shell and read its exit status
 * and output.
 */
#include "shell/entry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "application_fixture.h"
#include "shell/state_game.h"
#include "shell/testing/test_level.h"
#include "win32/cursor_api.h"
#include "win32/display_api.h"
#include "z3k/testing/recording_renderer.h"

namespace {

// Returns once the queue is empty, so a test can post a batch and look at the result right after.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Gives a test its own game window. TearDown has to unregister the class, since CreateGameWindow
// throws when it is registered already, and it resets g_window_active, which an activation message
// may have left set.
class GameWindow : public application_test_c {
 protected:
  void SetUp() override {
    application_test_c::SetUp();
    game_ = CreateGameWindow(nullptr);
    ASSERT_NE(game_, nullptr);
  }
  void TearDown() override {
    g_window_active = false;
    SetCursor(nullptr);
    UnregisterClassA(k_game_window_class, nullptr);
    application_test_c::TearDown();
  }
  void Post(UINT _message, WPARAM _wparam, LPARAM _lparam = 0) { PostMessageA(game_, _message, _wparam, _lparam); }

  HWND game_ = nullptr;
};

TEST_F(GameWindow, PostedInputReachesTheApplication) {
  Post(WM_KEYDOWN, 'A', 1);
  Post(WM_LBUTTONDOWN, 0);
  Pump();  // before the application: ignored
  application_c application({nullptr, game_, true});
  g_game_application = &application;
  const app_input_t& input = application.input;
  EXPECT_EQ(input.key_count, 0);
  EXPECT_FALSE(input.left_down);

  // The low 16 bits of lParam carry the repeat count and bit 30 the previous key state, so 'A'
  // arrives with count 3 and already down, 'B' with count 3 and newly pressed. The press list
  // holds 20 entries, 'A' to 'T'; 'U' is the 21st.
  for (int i = 0; i < 21; ++i) Post(WM_KEYDOWN, WPARAM('A' + i), 3 | (i == 0 ? LPARAM(1) << 30 : 0));
  // Wheel steps add up within a frame in units of 120: -120 and 240 make 120, which is 1.0. The
  // cast to uint16_t keeps the sign bits of -120 inside the high word.
  Post(WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16);
  Post(WM_MOUSEWHEEL, WPARAM(240) << 16);
  Post(WM_MOUSEMOVE, 0, MAKELPARAM(639, 240));
  Post(WM_RBUTTONDOWN, 0);
  Pump();
  EXPECT_EQ(input.key_count, 20);
  EXPECT_EQ(input.keys[0].virtual_key, 'A');
  EXPECT_EQ(input.keys[0].repeat_count, 3);
  EXPECT_EQ(input.keys[0].previously_down, 1);
  EXPECT_EQ(input.keys[1].previously_down, 0);
  EXPECT_TRUE(input.key_down['A' + 19]);
  EXPECT_FALSE(input.key_down['A' + 20]);  // the 21st press is lost
  EXPECT_TRUE(input.wheel_moved);
  EXPECT_FLOAT_EQ(input.wheel, 1.0f);
  EXPECT_FLOAT_EQ(input.mouse_x, 639.0f / 640.0f);
  EXPECT_FLOAT_EQ(input.mouse_y, 0.5f);
  EXPECT_TRUE(input.mouse_event && input.mouse_moved && input.button_changed && input.right_changed);
  EXPECT_TRUE(input.right_down);

  application.Tick();  // the frame's input goes, what is held stays
  EXPECT_EQ(input.key_count, 0);
  EXPECT_FALSE(input.wheel_moved || input.mouse_event || input.right_changed);
  EXPECT_EQ(input.wheel, 0.0f);
  EXPECT_TRUE(input.key_down['A'] && input.right_down);

  // Twenty releases of 'Z' fill the release list before 'A' comes. Its held flag must be cleared
  // all the same, or the key would stay down after it was let go.
  for (int i = 0; i < 20; ++i) Post(WM_KEYUP, 'Z');
  Post(WM_KEYUP, 'A');
  Pump();
  EXPECT_EQ(input.release_count, 20);
  EXPECT_FALSE(input.key_down['A']);  // the 21st release still counts
  // The window outlives the local application and reaches it through this pointer; once it is
  // null, messages are ignored as at the start of the test.
  g_game_application = nullptr;
}

TEST_F(GameWindow, SystemMessagesActivationAndCursor) {
  application_c application({nullptr, game_, true});
  g_game_application = &application;
  EXPECT_EQ(SendMessageA(game_, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
  // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so the command has to be
  // recognised with the 2 mixed in.
  EXPECT_EQ(SendMessageA(game_, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0), 0);
  EXPECT_EQ(SendMessageA(game_, WM_ERASEBKGND, 0, 0), 0);

  SetCursor(nullptr);
  SendMessageA(game_, WM_SETCURSOR, 0, 0);  // inactive: the default
  EXPECT_EQ(GetCursor(), nullptr);
  SendMessageA(game_, WM_ACTIVATEAPP, 1, 0);
  EXPECT_FALSE(application.IsPaused());
  EXPECT_EQ(SendMessageA(game_, WM_SETCURSOR, 0, 0), TRUE);
  EXPECT_EQ(GetCursor(), application.GetCursors().Cursor(cursors_c::wait));
  // Nonzero is not enough to count as activation: 2 pauses the application and clears
  // g_window_active.
  SendMessageA(game_, WM_ACTIVATEAPP, 2, 0);
  EXPECT_TRUE(application.IsPaused());
  EXPECT_FALSE(g_window_active);
  g_game_application = nullptr;
}

// A renderer that takes the display to the game's mode, as the full-screen one does, and gives the desktop back.
class mode_switching_renderer_c : public recording_renderer_c {
 public:
  explicit mode_switching_renderer_c(const d3d_display_config_c& _mode) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = _mode.color_bits;
    mode.dmPelsWidth = _mode.width;
    mode.dmPelsHeight = _mode.height;
    ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
  }
  ~mode_switching_renderer_c() override { ChangeDisplaySettingsA(nullptr, 0); }
};

TEST_F(GameWindow, TheWindowKeepsTheGamesModeAcrossAFilmSoTheMouseMeansTheSame) {
  // The window covers a larger desktop until the game's mode is set; a film between states gives the desktop back.
  win32_display_seam::SetDesktop({1024, 768, 32, 60});
  MoveWindow(game_, 0, 0, 1024, 768, FALSE);
  Settings([](game_settings_c& _settings) { _settings.display_config.Set(640, 480, 32, 0); });
  game_systems_seam::SetMakers(
      [](HWND, const d3d_render_config_c&, const d3d_display_config_c& _mode) -> renderer_c* {
        ++g_made.renderers;
        return g_made.renderer = new mode_switching_renderer_c(_mode);
      },
      nullptr);
  application_c application({nullptr, game_, true});
  g_game_application = &application;
  std::vector<std::string> log;
  logged_state_c menu(k_menu, &log), level(k_level, &log);
  application.AddState(&menu);
  application.AddState(&level);
  application.SwitchState(k_level, "");

  // Posts one fixed point and returns the client size with the mouse fractions. In the game's mode
  // (160, 360) gives 160 / 640 = 0.25 and 360 / 480 = 0.75; a client area still 1024 by 768 would
  // give about 0.16 and 0.47.
  const auto client_and_mouse = [&] {
    Post(WM_MOUSEMOVE, 0, MAKELPARAM(160, 360));
    Pump();
    RECT client{};
    GetClientRect(game_, &client);
    return std::vector<float>{float(client.right), float(client.bottom), application.input.mouse_x,
                              application.input.mouse_y};
  };
  const std::vector<float> game_mode = {640.0f, 480.0f, 0.25f, 0.75f};
  EXPECT_EQ(client_and_mouse(), game_mode);
  application.film_queue = {"movies\\m01_end.avi"};
  application.SwitchState(k_menu, nullptr);
  EXPECT_EQ(g_made.renderers, 2);  // the film was handed over between two renderers
  EXPECT_EQ(client_and_mouse(), game_mode);
  // The states are declared after the application and so destroyed before it. The menu is left
  // first, then both are removed while they still exist.
  application.SwitchState(0, nullptr);
  application.RemoveState(&menu);
  application.RemoveState(&level);
  g_game_application = nullptr;
}

// Handling k_message_delete frees the application and both states, which is why they come from new
// here and the test deletes nothing. The log fixes the order: the menu is left before it is
// destroyed. The window stays, and no WM_QUIT is queued.
TEST_F(GameWindow, DeletingTheGameDoesNotQuit) {
  g_game_application = new application_c({nullptr, game_, true});
  std::vector<std::string> log;
  g_playing_state = new test_level_c;
  g_menu_state = new logged_state_c(k_menu, &log);
  g_game_application->SwitchState(k_menu, "m");
  SendMessageA(game_, k_message_delete, 0, 0);
  EXPECT_EQ(g_playing_state, nullptr);
  EXPECT_EQ(g_menu_state, nullptr);
  EXPECT_EQ(g_game_application, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"Enter m", "Leave", "destroyed"}));
  EXPECT_TRUE(IsWindow(game_));
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

// What the entry's states saw, and what they do.
struct entry_run_t {
  std::vector<std::string> level_entered, menu_entered;
  size_t profiles = 0;
  bool film_then_level = false;  // the menu queues a film and starts the level
  bool exhaust_memory = false;   // the level's first frame runs out of memory
  int end_signal = 0;            // the menu's second frame raises it, and its 40th quits
  bool signal_again = false;     // the menu's leave raises it once more
  int frames_after_signal = 0;
  bool menu_left = false;
  int frames = 0;
} g_run;

class entry_level_c : public test_level_c {
 public:
  using test_level_c::test_level_c;
  void Enter(const char* _file) override {
    test_level_c::Enter(_file);
    g_run.level_entered.push_back(_file);
    g_run.profiles = application->profiles.records.size();
  }
  // Calling the installed new-handler directly gives the exception of a failed allocation without
  // using up memory, and since it throws, the quit below is not reached. A handler must be
  // installed, as it is while the entry runs. Otherwise the level quits in its third frame.
  void Tick(float _time) override {
    test_level_c::Tick(_time);
    ++g_run.frames;
    if (g_run.exhaust_memory) std::get_new_handler()();
    if (frames_since_enter >= 3) application->Quit();
  }
};

class entry_menu_c : public app_state_c {
 public:
  using app_state_c::app_state_c;
  ~entry_menu_c() override { Unregister(); }
  void Enter(const char* _argument) override {
    app_state_c::Enter(_argument);
    g_run.menu_entered.push_back(_argument ? _argument : "(null)");
  }
  void Leave() override {
    app_state_c::Leave();
    g_run.menu_left = true;
    if (g_run.signal_again) raise(g_run.end_signal);
  }
  // Plays one of three parts chosen by g_run. With end_signal it raises the signal in frame 2 and
  // quits by itself in frame 40, a bound for runs in which the signal has no effect. With
  // film_then_level it queues a film and switches to the level. Otherwise it quits in frame 3.
  void Tick(float _time) override {
    app_state_c::Tick(_time);
    ++g_run.frames;
    if (g_run.end_signal) {
      if (frames_since_enter > 2) ++g_run.frames_after_signal;
      if (frames_since_enter == 2) {
        // Changed just before the signal, so finding 0.5 in the store afterwards shows that the
        // signal's quit saved the settings.
        application->GetSystems()->GetSettings().music_volume = 0.5f;
        raise(g_run.end_signal);
      }
      if (frames_since_enter >= 40) application->Quit();
      return;
    }
    if (g_run.film_then_level) {
      application->film_queue.push_back("movies\\m01_open.mpg");
      application->SwitchState(MakeClassId("level"), "from menu");
      return;
    }
    if (frames_since_enter < 3) return;
    application->GetSystems()->GetSettings().music_volume = 0.25f;
    application->Quit();
  }
};

class Entry : public application_test_c {
 protected:
  // The state makers, the program path and the environment variable are process-wide, so TearDown
  // has to undo them or they would leak into later tests.
  void SetUp() override {
    application_test_c::SetUp();
    g_run = entry_run_t{};
    SetStateMakers([](uint32_t _id) -> state_game_c* { return new entry_level_c(_id); },
                   [](uint32_t _id) -> app_state_c* { return new entry_menu_c(_id); });
    entry_seam::SetProgramPath((dir_ + "/tavrel").c_str());
    const std::string script = dir_ + "/input.txt";
    test_support::WriteText(script, "0 frame_ms 10\n");
    setenv("TAVREL_INPUT_SCRIPT", script.c_str(), 1);
    win32_window_seam::Reset();
  }
  void TearDown() override {
    unsetenv("TAVREL_INPUT_SCRIPT");
    entry_seam::SetProgramPath(nullptr);
    SetStateMakers(nullptr, nullptr);
    application_test_c::TearDown();
  }
  // The setting as stored; NaN when it is not.
  static float StoredMusicVolume() {
    uint32_t bits = 0;
    // NaN equals nothing, itself included, so an EXPECT_EQ on the result fails when the value is
    // missing.
    float volume = std::numeric_limits<float>::quiet_NaN();
    if (Stored("music_volume", &bits)) std::memcpy(&volume, &bits, 4);
    return volume;
  }
  // The entry's status; its standard error output goes to _errors.
  int Run(const char* _command_line, std::string* _errors = nullptr) {
    std::string line = _command_line;
    testing::internal::CaptureStderr();
    const int status = WinMain(nullptr, nullptr, &line[0], SW_SHOWNORMAL);
    const std::string errors = testing::internal::GetCapturedStderr();
    if (_errors) *_errors = errors;
    // Checked after failed runs as well: the entry has to clear the three pointers on its error
    // path too.
    EXPECT_EQ(g_game_application, nullptr);
    EXPECT_EQ(g_playing_state, nullptr);
    EXPECT_EQ(g_menu_state, nullptr);
    return status;
  }
};

// The text after "mission " is the level's argument, spaces included, and the word may stand later
// in the line: "mission a.lua b" enters the level with "a.lua b", "-w mission " with an empty
// argument. The match respects letter case, so "Mission" leads to the menu, which gets the whole
// line. The skip word counts inside a longer word too, so "xskipmoviesx" suppresses the intro
// film.
TEST_F(Entry, TheCommandLineChoosesTheFirstState) {
  struct case_t {
    const char* line;
    std::vector<std::string> level, menu;
    bool intro;
  } const cases[] = {
      {"mission a.lua b", {"a.lua b"}, {}, false},          {"-w mission ", {""}, {}, false},
      {"-w Mission a.lua", {}, {"-w Mission a.lua"}, true}, {"", {}, {""}, true},
      {"xskipmoviesx", {}, {"xskipmoviesx"}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.line);
    g_run = entry_run_t{};
    // A store file per case, registry0.txt onward, keeps what one run saved away from the next.
    win32_registry_seam::UseStoreFile(dir_ + "/registry" + std::to_string(&c - cases) + ".txt");
    std::string errors;
    EXPECT_EQ(Run(c.line, &errors), 0) << errors;
    EXPECT_EQ(g_run.level_entered, c.level);
    EXPECT_EQ(g_run.menu_entered, c.menu);
    EXPECT_EQ(errors.find("cs000.mpg") != std::string::npos, c.intro) << errors;
    uint32_t stored = 0;
    if (!c.level.empty()) {
      EXPECT_EQ(g_run.profiles, 2u);  // the first player and "<default player>", not stored
      EXPECT_FALSE(Stored("players cnt", &stored));
    }
  }
}

TEST_F(Entry, AStateThatQuitsEndsTheProgramWithTheSettingsSaved) {
  EXPECT_EQ(Run("-w"), 0);
  EXPECT_GE(g_run.frames, 3);
  EXPECT_EQ(StoredMusicVolume(), 0.25f);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/profiler.txt"));
}

// A second signal while the quit the first one started runs ends the process at once, by the signal: the
// settings the quit saved first are there, the window's end (the profiler's report) never comes.
TEST_F(Entry, ASecondSignalDuringTheQuitEndsTheProcessAtOnce) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    g_run = entry_run_t{};
    g_run.end_signal = signal;
    g_run.signal_again = true;
    std::filesystem::remove(dir_ + "/profiler.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the test program's own exit cleanup. Adding 100 marks a
    // run that returned: status 0 becomes exit code 100, which the parent can tell from death by a
    // signal.
    if (child == 0) _exit(100 + Run("-w"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/profiler.txt"));
    win32_registry_seam::UseStoreFile(win32_registry_seam::StoreFile());  // what the child left
    EXPECT_EQ(StoredMusicVolume(), 0.5f);
    Settings([](game_settings_c& _s) { _s.music_volume = 1.0f; });
  }
}

// Counts signals that reach the handler installed before the run; 0 means the entry's own handling
// took them.
int g_signals_found = 0;
void CountFoundSignal(int) { ++g_signals_found; }

TEST_F(Entry, AnEndingSignalQuitsAsTheGameDoesAndTheHandlersFoundComeBack) {
  struct case_t {
    int signal;
    bool ignored;  // found ignored, as under nohup: it stays so
  } const cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored" : ""));
    g_run = entry_run_t{};
    g_run.end_signal = c.signal;
    g_signals_found = 0;
    struct sigaction found {}, before{}, after{};
    found.sa_handler = c.ignored ? SIG_IGN : CountFoundSignal;
    sigemptyset(&found.sa_mask);
    ASSERT_EQ(sigaction(c.signal, &found, &before), 0);
    std::filesystem::remove(dir_ + "/profiler.txt");
    EXPECT_EQ(Run("-w"), 0);
    // One call does two things: it reads into after what Run left installed, and it puts back the
    // handler the test process had before.
    sigaction(c.signal, &before, &after);
    EXPECT_EQ(after.sa_handler, found.sa_handler);
    EXPECT_EQ(g_signals_found, 0);
    // An ignored signal lets the menu run on to its own quit in frame 40, and frames 3 to 40 are
    // 38.
    EXPECT_EQ(g_run.frames_after_signal, c.ignored ? 38 : 0);
    EXPECT_TRUE(g_run.menu_left);
    EXPECT_EQ(StoredMusicVolume(), 0.5f);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/profiler.txt"));
    Settings([](game_settings_c& _s) { _s.music_volume = 1.0f; });
  }
}

TEST_F(Entry, FilmsBetweenStatesFollowTheSkipWord) {
  for (const char* line : {"skipmovies", "-w"}) {
    SCOPED_TRACE(line);
    g_run = entry_run_t{};
    g_run.film_then_level = true;
    g_made.renderers = 0;
    EXPECT_EQ(Run(line), 0);
    EXPECT_EQ(g_run.level_entered, (std::vector<std::string>{"from menu"}));
    // A shown film releases the devices and makes them again.
    EXPECT_EQ(g_made.renderers, std::strcmp(line, "skipmovies") == 0 ? 1 : 2);
  }
}

TEST_F(Entry, AnExceptionIsShownAndTheStatusIsOne) {
  g_run.exhaust_memory = true;
  std::string errors;
  EXPECT_EQ(Run("mission a.lua", &errors), 1);
  EXPECT_NE(errors.find("Pelmar critical error: bad allocation\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("[Exception] Pelmar critical error: bad allocation"), std::string::npos) << errors;
  EXPECT_EQ(g_run.frames, 1);
  EXPECT_EQ(std::get_new_handler(), nullptr);  // the entry put back the one it found
}

// An archive of one stored entry, "a.txt".
std::vector<uint8_t> OneEntryArchive() {
  const std::string name = "a.txt", body = "abc";
  // For the name "a.txt" the entry record takes 16 + 5 + 1 = 22 bytes with the terminating zero,
  // and the whole archive 16 + 22 + 3 = 41. The body thus starts at 16 + 22 = 38, the last number
  // written below.
  const uint32_t record = 16 + uint32_t(name.size()) + 1, total = 16 + record + uint32_t(body.size());
  std::vector<uint8_t> out = {'R', 'L', 'X', '4'};
  const auto put = [&](uint32_t _value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(_value >> (8 * i)));
  };
  for (uint32_t value : {total, record, 1u, record, uint32_t(body.size()), uint32_t(body.size()), 16 + record})
    put(value);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// One that is there but does not open is named, not passed over for the loose files.
TEST_F(Entry, AnArchiveThatDoesNotOpenIsNamed) {
  std::vector<uint8_t> cut = OneEntryArchive();
  // The size field still says 41 bytes while 40 are left.
  cut.pop_back();
  // These 16 bytes are as many as the archive's fixed header, so the text is not too short; its
  // first bytes do not match.
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!'};
  struct case_t {
    const char* what;
    std::vector<uint8_t> bytes;  // none: a folder
    const char* cause;
  } const cases[] = {
      {"cut by a byte", cut, "Unexpected end of file"},
      {"not an archive", text, "Unknown file format"},
      {"a folder", {}, "Access denied"},
  };
  const std::string archive = dir_ + "/data.rlx";
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    g_run = entry_run_t{};
    std::filesystem::remove_all(archive);
    if (c.bytes.empty())
      std::filesystem::create_directory(archive);
    else
      test_support::WriteBytes(archive, c.bytes);
    std::string errors;
    EXPECT_EQ(Run("-w", &errors), 1);
    // Left in the queue, it could end the message loop of the next run.
    win32_window_seam::Reset();  // the error's WM_QUIT, which no loop took
    EXPECT_NE(errors.find(std::string("[File Exception] Pelmar critical error: ") + c.cause +
                          ", file path: \"data.rlx\"\n"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(g_run.menu_entered.empty());
  }
  std::filesystem::remove_all(archive);
  g_run = entry_run_t{};
  EXPECT_EQ(Run("-w"), 0);  // none at all: the loose files
  EXPECT_EQ(g_run.menu_entered.size(), 1u);
}

TEST_F(Entry, TheWindowAndItsErrors) {
  HWND window = CreateGameWindow(nullptr);
  ASSERT_NE(window, nullptr);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 640);
  EXPECT_EQ(client.bottom - client.top, 480);
  try {
    CreateGameWindow(nullptr);  // the class is there already
    FAIL() << "no error";
  } catch (const std::runtime_error& _error) {
    EXPECT_STREQ(_error.what(), "Unable to register window class!");
  }
  // The class outlives its window, so it is unregistered as well, or the next CreateGameWindow in
  // this process would throw.
  DestroyWindow(window);
  UnregisterClassA(k_game_window_class, nullptr);
  try {
    ThrowBadAlloc();
  } catch (const std::bad_alloc& _error) {
    EXPECT_STREQ(_error.what(), "bad allocation");
  }
}

// The program itself, headless, with a registry of its own, started from the scratch folder beside its own.
class TavrelProgram : public application_test_c {
 protected:
  void SetUp() override {
    application_test_c::SetUp();
    bin_ = dir_ + "/bin";
    std::filesystem::create_directories(bin_);
    std::error_code error;
    // A hard link cannot cross file systems. The error_code overload reports that without
    // throwing, and the program is copied instead.
    std::filesystem::create_hard_link(TAVREL_PROGRAM, bin_ + "/tavrel", error);
    if (error) std::filesystem::copy_file(TAVREL_PROGRAM, bin_ + "/tavrel");
  }
  int Run(const std::string& _arguments, std::string* _output) {
    // The shell stands in dir_, not in bin_, so the working directory differs from the program's
    // own folder. Paths are quoted but _arguments is not: "mission x.lua" arrives as two words.
    // Standard error is merged into the output, where the tests look for the messages.
    const std::string command = "cd " + test_support::ShellQuote(dir_) +
                                " && XDG_CONFIG_HOME=" + test_support::ShellQuote(dir_ + "/config") +
                                " TAVREL_HEADLESS=1 TAVREL_INPUT_SCRIPT= bin/tavrel " + _arguments + " 2>&1";
    return test_support::RunCommand(command, _output);
  }
  std::string bin_;
};

TEST_F(TavrelProgram, AMissingMissionListEndsInTheFileExceptionBox) {
  std::string output;
  // Here bin_ holds the program alone, so the mission list cannot be found beside it.
  EXPECT_EQ(Run("", &output), 1);
  EXPECT_NE(output.find("Pelmar critical error: File does not exist, file path: \"data\\menu\\missions.txt\"\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("[File Exception] Pelmar critical error: "), std::string::npos) << output;
}

TEST_F(TavrelProgram, ReadsLooseFilesBesideItselfAndEntersTheLevel) {
  // The data goes beside the program, not into the working directory. The run now gets past the
  // mission list, which stopped the test above, and fails at a later file, which shows that the
  // loose files were read.
  WriteGameData(bin_);
  std::filesystem::copy_file(dir_ + "/actions.accfg", bin_ + "/actions.accfg");
  std::string output;
  // The level is made and entered: it stops at its first data file, which this folder lacks.
  EXPECT_EQ(Run("mission x.lua", &output), 1);
  EXPECT_NE(output.find("Pelmar critical error: File does not exist, file path: \"data\\common\\weapon_params.txt\""),
            std::string::npos)
      << output;
}

}  // namespace
