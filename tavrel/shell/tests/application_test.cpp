/*
 * Checks the application from construction to destruction: its clock, state switching, film queue,
 * music, display reset and the services it gives the world. The fixture supplies recording
 * devices, so most tests drive the application by hand and then compare logs or gains. Where time
 * matters, a manual clock is advanced between Tick calls. States that log their calls show when
 * the application enters, ticks, pauses and leaves them.
 */
#include "shell/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "application_fixture.h"
#include "core/file_error.h"
#include "film/filter_graph.h"
#include "shell/entry.h"
#include "shell/testing/test_level.h"

namespace {

using Application = application_test_c;

// Looks for a whole line, so a partial match does not count.
bool Has(const std::vector<std::string>& _lines, const std::string& _line) {
  return std::find(_lines.begin(), _lines.end(), _line) != _lines.end();
}

// The inner block destroys the application, so the checks after it see what the destructor leaves
// behind.
TEST_F(Application, ConstructionSetsUpEverythingAndTheEndUndoesIt) {
  {
    auto application = MakeApplication();
    EXPECT_EQ(g_application, application.get());
    EXPECT_EQ(application->GetRunState(), application_c::just_created);
    // The fixture starts the application paused unless told otherwise.
    EXPECT_TRUE(application->IsPaused());
    EXPECT_TRUE(application->IsMusicMuted());
    EXPECT_EQ(application->GetCursorIndex(), cursors_c::wait);
    EXPECT_EQ(application->input.mouse_x, 0.5f);
    EXPECT_EQ(application->input.mouse_y, 0.5f);
    ASSERT_EQ(application->missions.size(), 1u);
    EXPECT_STREQ(application->missions[0]->voice.GetData(), "v01.ogg");
    // No stored profile: the first one is named by "player" and current.
    ASSERT_EQ(application->profiles.records.size(), 1u);
    EXPECT_EQ(std::u16string(application->profiles.records[0].name), u"Pilot");
    EXPECT_EQ(application->profiles.current_index, 0);
    EXPECT_EQ(std::u16string(application->GetLocalString("player")), u"Pilot");
    EXPECT_EQ(g_made.renderers, 1);
  }
  EXPECT_EQ(g_application, nullptr);
  EXPECT_EQ(g_game_systems, nullptr);
}

// Both files are removed, so the path in the error tells which one was wanted first.
TEST_F(Application, AMissingMissionListFailsBeforeTheTextsAreRead) {
  std::filesystem::remove(dir_ + "/data/menu/missions.txt");
  std::filesystem::remove(dir_ + "/data/common/game_strings.txt");
  try {
    MakeApplication();
    FAIL() << "no error";
  } catch (const file_error_c& _error) {
    EXPECT_NE(std::string(_error.GetPath().GetData()).find("missions.txt"), std::string::npos);
  }
  // A constructor that throws must not leave the global pointers set, or the next test would start
  // with them.
  EXPECT_EQ(g_application, nullptr);
  EXPECT_EQ(g_game_systems, nullptr);
}

// Follows one state through loading, running, pausing and resuming, with the clock moved by hand.
TEST_F(Application, TimeFrameTimeAndPausing) {
  manual_clock_c clock;
  auto application = MakeApplication();
  std::vector<std::string> log;
  logged_state_c state(k_menu, &log);
  // Minus one means never entered; entering sets the count to 0 and each Tick adds one.
  EXPECT_EQ(state.frames_since_enter, -1);
  application->PlayMusic("menu.ogg", 0.0f, 0.0f);
  application->SetPaused(false);
  application->SwitchState(k_menu, "go");
  EXPECT_EQ(state.frames_since_enter, 0);
  clock.Advance(500);  // loading
  application->Tick();
  // The 500 ms spent between the switch and the first Tick count as loading and do not reach the
  // frame time.
  EXPECT_EQ(application->frame_time, 0.0f);
  EXPECT_EQ(state.frames_since_enter, 1);
  clock.Advance(100);
  application->Tick();
  EXPECT_NEAR(application->frame_time, 0.1f, 1e-5f);
  const float before = application->time;

  log.clear();
  TakeSoundCalls();
  application->SetPaused(true);
  // The repeated call must not reach the state: the log below holds a single "Pause 1".
  application->SetPaused(true);
  clock.Advance(1000);
  application->Tick();
  // A paused Tick moves neither the time nor the state, though a whole second has passed.
  EXPECT_EQ(application->time, before);
  EXPECT_EQ(log, (std::vector<std::string>{"Pause 1"}));
  const std::vector<std::string> paused = TakeSoundCalls();
  // While paused, the listener is moved far away from the scene.
  EXPECT_TRUE(Has(paused, "SetListenerPosition (-100000,0,-100000)"));
  EXPECT_TRUE(Has(paused, "Idle"));
  // Setting the gain to 0 has to be the last sound call, so that nothing raises the music again.
  EXPECT_EQ(paused.back(), "menu.ogg SetGain 0");

  application->SetPaused(false);
  clock.Advance(100);
  application->Tick();
  // Only the 100 ms after resuming are added; the 1000 ms spent paused are lost.
  EXPECT_NEAR(application->time, before + 0.1f, 1e-5f);
  EXPECT_EQ(log, (std::vector<std::string>{"Pause 1", "Pause 0", "Tick"}));
  EXPECT_FALSE(Has(TakeSoundCalls(), "SetListenerPosition (-100000,0,-100000)"));
  application->SwitchState(0, nullptr);
}

// Each real switch takes one entry from the film queue; a switch that changes nothing takes none.
TEST_F(Application, SwitchingStatesAndTheFilmQueue) {
  auto application = MakeApplication();
  std::vector<std::string> log;
  logged_state_c menu(k_menu, &log);

  application->film_queue = {"movies\\a.mpg"};
  application->SwitchState(0, nullptr);  // no state to leave: nothing at all
  EXPECT_EQ(application->film_queue.size(), 1u);
  EXPECT_EQ(application->GetRunState(), application_c::just_created);

  // With films skipped, entries leave the queue but no film is shown, so the devices are not
  // recreated.
  g_skip_films = true;  // each switch still takes one entry
  application->SwitchState(k_menu, "first");
  EXPECT_TRUE(application->film_queue.empty());
  EXPECT_EQ(application->GetRunState(), application_c::in_state);
  application->film_queue = {"movies\\b.mpg"};
  // Asking for the state already current neither leaves and enters it again nor touches the queue.
  application->SwitchState(k_menu, "again");  // the current id: not even a film
  EXPECT_EQ(application->film_queue.size(), 1u);
  // Switching to 0 leaves the current state without entering another, and still takes a film
  // entry.
  application->SwitchState(0, nullptr);
  g_skip_films = false;
  EXPECT_TRUE(application->film_queue.empty());
  EXPECT_EQ(application->GetRunState(), application_c::no_state);
  EXPECT_EQ(application->GetCurrentState(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"Enter first", "Leave"}));
  EXPECT_EQ(g_made.renderers, 1);  // no film was shown

  application->film_queue = {"", "movies\\c.mpg"};  // an empty entry goes without a film
  application->SwitchState(k_menu, "third");
  // The empty entry has been taken and the film behind it stays for the next switch: one entry per
  // switch, not one film.
  EXPECT_EQ(application->film_queue.size(), 1u);
  EXPECT_EQ(g_made.renderers, 1);

  try {
    // An unknown id is found out only after the current state has been left, so the application
    // ends up with no state.
    application->SwitchState(MakeClassId("none"), nullptr);
    FAIL() << "no error";
  } catch (const std::logic_error& _error) {
    EXPECT_STREQ(_error.what(), "Attempt to switch to not existing application state");
  }
  EXPECT_EQ(application->GetRunState(), application_c::no_state);
  EXPECT_EQ(log.back(), "Leave");
}

// The game window's stand-in for the film test: completes the film, noting which devices existed meanwhile.
constexpr UINT k_complete_film = WM_USER + 60;
// The device flags start as true, so a false seen later must come from the window procedure.
struct film_seen_t {
  bool completed = false;
  bool renderer = true, sound = true;
} g_film;

// Looks at the devices while the film is still running, then ends it; after that they would be
// back.
LRESULT FilmTestProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  if (_message != k_complete_film) return DefWindowProcA(_window, _message, _wparam, _lparam);
  g_film.completed = true;
  g_film.renderer = g_game_systems->GetRenderer() != nullptr;
  g_film.sound = g_game_systems->GetSoundSystem() != nullptr;
  film_graph_seam::CompleteTestFilms();
  return 0;
}

// A film needs the devices out of the way: they are released before it and made again after it.
TEST_F(Application, AFilmPlaysWithTheDevicesReleased) {
  film_graph_seam::Use(film_graph_seam::graph_e::test);
  WNDCLASSEXA type{};
  type.lpfnWndProc = FilmTestProc;
  type.lpszClassName = "Film game";
  RegisterClassExA(&type);
  // Replaces the fixture's window, so the application made below sends its film messages to
  // FilmTestProc.
  window_ = CreateWindowExA(0, "Film game", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  g_film = film_seen_t{};
  {
    auto application = MakeApplication();
    std::vector<std::string> log;
    logged_state_c menu(k_menu, &log);
    application->PlayMusic("menu.ogg", 0.0f, 0.0f);
    application->film_queue = {"movies\\m01_open.mpg"};
    // Posted ahead of the switch, the message waits in the queue until it is dispatched during the
    // film; SwitchState does not return before the film ends.
    PostMessageA(window_, k_complete_film, 0, 0);
    application->SwitchState(k_menu, "");
    EXPECT_TRUE(g_film.completed);
    EXPECT_FALSE(g_film.renderer);
    EXPECT_FALSE(g_film.sound);
    // The music stream went with the old sound system and is not started again by the switch.
    EXPECT_EQ(application->GetMusic(), nullptr);
    // One renderer from construction and one made after the film; the same goes for the sound
    // system.
    EXPECT_EQ(g_made.renderers, 2);
    EXPECT_EQ(g_made.sounds, 2);
    application->SwitchState(0, nullptr);
  }
  // The graph choice is global, so it is put back for the tests that follow.
  film_graph_seam::Use(film_graph_seam::graph_e::standard);
  EXPECT_EQ(film_graph_seam::LiveGraphs(), 0);
}

// The extension picks the stream kind regardless of case. A bare ".mp3" has no name before it and
// opens as Ogg, as do "a.mp4" and "a.mp3x". A loop start of 0 or 2.5 turns looping on, and -1
// turns it off.
TEST_F(Application, TheMusicStreamKindAndLooping) {
  auto application = MakeApplication(false);
  struct case_t {
    const char* path;
    float loop_start;
    std::vector<std::string> calls;
  } const cases[] = {
      {"a.mp3", 0.0f, {"CreateMp3Stream a.mp3 1 0x10000", "a.mp3 SetLooping 1", "a.mp3 SetLoopStart 0"}},
      {"B.Mp3", 2.5f, {"CreateMp3Stream B.Mp3 1 0x10000", "B.Mp3 SetLooping 1", "B.Mp3 SetLoopStart 2.5"}},
      {".mp3", -1.0f, {"CreateOggStream .mp3 1 0x10000", ".mp3 SetLooping 0", ".mp3 SetLoopStart -1"}},
      {"a.mp4", 0.0f, {"CreateOggStream a.mp4 1 0x10000", "a.mp4 SetLooping 1", "a.mp4 SetLoopStart 0"}},
      {"a.mp3x", 0.0f, {"CreateOggStream a.mp3x 1 0x10000", "a.mp3x SetLooping 1", "a.mp3x SetLoopStart 0"}},
      {"a.MP3", 0.0f, {"CreateMp3Stream a.MP3 1 0x10000", "a.MP3 SetLooping 1", "a.MP3 SetLoopStart 0"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.path);
    TakeSoundCalls();
    application->PlayMusic(c.path, c.loop_start, 0.0f);
    std::vector<std::string> calls = TakeSoundCalls();
    ASSERT_GE(calls.size(), 5u);
    // Earlier calls may belong to the previous piece, so only the last five are looked at:
    // creation, looping and loop start are compared here, the fourth is passed over, and Play must
    // be the last.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end() - 2), c.calls);
    EXPECT_EQ(calls.back(), std::string(c.path) + " Play");
  }
  // An empty path stops the music and starts nothing.
  application->PlayMusic("", 0.0f, 0.0f);
  EXPECT_EQ(application->GetMusic(), nullptr);
}

// The gain a stream receives is the player's volume times the current fade factor; the volume is
// 0.5 throughout.
TEST_F(Application, MusicGainsAndFades) {
  Settings([](game_settings_c& _settings) { _settings.music_volume = 0.5f; });
  manual_clock_c clock;
  auto application = MakeApplication(false);
  // Takes the logged calls and reads the newest gain from them; the prefix is 14 characters long.
  // It returns -1 if no gain was set since the last look.
  auto gain = [&] {
    const std::vector<std::string> calls = TakeSoundCalls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->rfind("m.ogg SetGain ", 0) == 0) return std::stof(it->substr(14));
    return -1.0f;
  };

  // A fade without music is dropped and does not wait for the next piece.
  application->FadeMusic(0.3f, 1.0f);  // no music: nothing
  application->Tick();
  EXPECT_EQ(application->GetMusicGain(), 0.0f);

  application->PlayMusic("m.ogg", 0.0f, -6.0f);
  // -6 dB is a factor of about 0.501, and half of that is 0.2506.
  EXPECT_NEAR(gain(), 0.2506f, 1e-4f);
  clock.Advance(10);
  application->Tick();
  // The starting level lasts only until the next Tick, which sets the plain music volume.
  EXPECT_FLOAT_EQ(gain(), 0.5f);

  application->FadeMusic(0.2f, 2.0f);
  clock.Advance(1000);
  application->Tick();
  // Halfway from 1 to 0.2 the factor is 0.6, so the gain is 0.3.
  EXPECT_NEAR(gain(), 0.6f * 0.5f, 1e-4f);
  clock.Advance(1500);
  application->Tick();
  // At 2.5 s the fade of 2 s is over: the factor stops at 0.2 instead of running past it, giving
  // 0.1.
  EXPECT_NEAR(gain(), 0.1f, 1e-6f);
  EXPECT_FLOAT_EQ(application->GetMusicGain(), 0.2f);

  // A duration of 0 must not be divided by; the next Tick applies 0.8 * 0.5 = 0.4.
  application->FadeMusic(0.8f, 0.0f);  // lands at once
  application->Tick();
  EXPECT_NEAR(gain(), 0.4f, 1e-6f);
  // Muting sets the stream's gain at once, without a Tick, and keeps the factor, so unmuting
  // brings back 0.4.
  application->SetMusicMuted(true);
  EXPECT_EQ(gain(), 0.0f);
  application->SetMusicMuted(false);
  EXPECT_NEAR(gain(), 0.4f, 1e-6f);
}

// The fixture's maker returns null here. The calls below have little to check beyond getting
// through without a sound system.
TEST_F(Application, WithoutASoundSystemTheMusicOnlyStops) {
  g_made.with_sound = false;
  auto application = MakeApplication();
  EXPECT_EQ(application->GetSystems()->GetSoundSystem(), nullptr);
  application->PlayMusic("m.ogg", 0.0f, 0.0f);
  EXPECT_EQ(application->GetMusic(), nullptr);
  application->Tick();  // paused: no listener to park, no Idle
  application->FadeMusic(0.5f, 1.0f);
  application->Tick();
}

// The application stays paused throughout, so the reset has to be handled apart from normal
// running.
TEST_F(Application, TheDisplayResetReentersTheStateAlsoWhilePaused) {
  auto application = MakeApplication();
  std::vector<std::string> log;
  logged_state_c menu(k_menu, &log);
  application->SwitchState(k_menu, "menu");
  log.clear();
  application->GetSystems()->SetDisplayResetRequest(true);
  application->Tick();
  // The state is entered again with an empty argument, not its first one, and gets one Tick
  // despite the pause.
  EXPECT_EQ(log, (std::vector<std::string>{"Leave", "Enter ", "Tick"}));
  EXPECT_FALSE(application->GetSystems()->IsDisplayResetRequested());
  EXPECT_EQ(g_made.renderers, 2);
  application->Tick();
  // The request was used up: a further paused Tick calls nothing.
  EXPECT_EQ(log.size(), 3u);
}

// The world reaches time and scores through its own interface, which must answer with the
// application's values.
TEST_F(Application, TheWorldReadsTheApplicationsClockAndScores) {
  manual_clock_c clock;
  auto application = MakeApplication(false);
  clock.Advance(250);
  application->Tick();
  clock.Advance(50);
  application->Tick();
  EXPECT_EQ(GetWorldSystems()->GetApplicationTime(), application->time);
  EXPECT_EQ(GetWorldSystems()->GetApplicationFrameTime(), application->frame_time);
  EXPECT_GT(application->frame_time, 0.0f);
  GetWorldSystems()->AddScore("kills", 10.0f);
  // Score names match regardless of case, so both calls end in one row of 10 + 10 = 20 points.
  GetWorldSystems()->AddScore("Kills", 10.0f);
  ASSERT_EQ(application->profiles.score_table.size(), 1u);
  EXPECT_EQ(application->profiles.score_table[0].points, 20.0f);
}

TEST_F(Application, StatesCountTheirFramesAndLeaveBeforeTheirCleanUp) {
  auto application = MakeApplication(false);
  std::vector<std::string> log;
  auto menu = std::make_unique<logged_state_c>(k_menu, &log);
  ASSERT_EQ(application->GetStates().size(), 1u);
  application->SwitchState(k_menu, "m");
  // 150 frames show that the count stops at 100.
  for (int i = 0; i < 150; ++i) application->Tick();
  EXPECT_EQ(menu->frames_since_enter, 100);
  log.clear();
  // Destroying the current state must leave it first, while its own Leave can still run; the log
  // shows the order.
  menu.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"Leave", "destroyed"}));
  EXPECT_TRUE(application->GetStates().empty());
  EXPECT_EQ(application->GetRunState(), application_c::no_state);

  // The level double is the current level for the shell and the world while it lives.
  {
    test_level_c level;
    EXPECT_EQ(g_current_level, &level);
    EXPECT_EQ(GetWorldLevel(), &level);
    application->SwitchState(k_level, "a.lua");
    application->Tick();
    // The exact list also shows that switching and ticking ask the level for nothing else.
    EXPECT_EQ(level.calls, (std::vector<std::string>{"Enter a.lua", "Tick"}));
  }
  EXPECT_EQ(g_current_level, nullptr);
  EXPECT_EQ(GetWorldLevel(), nullptr);
  // Destroying the level while it was current has left it too, so the application holds no pointer
  // to it.
  EXPECT_EQ(application->GetRunState(), application_c::no_state);
}

// Without an application the state has nowhere to register; it keeps a null pointer and still
// counts its frames when called directly.
TEST(AppStates, AStateMadeWithoutAnApplicationStandsAlone) {
  ASSERT_EQ(g_application, nullptr);
  test_level_c level;
  EXPECT_EQ(level.application, nullptr);
  level.Enter("x");
  level.Tick(0.0f);
  EXPECT_EQ(level.frames_since_enter, 1);
  EXPECT_EQ(level.calls, (std::vector<std::string>{"Enter x", "Tick"}));
}

}  // namespace
